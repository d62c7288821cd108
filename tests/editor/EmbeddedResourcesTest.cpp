/*
 * Checks how the embedded web page is served: a request path resolved to bytes and a MIME type, a
 * MIME type chosen from a file name, and whether a URL counts as the embedded page. Each table
 * loop streams its path or URL into the assertion message, so a failure names its case.
 */
#include "editor/EmbeddedResources.h"
#include "editor/PageView.h"

#include <gtest/gtest.h>

using namespace kestrum;

TEST(EmbeddedResources, ServesThePageByFileNameWithItsMimeType)
{
    // A null startsWith checks only that the body is nonempty; otherwise the text, after leading
    // whitespace, must begin with it, ignoring case.
    const struct
    {
        const char* path;
        const char* mime;
        const char* startsWith;
    } cases[] = {
        {"/", "text/html", "<!"},
        {"", "text/html", "<!"},
        {"/index.html", "text/html", "<!"},
        {"/assets/index.js", "text/javascript", nullptr},
        {"/index.js", "text/javascript", nullptr},
        {"/x/y/index.js", "text/javascript", nullptr},
        {"/assets/index.css", "text/css", nullptr},
        {"/factory_presets.json", "application/json", "["},
    };
    // Only the file name counts: /x/y/index.js resolves like /assets/index.js, and both / and the
    // empty path give the HTML page.
    for (const auto& c : cases)
    {
        const auto resource = resolveEmbeddedResource(c.path);
        ASSERT_TRUE(resource.has_value()) << c.path;
        EXPECT_EQ(resource->mimeType, c.mime) << c.path;
        EXPECT_FALSE(resource->data.empty()) << c.path;
        if (c.startsWith != nullptr)
        {
            const juce::String text(reinterpret_cast<const char*>(resource->data.data()),
                                    resource->data.size());
            EXPECT_TRUE(text.trimStart().startsWithIgnoreCase(c.startsWith)) << c.path;
        }
    }
}

TEST(EmbeddedResources, UnknownOrFolderPathsYieldNothing)
{
    // A trailing slash, a parent-directory walk and names outside the embedded set all give an
    // empty optional.
    for (auto* path :
         {"/assets/logo.png", "/assets/", "/../../etc/passwd", "/KestrumResources.h", "/index.js/"})
        EXPECT_FALSE(resolveEmbeddedResource(path).has_value()) << path;
}

TEST(EmbeddedResources, MimeTypeRulesAreCaseSensitiveSuffixTests)
{
    // Only the final suffix counts, matched with exact case: a.json.js is JavaScript and a.HTML
    // falls back to octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"a.html", "text/html"},
        {"a.js", "text/javascript"},
        {"a.css", "text/css"},
        {"a.svg", "image/svg+xml"},
        {"a.png", "image/png"},
        {"a.json", "application/json"},
        {"a.HTML", "application/octet-stream"},
        {"a.woff2", "application/octet-stream"},
        {"a.json.js", "text/javascript"},
    };
    for (const auto& [name, mime] : cases)
        EXPECT_EQ(mimeTypeForFileName(name), mime) << name;
}

TEST(PageView, StaysOnTheEmbeddedPage)
{
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    EXPECT_TRUE(kestrum::PageView::isEmbeddedPageUrl(root));
    EXPECT_TRUE(kestrum::PageView::isEmbeddedPageUrl(root + "assets/index.js"));
    for (auto* url : {"https://example.com/", "about:blank", "file:///home/user/loop.wav", "", "juce://other/"})
        EXPECT_FALSE(kestrum::PageView::isEmbeddedPageUrl(url)) << url;
}
