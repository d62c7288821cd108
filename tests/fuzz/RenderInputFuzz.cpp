// The render host's command line and its input file. The input is the arguments, one per line,
// then a zero byte and the bytes of the audio file that the input argument names.
#include "RenderJob.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace kestrum::fuzz;

namespace
{

juce::StringArray filesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
        names.add(f.getFullPathName());
    names.sort(false);
    return names;
}

} // namespace

KESTRUM_FUZZ_TARGET("render_input", fuzzRenderInput)
{
    const auto* end = data + size;
    const auto* split = std::find(data, end, (std::uint8_t)0);
    const auto* fileBytes = split == end ? end : split + 1;

    // The arguments reach the program as C strings, as the system hands them over.
    std::vector<std::string> words{"kestrum-render"};
    std::string word;
    for (const auto* c = data; c != split; ++c)
    {
        if (*c == '\n')
            words.push_back(std::exchange(word, {}));
        else
            word += (char)*c;
    }
    if (!word.empty())
        words.push_back(word);
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());
    juce::StringArray args;
    if (kestrum::render::readCommandLine((int)argv.size(), argv.data(), args).isNotEmpty())
        return;

    const auto folder = scratchFolder().getChildFile("render");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto before = filesIn(scratchFolder());

    kestrum::render::RenderOptions options;
    bool help = false;
    const auto error = kestrum::render::parseArguments(args, options, help);
    if (filesIn(scratchFolder()) != before)
        fail("parsing the command line touched files");
    if (error.isNotEmpty() || help)
        return;
    if (options.blockSize < 1 || options.blockSize > 8192 || !(options.bpm > 0.0 && options.bpm <= 999.0) ||
        !(options.demoSampleRate >= 8000.0 && options.demoSampleRate <= 384000.0))
        fail("accepted options out of their ranges");
    for (const auto& [id, value] : options.parameters)
        if (!std::isfinite(value))
            fail("a parameter value that is not a number was accepted", id);

    // Whatever file the arguments named, read our bytes instead; the demo loop is not under test.
    if (options.input == juce::File())
        return;
    options.input = folder.getChildFile("input");
    options.input.replaceWithData(fileBytes, (size_t)(end - fileBytes));

    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    if (kestrum::render::loadInputAudio(options, audio, sampleRate).isNotEmpty())
        return;
    if (audio.getNumChannels() != 2 || audio.getNumSamples() <= 0)
        fail("accepted audio is not stereo with samples");
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        fail("accepted audio without a usable sample rate", juce::String(sampleRate));
}
