/*
 * Tests the UI scale helpers: where the scale file lives, how its stored text is parsed and
 * range-checked, how a scale maps to editor bounds, how screen height picks a step, how writing
 * formats the value, and how the opening scale is chosen. Every test that touches the file sets up
 * a ScopedTemporaryHome first, so getUiScaleFile resolves inside a throwaway home folder.
 */
#include "editor/UiScale.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrum;
using namespace kestrum::test;

TEST(UiScale, FileLivesUnderTheUserApplicationDataFolder)
{
    ScopedTemporaryHome home;
    const auto file = getUiScaleFile();
    EXPECT_EQ(file.getFileName(), "ui_scale.txt");
    EXPECT_EQ(file.getParentDirectory().getFileName(), "Kestrum");
    EXPECT_EQ(file.getParentDirectory().getParentDirectory().getFileName(), "Application Support");
    // The path is built from the home folder the scope set, so it sits inside the temporary home.
    EXPECT_TRUE(file.isAChildOf(home.path()));
}

TEST(UiScale, StoredValuesInRangeAreUsedUnsnapped)
{
    ScopedTemporaryHome home;
    const auto file = getUiScaleFile();
    EXPECT_FALSE(readStoredUiScale(file).has_value()) << "missing file";

    // Values from 0.4 to 1 inclusive are accepted as written, with no rounding to a step (0.72
    // stays 0.72). Surrounding whitespace is ignored and a leading number is read even when text
    // follows ("0.65abc" gives 0.65). Out-of-range, non-numeric and empty text give no value.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"0.4", 0.4f}, {"1", 1.0f},  {" 0.72 \n", 0.72f}, {"0.65abc", 0.65f},
        {"1.01", {}},  {"0.39", {}}, {"abc", {}},         {"", {}},
    };
    for (const auto& [text, expected] : cases)
    {
        // Writing first creates the folder and the file, so replaceWithText has a file to
        // overwrite.
        ASSERT_TRUE(writeUiScale(file, 0.5f));
        ASSERT_TRUE(file.replaceWithText(text));
        const auto stored = readStoredUiScale(file);
        EXPECT_EQ(stored.has_value(), expected.has_value()) << text;
        if (stored && expected)
        {
            EXPECT_FLOAT_EQ(*stored, *expected) << text;
        }
    }

    file.deleteFile();
    // A directory at the file's path reads as no stored value.
    ASSERT_TRUE(file.createDirectory());
    EXPECT_FALSE(readStoredUiScale(file).has_value()) << "a folder is not a scale file";
}

TEST(UiScale, WindowSizesAndScreenBasedSteps)
{
    // Sizes scale the 920 by 1050 base: for example, 0.65 gives 598 by 682.
    const std::pair<float, juce::Point<int>> sizes[] = {
        {0.4f, {368, 420}}, {0.5f, {460, 525}}, {0.65f, {598, 682}}, {0.8f, {736, 840}}, {1.0f, {920, 1050}}};
    for (const auto& [scale, size] : sizes)
    {
        const auto bounds = editorBoundsForScale(scale);
        EXPECT_EQ(bounds.getWidth(), size.x) << scale;
        EXPECT_EQ(bounds.getHeight(), size.y) << scale;
    }

    // Each screen height maps to one of the steps, and an unknown height falls back to 1.0.
    const std::pair<std::optional<int>, float> screens[] = {{875, 0.65f}, {960, 0.8f}, {1170, 1.0f},
                                                            {2000, 1.0f}, {700, 0.5f}, {std::nullopt, 1.0f}};
    for (const auto& [height, scale] : screens)
        EXPECT_FLOAT_EQ(uiScaleForScreenHeight(height), scale) << height.value_or(-1);
}

TEST(UiScale, WritingCreatesTheFolderAndStoresTwoDecimals)
{
    ScopedTemporaryHome home;
    const auto file = getUiScaleFile();
    // The scale is written with two decimals, so 0.5 is stored as "0.50".
    for (const auto& [step, text] : std::initializer_list<std::pair<float, const char*>>{
             {0.5f, "0.50"}, {0.65f, "0.65"}, {1.0f, "1.00"}})
    {
        ASSERT_TRUE(writeUiScale(file, step));
        EXPECT_EQ(file.loadFileAsString(), text);
    }
}

TEST(UiScale, AStoredScaleBelowTheSmallestStepOpensAtTheSmallestSize)
{
    ScopedTemporaryHome home;
    const auto file = getUiScaleFile();
    // Stored values below 0.5 open at 0.5, while values at or above 0.5 are used as stored.
    for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, float>>{
             {"0.4", 0.5f}, {"0.45", 0.5f}, {"0.5", 0.5f}, {"0.72", 0.72f}})
    {
        ASSERT_TRUE(writeUiScale(file, 0.5f));
        ASSERT_TRUE(file.replaceWithText(text));
        EXPECT_FLOAT_EQ(initialUiScale(file), expected) << text;
        const auto bounds = editorBoundsForScale(initialUiScale(file));
        // At the smallest step the window is never smaller than half the base size.
        EXPECT_GE(bounds.getWidth(), kEditorBaseWidth / 2) << text;
        EXPECT_GE(bounds.getHeight(), kEditorBaseHeight / 2) << text;
    }
}
