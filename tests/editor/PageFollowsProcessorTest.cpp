// The page is kept in step with changes it did not make, and its own edits reach the host as
// automation gestures.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::test;

namespace
{

// The number of events one full-state push sends; the publisher test lists the same 125 names.
constexpr int kFullStateEvents = 125;

class PageFollows : public ::testing::Test, public PageBridgeFixture
{
protected:
    // Clears the capture and runs one publisher tick with -1, meaning no envelope instance is
    // visible, then returns only that tick's events.
    std::vector<SentEvent> tick()
    {
        sent.clear();
        publisher.tick(-1);
        return sent;
    }

    static int count(const std::vector<SentEvent>& events, const juce::String& name)
    {
        int n = 0;
        for (const auto& e : events)
            n += e.name == name ? 1 : 0;
        return n;
    }

    // Sets a parameter from its raw value through setValueNotifyingHost, the path host automation
    // takes, rather than through a page event.
    void setFromHost(const juce::String& id, float raw)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(raw));
    }
};

// Records the gestures the host would see.
struct GestureLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        log.add("change " + juce::String(index));
    }
    // Changes other than parameter changes are left out of the log.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        log.add("begin " + juce::String(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        log.add("end " + juce::String(index));
    }
    // Each entry holds the callback kind and the parameter index, so a test can compare the whole
    // sequence as one joined string.
    juce::StringArray log;
};

} // namespace

TEST_F(PageFollows, ThePageAsksForTheStateAndGetsTheWholePush)
{
    ASSERT_TRUE(send("fullStateRequest", json("{}")));
    EXPECT_EQ((int)sent.size(), kFullStateEvents);
    EXPECT_EQ(sent.front().name, "mix");
    EXPECT_EQ(sent.back().name, "presetCatalog");
}

TEST_F(PageFollows, AHostRestoreOrPresetLoadPushesTheWholeStateOnTheNextTick)
{
    // The full push sets the baseline first, so the following tick shows only what changed since
    // then.
    publisher.emitFullState();
    EXPECT_EQ(count(tick(), "seqState"), 0) << "nothing changed";

    // A restore made by the host while the window is open.
    KestrumAudioProcessor other;
    // A second processor produces a state with a changed step and a new chain order, which is
    // restored into the fixture's processor the way a host would.
    other.getEngine().filterSequence.cutoff[2] = 0.75f;
    other.setChainOrderFromString("freeze,resonator,saturation,filter");
    juce::MemoryBlock block;
    other.getStateInformation(block);
    processor.setStateInformation(block.getData(), (int)block.getSize());

    // The restore triggers a whole push on this tick: one seqState carrying step 2's cutoff, plus
    // the restored tab order.
    auto events = tick();
    ASSERT_EQ(count(events, "seqState"), 1);
    for (const auto& e : events)
        if (e.name == "seqState")
            EXPECT_DOUBLE_EQ((double)e.payload[2]["cutoff"], 0.75);
        else if (e.name == "tabOrderState")
            EXPECT_EQ(e.payload["order"].toString(), "freeze,resonator,saturation,filter");
    EXPECT_EQ(count(tick(), "seqState"), 0) << "pushed once";

    // A preset load behaves the same way, and the catalogue names the loaded preset as current.
    ASSERT_TRUE(processor.loadPreset("factory:acid-lantern").ok);
    events = tick();
    EXPECT_EQ(count(events, "seqState"), 1);
    for (const auto& e : events)
        if (e.name == "presetCatalog")
            EXPECT_EQ(e.payload["currentPresetId"].toString(), "factory:acid-lantern");
}

TEST_F(PageFollows, HostAutomationReachesThePageWithoutEchoingThePagesOwnEdits)
{
    publisher.emitFullState();

    // Host changes to a continuous parameter and to a switch each come back as one page event; the
    // switch is flipped from whatever it currently holds.
    setFromHost("filterCutoff", 0.25f);
    const bool limiterWasOn = raw("limiterEnabled") > 0.5f;
    setFromHost("limiterEnabled", limiterWasOn ? 0.0f : 1.0f);
    auto events = tick();
    ASSERT_EQ(count(events, "filterCutoff"), 1);
    ASSERT_EQ(count(events, "limiterEnabled"), 1);
    for (const auto& e : events)
        if (e.name == "filterCutoff")
            EXPECT_DOUBLE_EQ((double)e.payload["scaledValue"], 0.25);
        else if (e.name == "limiterEnabled")
            EXPECT_EQ((bool)e.payload["value"], !limiterWasOn);
    EXPECT_EQ(count(tick(), "filterCutoff"), 0) << "sent once";

    // Edits that came from the page itself are not sent back on the next tick.
    send("filterCutoff", json(R"({"value": 0.6})"));
    send("envSlew2", json(R"({"value": 0.3})"));
    events = tick();
    EXPECT_EQ(count(events, "filterCutoff"), 0);
    EXPECT_EQ(count(events, "envSlew2"), 0);
}

TEST_F(PageFollows, PageEditsReachTheHostInsideGestures)
{
    GestureLog host;
    processor.addListener(&host);
    const auto mix = juce::String(processor.getValueTreeState().getParameter("mix")->getParameterIndex());

    // One drag: one gesture around every change.
    send("paramGestureBegin", json(R"({"id": "mix"})"));
    send("mix", json(R"({"value": 0.2})"));
    send("mix", json(R"({"value": 0.3})"));
    send("paramGestureEnd", json(R"({"id": "mix"})"));
    // Expected log: a begin, two changes and an end, all for the mix parameter's index.
    EXPECT_EQ(host.log.joinIntoString(","), "begin " + mix + ",change " + mix + ",change " + mix + ",end " + mix);

    // A change outside a gesture is bracketed on its own; stray and unknown ends change nothing.
    host.log.clear();
    // The stray end, the unknown id and the array payload add nothing to the log before the mix
    // change.
    send("paramGestureEnd", json(R"({"id": "mix"})"));
    send("paramGestureBegin", json(R"({"id": "noSuchParameter"})"));
    send("paramGestureBegin", json("[1, 2]"));
    send("mix", json(R"({"value": 0.4})"));
    EXPECT_EQ(host.log.joinIntoString(","), "begin " + mix + ",change " + mix + ",end " + mix);

    // A window closed mid-drag ends every gesture it left open, the last opened first.
    host.log.clear();
    const auto cutoff = juce::String(processor.getValueTreeState().getParameter("filterCutoff")->getParameterIndex());
    {
        // A handler set that lives only in this block; it is destroyed with three begins sent, and
        // the repeated mix begin opens no second gesture.
        PageEventHandlers closing(processor, publisher, actions);
        closing.dispatch("paramGestureBegin", json(R"({"id": "mix"})"));
        closing.dispatch("paramGestureBegin", json(R"({"id": "mix"})"));
        closing.dispatch("paramGestureBegin", json(R"({"id": "filterCutoff"})"));
    }
    // So the log holds one begin per parameter, followed by the ends in reverse order.
    EXPECT_EQ(host.log.joinIntoString(","), "begin " + mix + ",begin " + cutoff + ",end " + cutoff + ",end " + mix);
    processor.removeListener(&host);
}

TEST_F(PageFollows, PayloadsThatAreNotObjectsChangeNothing)
{
    auto& e = engine();
    // Non-default values and a visible instance of 2 make any overwrite by the bad payloads
    // detectable.
    e.filterSequence.cutoff[0] = 0.6f;
    e.envelopes[0].targets[0].depth = 0.4f;
    send("envUiInstance", json(R"({"index": 2})"));
    processor.presetDirty = false;
    const auto before = processor.createStateXml(true)->toString();

    // Every pairing of the four non-object payloads with the eight event names must leave
    // presetDirty false.
    for (const auto& payload : {juce::var(3), juce::var("text"), json("[0, 1]"), juce::var()})
        for (auto* name : {"seqStepUpdate", "resStepUpdate", "driveStepUpdate", "freezeStepUpdate",
                           "resonatorStepUpdate", "envStepUpdate2", "envTargetConfigUpdate", "envUiInstance"})
        {
            send(name, payload);
            EXPECT_FALSE(processor.presetDirty.load()) << name << " " << juce::JSON::toString(payload);
        }

    // Both the full state and the visible instance must match what they were before the bad
    // payloads.
    EXPECT_EQ(processor.createStateXml(true)->toString(), before);
    EXPECT_EQ(events.getVisibleEnvInstance(), 2);
}
