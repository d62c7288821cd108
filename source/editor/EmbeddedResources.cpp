/*
 * Maps a request path from the page to one embedded resource. resolveEmbeddedResource keeps only
 * the last path segment and replaces its dots with underscores to build the resource name. It then
 * copies that resource's bytes and tags them with a MIME type chosen by mimeTypeForFileName.
 */
#include "editor/EmbeddedResources.h"

#include "KestrumResources.h"

namespace kestrum
{

juce::String mimeTypeForFileName(const juce::String& fileName)
{
    static constexpr std::pair<const char*, const char*> types[] = {
        {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"},
    };
    for (const auto& [suffix, type] : types)
        if (fileName.endsWith(suffix))
            return type;
    return "application/octet-stream";
}

std::optional<juce::WebBrowserComponent::Resource> resolveEmbeddedResource(const juce::String& path)
{
    // An empty path or "/" means the start page. Otherwise the text after the first "/" is kept.
    // For example, "/assets/app.js" becomes "assets/app.js", the file name "app.js" and the
    // resource name "app_js".
    const auto relative = (path.isEmpty() || path == "/") ? juce::String("index.html")
                                                          : path.fromFirstOccurrenceOf("/", false, false);
    auto fileName = relative.fromLastOccurrenceOf("/", false, false);
    if (fileName.isEmpty())
        fileName = relative;
    if (fileName.isEmpty())
        return std::nullopt;

    const auto resourceName = fileName.replaceCharacter('.', '_');
    int size = 0;
    const auto* bytes = KestrumResources::getNamedResource(resourceName.toRawUTF8(), size);
    if (bytes == nullptr)
        return std::nullopt;

    juce::WebBrowserComponent::Resource resource;
    const auto* first = reinterpret_cast<const std::byte*>(bytes);
    resource.data.assign(first, first + size);
    resource.mimeType = mimeTypeForFileName(fileName);
    return resource;
}

} // namespace kestrum
