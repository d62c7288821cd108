/*
 * Tests the processor's state document and the block it exchanges with the host. It covers the
 * element order and count of a full save and the header of the host block. It also covers defaults
 * for empty or partial documents, clamping of out-of-range fields, and values saved exactly as the
 * parameters hold them. Further tests cover module-order parsing, the host identity attributes and
 * refusal of damaged blocks. A restore must leave the sequencer playheads alone while changing the
 * state generation. scribble changes one value in every group, so a group lost in a round trip
 * shows up.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace kestrum::test;

namespace
{

// Returns false when the text does not parse or when applyStateXml refuses the document; identity
// is passed through unchanged.
bool applyText(KestrumAudioProcessor& p, const juce::String& text, bool identity = false)
{
    auto xml = juce::parseXML(text);
    return xml != nullptr && p.applyStateXml(*xml, identity);
}

// Changes something in every group of the document.
void scribble(KestrumAudioProcessor& p)
{
    // Each line below touches a different group: parameters, the filter, resonance and drive
    // sequencers, the three envelopes, freeze, the resonator, and the module order.
    auto& e = p.getEngine();
    setRaw(p, "mix", 0.9f);
    setRaw(p, "resType", 4.0f);
    e.filterSequence.length = 5;
    e.filterSequence.cutoff[3] = 0.7f;
    e.resonanceSequence.merge[2] = true;
    e.driveSequence.satType[1] = 2;
    e.envelopes[1].ccNumber = 12;
    e.envelopes[2].targets[4].invert = true;
    e.envelopes[0].steps.value[9] = 0.125f;
    e.freezeSequence.grainMs = 640.0f;
    e.freezeSequence.reverse[15] = true;
    e.resonatorSequence.pitch[7] = -12;
    p.setChainOrderFromString("freeze,resonator,saturation,filter");
}

} // namespace

TEST(StateDocument, WritesEveryGroupInOrderAndRoundTripsThroughTheHostBlock)
{
    KestrumAudioProcessor p;
    scribble(p);
    // Sets the identity fields so the host round trip has to carry them as well.
    p.setCurrentPresetId("user:Night Drive");
    p.presetDirty = true;

    auto xml = p.createStateXml(true);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "Parameters");
    EXPECT_EQ(xml->getStringAttribute("presetSchemaVersion"), "2");
    // After the PARAM entries, these nine elements must appear in exactly this order.
    const char* expectedOrder[] = {"StepSequencer", "DriveSequencer", "StepSequencerResonances", "EnvelopeSequencer",
                                   "EnvelopeSequencer2", "EnvelopeSequencer3", "FreezeSequencer", "ResonatorSequencer",
                                   "TabOrder"};
    int params = 0, next = 0;
    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName("PARAM"))
        {
            // next is still 0 only while no group element has been seen, so any PARAM after a
            // group fails here.
            EXPECT_EQ(next, 0) << "parameters come first";
            ++params;
            continue;
        }
        ASSERT_LT(next, 9);
        EXPECT_EQ(child->getTagName(), expectedOrder[next++]);
    }
    // A full document lists 101 parameters.
    EXPECT_EQ(params, 101);
    EXPECT_EQ(next, 9);
    EXPECT_EQ(xml->getChildByName("TabOrder")->getStringAttribute("order"), "freeze,resonator,saturation,filter");
    // The envelope element holds 16 steps followed by 9 targets.
    EXPECT_EQ(xml->getChildByName("EnvelopeSequencer2")->getNumChildElements(), 16 + 9);

    juce::MemoryBlock block;
    p.getStateInformation(block);
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(juce::String((const char*)block.getData(), 4), "VC2!");
    // The block starts with a four-byte tag, followed by a little-endian 32-bit length. That
    // length is nine less than the block size.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt((const char*)block.getData() + 4), (juce::uint32)block.getSize() - 9);

    KestrumAudioProcessor restored;
    const int before = restored.presetStateCounter.load();
    // A restore into a new processor reproduces the full document including identity, keeps the
    // dirty flag, and raises the state counter by exactly one.
    restored.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(restored.createStateXml(true)->toString(), xml->toString());
    EXPECT_EQ(restored.getCurrentPresetId(), "user:Night Drive");
    EXPECT_TRUE(restored.presetDirty.load());
    EXPECT_EQ(restored.presetStateCounter.load(), before + 1);
}

TEST(StateDocument, EmptyDocumentResetsEverythingAndPartialDocumentsFillDefaults)
{
    KestrumAudioProcessor p;
    const auto defaults = p.createStateXml(false)->toString();
    scribble(p);
    p.presetDirty = false;
    // An empty document is accepted and resets every group, sequencers and order included, to its
    // default.
    ASSERT_TRUE(applyText(p, "<parameters/>")) << "the tag is compared ignoring case";
    EXPECT_EQ(p.createStateXml(false)->toString(), defaults);
    EXPECT_FALSE(p.presetDirty.load()) << "a load does not mark the state dirty";

    scribble(p);
    // The document mixes root attributes with PARAM children and includes an id no parameter has;
    // the unknown id is ignored.
    ASSERT_TRUE(applyText(p, R"(<Parameters mix="0.7" resPitch="0.25"><PARAM id="mix" value="0.3"/>
                                <PARAM id="noSuchThing" value="1"/></Parameters>)"));
    EXPECT_FLOAT_EQ(getRaw(p, "mix"), 0.3f) << "a PARAM child wins over the older root attribute";
    EXPECT_FLOAT_EQ(getRaw(p, "resPitch"), 0.25f) << "older root-attribute form";
    EXPECT_FLOAT_EQ(getRaw(p, "resType"), 0.0f) << "a parameter the document omits is at its default";
    // With no TabOrder element, the order returns to its default.
    EXPECT_EQ(p.getChainOrderAsString(), "filter,saturation,resonator,freeze");

    scribble(p);
    const auto before = p.createStateXml(true)->toString();
    // A root other than Parameters makes the apply return false before any group is touched.
    EXPECT_FALSE(applyText(p, "<State mix=\"0.1\"/>"));
    EXPECT_EQ(p.createStateXml(true)->toString(), before) << "a wrong root changes nothing";
}

TEST(StateDocument, ClampsAndSkipsOutOfRangeFields)
{
    KestrumAudioProcessor p;
    // timeDivision is set to 11 so that envTimeDivision's fallback to it shows in the check
    // further down.
    setRaw(p, "timeDivision", 11.0f);
    ASSERT_TRUE(applyText(p, R"(<Parameters>
      <PARAM id="timeDivision" value="11"/>
      <StepSequencer length="0"><Step index="16" cutoff="0.9"/><Step index="-1" cutoff="0.9"/>
        <Step cutoff="0.9"/><Step index="2" cutoff="1.7" waveform="9" merge="5"/></StepSequencer>
      <DriveSequencer length="40"/>
      <EnvelopeSequencer><EnvTarget i="9" depth="0.2"/><EnvTarget i="3" depth="1.5" min="-0.5" max="2"/></EnvelopeSequencer>
      <EnvelopeSequencer2 ccNumber="200"/>
      <EnvelopeSequencer3 length="7"/>
      <FreezeSequencer grainMs="5" globalWet="0.4" globalActive="1"/>
      <ResonatorSequencer><ResonatorStep i="0" pitch="30" mode="9" mix="3"/><ResonatorStep i="1" pitch="-30"/></ResonatorSequencer>
      <TabOrder order="filter, Filter,freeze,resonator"/>
    </Parameters>)"));
    auto& e = p.getEngine();
    // Lengths are held between 1 and 16, so 0 becomes 1 and 40 becomes 16.
    EXPECT_EQ(e.filterSequence.length.load(), 1);
    EXPECT_EQ(e.driveSequence.length.load(), 16);
    // Steps with index 16, index -1 or no index at all are skipped. Steps 0, 1 and 15 stay at 0.0;
    // had the index-less step landed on step 0, it would read 0.9.
    for (int i : {0, 1, 15})
        EXPECT_EQ(e.filterSequence.cutoff[(size_t)i].load(), 0.0f) << i;
    // Values inside a valid step are stored without clamping, so 1.7 and waveform 9 stay as
    // written, and merge="5" reads as true.
    EXPECT_FLOAT_EQ(e.filterSequence.cutoff[2].load(), 1.7f) << "step values are stored as read";
    EXPECT_EQ(e.filterSequence.waveform[2].load(), 9);
    EXPECT_TRUE(e.filterSequence.merge[2].load());
    // Target 9 is out of range and skipped, leaving target 8 at its default. Target 3 has its
    // depth clamped to 1, its min to 0 and its max to 1.
    EXPECT_EQ(e.envelopes[0].targets[8].depth.load(), 1.0f);
    EXPECT_EQ(e.envelopes[0].targets[3].depth.load(), 1.0f);
    EXPECT_EQ(e.envelopes[0].targets[3].min.load(), 0.0f);
    EXPECT_EQ(e.envelopes[0].targets[3].max.load(), 1.0f);
    // A ccNumber of 200 is held to 127. The third instance, which gives none, keeps 76.
    EXPECT_EQ(e.envelopes[1].ccNumber.load(), 127);
    EXPECT_EQ(e.envelopes[2].ccNumber.load(), 76);
    EXPECT_EQ(e.envelopes[2].steps.length.load(), 7);
    // The first instance takes timeDivision, here 11, when its element has no envTimeDivision; the
    // second uses 8.
    EXPECT_FLOAT_EQ(getRaw(p, "envTimeDivision"), 11.0f) << "instance 0 falls back to timeDivision";
    EXPECT_FLOAT_EQ(getRaw(p, "envTimeDivision2"), 8.0f);
    // grainMs is held between 10 and 2000: 5 reads as 10 here, and 5000 reads as 2000 below.
    EXPECT_FLOAT_EQ(e.freezeSequence.grainMs.load(), 10.0f);
    // Attributes on FreezeSequencer set the freeze parameters they name.
    EXPECT_FLOAT_EQ(getRaw(p, "freezeGlobalWet"), 0.4f);
    EXPECT_FLOAT_EQ(getRaw(p, "freezeGlobalActive"), 1.0f);
    // Resonator pitch is held to plus or minus 24, mode 9 to 5 and mix 3 to 1.
    EXPECT_EQ(e.resonatorSequence.pitch[0].load(), 24);
    EXPECT_EQ(e.resonatorSequence.pitch[1].load(), -24);
    EXPECT_EQ(e.resonatorSequence.mode[0].load(), 5);
    EXPECT_EQ(e.resonatorSequence.mix[0].load(), 1.0f);
    // The order names filter twice, so it is refused and the reset default stays.
    EXPECT_EQ(p.getChainOrderAsString(), "filter,saturation,resonator,freeze") << "a repeated module is refused";

    ASSERT_TRUE(applyText(p, "<Parameters><FreezeSequencer grainMs=\"5000\"/></Parameters>"));
    EXPECT_FLOAT_EQ(e.freezeSequence.grainMs.load(), 2000.0f);
}

// A document may name values no parameter can hold. Each loads as the parameter holds it, and the
// saved document says exactly that, so it loads back to itself.
TEST(StateDocument, ParameterValuesLoadAndSaveAsTheParametersHoldThem)
{
    const struct
    {
        const char* id;
        const char* text;
        float raw;
    } cases[] = {
        {"mix", "0.3", 0.3f},                   // a value the parameter holds keeps its number
        {"satType", "9", 3.0f},                 // a choice past its last entry
        {"resType", "-2", 0.0f},                // and before its first
        {"limiterEnabled", "0.7", 1.0f},        // a switch between off and on
        {"filterCutoff", "nan", 0.566f},        // not a number: the default
        {"driveAmount", "-5", 0.0f},            // below the range
        {"mix", "inf", 1.0f},                   // above it
        {"timeDivision", "abc", 0.0f},          // text reads as 0
        {"freezeTimeDivision", "7.6", 8.0f},    // between two choices
    };
    // Each case starts from a new processor. The value read must be the held one, the saved value
    // must equal it, and loading the save must give back the same document text.
    for (const auto& c : cases)
    {
        KestrumAudioProcessor p;
        // Builds a document holding the single PARAM entry for this case.
        const auto document = juce::String("<Parameters><PARAM id=\"") + c.id + "\" value=\"" + c.text + "\"/></Parameters>";
        ASSERT_TRUE(applyText(p, document)) << document;
        EXPECT_NEAR(getRaw(p, c.id), c.raw, 1.0e-6) << c.id << " = " << c.text;

        const auto saved = p.createStateXml(false);
        EXPECT_NEAR(saved->getChildByAttribute("id", c.id)->getDoubleAttribute("value"), c.raw, 1.0e-6)
            << c.id << " = " << c.text;
        KestrumAudioProcessor again;
        ASSERT_TRUE(again.applyStateXml(*saved, false));
        // A second processor loads the saved document and must write it out unchanged.
        EXPECT_EQ(again.createStateXml(false)->toString(), saved->toString()) << c.id << " = " << c.text;
    }

    KestrumAudioProcessor p;
    // A root attribute of 7 is held to mix's upper end of 1.
    ASSERT_TRUE(applyText(p, R"(<Parameters mix="7"/>)"));
    EXPECT_FLOAT_EQ(getRaw(p, "mix"), 1.0f) << "the older root-attribute form is held to the range too";
}

// A save reads every parameter once: attributes that repeat a parameter agree with its PARAM entry
// even when the value moves on the audio thread meanwhile (here: a store the tree has not seen yet).
TEST(StateDocument, AttributesRepeatingAParameterAgreeWithItsEntry)
{
    KestrumAudioProcessor p;
    setRaw(p, "envTimeDivision2", 3.0f);
    setRaw(p, "freezeGlobalWet", 0.25f);
    // This first save brings the tree up to date, so the two stores below are changes the tree has
    // not seen yet.
    p.createStateXml(false); // brings the tree up to date
    // Storing into the atomic directly changes the value without going through the parameter
    // object.
    p.getValueTreeState().getRawParameterValue("envTimeDivision2")->store(12.0f);
    p.getValueTreeState().getRawParameterValue("freezeGlobalWet")->store(0.75f);

    const auto xml = p.createStateXml(false);
    const auto param = [&xml](const char* id) { return xml->getChildByAttribute("id", id)->getDoubleAttribute("value"); };
    // The envelope element's integer attribute must equal the PARAM value, rounded.
    EXPECT_EQ(xml->getChildByName("EnvelopeSequencer2")->getIntAttribute("envTimeDivision"),
              juce::roundToInt(param("envTimeDivision2")));
    EXPECT_FLOAT_EQ((float)xml->getChildByName("FreezeSequencer")->getDoubleAttribute("globalWet"),
                    (float)param("freezeGlobalWet"));
}

// One processor carries over between cases, so a refused string leaves whatever order the previous
// case set. Names are trimmed and compared ignoring case, and empty items are skipped. A list with
// a missing, repeated or extra module is refused, as is an empty string.
TEST(StateDocument, ModuleOrderStrings)
{
    KestrumAudioProcessor p;
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {" Freeze , RESONATOR,saturation , filter", "freeze,resonator,saturation,filter"},
        {"filter,saturation,resonator", "freeze,resonator,saturation,filter"},
        {"filter,filter,resonator,freeze", "freeze,resonator,saturation,filter"},
        {"filter,saturation,resonator,freeze,filter", "freeze,resonator,saturation,filter"},
        {",,resonator,,filter,freeze,saturation,", "resonator,filter,freeze,saturation"},
        {"", "resonator,filter,freeze,saturation"},
    };
    for (const auto& c : cases)
    {
        p.setChainOrderFromString(c.text);
        EXPECT_EQ(p.getChainOrderAsString(), c.expected) << c.text;
    }
    // Indices outside the module range are clamped when read back: -3 reads as filter and 9 as
    // freeze.
    p.getEngine().chainOrder[0] = -3;
    p.getEngine().chainOrder[3] = 9;
    EXPECT_EQ(p.getChainOrderAsString(), "filter,filter,freeze,freeze");
}

TEST(StateDocument, HostIdentityFormsAndGarbageBlocks)
{
    KestrumAudioProcessor p;
    // The older currentPreset form holds a bare name, which gains a "user:" prefix. The value "
    // yes" for presetDirty reads as true.
    ASSERT_TRUE(applyText(p, R"(<Parameters currentPreset="Old Name" presetDirty=" yes"/>)", true));
    EXPECT_EQ(p.getCurrentPresetId(), "user:Old Name");
    EXPECT_TRUE(p.presetDirty.load());
    // With no presetDirty attribute, the flag is cleared.
    ASSERT_TRUE(applyText(p, R"(<Parameters currentPresetId="factory:tempo-ice"/>)", true));
    EXPECT_EQ(p.getCurrentPresetId(), "factory:tempo-ice");
    EXPECT_FALSE(p.presetDirty.load());

    scribble(p);
    const auto before = p.createStateXml(true)->toString();
    juce::MemoryBlock good;
    p.getStateInformation(good);
    // Covers an empty block, a header alone, a wrong tag, a cut-off copy of a good block, a length
    // followed by text that is not XML, and two blocks with damaged bytes.
    const std::vector<juce::MemoryBlock> garbage = {
        juce::MemoryBlock(),
        juce::MemoryBlock("VC2!", 4),
        juce::MemoryBlock("XXXX\x10\0\0\0<Parameters/>", 21),
        juce::MemoryBlock(good.getData(), good.getSize() / 2), // truncated
        juce::MemoryBlock("VC2!\x0c\0\0\0<nonsense", 17),
        // Damaged UTF-8 inside a document that would otherwise load.
        juce::MemoryBlock("VC2!\x1e\0\0\0<Parameters mix=\"0.1\" n=\"\xdc>\"/>", 38),
        juce::MemoryBlock("VC2!\x19\0\0\0<Parameters mix=\"0.1\"/>\xe2\x82", 33),
    };
    for (const auto& block : garbage)
        p.setStateInformation(block.getData(), (int)block.getSize());
    // Null data is ignored whatever size comes with it.
    p.setStateInformation(nullptr, 100);
    EXPECT_EQ(p.createStateXml(true)->toString(), before);

    // Well-formed UTF-8 beyond ASCII loads.
    const char accented[] = "VC2!\x2a\0\0\0<Parameters currentPresetId=\"user:Caf\xc3\xa9\"/>";
    // A block whose id contains multi-byte text loads it as that text.
    p.setStateInformation(accented, (int)sizeof(accented) - 1);
    EXPECT_EQ(p.getCurrentPresetId(), juce::String::fromUTF8("user:Caf\xc3\xa9"));
}

TEST(StateDocument, ARestoreKeepsThePlayheadsAndTellsTheEditor)
{
    KestrumAudioProcessor p;
    auto& e = p.getEngine();
    scribble(p);
    juce::MemoryBlock block;
    p.getStateInformation(block);

    // Mid-bar: every clock somewhere past its first step.
    e.filterSequence.currentStep = 3;
    e.driveSequence.currentStep = 6;
    e.freezeSequence.currentStep = 9;
    e.resonatorSequence.currentStep = 11;
    for (auto& env : e.envelopes)
        env.steps.currentStep = 4 + env.instanceIndex;

    // The generation changes on a restore and again on a preset load.
    const auto beforeRestore = p.getStateGeneration();
    p.setStateInformation(block.getData(), (int)block.getSize());
    const auto afterRestore = p.getStateGeneration();
    EXPECT_NE(afterRestore, beforeRestore) << "an open editor learns of the restore";
    ASSERT_TRUE(p.loadPreset("factory:acid-lantern").ok);
    EXPECT_NE(p.getStateGeneration(), afterRestore) << "and of a preset load";

    // Neither the restore nor the preset load moved any playhead.
    EXPECT_EQ(e.filterSequence.currentStep.load(), 3);
    EXPECT_EQ(e.driveSequence.currentStep.load(), 6);
    EXPECT_EQ(e.freezeSequence.currentStep.load(), 9);
    EXPECT_EQ(e.resonatorSequence.currentStep.load(), 11);
    for (auto& env : e.envelopes)
        EXPECT_EQ(env.steps.currentStep.load(), 4 + env.instanceIndex);
}
