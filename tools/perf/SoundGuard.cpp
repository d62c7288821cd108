// Renders every factory preset and a set of reference scenarios at 44.1, 48 and 96 kHz, seeded, and
// either writes the renders (a reference set) or compares the current build against one, sample by sample.
// A scenario's name stands for its exact content: change an existing one and old references no longer
// apply, so new cases get new names.
#include "PresetRig.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace kestrum;
using namespace kestrum::perf;

namespace
{

// Eight seconds per render: at 96 kHz that is 768000 frames, or 1536000 floats.
constexpr double kSeconds = 8.0;
// Each scenario is rendered at every rate, and the rate is part of its key.
constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
// Every render is prepared with this size, and no block, irregular or fixed, may exceed it.
constexpr int kMaxBlock = 2048;

// With the defaults, a scenario plays init at 512-sample blocks, 120 BPM, with the transport
// running.
struct Scenario
{
    juce::String name;
    juce::String preset = "factory:init";
    std::function<void(PresetRig&)> setup;                       // after the preset, before prepare
    std::function<void(PresetRig&, int block, double time)> automate; // before each block
    int blockSize = 512;
    bool irregularBlocks = false; // seeded lengths 1..kMaxBlock
    double bpm = 120.0;
    bool playing = true;
};

// What a render produced: interleaved stereo audio and a text log of steps and MIDI.
struct Render
{
    // Left then right for each frame, so element i is frame i/2, channel i%2.
    std::vector<float> audio;
    juce::String events;
};

float sweep(double t, double rate, float lo, float hi)
{
    return lo + (hi - lo) * (float)(0.5 + 0.5 * std::sin(t * rate));
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;
    for (const auto& p : factoryPresets())
    {
        Scenario s;
        // The "factory:" prefix is dropped, so "factory:init" gives "preset-init".
        s.name = "preset-" + p.id.fromFirstOccurrenceOf(":", false, false);
        s.preset = p.id;
        list.push_back(s);
    }

    for (int model = 0; model < kNumResonatorModels; ++model)
    {
        Scenario s;
        s.name = "all-modules-model" + juce::String(model);
        s.setup = [model](PresetRig& r) { enableEveryModule(r, model); };
        s.irregularBlocks = true;
        list.push_back(s);
    }

    {
        // Parameters, choices, switches, tempo and transport moving between blocks.
        Scenario s;
        s.name = "automation";
        s.setup = [](PresetRig& r) { enableEveryModule(r, kResModal); };
        s.blockSize = 256;
        // Called with the time of the block's start; each value depends only on t, so the same
        // block times give the same automation.
        s.automate = [](PresetRig& r, int, double t)
        {
            r.setRaw("filterCutoff", sweep(t, 0.7, 0.1f, 0.9f));
            r.setRaw("filterResonance", sweep(t, 1.3, 0.0f, 1.0f));
            r.setRaw("resPitch", sweep(t, 0.31, 0.1f, 0.9f));
            r.setRaw("resStructure", sweep(t, 0.53, 0.0f, 1.0f));
            r.setRaw("resBrightness", sweep(t, 0.41, 0.0f, 1.0f));
            r.setRaw("resMix", sweep(t, 0.9, 0.0f, 0.8f));
            r.setRaw("driveAmount", sweep(t, 1.7, 0.0f, 1.0f));
            r.setRaw("driveOutputLevel", sweep(t, 0.6, 0.5f, 1.0f));
            r.setRaw("mix", sweep(t, 0.37, 0.3f, 1.0f));
            r.setRaw("filterMix", sweep(t, 0.23, 0.0f, 1.0f));
            r.setRaw("satMix", sweep(t, 0.29, 0.0f, 1.0f));
            r.setRaw("limiterDrive", sweep(t, 0.8, 0.0f, 1.0f));
            r.setRaw("limiterCeiling", sweep(t, 0.45, 0.2f, 1.0f));
            // Integer steps in time: (int)(t/1.9)%2 switches the limiter type every 1.9 s, so
            // t=2.0 gives type 1.
            r.setRaw("limiterType", (float)((int)(t / 1.9) % 2));
            r.setRaw("satType", (float)((int)(t / 1.3) % 4));
            r.setRaw("resType", (float)((int)(t / 1.1) % kNumResonatorModels));
            r.setRaw("waveform", (float)((int)(t / 0.9) % kNumStepShapes));
            r.setRaw("driveWaveform", (float)((int)(t / 0.7) % kNumStepShapes));
            r.setRaw("seqActive", (int)(t / 2.3) % 2 == 0 ? 1.0f : 0.0f);
            r.setRaw("seqSmoothing", (int)(t / 1.6) % 2 == 0 ? 0.0f : 1.0f);
            r.setRaw("driveSeqActive", (int)(t / 1.5) % 2 == 0 ? 1.0f : 0.0f);
            r.setRaw("driveSeqSmoothing", (int)(t / 2.1) % 2 == 0 ? 0.0f : 1.0f);
            // Off for one period in three: t/2.9 reaches 2 at 5.8 s, so the filter is off from 5.8
            // s to the end of the render.
            r.setRaw("filterEnabled", (int)(t / 2.9) % 3 == 2 ? 0.0f : 1.0f);
            r.setRaw("satEnabled", (int)(t / 3.1) % 3 == 2 ? 0.0f : 1.0f);
            r.setRaw("resGlobalActive", (int)(t / 3.7) % 4 == 3 ? 0.0f : 1.0f);
            r.setRaw("freezeGlobalActive", (int)(t / 2.6) % 3 == 2 ? 0.0f : 1.0f);
            r.setRaw("driveClipActive", (int)(t / 1.2) % 2 == 0 ? 1.0f : 0.0f);
            // The transport stops once (int)(t/3)%3 reaches 2, that is, for the final two seconds.
            r.playHead.playing = (int)(t / 3.0) % 3 != 2;
            // A single tempo change at 5 s.
            r.playHead.bpm = t < 5.0 ? 120.0 : 97.3;
        };
        list.push_back(s);
    }

    {
        // Square shapes on merged groups at an odd tempo: the edges must land on the same samples.
        Scenario s;
        s.name = "square-edges";
        s.blockSize = 64;
        s.bpm = 133.7;
        s.setup = [](PresetRig& r)
        {
            r.setRaw("seqActive", 1.0f);
            r.setRaw("driveSeqActive", 1.0f);
            r.setRaw("timeDivision", 12.0f); // 1/16T
            r.setRaw("driveAmount", 0.7f);
            r.setRaw("filterResonance", 0.6f);
            auto& e = r.engine();
            for (int i = 0; i < kMaxSteps; ++i)
            {
                const auto k = (size_t)i;
                e.filterSequence.cutoff[k] = 0.3f + 0.03f * (float)i;
                e.filterSequence.waveform[k] = kShapeSquare;
                // Merged steps join their neighbours, so the square edges fall only at group
                // boundaries.
                e.filterSequence.merge[k] = i == 1 || i == 4 || i == 5 || i == 9;
                e.resonanceSequence.resonance[k] = 0.7f;
                e.resonanceSequence.waveform[k] = kShapeSquare;
                e.resonanceSequence.merge[k] = i == 2 || i == 7;
                e.driveSequence.drive[k] = 0.8f;
                e.driveSequence.waveform[k] = kShapeSquare;
                e.driveSequence.merge[k] = i == 3 || i == 11;
            }
        };
        list.push_back(s);
    }

    {
        // Free-running random shapes at the fastest division: draws at every wrap.
        Scenario s;
        s.name = "free-random";
        s.blockSize = 100;
        s.setup = [](PresetRig& r)
        {
            r.setRaw("waveform", (float)kShapeRandom);
            r.setRaw("driveWaveform", (float)kShapeRandom);
            r.setRaw("timeDivision", 14.0f);
            r.setRaw("driveAmount", 0.8f);
            r.setRaw("satType", 3.0f);
        };
        list.push_back(s);
    }

    {
        Scenario s;
        s.name = "stopped-helix";
        s.preset = "factory:triple-helix";
        // The transport is stopped for the whole render, with an odd block size of 333.
        s.playing = false;
        s.blockSize = 333;
        list.push_back(s);
    }

    {
        // Three followers with delays, on targets and sending controllers.
        Scenario s;
        s.name = "followers";
        s.blockSize = 128;
        s.setup = [](PresetRig& r)
        {
            // The empty suffix addresses the first follower's ids, "2" and "3" the others.
            for (const char* suffix : {"", "2", "3"})
            {
                const juce::String n(suffix);
                r.setRaw("envSourceMode" + n, 1.0f);
                r.setRaw("envExternalOut" + n, 1.0f);
                r.setRaw("envFollowGain" + n, 0.45f);
            }
            r.setRaw("envFollowDelaySync2", 1.0f);
            r.setRaw("envFollowDelayDivision2", 8.0f);
            r.setRaw("envFollowDelay3", 0.4f);
            r.setRaw("envTargetFilterCutoff", 1.0f);
            r.setRaw("envTargetSatDrive2", 1.0f);
            r.setRaw("envTargetResMix3", 1.0f);
            r.setRaw("resGlobalActive", 1.0f);
            r.setRaw("resType", 1.0f);
        };
        list.push_back(s);
    }

    {
        Scenario s;
        s.name = "freeze-seq";
        s.setup = [](PresetRig& r)
        {
            r.setRaw("freezeSeqActive", 1.0f);
            r.setRaw("freezeSeqSmoothing", 1.0f);
            r.setRaw("timeDivision", 9.0f);
            auto& e = r.engine();
            e.freezeSequence.grainMs = 60.0f;
            for (int i = 0; i < kMaxSteps; ++i)
            {
                const auto k = (size_t)i;
                // Every third step is dry and the rest rise with i, so step 4 has 0.46.
                e.freezeSequence.wet[k] = (i % 3 == 0) ? 0.0f : 0.3f + 0.04f * (float)i;
                e.freezeSequence.reverse[k] = i % 2 == 1;
                e.freezeSequence.merge[k] = i == 5 || i == 6;
            }
        };
        list.push_back(s);
    }

    for (bool slaved : {false, true})
    {
        // The resonator's own sequence, then the same slaved to the filter sequencer.
        Scenario s;
        s.name = slaved ? "res-seq-slaved" : "res-seq";
        s.blockSize = 200;
        s.setup = [slaved](PresetRig& r)
        {
            r.setRaw("resSeqActive", 1.0f);
            r.setRaw("seqActive", slaved ? 1.0f : 0.0f);
            r.setRaw("timeDivision", 11.0f);
            auto& e = r.engine();
            // Three steps when slaved and twelve when free, so the two renders differ in length as
            // well as timing.
            e.resonatorSequence.length = slaved ? 3 : 12;
            for (int i = 0; i < kMaxSteps; ++i)
            {
                const auto k = (size_t)i;
                // Pitches run from -4 to 8: step 0 gives -4, step 1 gives 1, step 3 gives -2.
                e.resonatorSequence.pitch[k] = (i * 5) % 13 - 4;
                e.resonatorSequence.mode[k] = i % kNumResonatorModels;
                e.resonatorSequence.mix[k] = 0.3f + 0.04f * (float)i;
                e.resonatorSequence.structure[k] = 0.06f * (float)i;
                e.resonatorSequence.brightness[k] = 1.0f - 0.05f * (float)i;
                e.resonatorSequence.merge[k] = i == 3 || i == 8;
                e.filterSequence.cutoff[k] = 0.5f;
            }
        };
        list.push_back(s);
    }
    return list;
}

juce::String renderKey(const Scenario& s, double rate)
{
    // For example, "automation@44100".
    return s.name + "@" + juce::String((int)rate);
}

Render render(const Scenario& s, double rate)
{
    PresetRig rig;
    Render out;
    // On a load error no audio is produced and the log holds only the error, which a check then
    // reports as a difference.
    if (auto error = rig.loadPreset(s.preset); error.isNotEmpty())
    {
        out.events = "error " + error;
        return out;
    }
    rig.playHead.bpm = s.bpm;
    rig.playHead.playing = s.playing;
    if (s.setup)
        s.setup(rig);
    // Prepared for kMaxBlock whatever the scenario's block size, so the irregular lengths fit.
    rig.prepare(rate, kMaxBlock);

    // Each render gets a fresh source with the same seed, so the input is identical for a given
    // rate.
    NoiseSource input(rate, 1234);
    // Block lengths have their own seeded generator, so they repeat independently of the noise.
    RandomGenerator blockLengths(99);
    const int total = (int)(kSeconds * rate);
    out.audio.reserve((size_t)total * 2);
    juce::AudioBuffer<float> buffer(2, kMaxBlock);
    juce::MidiBuffer midi;
    juce::String log;
    juce::String lastSteps;
    auto& e = rig.engine();
    for (int pos = 0, block = 0; pos < total; ++block)
    {
        // Irregular length is 1 plus nextFloat scaled to kMaxBlock, so 0.5 gives 1025.
        int n = s.irregularBlocks ? 1 + (int)(blockLengths.nextFloat() * (float)kMaxBlock) : s.blockSize;
        // The last block is cut short: 8 s at 44.1 kHz is 352800 frames, which at 512 per block is
        // 689 blocks and then 32.
        n = std::min(n, total - pos);
        // Automation runs before the input is filled, with the time of the block's first sample.
        if (s.automate)
            s.automate(rig, block, (double)pos / rate);
        // Resized to n without reallocating, since the buffer was made kMaxBlock long.
        buffer.setSize(2, n, false, false, true);
        input.fill(buffer.getWritePointer(0), buffer.getWritePointer(1), n);
        midi.clear();
        rig.process(buffer, midi);

        for (int i = 0; i < n; ++i)
        {
            out.audio.push_back(buffer.getSample(0, i));
            out.audio.push_back(buffer.getSample(1, i));
        }
        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            // Positions are absolute (block start plus offset in the block), and each message is
            // logged by channel, controller number and value.
            log << "midi " << (pos + meta.samplePosition) << " " << m.getChannel() << " " << m.getControllerNumber()
                << " " << m.getControllerValue() << "\n";
        }
        juce::String steps;
        // Current steps of every sequencer and envelope after the block; a line is logged only on
        // change and is stamped with the block's end, so the log's timing follows block
        // boundaries.
        steps << e.filterSequence.currentStep.load() << " " << e.driveSequence.currentStep.load() << " "
              << e.freezeSequence.currentStep.load() << " " << e.resonatorSequence.currentStep.load();
        for (const auto& env : e.envelopes)
            steps << " " << env.steps.currentStep.load();
        if (steps != lastSteps)
        {
            log << "steps " << (pos + n) << " " << steps << "\n";
            lastSteps = steps;
        }
        pos += n;
    }
    out.events = log;
    return out;
}

bool writeRender(const juce::File& dir, const juce::String& key, const Render& r)
{
    // Raw floats in native byte order, with no header.
    const auto audioFile = dir.getChildFile(key + ".f32");
    audioFile.deleteFile();
    juce::FileOutputStream audio(audioFile);
    if (!audio.openedOk() || !audio.write(r.audio.data(), r.audio.size() * sizeof(float)))
        return false;
    // Plain text with "\n" line endings and no Unicode header bytes.
    return dir.getChildFile(key + ".log").replaceWithText(r.events, false, false, "\n");
}

bool readReference(const juce::File& dir, const juce::String& key, Render& r)
{
    const auto audioFile = dir.getChildFile(key + ".f32");
    const auto logFile = dir.getChildFile(key + ".log");
    if (!audioFile.existsAsFile() || !logFile.existsAsFile())
        return false;
    juce::MemoryBlock data;
    if (!audioFile.loadFileAsData(data))
        return false;
    // The size is rounded down to whole floats, so trailing bytes are ignored.
    r.audio.resize(data.getSize() / sizeof(float));
    std::memcpy(r.audio.data(), data.getData(), r.audio.size() * sizeof(float));
    r.events = logFile.loadFileAsString();
    return true;
}

// First differing line of two logs, for the report.
juce::String firstDifference(const juce::String& a, const juce::String& b)
{
    juce::StringArray la, lb;
    la.addLines(a);
    lb.addLines(b);
    // Past the end of either log, StringArray gives an empty string, so an extra line shows up
    // against "".
    for (int i = 0; i < std::max(la.size(), lb.size()); ++i)
        if (la[i] != lb[i])
            return "reference \"" + la[i] + "\", now \"" + lb[i] + "\"";
    return {};
}

int usage()
{
    std::fputs("usage: kestrum-sound-guard render DIR [FILTER]   write the reference renders into DIR\n"
               "       kestrum-sound-guard check DIR [FILTER]    render now and compare against DIR\n"
               "       kestrum-sound-guard list                  print the render names\n"
               "FILTER keeps only renders whose name contains it. check allows 1e-6 of full scale per\n"
               "sample (KESTRUM_GUARD_TOLERANCE overrides it) and needs identical step and MIDI logs.\n",
               stderr);
    // Exit code 2 marks a usage error, apart from the 1 used for failures.
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    if (argc < 2)
        return usage();
    const juce::String command(argv[1]);
    const auto all = scenarios();

    if (command == "list")
    {
        for (const auto& s : all)
            for (double rate : kRates)
                std::printf("%s\n", renderKey(s, rate).toRawUTF8());
        return 0;
    }
    if ((command != "render" && command != "check") || argc < 3)
        return usage();

    // Relative paths are resolved from the working directory.
    const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(argv[2]));
    const juce::String filter = argc > 3 ? juce::String(argv[3]) : juce::String();
    double tolerance = 1.0e-6;
    // atof yields 0 for text it cannot parse, which then demands exact equality.
    if (const char* t = std::getenv("KESTRUM_GUARD_TOLERANCE"))
        tolerance = std::atof(t);

    // Fails only when the directory cannot be created; an existing one is accepted.
    if (command == "render" && !dir.createDirectory())
    {
        std::fprintf(stderr, "cannot create %s\n", dir.getFullPathName().toRawUTF8());
        return 1;
    }

    int failures = 0, compared = 0, identical = 0, missing = 0;
    double worst = 0.0;
    for (const auto& s : all)
        for (double rate : kRates)
        {
            const auto key = renderKey(s, rate);
            // The filter matches anywhere in the key, rate included, so "@96000" keeps only the 96
            // kHz renders.
            if (filter.isNotEmpty() && !key.contains(filter))
                continue;
            // Rendering happens in both modes; only what follows differs.
            const auto now = render(s, rate);
            if (command == "render")
            {
                if (!writeRender(dir, key, now))
                {
                    std::fprintf(stderr, "cannot write %s\n", key.toRawUTF8());
                    // Render mode stops at the first render it cannot write.
                    return 1;
                }
                std::printf("rendered %s\n", key.toRawUTF8());
                continue;
            }

            Render ref;
            if (!readReference(dir, key, ref))
            {
                std::printf("%-40s no reference (new case)\n", key.toRawUTF8());
                // A missing reference is counted on its own, not as a failure.
                ++missing;
                continue;
            }
            ++compared;
            juce::String verdict;
            bool ok = true;
            // A length mismatch makes ok false, which skips the sample loop below.
            if (ref.audio.size() != now.audio.size())
            {
                ok = false;
                verdict << "length " << (int)ref.audio.size() << " -> " << (int)now.audio.size();
            }
            double maxDiff = 0.0;
            size_t at = 0;
            // same starts as ok and uses bitwise comparison, so -0.0 against 0.0 is "within
            // tolerance" rather than "identical" even though d is 0.
            bool same = ok;
            for (size_t i = 0; ok && i < ref.audio.size(); ++i)
            {
                const double d = std::abs((double)ref.audio[i] - (double)now.audio[i]);
                if (std::memcmp(&ref.audio[i], &now.audio[i], sizeof(float)) != 0)
                    same = false;
                // A NaN difference is recorded as infinity, which exceeds any finite tolerance.
                if (d > maxDiff || std::isnan(d))
                {
                    maxDiff = std::isnan(d) ? INFINITY : d;
                    at = i;
                }
            }
            if (ok && maxDiff > tolerance)
            {
                ok = false;
                // The element index becomes a frame, a time and a channel: 96001 at 48 kHz is
                // frame 48000, 1.0000 s, channel 1.
                verdict << "max difference " << juce::String(maxDiff, 9) << " at " << (int)(at / 2) << " ("
                        << juce::String((double)(at / 2) / rate, 4) << " s, channel " << (int)(at % 2) << ")";
            }
            // The logs are compared even when the audio has already failed, and the reasons are
            // joined with "; ".
            if (ref.events != now.events)
            {
                ok = false;
                verdict << (verdict.isEmpty() ? "" : "; ") << "steps/MIDI differ: "
                        << firstDifference(ref.events, now.events);
            }
            // worst also includes failed renders; after a length mismatch, maxDiff stays 0.
            worst = std::max(worst, maxDiff);
            // Identical needs a pass and bit equality; the within-tolerance count is what remains
            // after identical and failed.
            if (ok && same)
                ++identical;
            if (!ok)
                ++failures;
            std::printf("%-40s %s\n", key.toRawUTF8(),
                        ok ? (same ? "identical" : ("within tolerance, max " + juce::String(maxDiff, 9)).toRawUTF8())
                           : ("FAIL " + verdict).toRawUTF8());
            std::fflush(stdout);
        }

    if (command == "check")
    {
        std::printf("\n%d compared: %d identical, %d within tolerance, %d failed; %d without reference; "
                    "largest difference %.3g\n",
                    compared, identical, compared - identical - failures, failures, missing, worst);
        // A check that compared nothing, because the filter matched nothing or no references
        // exist, also exits with 1.
        return failures == 0 && compared > 0 ? 0 : 1;
    }
    return 0;
}
