/*
 * Checks what the page publisher sends: the ordered full-state push, plus the per-tick meters,
 * targets, playheads, catalogue, clip flag and follower scope. Each test sets engine, telemetry or
 * parameter values, calls emitFullState or tick, and inspects the events the fixture captured in
 * sent, directly or through sentNames and lastSent. tick takes the index of the envelope instance
 * the page shows, with -1 for none, and in these tests only the follower scope depends on it. The
 * catalogue is resent only when presetStateCounter moves, so a test that wants a tick without it
 * sets the counter to 0 first.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::test;

namespace
{

class Publisher : public ::testing::Test, public PageBridgeFixture
{
protected:
    // Sets a parameter by raw value, converting it to the 0..1 range and notifying the host as
    // automation would.
    void setRaw(const juce::String& id, float value)
    {
        auto* p = processor.getValueTreeState().getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(value));
    }

    // Clears earlier captures so the returned list holds only this tick's events.
    std::vector<SentEvent> tickAndCollect(int visibleInstance)
    {
        sent.clear();
        publisher.tick(visibleInstance);
        return sent;
    }
};

// Builds per-instance event names: instance 0 keeps the base name and instance k gets the suffix k
// + 1, so ("envSlew", 2) gives "envSlew3".
juce::StringArray suffixed(std::initializer_list<const char*> bases, int instance)
{
    juce::StringArray names;
    for (auto* base : bases)
        names.add(instance == 0 ? juce::String(base) : juce::String(base) + juce::String(instance + 1));
    return names;
}

} // namespace

TEST_F(Publisher, FullStatePushSendsAllEventsInOrderWithDefaults)
{
    publisher.emitFullState();

    // The 43 global parameters and sequence states come first.
    juce::StringArray expected{"mix",
                               "timeDivision",
                               "waveform",
                               "filterCutoff",
                               "filterResonance",
                               "satType",
                               "driveAmount",
                               "driveOutputLevel",
                               "driveWaveform",
                               "filterMix",
                               "satMix",
                               "limiterType",
                               "limiterCeiling",
                               "limiterDrive",
                               "seqActive",
                               "driveSeqActive",
                               "driveClipActive",
                               "seqSmoothing",
                               "driveSeqSmoothing",
                               "envSeqSmoothing",
                               "freezeSeqActive",
                               "freezeSeqSmoothing",
                               "freezeGrainSyncMode",
                               "freezeTimeDivision",
                               "freezeGlobalActive",
                               "freezeGlobalWet",
                               "freezeGlobalReverse",
                               "resType",
                               "resPitch",
                               "resStructure",
                               "resBrightness",
                               "resMix",
                               "resGlobalActive",
                               "resSeqActive",
                               "resSeqSmoothing",
                               "filterEnabled",
                               "satEnabled",
                               "limiterEnabled",
                               "seqState",
                               "resSeqState",
                               "driveSeqState",
                               "seqLengthState",
                               "driveSeqLengthState"};
    // Next come 25 names for each of the three envelope instances, 75 in all, with each instance's
    // block completed before the next starts.
    for (int k = 0; k < 3; ++k)
        expected.addArray(suffixed({"envTimeDivision",
                                    "envSlew",
                                    "envSwing",
                                    "envSourceMode",
                                    "envFollowGain",
                                    "envFollowRise",
                                    "envFollowFall",
                                    "envFollowDelay",
                                    "envFollowDelayDivision",
                                    "envSeqActive",
                                    "envExternalOut",
                                    "envFollowDelaySync",
                                    "envTargetFilterCutoff",
                                    "envTargetFilterRes",
                                    "envTargetFilterMix",
                                    "envTargetSatDrive",
                                    "envTargetSatMix",
                                    "envTargetFreezeMix",
                                    "envTargetResMix",
                                    "envTargetResStructure",
                                    "envTargetResBrightness",
                                    "envSeqState",
                                    "envTargetConfigState",
                                    "envSeqLengthState",
                                    "envCCNumber"},
                                   k));
    // Seven trailing events bring the total to 43 + 75 + 7 = 125, ending with the catalogue.
    expected.addArray({"freezeSeqState", "freezeSeqLengthState", "freezeGrainState", "resSeqStepState",
                       "resSeqLengthState", "tabOrderState", "presetCatalog"});

    ASSERT_EQ(expected.size(), 125);
    EXPECT_EQ(sentNames(), expected);

    auto* timeDivision = lastSent("timeDivision");
    ASSERT_NE(timeDivision, nullptr);
    // A choice parameter is sent as a double under scaledValue, defaulting to 8.0, while a toggle
    // is sent as a bool under value.
    EXPECT_TRUE(timeDivision->payload["scaledValue"].isDouble());
    EXPECT_DOUBLE_EQ((double)timeDivision->payload["scaledValue"], 8.0);
    EXPECT_TRUE(lastSent("seqActive")->payload["value"].isBool());
    EXPECT_FALSE((bool)lastSent("seqActive")->payload["value"]);

    // Sequence tables carry all 16 steps, each as an object with its keys in a fixed order.
    const auto& seqState = lastSent("seqState")->payload;
    ASSERT_TRUE(seqState.isArray());
    ASSERT_EQ(seqState.size(), 16);
    EXPECT_EQ(juce::JSON::toString(seqState[0], true), R"({"cutoff": 0.0, "waveform": 0, "merge": false})");

    const auto& resonatorSteps = lastSent("resSeqStepState")->payload;
    EXPECT_EQ(juce::JSON::toString(resonatorSteps[15], true),
              R"({"pitch": 0, "mode": 0, "mix": 0.0, "structure": 0.5, "brightness": 0.5, "merge": false})");

    // Each envelope carries nine target configurations, which default to full depth over 0..1 with
    // no inversion.
    const auto& targets = lastSent("envTargetConfigState3")->payload;
    ASSERT_EQ(targets.size(), 9);
    EXPECT_EQ(juce::JSON::toString(targets[8], true),
              R"({"depth": 1.0, "invert": false, "min": 0.0, "max": 1.0})");

    // Defaults for the controller number, the grain length and the chain order.
    EXPECT_EQ((int)lastSent("envCCNumber2")->payload["ccNumber"], 75);
    EXPECT_DOUBLE_EQ((double)lastSent("freezeGrainState")->payload["ms"], 100.0);
    EXPECT_EQ(lastSent("tabOrderState")->payload["order"].toString(), "filter,saturation,resonator,freeze");
}

TEST_F(Publisher, FullStatePushCarriesEditsAndAllSixteenStepsOfAShortSequence)
{
    // The length is cut to 4, step 9 is still edited, and a tab order with mixed case and spaces
    // is sent.
    send("seqLengthUpdate", json(R"({"length": 4})"));
    send("seqStepUpdate", json(R"({"step": 9, "cutoff": 0.75, "waveform": 2, "merge": true})"));
    send("tabOrderUpdate", json(R"({"order": "Resonator, freeze,filter , SATURATION"})"));
    setRaw("timeDivision", 3.0f);

    sent.clear();
    publisher.emitFullState();

    EXPECT_EQ((int)lastSent("seqLengthState")->payload["length"], 4);
    // Step 9 lies beyond the length of 4, but the table still has 16 rows and carries the edit.
    const auto& table = lastSent("seqState")->payload;
    ASSERT_EQ(table.size(), 16);
    EXPECT_DOUBLE_EQ((double)table[9]["cutoff"], 0.75);
    EXPECT_EQ((int)table[9]["waveform"], 2);
    EXPECT_TRUE((bool)table[9]["merge"]);
    EXPECT_EQ(lastSent("tabOrderState")->payload["order"].toString(), "resonator,freeze,filter,saturation");
    EXPECT_DOUBLE_EQ((double)lastSent("timeDivision")->payload["scaledValue"], 3.0);
}

TEST_F(Publisher, TickSendsMetersTargetsAndSevenPlayheads)
{
    auto& t = processor.getTelemetry();
    t.inputPeakLeft = 0.25f;
    t.outputPeakRight = 1.5f;
    t.hostTempo = 96.0;
    t.envTargetValues[8] = 0.75f;
    engine().filterSequence.currentStep = 3;
    engine().envelopes[2].steps.currentStep = 11;
    engine().resonatorSequence.currentStep = 15;

    // Setting the counter to 0 keeps presetCatalog out of this tick, as the catalogue test also
    // shows.
    processor.presetStateCounter = 0;
    const auto events = tickAndCollect(-1);

    juce::StringArray names;
    for (const auto& e : events)
        names.add(e.name);
    // One tick sends the meters, the target values and seven playheads, in this order: filter,
    // drive, the three envelopes, freeze and resonator.
    EXPECT_EQ(names, juce::StringArray({"audioAnalysis", "envTargetValues", "seqPlayhead", "driveSeqPlayhead",
                                        "envSeqPlayhead", "envSeqPlayhead2", "envSeqPlayhead3",
                                        "freezeSeqPlayhead", "resSeqPlayhead"}));

    // Peaks that were never set read as 0.0, and driveClipping is false because nothing set it.
    EXPECT_EQ(
        juce::JSON::toString(events[0].payload, true),
        R"({"inputL": 0.25, "inputR": 0.0, "outputL": 0.0, "outputR": 1.5, "bpm": 96.0, "driveClipping": false})");
    ASSERT_EQ(events[1].payload["values"].size(), 9);
    EXPECT_DOUBLE_EQ((double)events[1].payload["values"][8], 0.75);
    // The filter playhead uses the key currentStep, while envSeqPlayhead3 at index 6 and
    // resSeqPlayhead at index 8 use step.
    EXPECT_EQ(juce::JSON::toString(events[2].payload, true), R"({"currentStep": 3})");
    EXPECT_EQ(juce::JSON::toString(events[6].payload, true), R"({"step": 11})");
    EXPECT_EQ(juce::JSON::toString(events[8].payload, true), R"({"step": 15})");
}

TEST_F(Publisher, CatalogueIsResentOnlyWhenTheCounterMoves)
{
    auto catalogues = [&](int visible)
    {
        int n = 0;
        for (const auto& e : tickAndCollect(visible))
            n += e.name == "presetCatalog" ? 1 : 0;
        return n;
    };

    processor.presetStateCounter = 0;
    EXPECT_EQ(catalogues(-1), 0);
    send("mix", json(R"({"value": 0.1})")); // first edit after a clean state moves the counter
    EXPECT_EQ(catalogues(-1), 1);
    // The resent catalogue reports the dirty state.
    EXPECT_TRUE((bool)lastSent("presetCatalog")->payload["dirty"]);
    EXPECT_EQ(catalogues(-1), 0);
    send("mix", json(R"({"value": 0.2})")); // already dirty: counter stays
    EXPECT_EQ(catalogues(-1), 0);
}

TEST_F(Publisher, DriveClipIsReportedInExactlyOneTick)
{
    processor.getTelemetry().driveClipping = true;
    // The latched clip flag is reported on one tick and then cleared in telemetry, so the next
    // tick reports false.
    EXPECT_TRUE((bool)tickAndCollect(-1)[0].payload["driveClipping"]);
    EXPECT_FALSE((bool)tickAndCollect(-1)[0].payload["driveClipping"]);
    EXPECT_FALSE(processor.getTelemetry().driveClipping);
}

TEST_F(Publisher, FollowerScopeOnlyForTheVisibleInstanceInFollowerModeOldestFirst)
{
    auto& env = engine().envelopes[1];
    // Sample i of the ring holds i/1000 as output and i/2000 as input, so each value reveals its
    // index.
    for (int i = 0; i < kScopeSize; ++i)
    {
        env.scopeOutput[(size_t)i] = (float)i / 1000.0f;
        env.scopeInput[(size_t)i] = (float)i / 2000.0f;
    }
    // With the counter at 300, the payload starts at index 44 and wraps round to 43, oldest first;
    // over 128 entries that is 300 modulo 128.
    env.scopeCounter = 300;

    auto scopeEvents = [&](int visible)
    {
        std::vector<SentEvent> scopes;
        for (const auto& e : tickAndCollect(visible))
            if (e.name.startsWith("envFollowScope"))
                scopes.push_back(e);
        return scopes;
    };

    // Instance 1 is put in follower mode, source mode 1, and kept running by its external output.
    setRaw("envSourceMode2", 1.0f);
    setRaw("envExternalOut2", 1.0f); // running through its MIDI output, sequencer switch off
    auto scopes = scopeEvents(1);
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0].name, "envFollowScope2");
    const auto& out = scopes[0].payload["env"];
    ASSERT_EQ(out.size(), 128);
    EXPECT_DOUBLE_EQ((double)out[0], (double)(44.0f / 1000.0f));
    EXPECT_DOUBLE_EQ((double)out[127], (double)(43.0f / 1000.0f));
    EXPECT_DOUBLE_EQ((double)scopes[0].payload["in"][0], (double)(44.0f / 2000.0f));

    // The other visible indexes send nothing: instance 0 keeps its default mode, and -1 and 3 name
    // no follower on screen.
    EXPECT_TRUE(scopeEvents(0).empty()) << "instance 0 is not in follower mode";
    EXPECT_TRUE(scopeEvents(-1).empty());
    EXPECT_TRUE(scopeEvents(3).empty());

    setRaw("envSourceMode2", 0.0f);
    EXPECT_TRUE(scopeEvents(1).empty()) << "sequencer mode has no scope";

    // Turning off the external output leaves the instance idle; switching its sequencer on brings
    // the scope back.
    setRaw("envSourceMode2", 1.0f);
    setRaw("envExternalOut2", 0.0f);
    EXPECT_TRUE(scopeEvents(1).empty()) << "an idle instance has no scope";
    setRaw("envSeqActive2", 1.0f);
    EXPECT_EQ(scopeEvents(1).size(), 1u);
}
