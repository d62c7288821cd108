// Factory and user presets: listing, saving, loading and deleting, with the preset identity
// and dirty flag kept in step.
#include "PluginProcessor.h"

#include "FileReplacement.h"
#include "KestrumResources.h"
#include "Utf8Text.h"

juce::String KestrumAudioProcessor::getFactoryCatalogueJson()
{
    // The decode is bounded by the resource's size, so the embedded bytes need no terminator.
    return juce::String::fromUTF8(KestrumResources::factory_presets_json,
                                  KestrumResources::factory_presets_jsonSize);
}

juce::File KestrumAudioProcessor::getPresetsDirectory()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("Kestrum")
        .getChildFile("Presets");
}

// Only ASCII letters, digits, space, hyphen and underscore are kept; everything else is dropped,
// not replaced. For example, "  My/Preset! v2 " becomes "MyPreset v2". When a cut at 64 characters
// ends on a space, the final trimEnd removes it.
juce::String KestrumAudioProcessor::sanitizePresetName(const juce::String& name)
{
    juce::String kept;
    for (auto p = name.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' ||
            c == '-' || c == '_')
            kept += juce::String::charToString(c);
    }
    // Trimmed again after the cut, or a name ending in a space could be saved but never loaded.
    return kept.trim().substring(0, 64).trimEnd();
}

// Factory entries come first, in catalogue order, followed by user files sorted by name without
// regard to case. The sort is stable, so names that differ only in case keep the order of the
// directory listing.
juce::Array<KestrumAudioProcessor::PresetInfo> KestrumAudioProcessor::getPresetList() const
{
    juce::Array<PresetInfo> factory, user;

    const auto catalogue = juce::JSON::parse(getFactoryCatalogueJson());
    if (const auto* entries = catalogue.getArray())
    {
        for (const auto& entry : *entries)
        {
            if (!entry.isObject())
                continue;
            PresetInfo info;
            const auto id = entry.getProperty("id", {}).toString();
            info.name = entry.getProperty("name", {}).toString();
            // A catalogue entry without an id or a name is skipped, not listed under an empty
            // name.
            if (id.isEmpty() || info.name.isEmpty())
                continue;
            info.id = "factory:" + id;
            info.source = "factory";
            info.category = entry.getProperty("category", {}).toString();
            info.author = entry.getProperty("author", {}).toString();
            info.description = entry.getProperty("description", {}).toString();
            info.readOnly = true;
            info.xml = entry.getProperty("xml", {}).toString();
            factory.add(info);
        }
    }
    // When the catalogue yields no usable entry, a built-in Init preset with no XML is listed
    // instead, and loading it uses the default state document.
    if (factory.isEmpty())
    {
        PresetInfo init;
        init.id = "factory:init";
        init.name = "Init";
        init.source = "factory";
        init.category = "Essentials";
        init.author = "Brakka Labs";
        init.description = "Clean starting point";
        init.readOnly = true;
        factory.add(init);
    }

    const auto folder = getPresetsDirectory();
    if (folder.isDirectory())
    {
        // The search is not recursive. A user preset's identity is its file name, so renaming the
        // file changes the id.
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.xml"))
        {
            PresetInfo info;
            info.name = file.getFileNameWithoutExtension();
            info.id = "user:" + info.name;
            info.source = "user";
            info.category = "User";
            info.filePath = file;
            user.add(info);
        }
        std::stable_sort(user.begin(), user.end(),
                         [](const PresetInfo& a, const PresetInfo& b)
                         { return a.name.compareIgnoreCase(b.name) < 0; });
    }
    factory.addArray(user);
    return factory;
}

namespace
{

KestrumAudioProcessor::PresetResult failure(const juce::String& message)
{
    KestrumAudioProcessor::PresetResult r;
    r.error = message;
    return r;
}

// The user preset file for an identifier's name, or an error message.
juce::String userPresetFile(const juce::String& presetId, juce::File& file)
{
    // "user:" is five characters long, so this keeps the name. The name has to come through
    // sanitizePresetName unchanged, which rejects ids holding separators or dots before any file
    // is touched.
    const auto name = presetId.substring(5);
    if (name.isEmpty() || KestrumAudioProcessor::sanitizePresetName(name) != name)
        return "Invalid user preset identifier.";
    file = KestrumAudioProcessor::getPresetsDirectory().getChildFile(name + ".xml");
    if (!file.existsAsFile())
        return "User preset not found.";
    return {};
}

} // namespace

// Returns ok=false with needsOverwrite when the file exists and overwrite was not asked for. The
// caller can then repeat the call with overwrite set to true.
KestrumAudioProcessor::PresetResult KestrumAudioProcessor::savePreset(const juce::String& requestedName,
                                                                      bool overwrite)
{
    const auto name = sanitizePresetName(requestedName);
    if (name.isEmpty())
        return failure("Enter a valid preset name.");

    const auto folder = getPresetsDirectory();
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return failure("Could not create the user preset folder.");

    const auto target = folder.getChildFile(name + ".xml");
    if (target.existsAsFile() && !overwrite)
    {
        PresetResult r;
        r.presetId = "user:" + name;
        r.needsOverwrite = true;
        return r;
    }

    // A preset leaves out the preset identity, so loading it never carries over some other
    // preset's id or dirty flag.
    const auto xml = createStateXml(false);
    if (xml == nullptr)
        return failure("Could not serialize the preset.");

    // writeFileReplacing leaves any earlier file untouched when the write fails.
    const auto written = kestrum::writeFileReplacing(target,
                                                     [&xml](juce::OutputStream& out)
                                                     {
                                                         xml->writeTo(out);
                                                         return true;
                                                     });
    if (!written)
        return failure("Could not write the preset file.");

    PresetResult r;
    r.ok = true;
    r.presetId = "user:" + name;
    // The counter moves even when the state was already clean, so observers pick up the new id.
    // The generation stays put because the state itself did not change.
    setCurrentPresetId(r.presetId);
    presetDirty = false;
    presetStateCounter.fetch_add(1);
    return r;
}

KestrumAudioProcessor::PresetResult KestrumAudioProcessor::loadPreset(const juce::String& presetId)
{
    std::unique_ptr<juce::XmlElement> xml;
    if (presetId.startsWith("factory:"))
    {
        const PresetInfo* found = nullptr;
        // The list is rebuilt on every load, and found points into this local copy, which stays
        // alive until the parse below.
        const auto list = getPresetList();
        for (const auto& info : list)
            if (info.id == presetId && info.source == "factory")
            {
                found = &info;
                break;
            }
        if (found == nullptr)
            return failure("Factory preset not found.");
        xml = juce::parseXML(found->xml.isNotEmpty() ? found->xml : defaultStateXml);
    }
    else if (presetId.startsWith("user:"))
    {
        juce::File file;
        if (const auto error = userPresetFile(presetId, file); error.isNotEmpty())
            return failure(error);
        juce::MemoryBlock bytes;
        // A file that cannot be read, or whose bytes utf8Text rejects, leaves xml null and is
        // reported as malformed.
        if (file.loadFileAsData(bytes))
            if (const auto text = kestrum::utf8Text(bytes.getData(), bytes.getSize()))
                xml = juce::parseXML(*text);
    }
    else
    {
        return failure("Invalid preset identifier.");
    }

    // A parse failure or a wrong root tag is rejected before applyStateXml changes anything.
    if (xml == nullptr || !applyStateXml(*xml, false))
        return failure("The preset file is malformed or incompatible.");

    PresetResult r;
    r.ok = true;
    r.presetId = presetId;
    setCurrentPresetId(presetId);
    presetDirty = false;
    presetStateCounter.fetch_add(1);
    stateGeneration.fetch_add(1);
    return r;
}

KestrumAudioProcessor::PresetResult KestrumAudioProcessor::deletePreset(const juce::String& presetId)
{
    // Any id without the user prefix gets this message, including ids that match neither prefix.
    if (!presetId.startsWith("user:"))
        return failure("Factory presets cannot be deleted.");
    juce::File file;
    if (const auto error = userPresetFile(presetId, file); error.isNotEmpty())
        return failure(error);
    if (!file.deleteFile())
        return failure("Could not delete the preset file.");

    PresetResult r;
    r.ok = true;
    r.presetId = presetId;
    // Deleting the loaded preset leaves a state that no saved preset matches, so the id is cleared
    // and the state marked dirty.
    if (getCurrentPresetId() == presetId)
    {
        setCurrentPresetId({});
        presetDirty = true;
        presetStateCounter.fetch_add(1);
    }
    return r;
}
