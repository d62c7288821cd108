/*
 * Tests the preset library against a throwaway home folder. It covers name sanitising and the
 * save, overwrite, load and delete cycle for user presets. It checks that every failure returns a
 * fixed message and leaves the state, counters and files alone. It also checks the listing order,
 * and that each factory document matches a hand-written outline of its module modes, envelopes,
 * limiter and mix. The PresetLibrary fixture points HOME at a new directory before each test and
 * puts it back afterwards. As a result, getPresetsDirectory resolves inside that directory for the
 * whole test.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrum::test;
using Result = KestrumAudioProcessor::PresetResult;

namespace
{

// Points the user's data folder at a fresh temporary directory for each test.
class PresetLibrary : public ::testing::Test
{
protected:
    // Keeps the old HOME and puts a fresh directory in its place. It then asserts that the presets
    // folder now lies beneath that directory. Without that assertion, a failed redirect would let
    // saves and deletes reach the real presets folder.
    void SetUp() override
    {
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        // createTempFile only picks an unused path; the next line turns it into a directory.
        home = juce::File::createTempFile("kestrum-home");
        ASSERT_TRUE(home.createDirectory());
        // The final argument 1 makes setenv replace an existing HOME rather than keep it.
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        ASSERT_TRUE(KestrumAudioProcessor::getPresetsDirectory().isAChildOf(home));
    }
    void TearDown() override
    {
        // HOME goes back before the tree is deleted, so nothing after the test resolves the
        // presets folder inside a removed directory.
        setenv("HOME", previousHome.toRawUTF8(), 1);
        // Removes every preset file the test wrote, along with the folder itself.
        home.deleteRecursively();
    }
    // Asks the processor each time rather than caching the path, so it always follows the current
    // HOME.
    juce::File folder() const { return KestrumAudioProcessor::getPresetsDirectory(); }

    juce::String previousHome;
    juce::File home;
};

// A failure must carry exactly this message, no preset id and no overwrite prompt. The message
// also labels the ok check in the test output.
void expectError(const Result& r, const char* message)
{
    EXPECT_FALSE(r.ok) << message;
    EXPECT_EQ(r.error, message);
    EXPECT_TRUE(r.presetId.isEmpty()) << message;
    EXPECT_FALSE(r.needsOverwrite);
}

} // namespace

// Leading and trailing spaces are trimmed. Path separators, dots and colons are dropped, while
// underscores, hyphens and inner spaces survive. A name made only of punctuation becomes empty.
TEST(PresetNames, Sanitising)
{
    const struct
    {
        juce::String in, out;
    } cases[] = {
        {"  My/Preset.1  ", "MyPreset1"},
        {"Caf\xc3\xa9 Bar_2-x", "Caf Bar_2-x"},
        {"../..\\x:y", "xy"},
        {"!!!...", ""},
        // Cut at 64 characters, then trimmed again so no saved name ends in a space.
        {juce::String::repeatedString("a", 63) + "  zz", juce::String::repeatedString("a", 63)},
        {juce::String::repeatedString("b", 70), juce::String::repeatedString("b", 64)},
    };
    // Each input is streamed into the failure message so a broken case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(KestrumAudioProcessor::sanitizePresetName(c.in), c.out) << c.in;
}

// Save must return the id of the name it actually wrote, so that the same id then finds the file
// for load and delete.
TEST_F(PresetLibrary, ANameCutAtASpaceCanBeLoadedAndDeletedAgain)
{
    KestrumAudioProcessor p;
    // The input is 63 letters, two spaces and two letters, 67 characters in all. Cutting at 64
    // leaves the 63 letters and one space, and the second trim removes that space.
    const auto r = p.savePreset(juce::String::repeatedString("a", 63) + "  zz", false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(p.loadPreset(r.presetId).ok) << r.presetId;
    EXPECT_TRUE(p.deletePreset(r.presetId).ok) << r.presetId;
}

TEST_F(PresetLibrary, SaveLoadOverwriteAndDelete)
{
    KestrumAudioProcessor p;
    // An edit made through the parameter tree marks the state dirty, as checked two lines below.
    setRaw(p, "mix", 0.2f);
    // A sequencer step is changed directly on the engine, so the saved file must carry sequencer
    // data and not only parameters. The load further down checks that this 0.8 comes back.
    p.getEngine().filterSequence.cutoff[4] = 0.8f;
    EXPECT_TRUE(p.presetDirty.load());

    auto r = p.savePreset("  My/Preset.1  ", false);
    ASSERT_TRUE(r.ok) << r.error;
    // The id is "user:" followed by the sanitised name, and the file is that name with ".xml"
    // added.
    EXPECT_EQ(r.presetId, "user:MyPreset1");
    const auto file = folder().getChildFile("MyPreset1.xml");
    ASSERT_TRUE(file.existsAsFile());
    EXPECT_EQ(p.getCurrentPresetId(), "user:MyPreset1");
    // A successful save makes the preset current and clears the dirty flag.
    EXPECT_FALSE(p.presetDirty.load());
    auto saved = juce::parseXML(file);
    ASSERT_NE(saved, nullptr);
    // The file on disk carries no currentPresetId attribute.
    EXPECT_FALSE(saved->hasAttribute("currentPresetId"));
    // The folder must hold exactly the one preset file, with no temporary file left beside it.
    EXPECT_EQ(folder().findChildFiles(juce::File::findFiles, false).size(), 1) << "no temporary file left";

    // Saving again without overwrite asks first and leaves the file alone.
    const auto original = file.loadFileAsString();
    setRaw(p, "mix", 0.6f);
    // Saving under an existing name without overwrite returns a prompt rather than an error. The
    // result has ok false, needsOverwrite set, the id filled in and an empty error, which is how a
    // caller tells a prompt from a failure.
    r = p.savePreset("MyPreset1", false);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.needsOverwrite);
    EXPECT_EQ(r.presetId, "user:MyPreset1");
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(file.loadFileAsString(), original);
    // With overwrite true, the file is rewritten with mix at 0.6.
    EXPECT_TRUE(p.savePreset("MyPreset1", true).ok);
    EXPECT_NE(file.loadFileAsString(), original);

    // Loading restores the saved state and leaves it clean; the first edit after dirties it once.
    setRaw(p, "mix", 0.95f);
    p.getEngine().filterSequence.cutoff[4] = 0.0f;
    // Both edits made above are undone by the load. Mix returns to 0.6, the value written by the
    // overwrite rather than the first save's 0.2, and the cutoff step returns to 0.8.
    r = p.loadPreset("user:MyPreset1");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FLOAT_EQ(getRaw(p, "mix"), 0.6f);
    EXPECT_FLOAT_EQ(p.getEngine().filterSequence.cutoff[4].load(), 0.8f);
    EXPECT_FALSE(p.presetDirty.load());
    // Two edits after a clean load raise the counter by one, not two. It counts only the change
    // from clean to dirty.
    const int counter = p.presetStateCounter.load();
    setRaw(p, "mix", 0.1f);
    setRaw(p, "mix", 0.2f);
    EXPECT_EQ(p.presetStateCounter.load(), counter + 1);

    // Deleting the current preset clears the current id and leaves the state marked dirty.
    r = p.deletePreset("user:MyPreset1");
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(p.getCurrentPresetId(), "");
    EXPECT_TRUE(p.presetDirty.load());
}

// Each failing call below must leave the parameter state, the state counter and the files on disk
// exactly as they were.
TEST_F(PresetLibrary, ErrorsChangeNothing)
{
    KestrumAudioProcessor p;
    ASSERT_TRUE(folder().createDirectory());
    // This file exists on disk, yet "user:My.Preset" is refused below as an invalid identifier, so
    // a dot in an id is rejected whatever the folder holds.
    folder().getChildFile("My.Preset.xml").replaceWithText(p.createStateXml(false)->toString());
    // This file parses as XML but has the wrong root element.
    folder().getChildFile("Broken.xml").replaceWithText("<State/>");
    // This file does not parse as XML at all.
    folder().getChildFile("Garbage.xml").replaceWithText("<<<");
    // Damaged UTF-8 that JUCE's own decoder would take (and read past at the end of a file).
    const char damaged[] = "<Parameters mix=\"0.1\" note=\"\xdc>\"/>\xe2\x82";
    // Subtracting one drops the literal's terminating zero, so the file ends on the incomplete
    // byte sequence.
    folder().getChildFile("Damaged.xml").replaceWithData(damaged, sizeof(damaged) - 1);
    setRaw(p, "mix", 0.77f);
    // The snapshot includes the identity fields, so a failure that touched the current id or the
    // dirty flag would also show.
    const auto before = p.createStateXml(true)->toString();
    const int counter = p.presetStateCounter.load();

    // "?!." sanitises to an empty name, so the save is refused before anything is written.
    expectError(p.savePreset("?!.", false), "Enter a valid preset name.");
    expectError(p.loadPreset("factory:no-such"), "Factory preset not found.");
    expectError(p.loadPreset("user:../x"), "Invalid user preset identifier.");
    expectError(p.loadPreset("user:"), "Invalid user preset identifier.");
    expectError(p.loadPreset("user:My.Preset"), "Invalid user preset identifier.");
    expectError(p.loadPreset("user:Missing"), "User preset not found.");
    // Without a "factory:" or "user:" prefix, the id is refused as a whole.
    expectError(p.loadPreset("init"), "Invalid preset identifier.");
    expectError(p.loadPreset("user:Broken"), "The preset file is malformed or incompatible.");
    expectError(p.loadPreset("user:Garbage"), "The preset file is malformed or incompatible.");
    expectError(p.loadPreset("user:Damaged"), "The preset file is malformed or incompatible.");
    // The refusal holds even for a factory id that does exist.
    expectError(p.deletePreset("factory:init"), "Factory presets cannot be deleted.");
    expectError(p.deletePreset("user:My.Preset"), "Invalid user preset identifier.");
    expectError(p.deletePreset("user:Missing"), "User preset not found.");

    EXPECT_EQ(p.createStateXml(true)->toString(), before);
    EXPECT_EQ(p.presetStateCounter.load(), counter);
    // A load that fails does not remove the file it could not read.
    EXPECT_TRUE(folder().getChildFile("Broken.xml").existsAsFile()) << "a malformed file is left in place";

    // A folder in the way of the target: the save fails and reports it.
    folder().getChildFile("Locked.xml").getChildFile("keep").create();
    // Even with overwrite true, the save fails, reports the write error and gives no preset id.
    expectError(p.savePreset("Locked", true), "Could not write the preset file.");
}

TEST_F(PresetLibrary, ListsFactoryInCatalogueOrderThenUsersByName)
{
    KestrumAudioProcessor p;
    ASSERT_TRUE(folder().createDirectory());
    // Three user files are written in an order that is not sorted, with one name in upper case.
    for (auto name : {"beta", "Alpha", "gamma"})
        folder().getChildFile(juce::String(name) + ".xml").replaceWithText("<Parameters/>");
    // A non-XML file and an XML file inside a subfolder must both be left out of the list.
    folder().getChildFile("notes.txt").replaceWithText("x");
    folder().getChildFile("sub").createDirectory();
    folder().getChildFile("sub/inner.xml").replaceWithText("<Parameters/>");

    const auto list = p.getPresetList();
    // There are 25 factory entries, init plus the 24 outlined further down, followed by the three
    // top-level user files.
    ASSERT_EQ(list.size(), 25 + 3);
    EXPECT_EQ(list[0].id, "factory:init");
    EXPECT_EQ(list[0].name, "Init");
    // Init carries no document text.
    EXPECT_TRUE(list[0].xml.isEmpty());
    EXPECT_EQ(list[1].id, "factory:gentle-glue");
    EXPECT_EQ(list[24].id, "factory:kestrum-showcase");
    for (int i = 0; i < 25; ++i)
    {
        EXPECT_EQ(list[i].source, "factory");
        EXPECT_EQ(list[i].author, "Brakka Labs");
        EXPECT_TRUE(list[i].readOnly);
    }
    // User entries follow the factory ones, sorted by name.
    EXPECT_EQ(list[25].name, "Alpha");
    EXPECT_EQ(list[26].name, "beta");
    EXPECT_EQ(list[27].id, "user:gamma");
    EXPECT_EQ(list[27].category, "User");
    EXPECT_FALSE(list[27].readOnly);
    // A user entry exposes the path of its file.
    EXPECT_EQ(list[27].filePath, folder().getChildFile("gamma.xml"));
}

TEST_F(PresetLibrary, EveryFactoryPresetLoadsClean)
{
    KestrumAudioProcessor p;
    const auto defaults = p.createStateXml(false)->toString();
    // The presets folder is empty here, so this loop covers only the factory presets.
    for (const auto& info : p.getPresetList())
    {
        // Before each load, mix is moved off its value so the state is dirty. A clean result
        // afterwards therefore shows that the load itself cleared the flag.
        setRaw(p, "mix", 0.01f);
        const auto r = p.loadPreset(info.id);
        ASSERT_TRUE(r.ok) << info.id << ": " << r.error;
        EXPECT_EQ(p.getCurrentPresetId(), info.id);
        EXPECT_FALSE(p.presetDirty.load()) << info.id;
        // Init must reproduce the processor's default state exactly; every other preset must have
        // document text to load.
        if (info.id == "factory:init")
            EXPECT_EQ(p.createStateXml(false)->toString(), defaults);
        else
            EXPECT_TRUE(info.xml.startsWith("<?xml") || info.xml.startsWith("<Parameters")) << info.id;
    }
}

namespace
{

// Describes how one module should be switched in a factory preset. Off means both switches are
// off, global means enabled with the sequencer off, and sequencer means the sequencer switch is
// on.
enum class Mode
{
    off,
    global,
    sequencer
};

// The expected use of one envelope instance in a factory preset.
struct EnvelopeUse
{
    bool inUse = false;
    int sourceMode = 0; // 0 sequencer, 1 follower
    // The number of the nine target switches expected on for this instance.
    int targets = 0;
};

// One row per factory preset other than init, holding what the preset's document and loaded state
// must agree on.
struct FactoryOutline
{
    const char* id;
    // The module order, compared both with the document's TabOrder attribute and with
    // getChainOrderAsString after loading.
    const char* order;
    Mode filter, drive, freeze, resonator;
    EnvelopeUse env[3];
    int limiterType;
    float mix;
};

// none marks an unused instance; seq and follow build an in-use instance in sequencer or follower
// mode with the given target count.
constexpr EnvelopeUse none{};
constexpr EnvelopeUse seq(int targets) { return {true, 0, targets}; }
constexpr EnvelopeUse follow(int targets) { return {true, 1, targets}; }

// One-letter aliases keep each table row on a single line.
constexpr auto G = Mode::global;
constexpr auto S = Mode::sequencer;
constexpr auto O = Mode::off;
// The order most presets use, shared by name.
constexpr const char* fsrz = "filter,saturation,resonator,freeze";

// id, order, filter, drive, freeze, resonator, envelopes 1-3, limiter type (0 soft clip, 1 hard limit), mix
const FactoryOutline factoryOutlines[] = {
    {"gentle-glue", fsrz, G, G, O, O, {none, none, none}, 0, 0.42f},
    {"bass-weight", "saturation,resonator,filter,freeze", G, G, O, G, {none, none, none}, 0, 0.56f},
    {"clean-peak-catch", fsrz, O, G, O, O, {none, none, none}, 1, 0.28f},
    {"silk-current", fsrz, S, G, O, O, {none, none, none}, 0, 0.72f},
    {"swing-garden", fsrz, G, G, O, O, {seq(3), none, none}, 0, 0.76f},
    {"triple-helix", fsrz, G, G, O, G, {seq(1), seq(1), seq(1)}, 0, 0.78f},
    {"dynamic-bite", fsrz, G, G, O, O, {follow(2), none, none}, 0, 0.7f},
    {"ducking-bloom", "filter,saturation,freeze,resonator", G, G, G, G, {follow(2), none, none}, 0, 0.68f},
    {"acid-lantern", fsrz, S, G, O, O, {none, none, none}, 0, 0.84f},
    {"broken-beat-gate", "saturation,filter,freeze,resonator", S, G, S, O, {none, none, none}, 0, 0.82f},
    {"triplet-machinery", "filter,resonator,saturation,freeze", G, S, O, S, {none, none, none}, 0, 0.76f},
    {"half-time-crusher", "saturation,filter,resonator,freeze", G, S, O, O, {none, none, none}, 0, 0.7f},
    {"freeze-morse", fsrz, G, G, S, O, {none, none, none}, 0, 0.79f},
    {"glass-plate-bloom", fsrz, G, G, O, G, {follow(2), none, none}, 0, 0.66f},
    {"bowed-halo", "saturation,resonator,filter,freeze", G, G, O, G, {none, none, none}, 0, 0.48f},
    {"sympathetic-dust", "resonator,saturation,filter,freeze", G, G, O, G, {none, none, none}, 0, 0.55f},
    {"copper-tube", "resonator,saturation,filter,freeze", G, G, O, G, {none, none, none}, 0, 0.72f},
    {"modal-steps", fsrz, G, G, O, S, {none, none, none}, 0, 0.73f},
    {"reverse-constellation", "filter,saturation,freeze,resonator", G, G, G, G, {none, none, none}, 0, 0.63f},
    {"tempo-ice", "saturation,filter,freeze,resonator", G, G, G, O, {none, none, none}, 0, 0.64f},
    {"parallel-fuzz", "saturation,filter,resonator,freeze", G, G, O, O, {none, none, none}, 0, 0.46f},
    {"drum-bus-heat", "saturation,filter,resonator,freeze", G, G, O, O, {none, none, none}, 0, 0.52f},
    {"lo-fi-relay", "saturation,filter,resonator,freeze", G, S, O, O, {none, none, none}, 0, 0.62f},
    {"kestrum-showcase", "filter,resonator,saturation,freeze", S, S, S, S, {seq(1), follow(1), seq(2)}, 0, 0.78f},
};

// The module's enable (or global) switch and its sequencer switch, for each mode.
void expectMode(KestrumAudioProcessor& p, const juce::String& where, const char* enable, const char* sequencer, Mode mode)
{
    // Switch parameters count as on when their raw value is above 0.5.
    const bool enabled = getRaw(p, enable) > 0.5f;
    const bool stepped = getRaw(p, sequencer) > 0.5f;
    switch (mode)
    {
        case Mode::off:
            EXPECT_FALSE(enabled) << where << " " << enable;
            EXPECT_FALSE(stepped) << where << " " << sequencer;
            break;
        case Mode::global:
            EXPECT_TRUE(enabled) << where << " " << enable;
            EXPECT_FALSE(stepped) << where << " " << sequencer;
            break;
        // Only the sequencer switch is checked here. Filter and drive must also be enabled, which
        // the test checks separately; freeze and resonator leave their global switch free in this
        // mode.
        case Mode::sequencer:
            EXPECT_TRUE(stepped) << where << " " << sequencer;
            break;
    }
}

// Counts the direct children of e that have the given tag.
int countChildren(const juce::XmlElement& e, const char* tag)
{
    int n = 0;
    for (auto* c : e.getChildWithTagNameIterator(tag))
        n += c != nullptr ? 1 : 0;
    return n;
}

} // namespace

TEST_F(PresetLibrary, EveryFactoryDocumentMatchesItsOutline)
{
    KestrumAudioProcessor p;
    const auto list = p.getPresetList();
    // The nine target switches of the first envelope instance; the second and third instances use
    // the same ids with "2" or "3" appended.
    const juce::StringArray targetIds{"envTargetFilterCutoff", "envTargetFilterRes", "envTargetFilterMix",
                                      "envTargetSatDrive", "envTargetSatMix", "envTargetFreezeMix",
                                      "envTargetResMix", "envTargetResStructure", "envTargetResBrightness"};
    int checked = 0;
    for (const auto& row : factoryOutlines)
    {
        const juce::String id = juce::String("factory:") + row.id;
        const KestrumAudioProcessor::PresetInfo* info = nullptr;
        // info points into list, which lives for the whole test, so it stays valid after the
        // search.
        for (const auto& entry : list)
            if (entry.id == id)
                info = &entry;
        ASSERT_NE(info, nullptr) << id;
        const auto doc = juce::parseXML(info->xml);
        ASSERT_NE(doc, nullptr) << id;
        EXPECT_EQ(doc->getTagName(), "Parameters") << id;
        EXPECT_EQ(doc->getStringAttribute("presetSchemaVersion"), "2") << id;

        // A partial parameter list, then every sequencer element with every step written.
        const int params = countChildren(*doc, "PARAM");
        // Factory documents list only some parameters, between 9 and 41 of them, and leave the
        // rest to their defaults.
        EXPECT_GE(params, 9) << id;
        EXPECT_LE(params, 41) << id;
        // Every sequencer element must still write all of its steps. Each envelope element holds
        // 16 steps and 9 targets, so it appears twice in this table.
        const struct
        {
            const char* element;
            const char* step;
            int steps;
        } sequencers[] = {{"StepSequencer", "Step", 16},           {"DriveSequencer", "Step", 16},
                          {"StepSequencerResonances", "Step", 16}, {"EnvelopeSequencer", "EnvStep", 16},
                          {"EnvelopeSequencer", "EnvTarget", 9},   {"EnvelopeSequencer2", "EnvStep", 16},
                          {"EnvelopeSequencer2", "EnvTarget", 9},  {"EnvelopeSequencer3", "EnvStep", 16},
                          {"EnvelopeSequencer3", "EnvTarget", 9},  {"FreezeSequencer", "FreezeStep", 16},
                          {"ResonatorSequencer", "ResonatorStep", 16}};
        for (const auto& s : sequencers)
        {
            const auto* element = doc->getChildByName(s.element);
            ASSERT_NE(element, nullptr) << id << " " << s.element;
            EXPECT_EQ(countChildren(*element, s.step), s.steps) << id << " " << s.element;
        }
        ASSERT_NE(doc->getChildByName("TabOrder"), nullptr) << id;
        EXPECT_EQ(doc->getChildByName("TabOrder")->getStringAttribute("order"), row.order) << id;

        // Only after the document checks pass is the preset loaded into the processor.
        ASSERT_TRUE(p.loadPreset(id).ok) << id;
        const auto where = id.toStdString();

        // Every listed parameter exists and keeps its value through the load: no sequencer attribute
        // (envTimeDivision, the freeze settings) contradicts it.
        for (auto* param : doc->getChildWithTagNameIterator("PARAM"))
        {
            const auto name = param->getStringAttribute("id");
            ASSERT_NE(p.getValueTreeState().getParameter(name), nullptr) << where << " " << name;
            // Each listed value must survive the load to within 1e-4. A sequencer attribute that
            // also sets the same parameter must not override it.
            EXPECT_NEAR(getRaw(p, name), (float)param->getDoubleAttribute("value"), 1.0e-4f) << where << " " << name;
        }

        // The loaded module order must equal the outline and, by the check above, the document
        // too.
        EXPECT_EQ(p.getChainOrderAsString(), row.order) << where;
        expectMode(p, id, "filterEnabled", "seqActive", row.filter);
        expectMode(p, id, "satEnabled", "driveSeqActive", row.drive);
        expectMode(p, id, "freezeGlobalActive", "freezeSeqActive", row.freeze);
        expectMode(p, id, "resGlobalActive", "resSeqActive", row.resonator);
        // A sequenced filter or drive still needs its enable switch on.
        if (row.filter == Mode::sequencer)
        {
            EXPECT_GT(getRaw(p, "filterEnabled"), 0.5f) << where;
        }
        if (row.drive == Mode::sequencer)
        {
            EXPECT_GT(getRaw(p, "satEnabled"), 0.5f) << where;
        }
        // Every outlined preset loads with the limiter on; its type is rounded to the nearest
        // whole choice before comparing.
        EXPECT_GT(getRaw(p, "limiterEnabled"), 0.5f) << where;
        EXPECT_EQ((int)std::lround(getRaw(p, "limiterType")), row.limiterType) << where;
        EXPECT_NEAR(getRaw(p, "mix"), row.mix, 1.0e-4f) << where;

        for (int i = 0; i < 3; ++i)
        {
            // For example, i = 1 gives the suffix "2", so the ids read are "envSeqActive2",
            // "envSourceMode2" and so on.
            const juce::String suffix = i == 0 ? juce::String() : juce::String(i + 1);
            int targets = 0;
            for (const auto& t : targetIds)
                targets += getRaw(p, t + suffix) > 0.5f ? 1 : 0;
            // MIDI controller output is checked only for unused instances, which must not send
            // any.
            const bool midiOut = getRaw(p, "envExternalOut" + suffix) > 0.5f;
            const auto& expected = row.env[i];
            EXPECT_EQ(targets, expected.targets) << where << " envelope " << i + 1;
            if (expected.inUse)
            {
                // An instance only runs with its sequencer switch on, in either source mode.
                EXPECT_GT(getRaw(p, "envSeqActive" + suffix), 0.5f) << where << " envelope " << i + 1;
                EXPECT_EQ((int)std::lround(getRaw(p, "envSourceMode" + suffix)), expected.sourceMode)
                    << where << " envelope " << i + 1;
            }
            else
            {
                EXPECT_FALSE(midiOut) << where << " envelope " << i + 1;
            }
        }
        ++checked;
    }
    // All 24 rows were checked. Init has no row, but it must still head the list.
    EXPECT_EQ(checked, 24);
    // The size guard keeps the index in range if the list came back short.
    EXPECT_EQ(list.size() >= 25 ? list[0].id : juce::String(), "factory:init");
}

TEST_F(PresetLibrary, GentleGlueListsOnlyItsElevenParametersAndResetSequencers)
{
    KestrumAudioProcessor p;
    // The defaults are reparsed into a tree so their elements can be walked side by side with the
    // loaded state.
    const auto defaults = juce::parseXML(p.createStateXml(false)->toString());
    ASSERT_TRUE(p.loadPreset("factory:gentle-glue").ok);
    const auto loaded = p.createStateXml(false);

    juce::String info;
    for (const auto& entry : p.getPresetList())
        if (entry.id == "factory:gentle-glue")
            info = entry.xml;
    const auto doc = juce::parseXML(info);
    ASSERT_NE(doc, nullptr);
    juce::StringArray listed;
    for (auto* param : doc->getChildWithTagNameIterator("PARAM"))
        listed.add(param->getStringAttribute("id") + "=" + param->getStringAttribute("value"));
    // The document lists exactly these eleven parameters, in this order and with these values.
    EXPECT_EQ(listed.joinIntoString(" "), "mix=0.42 filterCutoff=0.91 filterResonance=0.18 driveAmount=0.18 "
                                          "driveOutputLevel=0.72 filterMix=0.22 satMix=0.34 limiterEnabled=1 "
                                          "limiterType=0 limiterCeiling=0.96 limiterDrive=0.08");

    // Everything after the parameters (sequencers, envelope tables, freeze settings, order) is the reset state.
    auto* a = defaults->getFirstChildElement();
    auto* b = loaded->getFirstChildElement();
    for (; a != nullptr && b != nullptr; a = a->getNextElement(), b = b->getNextElement())
    {
        if (!a->hasTagName("PARAM"))
        {
            EXPECT_TRUE(a->isEquivalentTo(b, false)) << a->getTagName();
        }
    }
    // Both walks must end together, meaning both documents have the same number of elements.
    EXPECT_EQ(a, b);
}
