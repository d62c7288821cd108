/*
 * Recognises the embedded page's URLs by the resource provider root prefix.
 */
#include "editor/PageView.h"

namespace kestrum
{

bool PageView::isEmbeddedPageUrl(const juce::String& url)
{
    return url.startsWith(getResourceProviderRoot());
}

} // namespace kestrum
