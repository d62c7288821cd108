#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace kestrum
{

// The web view that shows the page and nothing else: it never navigates away from the embedded
// page (links, dropped files, history keys) and never opens other windows.
class PageView : public juce::WebBrowserComponent
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    // True for the embedded page and its resources, whatever the platform's root looks like.
    static bool isEmbeddedPageUrl(const juce::String& url);

    bool pageAboutToLoad(const juce::String& newURL) override { return isEmbeddedPageUrl(newURL); }
    void newWindowAttemptingToLoad(const juce::String&) override {}
};

} // namespace kestrum
