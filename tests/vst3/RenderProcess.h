// Runs the kestrum-render binary as a user would, and small audio-file helpers for its tests.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kestrum::test
{

// Result of one child run: exitCode stays -1 when the process could not be started, and output
// holds stdout and stderr together.
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

inline RunResult runProgram(const juce::StringArray& command, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    RunResult r;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // All output is read before the wait, so the timeout only limits the wait that follows.
    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(timeoutMs);
    r.exitCode = (int)process.getExitCode();
    return r;
}

inline RunResult runRenderHost(const juce::StringArray& args)
{
    juce::StringArray command;
    // The render binary comes first, then the caller's arguments unchanged.
    command.add(KESTRUM_RENDER_BINARY);
    command.addArray(args);
    return runProgram(command);
}

inline bool writeTestWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // Deleting first makes the WAV start at the beginning of the file rather than after any old
    // contents.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> out(file.createOutputStream().release());
    if (out == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(out.get(), rate, (unsigned int)audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream, so the unique_ptr must let go of it.
    out.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

inline std::unique_ptr<juce::AudioFormatReader> openAudio(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Null when no registered format can read the file.
    return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
}

} // namespace kestrum::test
