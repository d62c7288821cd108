#pragma once

#include "Biquad.h"
#include "ModeBank.h"

#include <array>
#include <vector>

namespace kestrum
{

enum ResonatorModel : int
{
    kResModal = 0,
    kResString,
    kResSympathetic,
    kResPlate,
    kResTube,
    kResBowed
};
constexpr int kNumResonatorModels = 6;
constexpr int kNumResonatorModes = ModeBank::kModes;
constexpr int kNumCombLines = 4;

// Four sets of four frequency ratios, chosen by structure in the Sympathetic model.
constexpr float RATIO_SETS[4][4] = {
    {1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.5f, 1.5f, 1.5f}, {1.0f, 1.333f, 1.5f, 2.0f}, {1.0f, 2.0f, 2.0f, 4.0f}};

constexpr float kResonatorMinHz = 30.0f;
constexpr float kResonatorMaxHz = 8000.0f;
constexpr float kResonatorPitchBase = 8000.0f / 30.0f; // B, single precision

// Limits a resonator frequency to 30..8000 Hz; NaN or anything below 30 Hz gives 30 Hz.
inline float limitResonatorFrequency(float f) noexcept
{
    return f >= kResonatorMinHz ? (f < kResonatorMaxHz ? f : kResonatorMaxHz) : kResonatorMinHz;
}

// frequency = 30 x B^P x 2^(semitones / 12), limited to 30..8000 Hz.
float resonatorFrequency(float pitch01, int semitones) noexcept;

// The tuned resonator's six models. Buffers are sized in prepare().
class ResonatorModule
{
public:
    void prepare(double sampleRate);
    void resetTransport() noexcept; // write positions and loop low-pass states to 0

    // Model change handling.
    void noteModel(int model) noexcept;

    // Advances the selected model by one sample and returns the wet pair. Before prepare()
    // (no delay lines) it returns the input unchanged and touches nothing.
    void renderResonator(int model, float inL, float inR, float& outL, float& outR, float frequency,
                         float structure, float brightness) noexcept;

    // renderResonator over n samples (at most ModeBank::kRunLength) with per-sample model, frequency,
    // structure and brightness; runs of equal bank inputs go through the mode bank together.
    void renderChunk(const float* inL, const float* inR, int n, const int* model, const float* frequency,
                     const float* structure, const float* brightness, float* outL, float* outR) noexcept;

    int delayLength() const noexcept { return N; } // N = (int)(sample rate / 30) + 16

    // P: round(sample rate / frequency), at most N, 1 if not positive.
    static int loopPeriod(double sampleRate, double frequency, int n) noexcept;

    // Test access.
    BiquadCoefficients modeCoefficients(int j) const noexcept { return modes.coefficients(j); }
    float cachedModeFrequency(int j) const noexcept { return cachedFreq[(size_t)j]; }
    BiquadState modeState(int channel, int j) const noexcept { return modes.state(channel, j); }
    int coefficientUpdates() const noexcept { return coeffUpdateCount; }

private:
    void renderBank(bool plate, float inL, float inR, float& outL, float& outR, float frequency,
                    float structure, float brightness) noexcept;
    void updateBank(bool plate, float frequency, float structure, float brightness) noexcept;
    float loopCoefficient(float fc) noexcept;
    int mainPeriod(float frequency) noexcept;
    int combPeriod(float frequency, int set, int line) noexcept;

    double sampleRate = 44100.0;
    int N = 0;

    std::vector<float> mainL, mainR;
    int mainWrite = 0;
    float lpL = 0.0f, lpR = 0.0f;

    std::array<std::vector<float>, kNumCombLines> combL, combR;
    std::array<int, kNumCombLines> combWrite{};

    ModeBank modes;
    std::array<float, kNumResonatorModes> cachedFreq{};
    float rememberedBrightness = -1.0f, rememberedStructure = -1.0f;
    int rememberedModel = -1;
    int coeffUpdateCount = 0;

    // The inputs the bank's coefficients and gain were last brought up to date for.
    struct BankInputs
    {
        bool current = false;
        bool plate = false;
        float frequency = 0.0f, structure = 0.0f, brightness = 0.0f;
    } bank;
    float bankGain = 1.0f;
    std::array<float, kNumResonatorModes> modalWeights{}, plateWeights{}; // 1/(j+1), 1/sqrt(j+1)

    // Per-sample caches of transcendental values (pure functions of their keys).
    float lastLoopFc = -1.0f, lastLoopK = 0.0f;
    float plateExpStructure = -1.0e30f;
    bool periodsValid = false, combPeriodsValid = false;
    float mainPeriodFrequency = 0.0f, combPeriodFrequency = 0.0f;
    int mainPeriodValue = 1, combPeriodSet = 0;
    std::array<int, kNumCombLines> combPeriodValues{};
    std::array<float, kNumResonatorModes> plateRatios{};
};

} // namespace kestrum
