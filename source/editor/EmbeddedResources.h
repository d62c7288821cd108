#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace kestrum
{

// MIME type chosen from the file name's suffix; unknown suffixes are served as plain bytes.
juce::String mimeTypeForFileName(const juce::String& fileName);

// Serves the embedded page build by file name only: the folder part of the request is ignored,
// so nothing outside the embedded set can ever be reached.
std::optional<juce::WebBrowserComponent::Resource> resolveEmbeddedResource(const juce::String& path);

} // namespace kestrum
