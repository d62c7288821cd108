/*
 * Works out, for each sequencer that the saved plug-in state switches on, which step it was on
 * over the render's length, as lanes of timed cells. StateReader pulls raw parameter values and
 * per-step attributes out of the state XML. computeStepLanes then turns tempo and division into a
 * per-sample step rate and builds step-change positions with stepChanges, or per block for
 * envelopes. fillLane and addStep turn those positions into cells, joining merged steps into one
 * cell. The filter's change list and step counter are shared with the drive and resonator lanes
 * while the filter sequencer runs.
 */
#include "StepTimeline.h"

#include <array>
#include <cmath>

namespace kestrum::render
{

namespace
{

// Step lengths in whole notes, indexed like kDivisionLabels; dotted values are 1.5 times and
// triplets 2/3 of the plain value, e.g. 1/4. is 0.375 and 1/4T is 1/6.
constexpr std::array<double, 15> kDivisionLength{1.0,        0.75,   0.5,        0.375,   1.0 / 3.0,
                                                 0.25,       0.1875, 1.0 / 6.0,  0.125,   0.09375,
                                                 1.0 / 12.0, 0.0625, 1.0 / 24.0, 0.03125, 1.0 / 48.0};
constexpr std::array<const char*, 15> kDivisionLabels{"1/1",  "1/2.", "1/2",   "1/4.", "1/2T",
                                                      "1/4",  "1/8.", "1/4T",  "1/8",  "1/16.",
                                                      "1/8T", "1/16", "1/16T", "1/32", "1/32T"};

// Rounds a raw parameter value to the nearest index and clamps it to 0..14, so 8.4 gives 8 (1/8)
// and any out-of-range value gives the first or last division.
int clampDivision(double raw)
{
    return juce::jlimit(0, 14, (int)std::round(raw));
}

// Parameter values as the state document stores them: raw values, keyed by id.
class StateReader
{
public:
    // NamedValueSet::set overwrites, so when an id appears twice the later PARAM wins; a PARAM
    // without a value attribute stores 0.
    explicit StateReader(const juce::XmlElement& state) : root(state)
    {
        for (auto* p : state.getChildWithTagNameIterator("PARAM"))
            values.set(p->getStringAttribute("id"), p->getDoubleAttribute("value"));
    }

    // Returns the fallback only when the id is absent; a stored 0 is returned as 0.
    double param(const juce::String& id, double fallback = 0.0) const
    {
        return values.contains(id) ? (double)values[id] : fallback;
    }

    // Switch parameters count as on above 0.5, so a missing id reads as off.
    bool on(const juce::String& id) const { return param(id) > 0.5; }

    // Per-step attributes of a sequencer element; steps are indexed by "index" or "i".
    struct Steps
    {
        int length = 16;
        std::array<float, 16> value{};
        std::array<bool, 16> merge{};
        std::array<bool, 16> reverse{};
    };

    // Every value starts at defaultValue and every merge and reverse flag starts false, so steps
    // without a child element, or a missing sequencer element, keep those defaults.
    Steps steps(const juce::String& tag, const juce::String& valueAttribute, float defaultValue,
                const juce::String& lengthFrom = {}) const
    {
        Steps s;
        s.value.fill(defaultValue);
        const auto* element = root.getChildByName(tag);
        // The length can come from a different element than the values; without a length attribute
        // it is 16, and it is clamped to 1..16.
        const auto* lengthElement = lengthFrom.isNotEmpty() ? root.getChildByName(lengthFrom) : element;
        if (lengthElement != nullptr)
            s.length = juce::jlimit(1, 16, lengthElement->getIntAttribute("length", 16));
        if (element == nullptr)
            return s;
        for (auto* step : element->getChildIterator())
        {
            // "index" wins over "i" when both are present; a child with neither reads as -1 and is
            // skipped, as is any index past 15.
            const int i = step->hasAttribute("index") ? step->getIntAttribute("index", -1)
                                                      : step->getIntAttribute("i", -1);
            if (i < 0 || i >= 16)
                continue;
            s.value[(size_t)i] = (float)step->getDoubleAttribute(valueAttribute, defaultValue);
            s.merge[(size_t)i] = step->getIntAttribute("merge") != 0;
            s.reverse[(size_t)i] = step->getIntAttribute("reverse") != 0;
        }
        return s;
    }

private:
    const juce::XmlElement& root;
    juce::NamedValueSet values;
};

// First step of the merged group around step c.
int groupStart(const StateReader::Steps& s, int c)
{
    // merge[k] joins step k to step k+1, so this walks back while the step before is merged: with
    // merge[2] and merge[3] set, c = 4 gives 2.
    int start = c;
    while (start > 0 && start - 1 < 16 && s.merge[(size_t)(start - 1)])
        --start;
    return start;
}

int groupCount(const StateReader::Steps& s, int start)
{
    // Counts forward from start while the previous step is merged and the next step is still
    // inside the length: from 2 with merge[2] and merge[3] set it counts steps 2, 3 and 4, giving
    // 3.
    int count = 1;
    while (start + count < s.length && s.merge[(size_t)(start + count - 1)])
        ++count;
    return count;
}

// Appends one step to a lane, extending the last cell when the step belongs to the same group.
void addStep(StepLane& lane, const StateReader::Steps& s, int step, double start, double end)
{
    const int first = groupStart(s, step);
    // Extends only when the last cell is the same group, it ends where this step begins (within
    // 1e-9 s), and this step is not the group's first; reaching the first step again, as after a
    // wrap, opens a new cell.
    if (!lane.cells.empty() && lane.cells.back().step == first && lane.cells.back().end >= start - 1e-9 &&
        step != first)
    {
        lane.cells.back().end = end;
        return;
    }
    StepCell cell;
    cell.start = start;
    cell.end = end;
    cell.step = first;
    cell.count = groupCount(s, first);
    // The cell shows the first step's value and reverse flag for the whole group; the clamp keeps
    // indexes inside the 16-entry arrays.
    cell.value = s.value[(size_t)juce::jlimit(0, 15, first)];
    cell.reverse = s.reverse[(size_t)juce::jlimit(0, 15, first)];
    lane.cells.push_back(cell);
}

// Sample positions where a per-sample clock of the given phase type moves on.
template <typename Phase> std::vector<juce::int64> stepChanges(double stepsPerSample, juce::int64 samples)
{
    // Records each sample index where the accumulated phase reaches 1, then keeps the remainder;
    // at 1/6000 per sample a change lands about every 6000 samples.
    std::vector<juce::int64> changes;
    Phase phase = 0;
    // The phase type is part of the timing: float and double accumulate rounding differently, so
    // their change positions can drift apart over a long render.
    const auto increment = (Phase)stepsPerSample;
    for (juce::int64 i = 0; i < samples; ++i)
    {
        phase += increment;
        if (phase >= (Phase)1)
        {
            phase -= (Phase)1;
            changes.push_back(i);
        }
    }
    return changes;
}

// Fills a lane from step-change positions; stepAt(n) is the step after n changes.
template <typename StepAt>
void fillLane(StepLane& lane, const StateReader::Steps& s, const std::vector<juce::int64>& changes,
              const TimelineSetup& setup, StepAt stepAt)
{
    // With k change positions this adds k + 1 segments: segment n runs from change n - 1 (or 0 s)
    // to change n, and the last runs to the end of the render.
    const double end = (double)setup.samples / setup.sampleRate;
    double from = 0.0;
    for (size_t n = 0; n <= changes.size(); ++n)
    {
        const double to = n < changes.size() ? (double)changes[n] / setup.sampleRate : end;
        addStep(lane, s, stepAt((juce::int64)n), from, to);
        from = to;
    }
}

StepLane makeLane(const juce::String& name, int length)
{
    StepLane lane;
    lane.name = name;
    // Singular "step" only for a length of exactly 1.
    lane.detail = juce::String(length) + (length == 1 ? " step" : " steps");
    return lane;
}

} // namespace

double stepSeconds(int timeDivision, double bpm)
{
    // 240 is seconds per whole note at 1 bpm (4 beats of 60 s); at 120 bpm 1/16 gives 240 × 0.0625
    // / 120 = 0.125 s. Tempo is floored at 1 bpm.
    return 240.0 * kDivisionLength[(size_t)juce::jlimit(0, 14, timeDivision)] / std::max(bpm, 1.0);
}

juce::String timeDivisionLabel(int timeDivision)
{
    return kDivisionLabels[(size_t)juce::jlimit(0, 14, timeDivision)];
}

std::vector<StepLane> computeStepLanes(const juce::XmlElement& state, const TimelineSetup& setup)
{
    std::vector<StepLane> lanes;
    // No samples or no valid rate yields no lanes, which also keeps the divisions below from
    // dividing by zero.
    if (setup.samples <= 0 || setup.sampleRate <= 0)
        return lanes;
    const StateReader reader(state);
    // A missing timeDivision falls back to index 8, 1/8.
    const int division = clampDivision(reader.param("timeDivision", 8));
    // Steps per sample is the inverse of the step length in samples: 120 bpm, 1/16 and 48000 Hz
    // give 1 / (0.125 × 48000) = 1/6000.
    const double stepsPerSample =
        std::max(setup.bpm, 1.0) / (kDivisionLength[(size_t)division] * 240.0) / setup.sampleRate;
    const double seconds = (double)setup.samples / setup.sampleRate;

    // A sequencer that is switched on while the transport is stopped holds step 0.
    auto heldLane = [&](StepLane lane, const StateReader::Steps& s)
    {
        lane.running = false;
        addStep(lane, s, 0, 0.0, seconds);
        return lane;
    };

    const bool filterOn = reader.on("seqActive");
    const auto filter = reader.steps("StepSequencer", "cutoff", 0.0f);
    // Computed once so the drive and resonator lanes reuse the filter's exact change positions;
    // empty when the filter is off or the transport is stopped.
    const auto filterChanges = filterOn && setup.playing ? stepChanges<double>(stepsPerSample, setup.samples)
                                                         : std::vector<juce::int64>{};
    // The step after n changes wraps at the filter's own length; drive passes this through
    // unchanged.
    auto filterStep = [&](juce::int64 n) { return (int)(n % filter.length); };

    if (filterOn)
    {
        auto lane = makeLane("Filter", filter.length);
        if (setup.playing)
        {
            fillLane(lane, filter, filterChanges, setup, filterStep);
            lanes.push_back(std::move(lane));
        }
        else
        {
            lanes.push_back(heldLane(std::move(lane), filter));
        }
    }

    if (reader.on("driveSeqActive"))
    {
        const auto drive = reader.steps("DriveSequencer", "drive", 0.0f);
        auto lane = makeLane("Drive", drive.length);
        if (!setup.playing)
            lanes.push_back(heldLane(std::move(lane), drive));
        else if (filterOn)
        {
            // Follows the filter's step number, even beyond its own length.
            fillLane(lane, drive, filterChanges, setup, filterStep);
            lanes.push_back(std::move(lane));
        }
        else
        {
            fillLane(lane, drive, stepChanges<double>(stepsPerSample, setup.samples), setup,
                     [&](juce::int64 n) { return (int)(n % drive.length); });
            lanes.push_back(std::move(lane));
        }
    }

    if (reader.on("freezeSeqActive"))
    {
        const auto freeze = reader.steps("FreezeSequencer", "wet", 0.0f);
        auto lane = makeLane("Freeze", freeze.length);
        if (!setup.playing)
            lanes.push_back(heldLane(std::move(lane), freeze));
        else
        {
            // Freeze uses a float phase while filter and drive use double, so its change positions
            // follow float rounding.
            fillLane(lane, freeze, stepChanges<float>(stepsPerSample, setup.samples), setup,
                     [&](juce::int64 n) { return (int)(n % freeze.length); });
            lanes.push_back(std::move(lane));
        }
    }

    if (reader.on("resSeqActive"))
    {
        const auto res = reader.steps("ResonatorSequencer", "mix", 0.0f);
        auto lane = makeLane("Resonator", res.length);
        if (filterOn && setup.playing)
        {
            // Counts with the filter's step but wraps again at its own length, so a 3-step
            // resonator under a 4-step filter goes 0, 1, 2, 0, 0, 1, …
            fillLane(lane, res, filterChanges, setup,
                     [&](juce::int64 n) { return filterStep(n) % res.length; });
            lanes.push_back(std::move(lane));
        }
        else if (setup.playing)
        {
            fillLane(lane, res, stepChanges<float>(stepsPerSample, setup.samples), setup,
                     [&](juce::int64 n) { return (int)(n % res.length); });
            lanes.push_back(std::move(lane));
        }
        else if (filterOn)
        {
            lanes.push_back(heldLane(std::move(lane), res));
        }
        // Stopped with the filter sequencer off, the resonator plays its global settings: no lane.
    }

    static const char* targets[] = {
        "envTargetFilterCutoff", "envTargetFilterRes",    "envTargetFilterMix",
        "envTargetSatDrive",     "envTargetSatMix",       "envTargetFreezeMix",
        "envTargetResMix",       "envTargetResStructure", "envTargetResBrightness"};
    for (int instance = 0; instance < 3; ++instance)
    {
        // The first envelope's parameters have no suffix; the second and third use "2" and "3".
        const juce::String suffix = instance == 0 ? juce::String() : juce::String(instance + 1);
        bool anyTarget = false;
        for (auto* t : targets)
            anyTarget = anyTarget || reader.on(t + suffix);
        // The lane is drawn when the envelope is sent out externally, or when its sequencer is on
        // and at least one target is switched on.
        const bool evaluated =
            reader.on("envExternalOut" + suffix) || (reader.on("envSeqActive" + suffix) && anyTarget);
        // Only source mode 0 is the step sequencer; any other mode is skipped even when evaluated.
        const bool sequencer = (int)std::round(reader.param("envSourceMode" + suffix)) == 0;
        if (!evaluated || !sequencer)
            continue;
        // Envelope steps default to 0.5 rather than 0 when the state has no value.
        const auto env = reader.steps("EnvelopeSequencer" + suffix, "value", 0.5f);
        auto lane = makeLane("Env " + juce::String(instance + 1), env.length);
        if (!setup.playing)
        {
            lanes.push_back(heldLane(std::move(lane), env));
            continue;
        }
        // envSwing 1 gives swing 0.33, so even steps last 1.33 step lengths and odd steps 0.67,
        // keeping a pair at 2.
        const float swing = 0.33f * (float)reader.param("envSwing" + suffix);
        if (swing > 0.0f)
            lane.detail << ", swing";
        // The envelope clock advances once per block, so its steps change on block boundaries.
        float phase = 0.0f;
        int current = 0;
        std::vector<juce::int64> changes;
        std::vector<int> stepsAfter;
        for (juce::int64 pos = 0; pos < setup.samples; pos += setup.blockSize)
        {
            const auto n = std::min<juce::int64>(setup.blockSize, setup.samples - pos);
            phase += (float)(stepsPerSample * (double)n);
            auto duration = [&](int k) { return (k % 2 == 0) ? 1.0f + swing : 1.0f - swing; };
            bool moved = false;
            // A loop rather than an if, so one block can pass several steps; only the last is
            // recorded, and steps passed inside a block get no cell.
            while (phase >= duration(current))
            {
                phase -= duration(current);
                current = (current + 1) % env.length;
                moved = true;
            }
            if (moved)
            {
                // The change is placed at the start of the block in which the step moved, not at
                // the exact crossing sample.
                changes.push_back(pos);
                stepsAfter.push_back(current);
            }
        }
        fillLane(lane, env, changes, setup,
                 [&](juce::int64 n) { return n == 0 ? 0 : stepsAfter[(size_t)n - 1]; });
        lanes.push_back(std::move(lane));
    }
    // Every lane gets the same rate text; below 100 ms it keeps one decimal, e.g. 1/32 at 120 bpm
    // reads "62.5 ms", otherwise whole milliseconds, e.g. "125 ms".
    const double ms = 1000.0 * stepSeconds(division, setup.bpm);
    for (auto& lane : lanes)
        lane.rate = timeDivisionLabel(division) + " = "
                    + (ms < 100.0 ? juce::String(ms, 1) : juce::String(juce::roundToInt(ms))) + " ms";
    return lanes;
}

} // namespace kestrum::render
