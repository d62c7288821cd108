#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kestrum
{

// Writes through a hidden temporary file beside the target and moves it over the target only
// when the whole write succeeded, so a failure never leaves a half-written file. The temporary
// file is removed whatever happens.
inline bool writeFileReplacing(const juce::File& target,
                               const std::function<bool(juce::OutputStream&)>& write)
{
    juce::TemporaryFile temp(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temp.getFile());
        if (!out.openedOk() || !write(out))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace kestrum
