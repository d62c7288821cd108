/*
 * Sends page events through the handlers of a PageBridgeFixture, then checks the processor's
 * engine, parameters and dirty flag. Each test calls send with an event name and a JSON payload,
 * and reads back the engine sequences, envelopes, raw parameter values or the fixture's recorded
 * actions. An event name without a suffix addresses envelope instance 0, and a suffix of 2 or 3
 * addresses instances 1 and 2. Across the tests, out-of-range numbers are clamped, unusable
 * indexes are dropped, NaN is kept out of the state, and most edits set presetDirty even when
 * nothing changes.
 */
#include "EditorTestSupport.h"
#include "editor/UiScale.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace kestrum;
using namespace kestrum::test;

namespace
{

// Fixture that mixes gtest with the page bridge base, from which processor, engine(), send, json,
// raw, actions and events are used.
class PageEvents : public ::testing::Test, public PageBridgeFixture
{
protected:
    // Clears the dirty flag so a test can see whether the next event sets it.
    void markClean() { processor.presetDirty = false; }
};

} // namespace

TEST_F(PageEvents, StepEventsClampEachFieldAndIgnoreOutOfRangeStepsButStillMarkDirty)
{
    auto& filter = engine().filterSequence;
    // Cutoff 1.4 clamps to 1.0 and waveform 9 clamps to 5, the highest shape index; merge is
    // stored as given.
    send("seqStepUpdate", json(R"({"step": 3, "cutoff": 1.4, "waveform": 9, "merge": true})"));
    EXPECT_FLOAT_EQ(filter.cutoff[3], 1.0f);
    EXPECT_EQ(filter.waveform[3], 5);
    EXPECT_TRUE(filter.merge[3]);

    // Steps 16 and -1 fall outside the 16-step table, so nothing is written, yet each edit still
    // marks the preset dirty.
    for (auto step : {16, -1})
    {
        markClean();
        send("seqStepUpdate",
             json(R"({"step": )" + juce::String(step) + R"(, "cutoff": 0.3, "waveform": 1})"));
        EXPECT_TRUE(processor.presetDirty) << step;
    }
    // Every step except 3 must still hold its default cutoff of 0, which shows that the rejected
    // steps wrote nowhere.
    for (size_t i = 0; i < 16; ++i)
    {
        if (i != 3)
        {
            EXPECT_FLOAT_EQ(filter.cutoff[i], 0.0f) << i;
        }
    }

    auto& resonator = engine().resonatorSequence;
    // Pitch 30 clamps to 24, mode -2 to 0, mix 2 to 1 and structure -1 to 0; brightness 0.25 is in
    // range and passes unchanged.
    send("resonatorStepUpdate",
         json(R"({"step": 2, "pitch": 30, "mode": -2, "mix": 2, "structure": -1, "brightness": 0.25})"));
    EXPECT_EQ(resonator.pitch[2], 24);
    EXPECT_EQ(resonator.mode[2], 0);
    EXPECT_FLOAT_EQ(resonator.mix[2], 1.0f);
    EXPECT_FLOAT_EQ(resonator.structure[2], 0.0f);
    EXPECT_FLOAT_EQ(resonator.brightness[2], 0.25f);
    // The pitch clamp is symmetric, so -30 becomes -24.
    send("resonatorStepUpdate", json(R"({"step": 2, "pitch": -30})"));
    EXPECT_EQ(resonator.pitch[2], -24);

    // satType 7 clamps to 3, and a numeric merge of 1 reads as true.
    send("driveStepUpdate", json(R"({"step": 15, "drive": 0.6, "waveform": 2, "satType": 7, "merge": 1})"));
    EXPECT_FLOAT_EQ(engine().driveSequence.drive[15], 0.6f);
    EXPECT_EQ(engine().driveSequence.satType[15], 3);
    EXPECT_TRUE(engine().driveSequence.merge[15]);

    send("freezeStepUpdate", json(R"({"step": 1, "wet": 0.7, "reverse": true})"));
    EXPECT_FLOAT_EQ(engine().freezeSequence.wet[1], 0.7f);
    EXPECT_TRUE(engine().freezeSequence.reverse[1]);

    send("resStepUpdate", json(R"({"step": 4, "resonance": 0.9, "waveform": 3})"));
    EXPECT_FLOAT_EQ(engine().resonanceSequence.resonance[4], 0.9f);
    EXPECT_EQ(engine().resonanceSequence.waveform[4], 3);

    // The suffix 3 selects envelopes[2]; value -0.5 clamps to 0 and waveform 6 to 5, while
    // envelopes[0] keeps its default step value of 0.5.
    send("envStepUpdate3", json(R"({"step": 7, "value": -0.5, "waveform": 6, "merge": true})"));
    EXPECT_FLOAT_EQ(engine().envelopes[2].steps.value[7], 0.0f);
    EXPECT_EQ(engine().envelopes[2].steps.waveform[7], 5);
    EXPECT_FLOAT_EQ(engine().envelopes[0].steps.value[7], 0.5f) << "other instances untouched";
}

// The page may send any JSON number; one beyond an int is limited, never converted as it is.
TEST_F(PageEvents, NumbersBeyondAnIntAreLimited)
{
    auto& e = engine();
    // Each case pairs an event with a reader lambda, so engine fields of different kinds compare
    // as a single int.
    const struct
    {
        const char* event;
        const char* payload;
        std::function<int()> read;
        int expected;
    } cases[] = {
        {"seqLengthUpdate", R"({"length": 1e300})", [&] { return e.filterSequence.length.load(); }, 16},
        {"seqLengthUpdate", R"({"length": -1e300})", [&] { return e.filterSequence.length.load(); }, 1},
        // More digits than an int64 holds (JavaScript writes 1e20 out in full); once wrapped to -1.
        {"seqLengthUpdate", R"({"length": 18446744073709551615})", [&] { return e.filterSequence.length.load(); }, 16},
        {"envCCNumberUpdate2", R"({"ccNumber": 4e12})", [&] { return e.envelopes[1].ccNumber.load(); }, 127},
        {"resonatorStepUpdate", R"({"step": 2, "pitch": -1e40, "mode": 1e40})",
         [&] { return e.resonatorSequence.pitch[2].load() * 10 + e.resonatorSequence.mode[2].load(); }, -24 * 10 + 5},
    };
    // Traced: 1e300 clamps the length to 16 and -1e300 to 1; the 20-digit integer is read as huge
    // and positive, so it also gives 16; 4e12 clamps ccNumber to 127; pitch -1e40 gives -24 and
    // mode 1e40 gives 5, which the reader combines as -24 * 10 + 5 = -235.
    for (const auto& c : cases)
    {
        send(c.event, json(c.payload));
        EXPECT_EQ(c.read(), c.expected) << c.event << " " << c.payload;
    }

    // A step index far out of range is no step at all.
    const auto before = processor.createStateXml(false)->toString();
    // The XML snapshot taken before these sends must match afterwards: a step of 1e300, a target
    // index of -1e300, a NaN preset id and a NaN parameter value each leave the state as it was.
    send("seqStepUpdate", json(R"({"step": 1e300, "cutoff": 0.9})"));
    send("envTargetConfigUpdate", json(R"({"index": -1e300, "depth": 0.1})"));
    // NaN where a name is expected is no name (JUCE's text for NaN is undefined behaviour).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    send("presetLoad", kestrum::payload::object({{"presetId", nan}}));
    // A NaN value leaves a parameter alone.
    send("mix", kestrum::payload::object({{"value", nan}}));
    EXPECT_EQ(processor.createStateXml(false)->toString(), before);

    // A NaN step value reads as 0 instead of passing through the clamp into the sound.
    send("seqStepUpdate", kestrum::payload::object({{"step", 3}, {"cutoff", nan}}));
    EXPECT_EQ(e.filterSequence.cutoff[3].load(), 0.0f);
}

TEST_F(PageEvents, StepEventWithoutFieldsWritesZerosIntoStepZero)
{
    // Step 0 is loaded with non-zero values first so the empty payload's effect shows: a missing
    // step reads as 0 and each missing field as 0 or false.
    engine().driveSequence.drive[0] = 0.8f;
    engine().driveSequence.satType[0] = 2;
    engine().driveSequence.merge[0] = true;
    send("driveStepUpdate", json("{}"));
    EXPECT_FLOAT_EQ(engine().driveSequence.drive[0], 0.0f);
    EXPECT_EQ(engine().driveSequence.satType[0], 0);
    EXPECT_FALSE(engine().driveSequence.merge[0]);
}

TEST_F(PageEvents, LengthEventsClampAndResetACurrentStepBeyondTheNewLength)
{
    struct Case
    {
        int length;
        int currentBefore;
        int expectedLength;
        int expectedCurrent;
    };
    // Traced: length 0 clamps to 1 and step 5 resets to 0; 40 clamps to 16 and step 5 survives; 8
    // resets step 12; 13 keeps it; 12 also resets it, because the last valid step for length 12 is
    // 11.
    const Case cases[] = {{0, 5, 1, 0}, {40, 5, 16, 5}, {8, 12, 8, 0}, {13, 12, 13, 12}, {12, 12, 12, 0}};

    auto& filter = engine().filterSequence;
    for (const auto& c : cases)
    {
        filter.currentStep = c.currentBefore;
        send("seqLengthUpdate", json(R"({"length": )" + juce::String(c.length) + "}"));
        EXPECT_EQ(filter.length, c.expectedLength) << c.length;
        EXPECT_EQ(filter.currentStep, c.expectedCurrent) << c.length;
    }

    markClean();
    send("driveSeqLengthUpdate", json("{}"));
    EXPECT_EQ(engine().driveSequence.length, 16) << "missing length changes nothing";
    EXPECT_TRUE(processor.presetDirty) << "but the edit still counts";

    // Each other sequence truncates 5.9 to 5 rather than rounding it; envSeqLengthUpdate2 touches
    // only envelopes[1], so envelopes[0] keeps 16.
    const std::pair<const char*, std::atomic<int>*> others[] = {
        {"driveSeqLengthUpdate", &engine().driveSequence.length},
        {"freezeSeqLengthUpdate", &engine().freezeSequence.length},
        {"resonatorSeqLengthUpdate", &engine().resonatorSequence.length},
        {"envSeqLengthUpdate2", &engine().envelopes[1].steps.length},
    };
    for (const auto& [name, length] : others)
    {
        send(name, json(R"({"length": 5.9})"));
        EXPECT_EQ(length->load(), 5) << name;
    }
    EXPECT_EQ(engine().envelopes[0].steps.length, 16);
}

TEST_F(PageEvents, PerInstanceControllerTargetAndLearnEvents)
{
    // ccNumber clamps to 0..127, and an empty payload leaves envelopes[1] at its default of 75.
    send("envCCNumberUpdate3", json(R"({"ccNumber": 200})"));
    EXPECT_EQ(engine().envelopes[2].ccNumber, 127);
    send("envCCNumberUpdate", json(R"({"ccNumber": -4})"));
    EXPECT_EQ(engine().envelopes[0].ccNumber, 0);
    send("envCCNumberUpdate2", json("{}"));
    EXPECT_EQ(engine().envelopes[1].ccNumber, 75);

    // Depth -1 clamps to 0 and invert 1 reads as true; min 0.8 and max 0.2 are swapped so that min
    // stays below max.
    send("envTargetConfigUpdate2", json(R"({"index": 4, "depth": -1, "invert": 1, "min": 0.8, "max": 0.2})"));
    const auto& t = engine().envelopes[1].targets[4];
    EXPECT_FLOAT_EQ(t.depth, 0.0f);
    EXPECT_TRUE(t.invert);
    EXPECT_FLOAT_EQ(t.min, 0.2f);
    EXPECT_FLOAT_EQ(t.max, 0.8f);

    // Index 8 is the last of the nine targets; depth 3 clamps to 1 and the range clamps to 0..1.
    send("envTargetConfigUpdate2", json(R"({"index": 8, "depth": 3, "min": -1, "max": 7})"));
    EXPECT_FLOAT_EQ(engine().envelopes[1].targets[8].depth, 1.0f);
    EXPECT_FLOAT_EQ(engine().envelopes[1].targets[8].min, 0.0f);
    EXPECT_FLOAT_EQ(engine().envelopes[1].targets[8].max, 1.0f);

    markClean();
    // Index 9 is past the last target, so no depth becomes 0.1, but the edit still marks the state
    // dirty.
    send("envTargetConfigUpdate2", json(R"({"index": 9, "depth": 0.1})"));
    EXPECT_TRUE(processor.presetDirty);
    for (const auto& target : engine().envelopes[1].targets)
        EXPECT_NE(target.depth.load(), 0.1f);

    markClean();
    // Learning raises the request flag of the addressed instance only.
    send("envMapLearn2", json("{}"));
    EXPECT_TRUE(engine().envelopes[1].mapLearnRequest);
    EXPECT_FALSE(engine().envelopes[0].mapLearnRequest);
    EXPECT_FALSE(processor.presetDirty) << "learning is not an edit of the state";

    // Exporting records instance index 2 in the fixture's actions instead of changing any state.
    send("envExportMidi3", json("{}"));
    EXPECT_EQ(actions.exports, std::vector<int>{2});
}

TEST_F(PageEvents, ParameterEventsSetValuesWithClampsAndRequireAValue)
{
    // Values are in raw parameter units: mix clamps to its top of 1, and a choice parameter
    // truncates 3.4 to index 3.
    send("mix", json(R"({"value": 2.0})"));
    EXPECT_FLOAT_EQ(raw("mix"), 1.0f);
    send("timeDivision", json(R"({"value": 3.4})"));
    EXPECT_FLOAT_EQ(raw("timeDivision"), 3.0f) << "choices snap to an index";
    send("envSlew3", json(R"({"value": 0.25})"));
    EXPECT_FLOAT_EQ(raw("envSlew3"), 0.25f);

    // With no value, seqActive stays at 0; a numeric 1 or a JSON true both switch a toggle on, and
    // the suffix 3 leaves instance 0's target switch off.
    send("seqActive", json("{}"));
    EXPECT_FLOAT_EQ(raw("seqActive"), 0.0f);
    send("seqActive", json(R"({"value": 1})"));
    EXPECT_FLOAT_EQ(raw("seqActive"), 1.0f);
    send("envTargetResMix3", json(R"({"value": true})"));
    EXPECT_FLOAT_EQ(raw("envTargetResMix3"), 1.0f);
    EXPECT_FLOAT_EQ(raw("envTargetResMix"), 0.0f);

    // send returns false for a name that has no handler.
    EXPECT_FALSE(send("noSuchParameter", json(R"({"value": 1})")));
}

TEST_F(PageEvents, DirtyMarkingFollowsTheEventKind)
{
    // Each event is sent twice and judged on the second: a re-sent value changes no parameter, so
    // only the handler itself can mark the state.
    struct Case
    {
        const char* name;
        const char* payload;
        bool marksDirty;
    };
    const Case cases[] = {
        {"mix", R"({"value": 1.0})", true}, // slider events mark on receipt
        {"mix", "{}", true},
        {"timeDivision", R"({"value": 8})", true},
        {"envExternalOut2", "{}", true}, // marked before the toggle
        {"envTargetFilterCutoff", "{}", true},
        {"driveClipActive", R"({"value": true})", true}, // marked after the toggle
        {"driveClipActive", "{}", false},
        {"limiterEnabled", R"({"value": true})", true},
        {"seqActive", R"({"value": false})", false}, // only the parameter listener marks
        {"envSeqActive3", R"({"value": false})", false},
        {"envFollowDelaySync", R"({"value": false})", false},
        {"freezeGrainUpdate", "{}", true},
        {"tabOrderUpdate", "{}", true},
        {"envMapLearn", "{}", false},
        {"envUiInstance", R"({"index": 1})", false},
    };
    // The first send settles the parameter. After markClean, the second send must report the event
    // as handled, set presetDirty only when expected, and move presetStateCounter by exactly one
    // in that case and by zero otherwise.
    for (const auto& c : cases)
    {
        send(c.name, json(c.payload));
        markClean();
        const int counterBefore = processor.presetStateCounter;
        EXPECT_TRUE(send(c.name, json(c.payload))) << c.name;
        EXPECT_EQ(processor.presetDirty.load(), c.marksDirty) << c.name << " " << c.payload;
        EXPECT_EQ(processor.presetStateCounter - counterBefore, c.marksDirty ? 1 : 0) << c.name;
    }
}

TEST_F(PageEvents, GrainChainOrderAndVisibleInstance)
{
    // Grain length clamps to 10..2000 ms; 250.5 stays as sent, and the empty payload keeps it.
    const std::pair<const char*, float> grains[] = {
        {R"({"ms": 5})", 10.0f}, {R"({"ms": 5000})", 2000.0f}, {R"({"ms": 250.5})", 250.5f}, {"{}", 250.5f}};
    for (const auto& [payload, expected] : grains)
    {
        send("freezeGrainUpdate", json(payload));
        EXPECT_FLOAT_EQ(engine().freezeSequence.grainMs, expected) << payload;
    }

    // Names are trimmed and lowercased; a list that repeats filter is rejected, which leaves the
    // earlier order in place.
    send("tabOrderUpdate", json(R"({"order": " Freeze , FILTER,saturation ,  resonator"})"));
    EXPECT_EQ(processor.getChainOrderAsString(), "freeze,filter,saturation,resonator");
    send("tabOrderUpdate", json(R"({"order": "filter,filter,saturation,resonator"})"));
    EXPECT_EQ(processor.getChainOrderAsString(), "freeze,filter,saturation,resonator");

    // Index 2 is shown; 3 and -1 lie outside the three instances and give -1, meaning no instance
    // is visible; an empty payload gives 0.
    const std::pair<const char*, int> instances[] = {{R"({"index": 2})", 2},
                                                     {R"({"index": 3})", -1},
                                                     {R"({"index": -1})", -1},
                                                     {"{}", 0},
                                                     {R"({"index": 1})", 1}};
    for (const auto& [payload, expected] : instances)
    {
        send("envUiInstance", json(payload));
        EXPECT_EQ(events.getVisibleEnvInstance(), expected) << payload;
    }
}

TEST_F(PageEvents, UiScaleSnapsResizesAndStoresTwoDecimals)
{
    // Traced: 0.3 rises to the lowest step, 0.5; 0.7 is 0.05 from 0.65 and 0.1 from 0.8, so it
    // becomes 0.65; 0.76 goes to 0.8; 0.95 and 2.0 go to 1.0; the text "big" ends at 0.5. Each
    // case resizes exactly once and writes the step with two decimals to the UI scale file.
    const struct
    {
        const char* payload;
        float step;
        const char* stored;
    } cases[] = {
        {R"({"scale": 0.3})", 0.5f, "0.50"},  {R"({"scale": 0.7})", 0.65f, "0.65"},
        {R"({"scale": 0.76})", 0.8f, "0.80"}, {R"({"scale": 0.95})", 1.0f, "1.00"},
        {R"({"scale": 2.0})", 1.0f, "1.00"},  {R"({"scale": "big"})", 0.5f, "0.50"},
    };
    for (const auto& c : cases)
    {
        actions.scales.clear();
        send("uiScaleUpdate", json(c.payload));
        ASSERT_EQ(actions.scales.size(), 1u) << c.payload;
        EXPECT_FLOAT_EQ(actions.scales[0], c.step) << c.payload;
        EXPECT_EQ(getUiScaleFile().loadFileAsString(), c.stored) << c.payload;
    }

    // Without a scale key, nothing is resized.
    actions.scales.clear();
    send("uiScaleUpdate", json("{}"));
    EXPECT_TRUE(actions.scales.empty());
}
