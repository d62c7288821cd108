/*
 * Hosts the Kestrum plug-in through JUCE's VST3 and LV2 formats. It loads a bundle into an
 * instance, finds parameters by their string identifier, and moves a state document into and out
 * of each host's wrapping. loadPlugin picks the loader by extension, and both loaders return a
 * LoadResult holding either an instance or an error message. applyStateDocument and
 * readStateDocument mirror each other: the XML document becomes JUCE binary, then base64 text
 * inside a VST3PluginState envelope or a Turtle preset under the property named by
 * lv2StateProperty. SimulatedPlayHead derives its position only from its public fields, which the
 * caller advances before each block.
 */
#include "PluginHost.h"

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace kestrum::render
{

// Musical position follows from the sample count: at 48000 Hz and 120 BPM, sample 96000 is 2 s and
// 2 * 120 / 60 = 4 quarter notes. The time signature is always 4/4.
juce::Optional<juce::AudioPlayHead::PositionInfo> SimulatedPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm(bpm);
    info.setIsPlaying(playing);
    info.setTimeInSamples(samplePosition);
    info.setTimeInSeconds((double)samplePosition / sampleRate);
    info.setTimeSignature(TimeSignature{4, 4});
    info.setPpqPosition((double)samplePosition / sampleRate * bpm / 60.0);
    return info;
}

namespace
{

// The format's error text is appended only when it gave some; on failure the instance stays null.
LoadResult instantiate(juce::AudioPluginFormat& format, const juce::PluginDescription& type,
                       const juce::File& bundle, double sampleRate, int blockSize)
{
    LoadResult result;
    juce::String error;
    result.instance = format.createInstanceFromDescription(type, sampleRate, blockSize, error);
    if (result.instance == nullptr)
        result.error =
            "could not load " + bundle.getFullPathName() + (error.isNotEmpty() ? ": " + error : "");
    return result;
}

// A result with no instance, which callers treat as failure.
LoadResult failure(const juce::String& error)
{
    LoadResult result;
    result.error = error;
    return result;
}

// Sends stderr to /dev/null while it lives.
class QuietStderr
{
public:
    // Flushing first sends text buffered before the redirect to the real stderr. If /dev/null
    // cannot be opened, stderr is left as it was.
    QuietStderr()
    {
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        if (const int null = open("/dev/null", O_WRONLY); null >= 0)
        {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }

    // Flushing before restoring sends anything written while quiet to /dev/null rather than to the
    // restored stream.
    ~QuietStderr()
    {
        std::fflush(stderr);
        if (saved >= 0)
        {
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
    }

    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    // Duplicate of the original stderr descriptor, restored and closed by the destructor.
    int saved = -1;
};

// Decides between the two state wrappings by the hosting format's name.
bool isLv2(const juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().pluginFormatName == "LV2";
}

// The property under which JUCE's LV2 wrapper keeps the plug-in's state block.
juce::String lv2StateProperty(const juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().fileOrIdentifier + ":StateString";
}

} // namespace

LoadResult loadVst3(const juce::File& bundle, double sampleRate, int blockSize)
{
    // Checking existence first gives a clear message instead of an empty type scan.
    if (!bundle.exists())
        return failure("plug-in not found: " + bundle.getFullPathName());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
        return failure("not a loadable VST3 plug-in: " + bundle.getFullPathName());
    // Only the first type found in the bundle is used.
    return instantiate(format, *types[0], bundle, sampleRate, blockSize);
}

LoadResult loadLv2(const juce::File& bundle, double sampleRate, int blockSize)
{
    if (!bundle.exists())
        return failure("plug-in not found: " + bundle.getFullPathName());
    juce::OwnedArray<juce::PluginDescription> types;
    std::optional<juce::LV2PluginFormat> format;
    {
        // lilv reads the LV2 folders (~/.lv2 and the system's), first takes the path for a URI and
        // warns about what it skips; the lookup by folder that follows is what counts.
        QuietStderr quiet;
        // The optional lets the format be constructed inside the quiet scope yet still be used
        // after it.
        format.emplace();
        format->findAllTypesForFile(types, bundle.getFullPathName());
    }
    if (!types.isEmpty())
        return instantiate(*format, *types[0], bundle, sampleRate, blockSize);

    // LV2 hosts know one plug-in per URI, so a copy in an LV2 folder hides this bundle.
    const auto uri = bundle.getChildFile("manifest.ttl")
                         .loadFileAsString()
                         .fromFirstOccurrenceOf("\n<", false, false)
                         .upToFirstOccurrenceOf(">", false, false);
    juce::OwnedArray<juce::PluginDescription> installed;
    // The URI is the text between the first newline followed by "<" in manifest.ttl and the next
    // ">". An empty URI skips the lookup and falls through to the generic error.
    if (uri.isNotEmpty())
        format->findAllTypesForFile(installed, uri);
    if (!installed.isEmpty())
        return failure("another bundle of " + uri + " in ~/.lv2, /usr/lib/lv2 or /usr/local/lib/lv2 hides " +
                       bundle.getFullPathName());
    return failure("not a loadable LV2 plug-in: " + bundle.getFullPathName());
}

LoadResult loadPlugin(const juce::File& bundle, double sampleRate, int blockSize)
{
    // Anything without the .lv2 extension, including a path with no extension, goes to the VST3
    // loader.
    return bundle.hasFileExtension(".lv2") ? loadLv2(bundle, sampleRate, blockSize)
                                           : loadVst3(bundle, sampleRate, blockSize);
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // JUCE's VST3 wrapper publishes each string identifier as a hashed numeric id; its LV2
    // wrapper as a property "<plug-in URI>:<identifier>", which the LV2 host prefixes with "des:".
    const auto vstId = juce::String(juce::VST3ClientExtensions::convertJuceParameterId(id, true));
    const auto lv2Suffix = ":" + id;
    // Parameters that are not HostedAudioProcessorParameter are skipped. The first match wins, and
    // null means no match, which the caller reports.
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
        {
            const auto hostedId = hosted->getParameterID();
            // An LV2 match needs both ends: id "gain" matches any host id starting with "des:" and
            // ending in ":gain".
            if (hostedId == vstId || (hostedId.startsWith("des:") && hostedId.endsWith(lv2Suffix)))
                return p;
        }
    return nullptr;
}

float rawToNormalised(const juce::AudioProcessorParameter& parameter, float raw)
{
    // A choice is an index over numSteps - 1. For a four-step choice, raw 2 gives 2 / 3 ≈ 0.667,
    // and raw 5 clamps to 1. A two-step switch maps 1 to 1 / 1 = 1. Continuous values are clamped
    // and used as they are.
    if (parameter.isDiscrete() && parameter.getNumSteps() > 1)
        return juce::jlimit(0.0f, 1.0f, raw / (float)(parameter.getNumSteps() - 1));
    return juce::jlimit(0.0f, 1.0f, raw);
}

void applyStateDocument(juce::AudioPluginInstance& plugin, const juce::String& document)
{
    // Text that does not parse, including empty text, leaves the plug-in untouched.
    auto xml = juce::parseXML(document);
    if (xml == nullptr)
        return;
    juce::MemoryBlock componentState;
    // JUCE's binary XML form is the block the plug-in reads as its own state.
    juce::AudioProcessor::copyXmlToBinary(*xml, componentState);
    if (isLv2(plugin))
    {
        // JUCE's base64 form has no quote or backslash, so it stands in a Turtle string as is.
        juce::String turtle;
        turtle << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
               << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
               << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               << "<urn:kestrum:state> a pset:Preset ;\n"
               << "    lv2:appliesTo <" << plugin.getPluginDescription().fileOrIdentifier << "> ;\n"
               << "    state:state [ <" << lv2StateProperty(plugin) << "> \""
               << componentState.toBase64Encoding() << "\" ] .\n";
        // The size is the UTF-8 byte count, not the character count.
        plugin.setStateInformation(turtle.toRawUTF8(), (int)turtle.getNumBytesAsUTF8());
        return;
    }
    // JUCE's VST3 host reads an envelope whose IComponent child holds the component state as
    // base64.
    juce::XmlElement envelope("VST3PluginState");
    envelope.createNewChildElement("IComponent")->addTextElement(componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(envelope, hostState);
    plugin.setStateInformation(hostState.getData(), (int)hostState.getSize());
}

std::unique_ptr<juce::XmlElement> readStateDocument(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    // The host returns its own wrapped form, which is unwrapped below in the reverse order of
    // applyStateDocument.
    plugin.getStateInformation(hostState);
    if (isLv2(plugin))
    {
        const auto turtle = hostState.toString();
        // Finds the property followed by ">", then takes the next two double quotes as the ends of
        // the base64 string. If any step is not found, the indexes stay at -1 and the function
        // returns null.
        const auto property = turtle.indexOf(lv2StateProperty(plugin) + ">");
        const auto open = property < 0 ? -1 : turtle.indexOfChar(property, '"');
        const auto close = open < 0 ? -1 : turtle.indexOfChar(open + 1, '"');
        juce::MemoryBlock componentState;
        if (close < 0 || !componentState.fromBase64Encoding(turtle.substring(open + 1, close)))
            return nullptr;
        return juce::AudioProcessor::getXmlFromBinary(componentState.getData(),
                                                      (int)componentState.getSize());
    }
    // VST3 path: parse the envelope, base64-decode the IComponent text, then parse the plug-in's
    // binary XML.
    auto envelope = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (envelope == nullptr || envelope->getChildByName("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock componentState;
    if (!componentState.fromBase64Encoding(envelope->getChildByName("IComponent")->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(componentState.getData(), (int)componentState.getSize());
}

} // namespace kestrum::render
