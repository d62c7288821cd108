/*
 * Keeps the editor's window scale: where it is stored, how a stored or screen-derived value
 * becomes one of four steps, and the pixel size of each step. A readable stored scale wins over
 * the screen and is raised to at least 0.5; a missing or out-of-range file falls back to the
 * primary display's usable height.
 */
#include "editor/UiScale.h"

#include <cmath>

namespace kestrum
{

juce::File getUiScaleFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("Kestrum")
        .getChildFile("ui_scale.txt");
}

juce::Rectangle<int> editorBoundsForScale(float scale)
{
    const auto w = (float)kEditorBaseWidth * scale;
    const auto h = (float)kEditorBaseHeight * scale;
    // At 0.8: 920 × 0.8 gives 736 and 1050 × 0.8 gives 840.
    return {(int)std::nearbyint(w), (int)std::nearbyint(h)};
}

std::optional<float> readStoredUiScale(const juce::File& file)
{
    if (!file.existsAsFile())
        return std::nullopt;
    const auto value = (float)file.loadFileAsString().trim().getDoubleValue();
    if (value >= 0.4f && value <= 1.0f)
        return value;
    return std::nullopt;
}

float uiScaleForScreenHeight(std::optional<int> userAreaHeight)
{
    if (!userAreaHeight)
        return 1.0f;
    // 120 pixels are held back first; a 1000-pixel usable area gives 880 / 1050 ≈ 0.84 and picks
    // 0.8, while an 800-pixel area gives about 0.648 and picks 0.5.
    const auto r = (float)(*userAreaHeight - 120) / (float)kEditorBaseHeight;
    if (r >= 1.0f)
        return 1.0f;
    if (r >= 0.8f)
        return 0.8f;
    if (r >= 0.65f)
        return 0.65f;
    return 0.5f;
}

float initialUiScale(const juce::File& file)
{
    // A stored scale below the smallest step would open the window under its own size limits.
    if (auto stored = readStoredUiScale(file))
        return std::max(*stored, 0.5f);

    std::optional<int> height;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        height = display->userArea.getHeight();
    return uiScaleForScreenHeight(height);
}

float snapUiScale(float requested)
{
    float best = 0.5f;
    for (const auto step : {0.5f, 0.65f, 0.8f, 1.0f})
        if (std::abs(step - requested) < std::abs(best - requested))
            best = step;
    return best;
}

bool writeUiScale(const juce::File& file, float step)
{
    // Nothing is written when the folder can't be made; the step is written with two decimals,
    // such as 0.65.
    if (!file.getParentDirectory().createDirectory())
        return false;
    return file.replaceWithText(juce::String(step, 2), false, false, nullptr);
}

} // namespace kestrum
