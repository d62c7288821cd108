/*
 * Tests the preset events a page sends to the processor: save, load, delete and list request. Each
 * event goes through the fixture's send, and the test checks the names and payloads of the events
 * the bridge sends back, plus the preset files on disk. The fixture class adds two helpers: the
 * payload of the latest operation result, and the path of a user preset file. Tests clear the sent
 * list before any step whose replies must match an exact list of event names.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::test;

namespace
{

class PresetEvents : public ::testing::Test, public PageBridgeFixture
{
protected:
    // With no result event yet this returns an undefined var, so indexing it in an assertion
    // yields empty values instead of dereferencing null.
    juce::var lastResult() const
    {
        auto* e = lastSent("presetOperationResult");
        return e != nullptr ? e->payload : juce::var();
    }

    juce::File presetFile(const juce::String& name) const
    {
        // A user preset named MyPreset1 is stored as MyPreset1.xml in this folder, which is where
        // the save checks below look for it.
        return KestrumAudioProcessor::getPresetsDirectory().getChildFile(name + ".xml");
    }
};

} // namespace

TEST_F(PresetEvents, SaveRepliesWithResultThenCatalogueAndAsksBeforeOverwriting)
{
    // Changing mix first gives the preset a known value, so a later save at 0.9 can be told apart
    // on disk.
    send("mix", json(R"({"value": 0.3})"));
    // Surrounding spaces are trimmed and the '/' and '.' characters dropped, so "  My/Preset.1  "
    // becomes the id user:MyPreset1.
    send("presetSave", json(R"({"name": "  My/Preset.1  "})"));

    // A successful save sends the operation result first, then the refreshed catalogue.
    ASSERT_EQ(sentNames(), juce::StringArray({"presetOperationResult", "presetCatalog"}));
    EXPECT_EQ(
        juce::JSON::toString(lastResult(), true),
        R"({"operation": "save", "ok": true, "presetId": "user:MyPreset1", "error": "", "needsOverwrite": false})");
    EXPECT_TRUE(presetFile("MyPreset1").existsAsFile());
    const auto& catalogue = lastSent("presetCatalog")->payload;
    EXPECT_EQ(catalogue["currentPresetId"].toString(), "user:MyPreset1");
    // Saving makes the new preset current and clears the dirty flag.
    EXPECT_FALSE((bool)catalogue["dirty"]);
    bool listed = false;
    for (const auto& entry : *catalogue["presets"].getArray())
    {
        // Catalogue entries expose ids and metadata but never the file path or the XML.
        EXPECT_FALSE(entry.hasProperty("filePath"));
        EXPECT_FALSE(entry.hasProperty("xml"));
        listed = listed || entry["id"].toString() == "user:MyPreset1";
    }
    EXPECT_TRUE(listed);

    const auto before = presetFile("MyPreset1").loadFileAsString();
    send("mix", json(R"({"value": 0.9})"));
    sent.clear();
    // Saving under an existing name without the overwrite flag only asks: ok is false,
    // needsOverwrite is true, no catalogue follows and the file keeps its old text.
    send("presetSave", json(R"({"name": "MyPreset1"})"));
    EXPECT_EQ(sentNames(), juce::StringArray({"presetOperationResult"}));
    EXPECT_TRUE((bool)lastResult()["needsOverwrite"]);
    EXPECT_FALSE((bool)lastResult()["ok"]);
    EXPECT_EQ(lastResult()["presetId"].toString(), "user:MyPreset1");
    EXPECT_EQ(presetFile("MyPreset1").loadFileAsString(), before);

    // The same save with overwrite true goes through and writes the 0.9 state.
    send("presetSave", json(R"({"name": "MyPreset1", "overwrite": true})"));
    EXPECT_TRUE((bool)lastResult()["ok"]);
    EXPECT_NE(presetFile("MyPreset1").loadFileAsString(), before);

    sent.clear();
    // Once the characters are dropped, "./:" leaves no name, so the save is refused with a
    // message.
    send("presetSave", json(R"({"name": "./:"})"));
    EXPECT_EQ(lastResult()["error"].toString(), "Enter a valid preset name.");
    send("presetSave", json("{}"));
    // A save with no name sends nothing, so the list still holds only the earlier refusal.
    EXPECT_EQ(sentNames(), juce::StringArray({"presetOperationResult"})) << "no name, no reply";
}

TEST_F(PresetEvents, LoadRepliesAndSchedulesTheStatePushOnlyOnSuccess)
{
    send("mix", json(R"({"value": 0.3})"));
    // A load that succeeds replies only with the result; the catalogue is left for the publisher's
    // tick below.
    send("presetLoad", json(R"({"id": "factory:gentle-glue"})"));
    EXPECT_EQ(sentNames(), juce::StringArray({"presetOperationResult"}))
        << "the catalogue comes with the next tick";
    EXPECT_TRUE((bool)lastResult()["ok"]);
    // One state push is scheduled, with a delay of 50.
    EXPECT_EQ(actions.pushDelays, std::vector<int>{50});
    // Mix now holds the loaded preset's 0.42 instead of the 0.3 set above, and the loaded state
    // counts as clean.
    EXPECT_NEAR(raw("mix"), 0.42f, 1.0e-6f);
    EXPECT_FALSE(processor.presetDirty);

    // Each kind of bad id gets its own message: an unknown factory name, a user name with a path
    // step, a missing user file, and an id with no recognised prefix.
    const struct
    {
        const char* id;
        const char* error;
    } failures[] = {
        {"factory:nope", "Factory preset not found."},
        {"user:../x", "Invalid user preset identifier."},
        {"user:Missing", "User preset not found."},
        {"somewhere", "Invalid preset identifier."},
    };
    for (const auto& f : failures)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty("id", f.id);
        send("presetLoad", juce::var(object));
        EXPECT_EQ(lastResult()["error"].toString(), f.error) << f.id;
        EXPECT_EQ(lastResult()["operation"].toString(), "load");
    }
    sent.clear();
    send("presetLoad", json("{}"));
    EXPECT_TRUE(sent.empty()) << "no id, no reply";
    // Neither the failed loads nor the empty one schedule another push, and the preset loaded
    // earlier stays current.
    EXPECT_EQ(actions.pushDelays.size(), 1u);
    EXPECT_EQ(processor.getCurrentPresetId(), "factory:gentle-glue");

    // The timer notices the load: the whole state (the fake never ran the scheduled push), which
    // ends with the catalogue.
    sent.clear();
    publisher.tick(-1);
    EXPECT_EQ(sentNames()[0], "mix");
    EXPECT_TRUE(sentNames().contains("presetCatalog"));
    EXPECT_EQ(lastSent("presetCatalog")->payload["currentPresetId"].toString(), "factory:gentle-glue");
}

TEST_F(PresetEvents, DeletingTheCurrentPresetLeavesNoIdentityAndADirtyState)
{
    // Saving makes Doomed the current preset, so deleting it tests the current-preset case.
    send("presetSave", json(R"({"name": "Doomed"})"));
    sent.clear();
    send("presetDelete", json(R"({"id": "user:Doomed"})"));
    EXPECT_EQ(sentNames(), juce::StringArray({"presetOperationResult", "presetCatalog"}));
    EXPECT_TRUE((bool)lastResult()["ok"]);
    EXPECT_FALSE(presetFile("Doomed").exists());
    // With the current preset gone, the catalogue has an empty current id and reports the state as
    // dirty.
    EXPECT_EQ(lastSent("presetCatalog")->payload["currentPresetId"].toString(), "");
    EXPECT_TRUE((bool)lastSent("presetCatalog")->payload["dirty"]);

    // Factory ids are refused for deletion with their own message.
    send("presetDelete", json(R"({"id": "factory:init"})"));
    EXPECT_EQ(lastResult()["error"].toString(), "Factory presets cannot be deleted.");

    sent.clear();
    // A list request answers with the catalogue alone, without an operation result.
    send("presetListRequest", json("{}"));
    EXPECT_EQ(sentNames(), juce::StringArray({"presetCatalog"}));
    const auto& presets = *lastSent("presetCatalog")->payload["presets"].getArray();
    ASSERT_FALSE(presets.isEmpty());
    // The first entry is the factory Init preset, with its metadata and readOnly true.
    EXPECT_EQ(juce::JSON::toString(presets[0], true),
              R"({"id": "factory:init", "name": "Init", "source": "factory", "category": "Essentials", )"
              R"("author": "Brakka Labs", "description": "Clean starting point", "readOnly": true})");
}
