/*
 * Core of the one-shot render and of shared helpers. It parses the command line into
 * RenderOptions, loads the input from a file or the demo signal, and resolves presets from the
 * embedded factory catalogue, the user preset folder or a file. It runs the audio through a hosted
 * plug-in block by block and writes WAV, MIDI and PNG outputs. runRender chains loadInputAudio,
 * resolvePresetDocument, renderThroughPlugin and the writers, returning at the first error. When a
 * later output fails, it deletes the files it already wrote. WAV and MIDI go through a temporary
 * file beside the target, and renderThroughPlugin, also used by the tour, loads a new instance on
 * every call.
 */
#include "RenderJob.h"

#include "DemoSignal.h"
#include "PluginHost.h"
#include "RenderPicture.h"
#include "RenderResources.h"
#include "Utf8Text.h"
#include "../ThreadCpuTime.h"

#include <cstring>

namespace kestrum::render
{

namespace
{

// The whole trimmed text must be consumed and finite: " 3.5 " passes, while "12abc" stops early
// and "inf" fails isfinite.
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

} // namespace

// Writes to a temporary file beside the target and renames it only when complete.
juce::String writeWav(const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Checked first so a missing folder gives its own message.
    if (!target.getParentDirectory().isDirectory())
        return "cannot write " + target.getFullPathName() + ": folder does not exist";
    // The temporary file sits beside the target, so the final replace stays within one folder.
    juce::TemporaryFile temp(target);
    {
        auto stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write " + target.getFullPathName();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out(stream.release());
        // Writes 24-bit samples with the buffer's channel count and no metadata. If writer
        // creation fails, the unique_ptr still frees the stream.
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
            out.get(), sampleRate, (unsigned int)audio.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return "cannot create a WAV writer for " + target.getFullPathName();
        out.release(); // the writer owns the stream now
        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
            return "failed writing " + target.getFullPathName();
    }
    // The writer goes out of scope above this point, so the file is complete before it replaces
    // the target.
    if (!temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    return {};
}

namespace
{

juce::String writeMidi(const juce::File& target, const juce::MidiMessageSequence& events, double sampleRate, double bpm)
{
    // The timeline is 960 ticks per quarter note.
    constexpr int ticksPerQuarter = 960;
    juce::MidiMessageSequence track;
    // The tempo event holds microseconds per quarter note: 120 BPM gives 60000000 / 120 = 500000.
    track.addEvent(juce::MidiMessage::tempoMetaEvent((int)std::round(60000000.0 / bpm)), 0.0);
    // At 120 BPM and 48000 Hz this is 2 * 960 / 48000 = 0.04 ticks per sample, so an event at
    // sample 24000 lands on tick 960, one quarter note.
    const double ticksPerSample = bpm / 60.0 * ticksPerQuarter / sampleRate;
    for (const auto* e : events)
    {
        auto m = e->message;
        m.setTimeStamp(std::round(m.getTimeStamp() * ticksPerSample));
        track.addEvent(m);
    }
    // Links each note-on to its note-off after all events are added.
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(track);

    if (!target.getParentDirectory().isDirectory())
        return "cannot write " + target.getFullPathName() + ": folder does not exist";
    juce::TemporaryFile temp(target);
    {
        // The stream closes at the end of this block, before the temporary file replaces the
        // target.
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk() || !file.writeTo(out))
            return "cannot write " + target.getFullPathName();
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return "cannot replace " + target.getFullPathName();
    return {};
}

} // namespace

juce::var factoryCatalogue()
{
    // The embedded JSON is parsed on every call. Callers read it through getArray, so a document
    // that is not an array yields nothing.
    return juce::JSON::parse(juce::String::fromUTF8(RenderResources::factory_presets_json,
                                                    RenderResources::factory_presets_jsonSize));
}

namespace
{

// The plug-in's own user preset folder and name rule, so user presets resolve the same way.
juce::File userPresetFolder()
{
    // User presets are looked up in a fixed subfolder of the user application data directory.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support/Kestrum/Presets");
}

bool isPlainPresetName(const juce::String& name)
{
    // 1 to 64 characters with no outer spaces, and only letters, digits, space, hyphen and
    // underscore. Since "/" and "." are excluded, a user: name stays inside the preset folder.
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

// A host restoring a project after the user chose a preset hands the plug-in that preset's
// identity along with its state, so the editor names it.
static juce::String withPresetIdentity(const juce::String& document, const juce::String& presetId)
{
    // A document that does not parse is returned unchanged, without identity.
    auto xml = juce::parseXML(document);
    if (xml == nullptr)
        return document;
    xml->setAttribute("currentPresetId", presetId);
    // presetDirty is set to "0" so that the state reads as matching the named preset.
    xml->setAttribute("presetDirty", "0");
    return xml->toString();
}

juce::String resolvePresetDocument(const juce::String& preset, juce::String& documentText)
{
    if (preset.startsWith("factory:"))
    {
        // Drops the eight-character "factory:" prefix.
        const auto id = preset.substring(8);
        const auto catalogue = factoryCatalogue();
        if (const auto* entries = catalogue.getArray())
            for (const auto& e : *entries)
                if (e["id"].toString() == id)
                {
                    // An empty document is the default state.
                    documentText = withPresetIdentity(
                        e["xml"].toString().isNotEmpty() ? e["xml"].toString() : "<Parameters/>", preset);
                    return {};
                }
        // The error text points the user at --list-presets.
        return "factory preset not found: " + id + " (see --list-presets)";
    }
    juce::File file;
    if (preset.startsWith("user:"))
    {
        // Drops the five-character "user:" prefix.
        const auto name = preset.substring(5);
        if (!isPlainPresetName(name))
            return "invalid user preset name: " + name;
        file = userPresetFolder().getChildFile(name + ".xml");
    }
    else
    {
        // Any other value is a file path resolved against the working directory.
        file = juce::File::getCurrentWorkingDirectory().getChildFile(preset);
    }
    if (!file.existsAsFile())
        return "preset not found: " + file.getFullPathName();
    juce::MemoryBlock bytes;
    // A failed read and text that utf8Text rejects both end in the same error.
    const auto text = file.loadFileAsData(bytes) ? kestrum::utf8Text(bytes.getData(), bytes.getSize())
                                                 : std::nullopt;
    if (!text.has_value())
        return "not a Kestrum state document (unreadable or not UTF-8): " + file.getFullPathName();
    documentText = *text;
    auto xml = juce::parseXML(documentText);
    // The root tag must be Parameters, compared without regard to case.
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase("Parameters"))
        return "not a Kestrum state document: " + file.getFullPathName();
    // Only user presets get an identity here; a plain file loads as anonymous state.
    if (preset.startsWith("user:"))
        documentText = withPresetIdentity(documentText, preset);
    return {};
}

juce::String usageText()
{
    return "usage: kestrum-render [INPUT.wav] [options]\n"
           "Renders audio through the Kestrum plug-in (VST3 or LV2) and writes a 24-bit WAV.\n"
           "With no input file, a built-in drum-and-chord demo at the given tempo is rendered.\n"
           "\n"
           "  -o, --out FILE        output WAV (default: kestrum-demo.wav, or INPUT-kestrum.wav)\n"
           "  --plugin PATH         a Kestrum.vst3 or Kestrum.lv2 bundle (default: this build's VST3)\n"
           "  --block N             block size in samples, 1..8192 (default 512)\n"
           "  --bpm X               host tempo (default 120)\n"
           "  --stopped             render with the host transport stopped (default: playing)\n"
           "  --param ID=VALUE      set a parameter to a raw value (repeatable): 0..1 for continuous\n"
           "                        controls, the index for choices, 0 or 1 for switches\n"
           "  --preset P            load a preset first: factory:<id>, user:<name>, or a state document "
           "file\n"
           "  --list-presets        print the factory presets and exit\n"
           "  --gui                 open the plug-in's editor in a window and play the input (or the demo)\n"
           "                        through it in real time, looping, until the window is closed\n"
           "  --log-automation      with --gui: print the automation the host receives from the editor\n"
           "  --midi-out FILE       write the plug-in's MIDI output to a Standard MIDI File\n"
           "  --png FILE            also write a picture of the render: spectrograms and waveforms of\n"
           "                        input and output, bars, seconds and the sequencer steps (1200x600)\n"
           "  --tour DIR            render the input (or the demo) through every factory preset into DIR:\n"
           "                        a WAV and a PNG per preset and an index.html to listen and compare\n"
           "  --sample-rate HZ      sample rate of the demo signal (default 48000)\n"
           "  --time                print the plug-in's CPU time inside processBlock and the real-time\n"
           "                        factor it gives (start-up, file reading and writing left out)\n"
           "  -h, --help            show this text\n";
}

namespace
{

// Every lead byte followed by as many continuation bytes as it announces. The framework's own check
// lets a lead byte swallow the ASCII after it, so a Latin-1 name would pass as garbled text.
bool isUtf8(const char* text)
{
    for (auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0;)
    {
        // Lead byte 0xc3 expects one continuation and 0xe2 expects two. Bytes 0x80–0xc1 and 0xf5
        // and above cannot lead and give -1. A lone 0xe9 followed by the terminator fails in the
        // loop below.
        const int extra = *p < 0x80 ? 0 : *p < 0xc2 ? -1 : *p < 0xe0 ? 1 : *p < 0xf0 ? 2 : *p < 0xf5 ? 3 : -1;
        if (extra < 0)
            return false;
        ++p;
        for (int k = 0; k < extra; ++k, ++p)
            if ((*p & 0xc0) != 0x80) // the terminating zero fails here too
                return false;
    }
    return true;
}

} // namespace

juce::String readCommandLine(int argc, const char* const* argv, juce::StringArray& args)
{
    // argv[0] is skipped, and the reported number is the argument's argv index.
    for (int i = 1; i < argc; ++i)
    {
        if (!isUtf8(argv[i]))
            return "argument " + juce::String(i) + " is not valid UTF-8";
        // The length is passed explicitly, using the strlen of the validated bytes.
        args.add(juce::String::fromUTF8(argv[i], (int)std::strlen(argv[i])));
    }
    return {};
}

juce::String parseArguments(const juce::StringArray& args, RenderOptions& options, bool& showHelp)
{
    showHelp = false;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the next argument as the value by advancing the loop index, so the value is never
        // parsed as an option.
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
            // Help returns at once, so arguments after -h are not parsed or checked.
            return {};
        }
        if (a == "-o" || a == "--out")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            // Paths are resolved against the working directory at parse time.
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
            // The floor check accepts "512.0" but rejects "512.5".
            if (!parseNumber(value, n) || n != std::floor(n) || n < 1 || n > 8192)
                return "--block needs a whole number from 1 to 8192, got '" + value + "'";
            options.blockSize = (int)n;
        }
        else if (a == "--bpm")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            double n = 0;
            // The tempo must be above 0 and at most 999 BPM.
            if (!parseNumber(value, n) || n <= 0 || n > 999)
                return "--bpm needs a tempo above 0 and up to 999, got '" + value + "'";
            options.bpm = n;
        }
        else if (a == "--sample-rate")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            double n = 0;
            // Only the demo's rate is set here; a file input keeps its own rate.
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
        else if (a == "--png" || a == "--tour")
        {
            if (auto e = needValue(value); e.isNotEmpty())
                return e;
            (a == "--png" ? options.picture : options.tourDir) =
                juce::File::getCurrentWorkingDirectory().getChildFile(value);
        }
        else if (a == "--gui")
        {
            options.showGui = true;
        }
        else if (a == "--log-automation")
        {
            options.logAutomation = true;
        }
        else if (a == "--time")
        {
            options.reportTime = true;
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
            // "gain = 0.5" gives id "gain" and number " 0.5", and parseNumber trims the number.
            // "=0.5" fails because the id is empty.
            const auto id = value.upToFirstOccurrenceOf("=", false, false).trim();
            const auto number = value.fromFirstOccurrenceOf("=", false, false);
            if (id.isEmpty() || !value.containsChar('='))
                return "--param needs ID=VALUE, got '" + value + "'";
            double n = 0;
            if (!parseNumber(number, n))
                return "parameter " + id + ": '" + number + "' is not a number";
            // Pairs are kept in order and applied in that order, so a later --param for the same
            // id wins.
            options.parameters.emplace_back(id, (float)n);
        }
        else if (a.startsWith("-"))
        {
            // Any unmatched argument starting with "-" is rejected rather than taken as the input
            // file.
            return "unknown option " + a + " (see --help)";
        }
        else
        {
            // Only one positional argument is accepted as the input.
            if (options.input != juce::File())
                return "only one input file can be given";
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile(a);
        }
    }
    if (options.tourDir != juce::File())
    {
        // A tour names its own files and renders every factory preset.
        const juce::StringArray clashes{"-o",         "--out", "--preset",      "--png",
                                        "--midi-out", "--gui", "--list-presets", "--time"};
        // Every raw argument is compared, including option values, so a value spelled like a
        // clashing flag also fails.
        for (const auto& a : args)
            if (clashes.contains(a))
                return "--tour cannot be combined with " + a;
        // Returns before the output default is applied, so a tour leaves options.output empty.
        return {};
    }
    if (options.output == juce::File())
    {
        // Input "loop.wav" gives "loop-kestrum.wav" beside it; with no input, kestrum-demo.wav is
        // written in the working directory.
        options.output = options.input == juce::File()
                             ? juce::File::getCurrentWorkingDirectory().getChildFile("kestrum-demo.wav")
                             : options.input.getSiblingFile(options.input.getFileNameWithoutExtension() + "-kestrum.wav");
    }
    return {};
}

juce::String loadInputAudio(const RenderOptions& options, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    // The demo rate is the default; a file input replaces it with the file's own rate.
    sampleRate = options.demoSampleRate;
    if (options.input == juce::File())
    {
        audio = makeDemoSignal(sampleRate, options.bpm);
        return {};
    }
    if (!options.input.existsAsFile())
        return "input file not found: " + options.input.getFullPathName();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(options.input));
    // Rejects empty files, zero channels, and lengths beyond int, since buffer positions are int.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 ||
        reader->lengthInSamples > (juce::int64)std::numeric_limits<int>::max())
        return "cannot read audio from " + options.input.getFullPathName();
    sampleRate = reader->sampleRate;
    // The buffer is always two channels. Only the first two channels are read, and a mono source
    // is duplicated into the right channel below.
    audio.setSize(2, (int)reader->lengthInSamples);
    reader->read(&audio, 0, (int)reader->lengthInSamples, 0, true, true);
    if (reader->numChannels == 1)
        audio.copyFrom(1, 0, audio, 0, 0, audio.getNumSamples());
    return {};
}

PluginRender renderThroughPlugin(const RenderOptions& options, const juce::AudioBuffer<float>& input,
                                 double sampleRate, const juce::String& presetDocument,
                                 const ProgressCallback& progress)
{
    PluginRender result;
    auto loaded = loadPlugin(options.plugin, sampleRate, options.blockSize);
    if (loaded.instance == nullptr)
    {
        result.error = loaded.error;
        return result;
    }
    auto& plugin = *loaded.instance;

    // The main input and output buses are requested as stereo before any state or audio reaches
    // the plug-in.
    auto layout = plugin.getBusesLayout();
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    plugin.setBusesLayout(layout);

    // The preset goes in as the plug-in's own state block, the way a DAW restores a project.
    applyStateDocument(plugin, presetDocument);

    // Parameters are applied after the preset so that they override it. An unknown id aborts
    // before any audio is processed.
    for (const auto& [id, raw] : options.parameters)
    {
        auto* parameter = findParameter(plugin, id);
        if (parameter == nullptr)
        {
            result.error = "unknown parameter: " + id;
            return result;
        }
        parameter->setValueNotifyingHost(rawToNormalised(*parameter, raw));
    }
    // Read after the overrides so that the picture's step lanes reflect them.
    result.state = readStateDocument(plugin);

    // The play head lives on the stack until after releaseResources, and the plug-in holds a
    // pointer to it.
    SimulatedPlayHead playHead;
    playHead.bpm = options.bpm;
    playHead.playing = options.playing;
    playHead.sampleRate = sampleRate;
    plugin.setPlayHead(&playHead);
    plugin.setRateAndBufferSizeDetails(sampleRate, options.blockSize);
    plugin.prepareToPlay(sampleRate, options.blockSize);

    auto& audio = result.audio;
    // The output starts as a copy of the input, and each block is overwritten in place after
    // processing.
    audio.makeCopyOf(input);
    const int total = audio.getNumSamples();
    // At least two channels are processed. Extra plug-in outputs are processed but not copied
    // back.
    const int channels = std::max(2, plugin.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block(channels, options.blockSize);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += options.blockSize)
    {
        // The last block may be shorter: 1000 samples at block size 512 run as 512 then 488.
        const int n = std::min(options.blockSize, total - pos);
        // Resizing keeps the allocation, and clearing gives extra channels silence rather than the
        // previous block's output.
        block.setSize(channels, n, false, false, true);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, audio, ch, pos, n);
        midi.clear();
        // Set before each block so that getPosition reports that block's first sample.
        playHead.samplePosition = pos;
        // Only thread CPU time inside processBlock is counted, not file reading or writing.
        const double before = threadCpuSeconds();
        plugin.processBlock(block, midi);
        result.processCpuSeconds += threadCpuSeconds() - before;
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom(ch, pos, block, ch, 0, n);
        for (const auto metadata : midi)
        {
            auto m = metadata.getMessage();
            // Block-relative offsets become absolute sample positions, which writeMidi later
            // converts to ticks.
            m.setTimeStamp((double)(pos + metadata.samplePosition));
            result.midi.addEvent(m);
        }
        if (progress)
            progress((double)(pos + n) / (double)total);
    }
    plugin.releaseResources();

    // A single NaN or infinity anywhere turns the whole render into an error.
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < total; ++i)
            if (!std::isfinite(audio.getSample(ch, i)))
            {
                result.error = "the plug-in produced a non-finite sample; nothing written";
                return result;
            }
    return result;
}

namespace
{

// What the picture's title calls the state that was rendered.
juce::String presetTitle(const RenderOptions& options)
{
    juce::String title;
    // Uses the catalogue name for a factory id; an id not in the catalogue leaves the title empty.
    if (options.preset.startsWith("factory:"))
    {
        const auto id = options.preset.substring(8);
        const auto catalogue = factoryCatalogue();
        if (const auto* entries = catalogue.getArray())
            for (const auto& e : *entries)
                if (e["id"].toString() == id)
                    title = e["name"].toString();
    }
    else if (options.preset.startsWith("user:"))
        title = options.preset.substring(5);
    else if (options.preset.isNotEmpty())
        title = juce::File::getCurrentWorkingDirectory()
                    .getChildFile(options.preset)
                    .getFileNameWithoutExtension();
    else
        title = "Init";
    // Overrides are appended, for example "Init  +  gain=0.5".
    if (!options.parameters.empty())
    {
        juce::StringArray changes;
        for (const auto& [id, raw] : options.parameters)
            changes.add(id + "=" + juce::String(raw));
        title << "  +  " << changes.joinIntoString(", ");
    }
    return title;
}

} // namespace

juce::String renderSubtitle(const RenderOptions& options, const juce::AudioBuffer<float>& audio,
                            double sampleRate)
{
    // The rate drops decimals for whole thousands (48000 gives "48") and shows one otherwise
    // (44100 gives "44.1"). A whole tempo shows no decimals, and 120.5 shows "120.50".
    juce::String s = options.input == juce::File() ? juce::String("demo loop") : options.input.getFileName();
    s << "  \xc2\xb7  " << juce::String((double)audio.getNumSamples() / sampleRate, 2) << " s at "
      << juce::String(sampleRate / 1000.0,
                      juce::approximatelyEqual(std::fmod(sampleRate, 1000.0), 0.0) ? 0 : 1)
      << " kHz  \xc2\xb7  "
      << juce::String(options.bpm, juce::approximatelyEqual(options.bpm, std::round(options.bpm)) ? 0 : 2)
      << " BPM" << (options.playing ? "" : "  \xc2\xb7  transport stopped");
    return s;
}

RenderSummary runRender(const RenderOptions& options, const ProgressCallback& progress)
{
    RenderSummary summary;

    juce::AudioBuffer<float> input;
    double sampleRate = 0;
    if (auto e = loadInputAudio(options, input, sampleRate); e.isNotEmpty())
    {
        summary.error = e;
        return summary;
    }

    // Stays empty when no preset is given, and applyStateDocument then leaves the plug-in's
    // default state.
    juce::String presetDocument;
    if (options.preset.isNotEmpty())
        if (auto e = resolvePresetDocument(options.preset, presetDocument); e.isNotEmpty())
        {
            summary.error = e;
            return summary;
        }
    // Fail before a long render rather than after it.
    if (options.picture != juce::File() && !options.picture.getParentDirectory().isDirectory())
    {
        summary.error = "cannot write " + options.picture.getFullPathName() + ": folder does not exist";
        return summary;
    }

    auto rendered = renderThroughPlugin(options, input, sampleRate, presetDocument, progress);
    if (rendered.error.isNotEmpty())
    {
        summary.error = rendered.error;
        return summary;
    }
    const auto& audio = rendered.audio;
    const int total = audio.getNumSamples();
    // The peak is taken across all channels.
    summary.peak = audio.getMagnitude(0, total);
    summary.samples = total;
    summary.sampleRate = sampleRate;
    summary.midiEvents = rendered.midi.getNumEvents();
    summary.processCpuSeconds = rendered.processCpuSeconds;

    // The WAV is written first, and later failures delete it so that no partial set of outputs
    // remains.
    if (auto e = writeWav(options.output, audio, sampleRate); e.isNotEmpty())
    {
        summary.error = e;
        return summary;
    }
    if (options.midiOutput != juce::File())
        if (auto e = writeMidi(options.midiOutput, rendered.midi, sampleRate, options.bpm); e.isNotEmpty())
        {
            // A failed MIDI write also removes the WAV that was just written.
            options.output.deleteFile();
            summary.error = e;
            return summary;
        }
    if (options.picture != juce::File())
    {
        PictureData picture;
        picture.input = &input;
        picture.output = &audio;
        picture.sampleRate = sampleRate;
        picture.bpm = options.bpm;
        if (rendered.state != nullptr)
            picture.lanes = computeStepLanes(
                *rendered.state, {options.bpm, sampleRate, total, options.blockSize, options.playing});
        picture.title = presetTitle(options);
        picture.subtitle = renderSubtitle(options, input, sampleRate);
        // Input and output levels are measured the same way, so the picture can compare them.
        picture.inputLevels = measureLevels(input, sampleRate);
        picture.outputLevels = measureLevels(audio, sampleRate);
        if (auto e = writePng(drawRenderPicture(picture), options.picture); e.isNotEmpty())
        {
            // A failed picture removes both the WAV and any MIDI file written before it.
            options.output.deleteFile();
            if (options.midiOutput != juce::File())
                options.midiOutput.deleteFile();
            summary.error = e;
            return summary;
        }
    }
    return summary;
}

} // namespace kestrum::render
