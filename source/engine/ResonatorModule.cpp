/*
 * Runs six tuned resonator models over stereo input, one sample or one run of samples at a time.
 * prepare() sizes every delay line from the sample rate and resets all caches; it must run first,
 * because with no delay lines the input passes through unchanged. Modal and Plate feed a bank of
 * band-pass biquads whose coefficients are rebuilt only when frequency, structure, brightness or
 * model move. String, Tube and Bowed share one feedback delay line with a one-pole low-pass.
 * Sympathetic drives four comb lines tuned by a ratio set. Periods, loop coefficients and plate
 * ratios are cached on the exact values they were computed from.
 */
#include "ResonatorModule.h"

#include "FloatMemo.h"
#include "Tanh.h"

#include <algorithm>
#include <cmath>

namespace kestrum
{

// Pitch 0 gives 30 Hz and pitch 1 gives 30 x (8000/30) = 8000 Hz, exponential in between. +12
// semitones doubles the frequency before the limit, so pitch 1 with +12 still yields 8000 Hz.
float resonatorFrequency(float pitch01, int semitones) noexcept
{
    float f = kResonatorMinHz * std::pow(kResonatorPitchBase, pitch01);
    if (semitones != 0)
        f *= std::exp2((float)semitones / 12.0f);
    return limitResonatorFrequency(f);
}

void ResonatorModule::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    // The lines must hold one period at the lowest 30 Hz setting: at 48000 Hz, n = 1600 and N =
    // 1616. A non-positive, NaN or huge rate gives N = 0, and every render then passes the input
    // through.
    const double n = sampleRate / 30.0;
    N = (n > 0.0 && n < 1.0e8) ? (int)n + 16 : 0;
    mainL.assign((size_t)N, 0.0f);
    mainR.assign((size_t)N, 0.0f);
    for (int i = 0; i < kNumCombLines; ++i)
    {
        combL[(size_t)i].assign((size_t)N, 0.0f);
        combR[(size_t)i].assign((size_t)N, 0.0f);
    }
    mainWrite = 0;
    combWrite.fill(0);
    lpL = lpR = 0.0f;
    // Marks the mode bank, loop coefficient and periods stale, so the first sample after prepare
    // recomputes them for the new rate.
    modes.reset();
    cachedFreq.fill(0.0f);
    bank.current = false;
    rememberedBrightness = rememberedStructure = -1.0f;
    rememberedModel = -1;
    for (int j = 0; j < kNumResonatorModes; ++j)
    {
        modalWeights[(size_t)j] = 1.0f / (float)(j + 1);
        plateWeights[(size_t)j] = 1.0f / std::sqrt((float)(j + 1));
    }
    lastLoopFc = -1.0f;
    plateExpStructure = -1.0e30f;
    periodsValid = combPeriodsValid = false;
}

void ResonatorModule::resetTransport() noexcept
{
    // Only the positions and low-pass states are rewound; the delay-line contents stay in place
    // and are read again later.
    mainWrite = 0;
    combWrite.fill(0);
    lpL = lpR = 0.0f;
}

void ResonatorModule::noteModel(int model) noexcept
{
    // A model change zeroes the cached mode frequencies and marks the bank stale. The next Modal
    // or Plate sample then rebuilds every mode's coefficients instead of keeping the other model's
    // tuning.
    if (model != rememberedModel)
    {
        cachedFreq.fill(0.0f);
        bank.current = false;
        rememberedModel = model;
    }
}

int ResonatorModule::loopPeriod(double rate, double frequency, int n) noexcept
{
    // For example, 48000 / 440 = 109.09 rounds to 109. Frequency 0 gives an infinite ratio and the
    // full length n; negative or NaN ratios fail the test and give 1.
    const double ratio = rate / frequency;
    if (!(ratio >= 0.5)) // rounds to 0 or below (or NaN): 1
        return 1;
    if (ratio >= (double)n)
        return std::max(n, 1);
    const int p = (int)std::lround(ratio);
    return std::clamp(p, 1, std::max(n, 1));
}

// Loop periods are pure functions of the frequency (and the chord set), kept while it holds.
int ResonatorModule::mainPeriod(float frequency) noexcept
{
    // The cache is keyed on the frequency's exact bits, so only an identical value reuses the
    // stored period.
    if (!(periodsValid && sameBits(frequency, mainPeriodFrequency)))
    {
        periodsValid = true;
        mainPeriodFrequency = frequency;
        mainPeriodValue = loopPeriod(sampleRate, frequency, N);
    }
    return mainPeriodValue;
}

int ResonatorModule::combPeriod(float frequency, int set, int line) noexcept
{
    if (!(combPeriodsValid && set == combPeriodSet && sameBits(frequency, combPeriodFrequency)))
    {
        combPeriodsValid = true;
        combPeriodSet = set;
        combPeriodFrequency = frequency;
        for (int i = 0; i < kNumCombLines; ++i)
            combPeriodValues[(size_t)i] =
                loopPeriod(sampleRate, (double)frequency * std::max(RATIO_SETS[set][i], 0.01f), N);
    }
    return combPeriodValues[(size_t)line];
}

float ResonatorModule::loopCoefficient(float fc) noexcept
{
    if (fc != lastLoopFc)
    {
        lastLoopFc = fc;
        // This is the pole of a one-pole low-pass at fc. 1600 Hz at 48000 Hz gives k =
        // exp(-0.2094) ≈ 0.811, so each sample moves the state about 19% toward its input.
        lastLoopK = (float)std::exp(-2.0 * 3.14159265358979323846 * (double)fc / sampleRate);
    }
    return lastLoopK;
}

void ResonatorModule::updateBank(bool plate, float frequency, float structure, float brightness) noexcept
{
    // Base Q grows with the square of brightness: brightness 0.5 gives 480 for Modal and 380 for
    // Plate.
    const float q0 =
        plate ? 30.0f + 1400.0f * brightness * brightness : 30.0f + 1800.0f * brightness * brightness;
    // Because Q depends on both brightness and structure, a move of either by more than 0.0005
    // zeroes cachedFreq, which forces every mode below to be rebuilt.
    if (std::abs(brightness - rememberedBrightness) > 0.0005f ||
        std::abs(structure - rememberedStructure) > 0.0005f)
    {
        cachedFreq.fill(0.0f);
        rememberedBrightness = brightness;
        rememberedStructure = structure;
    }
    if (plate && structure != plateExpStructure)
    {
        plateExpStructure = structure;
        // Plate partials are (j+1) raised to a power between 1 and 1.06. At structure 1, the
        // second mode (j = 1) sits at 2^1.06 ≈ 2.085 times the frequency instead of 2.
        const float e = 1.0f + 0.06f * structure;
        for (int j = 0; j < kNumResonatorModes; ++j)
            plateRatios[(size_t)j] = std::pow((float)(j + 1), e);
    }

    // Mode frequencies stay within 20..20000 Hz and just below half the sample rate.
    const float ceiling = std::min(20000.0f, (float)biquadCeiling(sampleRate));
    for (int j = 0; j < kNumResonatorModes; ++j)
    {
        float fj = plate ? frequency * plateRatios[(size_t)j] : frequency * (float)(j + 1);
        const float unclamped = fj;
        fj = std::min(fj, ceiling);
        // Tested on the unclamped value, so NaN also lands on 20 Hz.
        if (!(unclamped >= 20.0f))
            fj = 20.0f;
        // A mode whose frequency moved by 0.5 Hz or less keeps its coefficients, even if Q drifted
        // within the 0.0005 tolerance above.
        if (std::abs(fj - cachedFreq[(size_t)j]) > 0.5f)
        {
            // Modal Q falls with mode number and structure: q0 480, j = 3, structure 1 gives 480 /
            // 2.8 ≈ 171. Plate uses q0 for every mode.
            float qj = plate ? std::max(0.1f, q0) : std::max(0.1f, q0 / (1.0f + 0.6f * (float)j * structure));
            if (!(qj > 0.0f) || !std::isfinite(qj))
                qj = std::isfinite(qj) ? 0.1f : 1.0e6f; // a pole exactly on the unit circle is never wanted
            modes.setCoefficients(j, makeBandPass(fj, qj, sampleRate));
            cachedFreq[(size_t)j] = fj;
            ++coeffUpdateCount;
        }
    }
    // Gain rises linearly with q0: a Modal q0 of 480 gives 1.5 + 26.4 = 27.9.
    bankGain = plate ? 1.2f + 0.05f * q0 : 1.5f + 0.055f * q0;
    // Records the inputs so that renderBank and renderChunk skip updateBank for as long as they
    // repeat exactly.
    bank = {true, plate, frequency, structure, brightness};
}

void ResonatorModule::renderBank(bool plate, float inL, float inR, float& outL, float& outR, float frequency,
                                 float structure, float brightness) noexcept
{
    // The same inputs as the previous sample leave every mode's coefficients as they are.
    if (!(bank.current && bank.plate == plate && sameBits(bank.frequency, frequency) &&
          sameBits(bank.structure, structure) && sameBits(bank.brightness, brightness)))
        updateBank(plate, frequency, structure, brightness);

    float sumL, sumR;
    modes.process(inL, inR, plate ? plateWeights.data() : modalWeights.data(), sumL, sumR);
    outL = sumL * bankGain;
    outR = sumR * bankGain;
}

void ResonatorModule::renderChunk(const float* inL, const float* inR, int n, const int* model,
                                  const float* frequency, const float* structure, const float* brightness,
                                  float* outL, float* outR) noexcept
{
    for (int i = 0; i < n;)
    {
        const int m = model[i];
        noteModel(m);
        // Other models, and the pass-through case with no delay lines, are rendered one sample at
        // a time.
        if (N <= 0 || (m != kResModal && m != kResPlate))
        {
            renderResonator(m, inL[i], inR[i], outL[i], outR[i], frequency[i], structure[i], brightness[i]);
            ++i;
            continue;
        }
        // The run extends while the model and all three inputs stay bit-identical to sample i.
        // Since n is at most kRunLength, the run always fits the local sum arrays.
        int end = i + 1;
        while (end < n && model[end] == m && sameBits(frequency[end], frequency[i]) &&
               sameBits(structure[end], structure[i]) && sameBits(brightness[end], brightness[i]))
            ++end;
        const bool plate = m == kResPlate;
        if (!(bank.current && bank.plate == plate && sameBits(bank.frequency, frequency[i]) &&
              sameBits(bank.structure, structure[i]) && sameBits(bank.brightness, brightness[i])))
            updateBank(plate, frequency[i], structure[i], brightness[i]);
        float sumsL[ModeBank::kRunLength], sumsR[ModeBank::kRunLength];
        // The whole run is filtered with one set of coefficients, which is exact only because no
        // input changes inside it.
        modes.processRun(inL + i, inR + i, end - i, plate ? plateWeights.data() : modalWeights.data(), sumsL,
                         sumsR);
        for (int k = 0; k < end - i; ++k)
        {
            outL[i + k] = sumsL[k] * bankGain;
            outR[i + k] = sumsR[k] * bankGain;
        }
        i = end;
    }
}

void ResonatorModule::renderResonator(int model, float inL, float inR, float& outL, float& outR,
                                      float frequency, float structure, float brightness) noexcept
{
    if (N <= 0)
    {
        outL = inL;
        outR = inR;
        return;
    }

    switch (model)
    {
    case kResModal:
        renderBank(false, inL, inR, outL, outR, frequency, structure, brightness);
        return;
    case kResPlate:
        renderBank(true, inL, inR, outL, outR, frequency, structure, brightness);
        return;

    case kResString:
    case kResTube:
    case kResBowed:
    {
        // String, Tube and Bowed share one delay line, write index and low-pass state, so
        // switching among them carries the ringing over.
        const int P = mainPeriod(frequency);
        int readIndex = mainWrite - P; // (W + 2N - P) mod N with 1 <= P <= N
        if (readIndex < 0)
            readIndex += N;
        const float dL = mainL[(size_t)readIndex];
        const float dR = mainR[(size_t)readIndex];
        if (model == kResString)
        {
            const float k = loopCoefficient(100.0f + 3000.0f * brightness);
            // Feedback ranges from 0.9 at structure 0 to 0.99 at structure 1, applied to the
            // low-passed delayed sample.
            const float f = 0.9f + 0.09f * structure;
            lpL = lpL + (dL - lpL) * (1.0f - k);
            lpR = lpR + (dR - lpR) * (1.0f - k);
            mainL[(size_t)mainWrite] = inL + f * lpL;
            mainR[(size_t)mainWrite] = inR + f * lpR;
            outL = lpL;
            outR = lpR;
        }
        else if (model == kResTube)
        {
            const float k = loopCoefficient(80.0f + 2000.0f * brightness);
            // From structure 0.5 upward, the fed-back signal is inverted on every pass through the
            // loop.
            const float polarity = structure < 0.5f ? 1.0f : -1.0f;
            lpL = lpL + (polarity * dL - lpL) * (1.0f - k);
            lpR = lpR + (polarity * dR - lpR) * (1.0f - k);
            mainL[(size_t)mainWrite] = inL + 0.95f * lpL;
            mainR[(size_t)mainWrite] = inR + 0.95f * lpR;
            outL = lpL;
            outR = lpR;
        }
        else
        {
            const float k = loopCoefficient(60.0f + 1500.0f * brightness);
            const float f = 0.6f + 0.38f * structure;
            lpL = lpL + (dL - lpL) * (1.0f - k);
            lpR = lpR + (dR - lpR) * (1.0f - k);
            // The low-passed signal is bounded by tanh before it reaches both the output and the
            // feedback path. Input enters at half level, and feedback runs from 0.6 to 0.98 with
            // structure.
            const float tL = tanhExact(lpL), tR = tanhExact(lpR);
            mainL[(size_t)mainWrite] = 0.5f * inL + f * tL;
            mainR[(size_t)mainWrite] = 0.5f * inR + f * tR;
            outL = tL;
            outR = tR;
        }
        if (++mainWrite >= N)
            mainWrite = 0;
        return;
    }

    case kResSympathetic:
    // Any other model number, including out-of-range ones, renders as Sympathetic.
    default:
    {
        // Picks the set by truncation: structure 0.5 gives 0.5 x 3.99 = 1.995, which is set 1, and
        // structure 1.0 gives set 3. Values outside 0..1 land on set 0 or set 3.
        const int set = std::clamp((int)(std::clamp(structure, -1.0f, 2.0f) * 3.99f), 0, 3);
        float sumL = 0.0f, sumR = 0.0f;
        for (int i = 0; i < kNumCombLines; ++i)
        {
            const int P = combPeriod(frequency, set, i);
            int& w = combWrite[(size_t)i];
            int readIndex = w - P;
            if (readIndex < 0)
                readIndex += N;
            auto& lineL = combL[(size_t)i];
            auto& lineR = combR[(size_t)i];
            const float yL = lineL[(size_t)readIndex];
            const float yR = lineR[(size_t)readIndex];
            // Each comb line feeds back at 0.85 and advances its own write index over a line of
            // length N.
            lineL[(size_t)w] = inL + 0.85f * yL;
            lineR[(size_t)w] = inR + 0.85f * yR;
            if (++w >= N)
                w = 0;
            sumL += yL;
            sumR += yR;
        }
        // Averages the four line outputs.
        outL = 0.25f * sumL;
        outR = 0.25f * sumR;
        return;
    }
    }
}

} // namespace kestrum
