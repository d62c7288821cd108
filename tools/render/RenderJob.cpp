#include "RenderJob.h"

#include "DemoSignal.h"
#include "PluginHost.h"
#include "RenderResources.h"

namespace kestrum::render
{

namespace
{

bool parseNumber(const juce::String& text, double& out)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return false;
    const char* begin = t.toRawUTF8();
    char* end = nullptr;
    out = std::strtod(begin, &end);
    return end != nullptr && *end == '\0' && std::isfinite(out);
}

// Writes to a temporary file beside the target and renames it only when complete.
juce::String writeWav(const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (!target.getParentDirectory().isDirectory())
        return "cannot write " + target.getFullPathName() + ": folder does not exist";
    juce::TemporaryFile temp(target);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write " + target.getFullPathName();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out(stream.release());
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            out.get(), sampleRate, (unsigned int)audio.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return "cannot create a WAV writer for " + target.getFullPathName();
        out.release(); // the writer owns the stream now
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
            return "failed writing " + target.getFullPathName();
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    return {};
}

juce::String writeMidi(const juce::File& target, const juce::MidiMessageSequence& events, double sampleRate, double bpm)
{
    constexpr int ticksPerQuarter = 960;
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent((int)std::round(60000000.0 / bpm)), 0.0);
    const double ticksPerSample = bpm / 60.0 * ticksPerQuarter / sampleRate;
    for (const auto* e : events)
    {
        auto m = e->message;
        m.setTimeStamp(std::round(m.getTimeStamp() * ticksPerSample));
        track.addEvent(m);
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(track);

    if (!target.getParentDirectory().isDirectory())
        return "cannot write " + target.getFullPathName() + ": folder does not exist";
    juce::TemporaryFile temp(target);
    {
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk() || !file.writeTo(out))
            return "cannot write " + target.getFullPathName();
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    return {};
}

juce::var factoryCatalogue()
{
    return juce::JSON::parse(juce::String::fromUTF8(RenderResources::factory_presets_json,
                                                    RenderResources::factory_presets_jsonSize));
}

// The plug-in's own user preset folder and name rule, so user presets resolve the same way.
juce::File userPresetFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support/Kestrum/Presets");
}

bool isPlainPresetName(const juce::String& name)
{
    return name.isNotEmpty() && name.length() <= 64 && name == name.trim()
           && name.containsOnly("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz -_");
}

} // namespace

juce::String listFactoryPresets()
{
    juce::String out;
    const auto catalogue = factoryCatalogue();
    if (const auto* entries = catalogue.getArray())
        for (const auto& e : *entries)
            out << "factory:" << e["id"].toString().paddedRight(' ', 24) << e["name"].toString() << "  ("
                << e["category"].toString() << ")\n";
    return out;
}

juce::String resolvePresetDocument(const juce::String& preset, juce::String& documentText)
{
    if (preset.startsWith("factory:"))
    {
        const auto id = preset.substring(8);
        const auto catalogue = factoryCatalogue();
        if (const auto* entries = catalogue.getArray())
            for (const auto& e : *entries)
                if (e["id"].toString() == id)
                {
                    // An empty document is the default state.
                    documentText = e["xml"].toString().isNotEmpty() ? e["xml"].toString() : "<Parameters/>";
                    return {};
                }
        return "factory preset not found: " + id + " (see --list-presets)";
    }
    juce::File file;
    if (preset.startsWith("user:"))
    {
        const auto name = preset.substring(5);
        if (!isPlainPresetName(name))
            return "invalid user preset name: " + name;
        file = userPresetFolder().getChildFile(name + ".xml");
    }
    else
    {
        file = juce::File::getCurrentWorkingDirectory().getChildFile(preset);
    }
    if (!file.existsAsFile())
        return "preset not found: " + file.getFullPathName();
    documentText = file.loadFileAsString();
    auto xml = juce::parseXML(documentText);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase("Parameters"))
        return "not a Kestrum state document: " + file.getFullPathName();
    return {};
}

juce::String usageText()
{
    return "usage: kestrum-render [INPUT.wav] [options]\n"
           "Renders audio through the Kestrum VST3 plug-in and writes a 24-bit WAV.\n"
           "With no input file, a built-in drum-and-chord demo at the given tempo is rendered.\n"
           "\n"
           "  -o, --out FILE        output WAV (default: kestrum-demo.wav, or INPUT-kestrum.wav)\n"
           "  --plugin PATH         the Kestrum.vst3 bundle to load (default: the one this build made)\n"
           "  --block N             block size in samples, 1..8192 (default 512)\n"
           "  --bpm X               host tempo (default 120)\n"
           "  --stopped             render with the host transport stopped (default: playing)\n"
           "  --param ID=VALUE      set a parameter to a raw value (repeatable): 0..1 for continuous\n"
           "                        controls, the index for choices, 0 or 1 for switches\n"
           "  --preset P            load a preset first: factory:<id>, user:<name>, or a state document file\n"
           "  --list-presets        print the factory presets and exit\n"
           "  --gui                 open the plug-in's editor in a window instead of rendering\n"
           "  --midi-out FILE       write the plug-in's MIDI output to a Standard MIDI File\n"
           "  --sample-rate HZ      sample rate of the demo signal (default 48000)\n"
           "  -h, --help            show this text\n";
}

juce::String parseArguments(const juce::StringArray& args, RenderOptions& options, bool& showHelp)
{
    showHelp = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto needValue = [&](juce::String& value) -> juce::String {
            if (i + 1 >= args.size())
                return "option " + a + " needs a value";
            value = args[++i];
            return {};
        };
        juce::String value;
        if (a == "-h" || a == "--help")
        {
            showHelp = true;
            return {};
        }
        if (a == "-o" || a == "--out")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        }
        else if (a == "--plugin")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        }
        else if (a == "--midi-out")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            options.midiOutput = juce::File::getCurrentWorkingDirectory().getChildFile(value);
        }
        else if (a == "--block")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            double n = 0;
            if (!parseNumber(value, n) || n != std::floor(n) || n < 1 || n > 8192)
                return "--block needs a whole number from 1 to 8192, got '" + value + "'";
            options.blockSize = (int)n;
        }
        else if (a == "--bpm")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            double n = 0;
            if (!parseNumber(value, n) || n <= 0 || n > 999)
                return "--bpm needs a tempo above 0 and up to 999, got '" + value + "'";
            options.bpm = n;
        }
        else if (a == "--sample-rate")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            double n = 0;
            if (!parseNumber(value, n) || n < 8000 || n > 384000)
                return "--sample-rate needs a rate from 8000 to 384000, got '" + value + "'";
            options.demoSampleRate = n;
        }
        else if (a == "--preset")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            options.preset = value;
        }
        else if (a == "--gui")
        {
            options.showGui = true;
        }
        else if (a == "--list-presets")
        {
            options.listPresets = true;
        }
        else if (a == "--stopped")
        {
            options.playing = false;
        }
        else if (a == "--param")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            const auto id = value.upToFirstOccurrenceOf("=", false, false).trim();
            const auto number = value.fromFirstOccurrenceOf("=", false, false);
            if (id.isEmpty() || !value.containsChar('='))
                return "--param needs ID=VALUE, got '" + value + "'";
            double n = 0;
            if (!parseNumber(number, n))
                return "parameter " + id + ": '" + number + "' is not a number";
            options.parameters.emplace_back(id, (float)n);
        }
        else if (a.startsWith("-"))
        {
            return "unknown option " + a + " (see --help)";
        }
        else
        {
            if (options.input != juce::File())
                return "only one input file can be given";
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile(a);
        }
    }
    if (options.output == juce::File())
    {
        options.output = options.input == juce::File()
                             ? juce::File::getCurrentWorkingDirectory().getChildFile("kestrum-demo.wav")
                             : options.input.getSiblingFile(options.input.getFileNameWithoutExtension() + "-kestrum.wav");
    }
    return {};
}

RenderSummary runRender(const RenderOptions& options, const ProgressCallback& progress)
{
    RenderSummary summary;

    juce::AudioBuffer<float> audio;
    double sampleRate = options.demoSampleRate;
    if (options.input == juce::File())
    {
        audio = makeDemoSignal(sampleRate, options.bpm);
    }
    else
    {
        if (!options.input.existsAsFile())
        {
            summary.error = "input file not found: " + options.input.getFullPathName();
            return summary;
        }
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(options.input));
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0
            || reader->lengthInSamples > (juce::int64)std::numeric_limits<int>::max())
        {
            summary.error = "cannot read audio from " + options.input.getFullPathName();
            return summary;
        }
        sampleRate = reader->sampleRate;
        audio.setSize(2, (int)reader->lengthInSamples);
        reader->read(&audio, 0, (int)reader->lengthInSamples, 0, true, true);
        if (reader->numChannels == 1)
            audio.copyFrom(1, 0, audio, 0, 0, audio.getNumSamples());
    }

    juce::String presetDocument;
    if (options.preset.isNotEmpty())
        if (auto e = resolvePresetDocument(options.preset, presetDocument); e.isNotEmpty())
        {
            summary.error = e;
            return summary;
        }

    auto loaded = loadVst3(options.plugin, sampleRate, options.blockSize);
    if (loaded.instance == nullptr)
    {
        summary.error = loaded.error;
        return summary;
    }
    auto& plugin = *loaded.instance;

    auto layout = plugin.getBusesLayout();
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    plugin.setBusesLayout(layout);

    // The preset goes in as the plug-in's own state block, the way a DAW restores a project.
    applyStateDocument(plugin, presetDocument);

    for (const auto& [id, raw] : options.parameters)
    {
        auto* parameter = findParameter(plugin, id);
        if (parameter == nullptr)
        {
            summary.error = "unknown parameter: " + id;
            return summary;
        }
        parameter->setValueNotifyingHost(rawToNormalised(*parameter, raw));
    }

    SimulatedPlayHead playHead;
    playHead.bpm = options.bpm;
    playHead.playing = options.playing;
    playHead.sampleRate = sampleRate;
    plugin.setPlayHead(&playHead);
    plugin.setRateAndBufferSizeDetails(sampleRate, options.blockSize);
    plugin.prepareToPlay(sampleRate, options.blockSize);

    const int total = audio.getNumSamples();
    const int channels = std::max(2, plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block(channels, options.blockSize);
    juce::MidiBuffer midi;
    juce::MidiMessageSequence midiOut;
    for (int pos = 0; pos < total; pos += options.blockSize)
    {
        const int n = std::min(options.blockSize, total - pos);
        block.setSize(channels, n, false, false, true);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, audio, ch, pos, n);
        midi.clear();
        playHead.samplePosition = pos;
        plugin.processBlock(block, midi);
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom(ch, pos, block, ch, 0, n);
        for (const auto metadata : midi)
        {
            auto m = metadata.getMessage();
            m.setTimeStamp((double)(pos + metadata.samplePosition));
            midiOut.addEvent(m);
            ++summary.midiEvents;
        }
        if (progress)
            progress((double)(pos + n) / (double)total);
    }
    plugin.releaseResources();

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < total; ++i)
            if (!std::isfinite(audio.getSample(ch, i)))
            {
                summary.error = "the plug-in produced a non-finite sample; nothing written";
                return summary;
            }
    summary.peak = audio.getMagnitude(0, total);
    summary.samples = total;
    summary.sampleRate = sampleRate;

    if (auto e = writeWav(options.output, audio, sampleRate); e.isNotEmpty())
    {
        summary.error = e;
        return summary;
    }
    if (options.midiOutput != juce::File())
        if (auto e = writeMidi(options.midiOutput, midiOut, sampleRate, options.bpm); e.isNotEmpty())
        {
            options.output.deleteFile();
            summary.error = e;
            return summary;
        }
    return summary;
}

} // namespace kestrum::render
