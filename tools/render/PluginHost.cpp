#include "PluginHost.h"

namespace kestrum::render
{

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

LoadResult loadVst3(const juce::File& bundle, double sampleRate, int blockSize)
{
    LoadResult result;
    if (!bundle.exists())
    {
        result.error = "plug-in not found: " + bundle.getFullPathName();
        return result;
    }
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        result.error = "not a loadable VST3 plug-in: " + bundle.getFullPathName();
        return result;
    }
    juce::String error;
    result.instance = format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
    if (result.instance == nullptr)
        result.error = "could not load " + bundle.getFullPathName() + (error.isNotEmpty() ? ": " + error : "");
    return result;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // JUCE's VST3 wrapper publishes each string identifier as a hashed numeric id.
    const auto vstId = juce::String(juce::VST3ClientExtensions::convertJuceParameterId(id, true));
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (hosted->getParameterID() == vstId)
                return p;
    return nullptr;
}

float rawToNormalised(const juce::AudioProcessorParameter& parameter, float raw)
{
    if (parameter.isDiscrete() && parameter.getNumSteps() > 1)
        return juce::jlimit(0.0f, 1.0f, raw / (float)(parameter.getNumSteps() - 1));
    return juce::jlimit(0.0f, 1.0f, raw);
}

void applyStateDocument(juce::AudioPluginInstance& plugin, const juce::String& document)
{
    auto xml = juce::parseXML(document);
    if (xml == nullptr)
        return;
    juce::MemoryBlock componentState;
    juce::AudioProcessor::copyXmlToBinary(*xml, componentState);
    juce::XmlElement envelope("VST3PluginState");
    envelope.createNewChildElement("IComponent")->addTextElement(componentState.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(envelope, hostState);
    plugin.setStateInformation(hostState.getData(), (int)hostState.getSize());
}

std::unique_ptr<juce::XmlElement> readStateDocument(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    auto envelope = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (envelope == nullptr || envelope->getChildByName("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock componentState;
    if (!componentState.fromBase64Encoding(envelope->getChildByName("IComponent")->getAllSubText()))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary(componentState.getData(), (int)componentState.getSize());
}

} // namespace kestrum::render
