// The real bundle's editor in the render host, driven with real mouse input on a private X
// server: the host must see page edits as automation gestures.
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

int run(const juce::String& command)
{
    return std::system(command.toRawUTF8());
}

juce::String runAndRead(const juce::String& command)
{
    juce::ChildProcess process;
    if (!process.start(command))
        return {};
    return process.readAllProcessOutput();
}

// Each event line the host printed for the named parameter, in order, without its value.
juce::StringArray eventsFor(const juce::String& log, const juce::String& name)
{
    juce::StringArray events;
    for (const auto& line : juce::StringArray::fromLines(log))
        if (line.contains("\"" + name + "\""))
            events.add(line.upToFirstOccurrenceOf(" ", false, false));
    return events;
}

} // namespace

TEST(EditorGestures, HostSeesBeginAndEndAroundPageEdits)
{
    kestrum::test::VirtualDisplay display;
    if (!display.running())
        GTEST_SKIP() << "No virtual display: " << display.whyNot();
    if (run("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    // A fresh home with the editor at its full size, so the page's layout is known.
    juce::TemporaryFile home;
    const auto scaleFile = home.getFile().getChildFile(".config/Application Support/Kestrum/ui_scale.txt");
    ASSERT_TRUE(scaleFile.getParentDirectory().createDirectory());
    ASSERT_TRUE(scaleFile.replaceWithText("1.00"));
    setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    setenv("DISPLAY", display.name().toRawUTF8(), 1);

    juce::ChildProcess host;
    ASSERT_TRUE(host.start(juce::StringArray{KESTRUM_RENDER_BINARY, "--gui", "--log-automation"},
                           juce::ChildProcess::wantStdOut));

    juce::String geometry;
    for (int i = 0; i < 100 && geometry.isEmpty(); ++i)
    {
        juce::Thread::sleep(100);
        geometry = runAndRead("xdotool search --name ^Kestrum$ getwindowgeometry --shell %1").trim();
    }
    ASSERT_TRUE(geometry.isNotEmpty()) << "the editor window did not open";
    int x = 0, y = 0;
    for (const auto& line : juce::StringArray::fromLines(geometry))
    {
        if (line.startsWith("X="))
            x = line.substring(2).getIntValue();
        if (line.startsWith("Y="))
            y = line.substring(2).getIntValue();
    }
    juce::Thread::sleep(10000); // the page loads and draws, also on a loaded machine

    // The master mix slider's thumb at the full size; one drag to the right, then a double-click
    // on it, which resets it as a single change.
    const auto at = [&](int dx, int dy) { return juce::String(x + dx) + " " + juce::String(y + dy); };
    run("xdotool mousemove " + at(103, 186) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + at(120, 186) +
        " sleep 0.2 mousemove " + at(140, 186) + " sleep 0.2 mouseup 1 sleep 0.5");
    run("xdotool mousemove " + at(140, 186) + " click --repeat 2 --delay 80 1 sleep 1");

    host.kill();
    const auto log = host.readAllProcessOutput();
    const auto events = eventsFor(log, "Dry/Wet Mix");
    ASSERT_FALSE(events.isEmpty()) << "no automation reached the host:\n" << log;

    // Moves may arrive coalesced, so runs of values count as one.
    juce::StringArray runs;
    for (const auto& e : events)
        if (runs.isEmpty() || runs[runs.size() - 1] != e)
            runs.add(e);
    EXPECT_EQ(runs.joinIntoString(","), "begin,value,end,begin,value,end")
        << "one gesture for the drag, one for the reset: " << events.joinIntoString(",");
}
