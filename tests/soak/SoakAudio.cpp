/*
 * Drives the processor from a thread of its own, as a host's audio callback would. Each pass may
 * change the play head and may automate one parameter. It then picks a block length, fills the
 * input with tone, noise or silence, and runs processBlock inside the realtime probe's counting
 * scope. Afterwards it reads the limiter's switch and ceiling and compares the edit sequence from
 * before and after the block, so the ceiling is judged only on blocks that no edit or automation
 * overlapped. Failures go to atomic counters, and only the first is described, in a fixed buffer.
 */
#include "soak/SoakAudio.h"

#include "support/RealtimeProbe.h"

#include <cmath>
#include <cstdio>

namespace kestrum::soak
{

namespace realtime = kestrum::test::realtime;

juce::Optional<juce::AudioPlayHead::PositionInfo> SoakAudioThread::PlayHead::getPosition() const
{
    // With hasPosition off the processor gets no position at all; tempo is added only while
    // hasTempo is on.
    if (!hasPosition)
        return {};
    PositionInfo info;
    info.setIsPlaying(playing);
    if (hasTempo)
        info.setBpm(bpm);
    return info;
}

SoakAudioThread::SoakAudioThread(KestrumAudioProcessor& p, EditSequence& e, std::uint64_t seed)
    : processor(p), edits(e), random(seed)
{
    // The destructor sets this back to null, after the thread has stopped, because playHead dies
    // with this object.
    processor.setPlayHead(&playHead);
}

SoakAudioThread::~SoakAudioThread()
{
    stop();
    processor.setPlayHead(nullptr);
}

void SoakAudioThread::start(double rate, int maxBlockSize)
{
    // Joins any running thread first, so the sizes below never change under a block in flight.
    stop();
    sampleRate = rate;
    maxBlock = maxBlockSize;
    // Sized once for the largest block so that the shorter sizes chosen in run can reuse this
    // memory.
    buffer.setSize(2, maxBlock);
    midi.ensureSize(8192);
    // The processor was prepared again, so any earlier steady stretch no longer counts.
    ceilingSteadyFor = 0;
    running = true;
    thread = std::thread([this] { run(); });
}

void SoakAudioThread::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}

void SoakAudioThread::run()
{
    while (running.load())
    {
        changeHostSide();
        const bool automated = automateFromAudioThread();

        // Hosts send the prepared size mostly, and shorter blocks around loop points and automation.
        int n = maxBlock;
        // One block in four has a random length, for example anything from 1 to 512 when maxBlock
        // is 512.
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
            n = std::uniform_int_distribution<int>(1, maxBlock)(random);
        // Keeps the existing allocation (last argument), so shrinking or growing up to maxBlock
        // does not reallocate.
        buffer.setSize(2, n, false, false, true);
        fillInput(n);
        midi.clear();

        const auto editsBefore = edits.read();
        realtime::resetCounts();
        {
            realtime::ScopedCounting counting;
            processor.processBlock(buffer, midi);
        }
        // The counts cover only the scope around processBlock, since they were reset just before
        // it.
        if (realtime::allocations() > 0)
            report(failed.allocations, "allocation in processBlock", (float)realtime::allocations());
        if (realtime::locks() > 0)
            report(failed.locks, "lock in processBlock", (float)realtime::locks());
        // Read before the edit count, so an edit starting right after the block cannot slip in.
        const auto& state = processor.getValueTreeState();
        const bool limiterOn = state.getRawParameterValue("limiterEnabled")->load() > 0.5f;
        const float ceiling = state.getRawParameterValue("limiterCeiling")->load();
        const auto editsAfter = edits.read();
        // A block is quiet only with no automation from this thread, an unchanged counter, and an
        // even count. For example, a message-thread edit that has begun leaves the counter odd
        // (say 5), so that block is not judged.
        check(n, !automated && editsBefore == editsAfter && (editsBefore & 1u) == 0, limiterOn, ceiling);

        // Counted after check, so report sees how many blocks had finished before the failing one.
        blockCount.fetch_add(1);
        sampleCount.fetch_add(n);
    }
}

void SoakAudioThread::fillInput(int numSamples)
{
    // Now and then silence (flagged as such), a new level up to well above full scale, or noise.
    const int choice = std::uniform_int_distribution<int>(0, 63)(random);
    // One choice in 64 gives silence, one gives a new level between 0 and 4 that lasts into later
    // blocks, and choices 1 to 7 give noise.
    if (choice == 0)
    {
        buffer.clear();
        return;
    }
    if (choice == 1)
        level = std::uniform_real_distribution<float>(0.0f, 4.0f)(random);
    const bool noisy = choice < 8;
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // A 220 Hz tone: at 48 kHz each sample advances the phase by about 0.0288 radians.
    const double step = 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate;
    for (int i = 0; i < numSamples; ++i)
    {
        const float tone = (float)std::sin(phase);
        // Wrapping at 2π keeps the phase small so the sine stays precise over long runs.
        phase = std::fmod(phase + step, 2.0 * juce::MathConstants<double>::pi);
        buffer.setSample(0, i, level * (noisy ? noise(random) : tone));
        buffer.setSample(1, i, level * (noisy ? noise(random) : 0.7f * tone));
    }
}

void SoakAudioThread::changeHostSide()
{
    // Each of the five changes has a 1 in 200 chance per block. Choice 4 sets a tempo of 0 one
    // time in three and otherwise 1e6.
    const int choice = std::uniform_int_distribution<int>(0, 199)(random);
    if (choice == 0)
        playHead.playing = !playHead.playing;
    else if (choice == 1)
        playHead.bpm = std::uniform_real_distribution<double>(20.0, 300.0)(random);
    else if (choice == 2)
        playHead.hasTempo = !playHead.hasTempo;
    else if (choice == 3)
        playHead.hasPosition = !playHead.hasPosition;
    else if (choice == 4)
        playHead.bpm = std::uniform_int_distribution<int>(0, 2)(random) == 0 ? 0.0 : 1.0e6;
}

// Sample-accurate host automation arrives on the audio thread, between blocks.
bool SoakAudioThread::automateFromAudioThread()
{
    // Fires on one block in 16, and the true result makes run skip the ceiling check for that
    // block.
    if (std::uniform_int_distribution<int>(0, 15)(random) != 0)
        return false;
    const auto& params = processor.getParameters();
    auto* p = params[std::uniform_int_distribution<int>(0, params.size() - 1)(random)];
    p->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
    return true;
}

void SoakAudioThread::check(int numSamples, bool quiet, bool limiterOn, float ceiling)
{
    // The first non-finite sample ends the scan, skipping the ceiling checks and leaving the
    // steady count as it was.
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const float y = buffer.getSample(ch, i);
            if (!std::isfinite(y))
            {
                report(failed.nonFinite, "non-finite output", y);
                return;
            }
            peak = std::max(peak, std::abs(y));
        }

    // Any block that is not quiet, or has the limiter off, restarts the steady stretch.
    if (!quiet || !limiterOn)
    {
        ceilingSteadyFor = 0;
        return;
    }
    // The ceiling parameter never exceeds 1, though its smoother's ramp adds float error over up to
    // 3840 steps at 192 kHz; once the ceiling held still for that ramp it binds exactly.
    if (peak > 1.001f)
        report(failed.aboveCeiling, "output above full scale with the limiter on", peak);
    // Compared exactly, so any change of the ceiling value restarts the stretch.
    if (!juce::exactlyEqual(ceiling, steadyCeiling))
    {
        steadyCeiling = ceiling;
        ceilingSteadyFor = 0;
    }
    // The 0.0001 floor keeps a zero ceiling from demanding exact silence. For example, after 960
    // quiet samples at 48 kHz, a peak above ceiling × 1.00001 fails.
    const float bound = std::max(ceiling, 0.0001f) * 1.00001f;
    if (ceilingSteadyFor > (std::int64_t)(0.02 * sampleRate) && peak > bound)
        report(failed.aboveCeiling, "output above the steady limiter ceiling", peak);
    // Added after the test, so a block is judged only on the steady samples before it.
    ceilingSteadyFor += numSamples;
}

void SoakAudioThread::report(std::atomic<int>& counter, const char* what, float value)
{
    // Every failure is counted, but only the first caller to flip firstTaken writes the
    // description.
    counter.fetch_add(1);
    if (!failed.firstTaken.exchange(true))
        std::snprintf(failed.first.data(), failed.first.size(), "%s (%g) in block %lld at %g Hz, %d samples",
                      what, (double)value, (long long)blockCount.load(), sampleRate, buffer.getNumSamples());
}

} // namespace kestrum::soak
