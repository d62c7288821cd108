/*
 * Renders an envelope's step snapshot to a MIDI file and checks it byte by byte: header, tempo
 * meta event, controller events for the snapshot's controller number and end of track, then the
 * export file's name, extension and replacement. The helpers reduce a juce::MidiFile to its
 * written bytes, to its track 0 events with whole-tick times, or to its controller values alone.
 * defaults() gives a snapshot whose sixteen step values are 0.5, and noRandom passes zero as every
 * held random value.
 */
#include "editor/EnvelopeMidiExport.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

using namespace kestrum;
using namespace kestrum::test;

namespace
{

// writeTo's second argument asks for a format 1 file, which the header test below expects.
std::vector<uint8_t> fileBytes(const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    midi.writeTo(out, 1);
    const auto* data = static_cast<const uint8_t*>(out.getData());
    return {data, data + out.getDataSize()};
}

struct Event
{
    int tick;
    std::vector<uint8_t> bytes;
};

// Timestamps are rounded to whole ticks; the tests read front() as the tempo event and back() as
// the end of track.
std::vector<Event> trackEvents(const juce::MidiFile& midi)
{
    std::vector<Event> events;
    const auto* track = midi.getTrack(0);
    for (const auto* holder : *track)
    {
        const auto& m = holder->message;
        events.push_back(
            {juce::roundToInt(m.getTimeStamp()), {m.getRawData(), m.getRawData() + m.getRawDataSize()}});
    }
    return events;
}

std::vector<int> controllerValues(const juce::MidiFile& midi)
{
    std::vector<int> values;
    for (const auto* holder : *midi.getTrack(0))
        if (holder->message.isController())
            values.push_back(holder->message.getControllerValue());
    return values;
}

EnvelopeExportSnapshot defaults()
{
    EnvelopeExportSnapshot s;
    s.value.fill(0.5f);
    return s;
}

const std::array<float, 16> noRandom{};

} // namespace

TEST(EnvelopeMidiExport, DefaultsRenderTheExpectedHeaderTempoFirstControllerAndEnd)
{
    KestrumAudioProcessor processor;
    const auto snapshot = EnvelopeExportSnapshot::capture(processor, 0);
    EXPECT_EQ(snapshot.ccNumber, 74);
    EXPECT_FLOAT_EQ(snapshot.division, 8.0f);

    const auto midi = renderEnvelopeMidi(snapshot, noRandom);
    const auto bytes = fileBytes(midi);
    const std::vector<uint8_t> header{'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                                      1,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
    ASSERT_GT(bytes.size(), 30u);
    // Format 1, one track, then 0x01E0 = 480 ticks per quarter note, so a whole note is 1920
    // ticks; the track chunk tag follows at once.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 18), header);
    // delta 0, tempo 500000 us; delta 0, first controller with its status byte.
    const std::vector<uint8_t> start{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xB0, 0x4A, 0x40};
    // Bytes 18 to 21 hold the track length, so the comparison starts at 22; 0x4A is controller 74
    // and 0x40 is 64, from 0.5 x 127 = 63.5 rounded.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 22, bytes.begin() + 33), start);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<uint8_t>{0xFF, 0x2F, 0x00}));

    const auto events = trackEvents(midi);
    // Division 8 is 1/8, and 0.125 x 1920 = 240 ticks a step, so 16 steps end at 3840.
    EXPECT_EQ(events.back().tick, 3840);
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i].tick % 2, 0) << "resolution of 2 ticks at 1/8";

    // A sine step around 0.5 swings over 0.3..0.7, never repeating a value back to back.
    const auto values = controllerValues(midi);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 89); // 0.7 * 127 + 0.5
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), 38);
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_NE(values[i], values[i - 1]);
}

TEST(EnvelopeMidiExport, TempoBytesFollowTheHostAndFallBackBelowOneBpm)
{
    // Tempo is microseconds per quarter note, 60,000,000 / bpm rounded, in three big-endian bytes:
    // 90 BPM gives 666,667 = 0x0A2C2B and 240 gives 250,000 = 0x03D090; 0.5, NaN and infinity fall
    // back to 120 BPM's 500,000, and 1e12 is held at 1.
    const struct
    {
        double bpm;
        std::vector<uint8_t> bytes;
    } cases[] = {{90.0, {0x0A, 0x2C, 0x2B}},
                 {0.5, {0x07, 0xA1, 0x20}},
                 {240.0, {0x03, 0xD0, 0x90}},
                 // Below 3.6 BPM the three bytes hold their longest, never a wrapped-around tempo.
                 {1.5, {0xFF, 0xFF, 0xFF}},
                 {1.0e12, {0x00, 0x00, 0x01}},
                 {std::numeric_limits<double>::quiet_NaN(), {0x07, 0xA1, 0x20}},
                 {std::numeric_limits<double>::infinity(), {0x07, 0xA1, 0x20}}};
    for (const auto& c : cases)
    {
        auto s = defaults();
        s.tempo = c.bpm;
        const auto tempo = trackEvents(renderEnvelopeMidi(s, noRandom)).front();
        EXPECT_EQ(tempo.bytes, (std::vector<uint8_t>{0xFF, 0x51, 0x03, c.bytes[0], c.bytes[1], c.bytes[2]}))
            << c.bpm;
    }
}

TEST(EnvelopeMidiExport, MergedSawtoothGroupIsOneRampOverFourSteps)
{
    auto s = defaults();
    s.length = 4;
    s.waveform[0] = kShapeSawtooth;
    // merge[i] joins step i to step i + 1, so flags on 0 to 2 make steps 0 to 3 one group, and
    // step 2's Square is ignored just like step 1's value.
    s.merge[0] = s.merge[1] = s.merge[2] = true;
    s.value[1] = 0.9f; // ignored: the group's first step rules
    s.waveform[2] = kShapeSquare;

    const auto midi = renderEnvelopeMidi(s, noRandom);
    const auto values = controllerValues(midi);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 38); // 0.3 * 127 + 0.5
    EXPECT_EQ(values.back(), 89);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // Four steps of 240 ticks end at 960.
    EXPECT_EQ(trackEvents(midi).back().tick, 960);
}

TEST(EnvelopeMidiExport, LastStepNeverJoinsStepZero)
{
    auto s = defaults();
    s.length = 4;
    s.waveform.fill(kShapeNone);
    s.waveform[3] = kShapeSawtooth;
    // Step 3 is the last, so its merge flag finds no next step; the group stays step 3 alone
    // rather than wrapping round to step 0.
    s.merge[3] = true;
    s.value[3] = 0.2f;
    const auto events = trackEvents(renderEnvelopeMidi(s, noRandom));
    // Steps 0..2 hold 64; step 3 ramps on its own from 0.0 upwards and is not dragged to step 0's value.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[1].bytes[2], 64);
    // Flat steps 0 to 2 send a single controller, so the next event is step 3's start at 3 x 240 =
    // 720, where 0.2 - 0.2 = 0.0 sends 0.
    EXPECT_EQ(events[2].tick, 720);
    EXPECT_EQ(events[2].bytes[2], 0);
}

TEST(EnvelopeMidiExport, FlatStepsControllerClampAndZeroLength)
{
    auto s = defaults();
    s.waveform.fill(kShapeNone);
    s.ccNumber = 200;
    auto events = trackEvents(renderEnvelopeMidi(s, noRandom));
    // With every shape None, all 16 steps hold 64 and an unchanged value is not sent again,
    // leaving one controller event; controller number 200 is written as 127.
    ASSERT_EQ(events.size(), 3u) << "tempo, one controller, end of track";
    EXPECT_EQ(events[1].tick, 0);
    EXPECT_EQ(events[1].bytes, (std::vector<uint8_t>{0xB0, 127, 64}));

    s.length = 0;
    s.division = 11.0f; // 1/16: 120 ticks a step
    EXPECT_EQ(trackEvents(renderEnvelopeMidi(s, noRandom)).back().tick, 120) << "length 0 renders one step";

    auto high = defaults();
    high.value.fill(1.0f);
    const auto values = controllerValues(renderEnvelopeMidi(high, noRandom));
    EXPECT_EQ(values.front(), 127) << "v above 1 is limited";
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), 102); // 0.8 * 127 + 0.5

    auto random = defaults();
    random.waveform.fill(kShapeRandom);
    std::array<float, 16> held{};
    held.fill(-1.0f);
    // Each Random step uses its held value: -1 pulls 0.5 down by the full 0.2 swing to 0.3, which
    // is 38, and because every step repeats it, only one controller is sent.
    EXPECT_EQ(controllerValues(renderEnvelopeMidi(random, held)), std::vector<int>{38});
}

TEST(EnvelopeMidiExport, ProposedNameExtensionFixingAndReplacingAFile)
{
    ScopedTemporaryHome home;
    // The instance index counts from 0 and the file name from 1, on the user's desktop.
    EXPECT_EQ(defaultEnvelopeExportFile(2).getFileName(), "KestrumEnvelope3.mid");
    EXPECT_EQ(defaultEnvelopeExportFile(0).getParentDirectory(),
              juce::File::getSpecialLocation(juce::File::userDesktopDirectory));

    const auto folder = home.path();
    EXPECT_EQ(withMidiExtension(folder.getChildFile("take")).getFileName(), "take.mid");
    EXPECT_EQ(withMidiExtension(folder.getChildFile("take.txt")).getFileName(), "take.mid");
    // A missing or different extension becomes .mid, while an existing .MID is kept as typed.
    EXPECT_EQ(withMidiExtension(folder.getChildFile("take.MID")).getFileName(), "take.MID");

    const auto target = folder.getChildFile("env.mid");
    // The file to replace is far longer than the MIDI data, so an exact size match shows that no
    // old bytes remain after the write.
    ASSERT_TRUE(target.replaceWithText(juce::String::repeatedString("x", 100000)));
    const auto midi = renderEnvelopeMidi(defaults(), noRandom);
    ASSERT_TRUE(writeMidiFileReplacing(midi, target));
    juce::MemoryBlock written;
    target.loadFileAsData(written);
    const auto expected = fileBytes(midi);
    ASSERT_EQ(written.getSize(), expected.size());
    EXPECT_EQ(std::memcmp(written.getData(), expected.data(), expected.size()), 0);

    EXPECT_FALSE(writeMidiFileReplacing(midi, folder.getChildFile("missing/folder/env.mid")));
}

TEST(EnvelopeMidiExport, AsksBeforeReplacingAFileTheUserDidNotPick)
{
    ScopedTemporaryHome home;
    const auto folder = home.path();
    ASSERT_TRUE(folder.getChildFile("take.mid").replaceWithText("keep me"));

    // take and take.txt both become take.mid, which already exists and is not the file the dialog
    // returned.
    EXPECT_TRUE(midiExportReplacesUnchosenFile(folder.getChildFile("take")));
    EXPECT_TRUE(midiExportReplacesUnchosenFile(folder.getChildFile("take.txt")));
    // The picked file itself was confirmed by the save dialog.
    EXPECT_FALSE(midiExportReplacesUnchosenFile(folder.getChildFile("take.mid")));
    EXPECT_FALSE(midiExportReplacesUnchosenFile(folder.getChildFile("other")));
}

// A state document may hold NaN or infinite step values and the division parameter may be NaN.
TEST(EnvelopeMidiExport, NonFiniteStepsAndDivisionStillRenderAValidFile)
{
    auto s = defaults();
    s.waveform.fill(kShapeNone);
    s.value[0] = std::numeric_limits<float>::quiet_NaN();
    s.value[1] = std::numeric_limits<float>::infinity();
    s.value[2] = -std::numeric_limits<float>::infinity();
    s.length = 3;
    s.division = std::numeric_limits<float>::quiet_NaN(); // as "1/1": 1920 ticks a step
    const auto midi = renderEnvelopeMidi(s, noRandom);
    // NaN sends 0 like minus infinity, plus infinity is limited to 127, and each step sends one
    // controller because every shape is None.
    EXPECT_EQ(controllerValues(midi), (std::vector<int>{0, 127, 0}));
    EXPECT_EQ(trackEvents(midi).back().tick, 3 * 1920);

    // 1/32T is 1/48 of a whole note, so 1920 / 48 = 40 ticks a step.
    s.division = 1.0e30f;
    EXPECT_EQ(trackEvents(renderEnvelopeMidi(s, noRandom)).back().tick, 3 * 40) << "clamped to 1/32T";
}
