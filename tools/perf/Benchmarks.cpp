// Engine speed through the real processor: every factory preset (loaded through the state document),
// Init with every module on, block sizes for the heaviest preset, and the modules one at a time.
// 48 kHz stereo, transport playing at 120 BPM, seeded pink noise in, every random generator seeded.
#include "PresetRig.h"
#include "TableReporter.h"
#include "../ThreadCpuTime.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace kestrum;
using namespace kestrum::perf;

namespace
{

constexpr double kRate = 48000.0;
// Four seconds at 48 kHz gives 192000 input frames, which processOneBlock loops over.
constexpr int kInputSeconds = 4;

using Setup = std::function<void(PresetRig&)>;

// The input is rendered once per case so that only the processor is timed.
struct Session
{
    // Holds everything one benchmark case needs; position is the read offset into input and wraps
    // back to zero.
    PresetRig rig;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;
    int blockSize;

    // Order matters: the preset loads, setup then overrides it, then prepare runs; setup and
    // prepare still run after a load error, which the caller checks.
    Session(const juce::String& preset, const Setup& setup, int size, juce::String& error) : blockSize(size)
    {
        error = rig.loadPreset(preset);
        if (setup)
            setup(rig);
        rig.prepare(kRate, blockSize);
        input.setSize(2, (int)kRate * kInputSeconds);
        // The same seed in every case gives every case identical input.
        NoiseSource noise(kRate, 1234);
        noise.fill(input.getWritePointer(0), input.getWritePointer(1), input.getNumSamples());
        block.setSize(2, blockSize);
        // Reserves MIDI space up front so that events added inside the timed loop need not grow
        // the buffer.
        midi.ensureSize(4096);
    }

    void processOneBlock()
    {
        // The offset wraps once the rest of the input is shorter than one block; with 2048-sample
        // blocks, 93 blocks end at 190464, and the last 1536 samples are never used.
        if (position + blockSize > input.getNumSamples())
            position = 0;
        block.copyFrom(0, 0, input, 0, position, blockSize);
        block.copyFrom(1, 0, input, 1, position, blockSize);
        position += blockSize;
        // Cleared each block so that output MIDI does not pile up across iterations.
        midi.clear();
        rig.process(block, midi);
    }
};

void runCase(benchmark::State& state, const juce::String& preset, const Setup& setup, int blockSize)
{
    juce::String error;
    Session session(preset, setup, blockSize, error);
    if (error.isNotEmpty())
    {
        state.SkipWithError(error.toRawUTF8());
        return;
    }
    for (auto _ : state)
    {
        session.processOneBlock();
        // Keeps the compiler from dropping the processing whose result is never read.
        benchmark::DoNotOptimize(session.block.getReadPointer(0));
        benchmark::ClobberMemory();
    }
    const double samples = (double)blockSize;
    // Audio seconds per CPU second, and CPU nanoseconds per stereo sample.
    state.counters["x_realtime"] =
        benchmark::Counter(samples / kRate, benchmark::Counter::kIsIterationInvariantRate);
    // Inverting a rate of samples*1e-9 gives nanoseconds per sample: 512 samples taking 1 µs is a
    // rate of 0.512, inverted to about 1.95 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(
        samples * 1.0e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerCase(const std::string& name, const juce::String& preset, Setup setup, int blockSize = 512)
{
    // The lambda copies preset, setup and blockSize, because the benchmark runs long after this
    // call returns.
    benchmark::RegisterBenchmark(name.c_str(), [preset, setup, blockSize](benchmark::State& s)
                                 { runCase(s, preset, setup, blockSize); });
}

// The preset that takes longest for one second of audio, measured briefly at start-up.
juce::String slowestPreset(const std::vector<FactoryPreset>& presets)
{
    // With no presets, init is returned; otherwise the first preset is the default.
    juce::String slowest = presets.empty() ? juce::String("factory:init") : presets.front().id;
    double worst = -1.0;
    for (const auto& p : presets)
    {
        juce::String error;
        // A load error is ignored here, so such a preset is still timed.
        Session s(p.id, {}, 512, error);
        // 48000/512 is 93 blocks by integer division, just under one second of audio.
        for (int i = 0; i < (int)kRate / 512; ++i) // warm up for a second of audio
            s.processOneBlock();
        double t = 1.0e30; // the best of five seconds of audio in CPU time, against other load on the machine
        for (int round = 0; round < 5; ++round)
        {
            const double t0 = threadCpuSeconds();
            for (int i = 0; i < (int)kRate / 512; ++i)
                s.processOneBlock();
            t = std::min(t, threadCpuSeconds() - t0);
        }
        // The comparison is strict, so on a tie the earlier preset stays.
        if (t > worst)
        {
            worst = t;
            slowest = p.id;
        }
    }
    return slowest;
}

// Everything that can be off is off, so that one module at a time can be switched on.
void allModulesOff(PresetRig& r)
{
    // The shape parameters are set to none as well as the enable switches.
    r.setRaw("filterEnabled", 0.0f);
    r.setRaw("satEnabled", 0.0f);
    r.setRaw("waveform", (float)kShapeNone);
    r.setRaw("driveWaveform", (float)kShapeNone);
}

void registerModuleCases()
{
    struct ModuleCase
    {
        const char* name;
        Setup on;
    };
    // Each setup runs after allModulesOff, so "none" is the baseline with everything off.
    const std::vector<ModuleCase> cases = {
        {"none", [](PresetRig&) {}},
        {"filter", [](PresetRig& r) { r.setRaw("filterEnabled", 1.0f); r.setRaw("waveform", 0.0f); }},
        {"filter-seq",
         [](PresetRig& r)
         {
             r.setRaw("filterEnabled", 1.0f);
             r.setRaw("seqActive", 1.0f);
             // Cutoff rises 0.04 per step from 0.3, so every step differs.
             for (int i = 0; i < kMaxSteps; ++i)
                 r.engine().filterSequence.cutoff[(size_t)i] = 0.3f + 0.04f * (float)i;
         }},
        {"drive",
         [](PresetRig& r)
         {
             r.setRaw("satEnabled", 1.0f);
             r.setRaw("driveAmount", 0.6f);
             r.setRaw("driveWaveform", 0.0f);
         }},
        {"drive-seq",
         [](PresetRig& r)
         {
             r.setRaw("satEnabled", 1.0f);
             r.setRaw("driveSeqActive", 1.0f);
             for (int i = 0; i < kMaxSteps; ++i)
             {
                 r.engine().driveSequence.drive[(size_t)i] = 0.06f * (float)i;
                 // Saturation type cycles through four values across the steps.
                 r.engine().driveSequence.satType[(size_t)i] = i % 4;
             }
         }},
        {"freeze-global",
         [](PresetRig& r)
         {
             r.setRaw("freezeGlobalActive", 1.0f);
             r.setRaw("freezeGlobalWet", 0.5f);
         }},
        {"freeze-seq",
         [](PresetRig& r)
         {
             r.setRaw("freezeSeqActive", 1.0f);
             for (int i = 0; i < kMaxSteps; ++i)
                 r.engine().freezeSequence.wet[(size_t)i] = 0.5f;
         }},
        {"limiter", [](PresetRig& r) { r.setRaw("limiterEnabled", 1.0f); }},
        {"envelopes",
         [](PresetRig& r)
         {
             r.setRaw("envSeqActive", 1.0f);
             r.setRaw("envTargetFilterCutoff", 1.0f);
             r.setRaw("envSourceMode2", 1.0f);
             r.setRaw("envTargetSatDrive2", 1.0f);
             r.setRaw("envExternalOut3", 1.0f);
         }},
    };
    for (const auto& c : cases)
    {
        // Copied so that the lambda holds the setup by value, because cases is destroyed when this
        // function returns.
        auto on = c.on;
        registerCase(std::string("Module/") + c.name, "factory:init", [on](PresetRig& r)
                     { allModulesOff(r); on(r); });
    }
    // Indexed by model number; the array has six names, so kNumResonatorModels must not exceed
    // six.
    const char* models[] = {"modal", "string", "sympathetic", "plate", "tube", "bowed"};
    for (int m = 0; m < kNumResonatorModels; ++m)
        registerCase(std::string("Module/resonator-") + models[m], "factory:init",
                     [m](PresetRig& r)
                     {
                         allModulesOff(r);
                         r.setRaw("resGlobalActive", 1.0f);
                         r.setRaw("resType", (float)m);
                         r.setRaw("resMix", 0.5f);
                     });
}

} // namespace

int main(int argc, char** argv)
{
    // JUCE is initialised for the whole run, before any processor is created.
    juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize(&argc, argv);
    // Returns 1 when arguments remain that the benchmark library did not recognise.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const auto presets = factoryPresets();
    for (const auto& p : presets)
        registerCase("Preset/" + p.id.fromFirstOccurrenceOf(":", false, false).toStdString(), p.id, {});
    registerCase("Preset/init-every-module-on", "factory:init",
                 [](PresetRig& r) { enableEveryModule(r, kResModal); });

    // KESTRUM_BENCH_BLOCK_PRESET names the block-size preset instead, so that runs compare the same one.
    const char* fixed = std::getenv("KESTRUM_BENCH_BLOCK_PRESET");
    // An empty variable counts as unset; when unset, every preset is measured first, about six
    // seconds of audio each.
    const auto heaviest = fixed != nullptr && *fixed != 0 ? "factory:" + juce::String(fixed) : slowestPreset(presets);
    for (int size : {32, 512, 2048})
        registerCase("BlockSize/" + heaviest.fromFirstOccurrenceOf(":", false, false).toStdString() + "/" +
                         std::to_string(size),
                     heaviest, {}, size);

    registerModuleCases();

    TableReporter table;
    // Results go through TableReporter instead of the default console output.
    benchmark::RunSpecifiedBenchmarks(&table);
    benchmark::Shutdown();
    // Returns 0 even when cases were skipped with an error.
    return 0;
}
