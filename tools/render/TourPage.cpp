/*
 * Builds the tour's single HTML page as one string, with the stylesheet and player script written
 * inline. makeTourPage collects the categories in the order they first appear, lists the dry input
 * first, then each category's entries in their given order, numbered across the whole page. Each
 * entry shows its peak and loudness through figures, compared against the dry levels with signed
 * changes and up, down or same classes. Every text taken from the header or entries goes through
 * escape before it is placed in markup or attributes.
 */
#include "TourPage.h"

#include <cmath>

namespace kestrum::render
{

namespace
{

// The ampersand is replaced first; done later, it would also turn the ampersands of the entities
// just written into "&amp;".
juce::String escape(const juce::String& s)
{
    return s.replace("&", "&amp;")
        .replace("<", "&lt;")
        .replace(">", "&gt;")
        .replace("\"", "&quot;")
        .replace("'", "&#39;");
}

// Lowercases the category and turns every character that is not a letter or digit into "-", so
// "Bass & Sub" becomes "cat-bass---sub"; the prefix keeps ids from starting with a digit.
juce::String anchor(const juce::String& category)
{
    juce::String out;
    for (auto c : category.toLowerCase())
        out << (juce::CharacterFunctions::isLetterOrDigit(c) ? juce::String::charToString(c)
                                                             : juce::String("-"));
    return "cat-" + out;
}

const juce::String minusSign = juce::String::charToString((juce::juce_wchar)0x2212);

// Formats with the given decimals and swaps the ASCII hyphen for the character in minusSign, so
// negative figures show that sign.
juce::String number(double value, int decimals = 1)
{
    return juce::String(value, decimals).replace("-", minusSign);
}

juce::String change(double delta, const char* unit)
{
    if (std::abs(delta) < 0.05)
        return juce::String::fromUTF8("\xc2\xb1") + "0.0 " + unit;
    return (delta > 0 ? "+" : "") + number(delta) + " " + unit;
}

// The colour threshold is 0.5, wider than the 0.05 used for the text, so a +0.3 change prints its
// number but keeps the dim "same" colour.
juce::String changeClass(double delta)
{
    return std::abs(delta) < 0.5 ? "same" : (delta > 0 ? "up" : "down");
}

// Peak and loudness of a render, and how they moved against the dry input.
juce::String figures(const LevelFigures& levels, const LevelFigures* dry)
{
    juce::String out;
    out << "<dl class=\"figures\">";
    out << "<div><dt>peak</dt><dd>" << number(levels.peakDb) << " dBFS";
    // The dry input passes nullptr, so its own row has no change badge.
    if (dry != nullptr)
    {
        const double d = levels.peakDb - dry->peakDb;
        out << " <span class=\"delta " << changeClass(d) << "\">" << change(d, "dB") << "</span>";
    }
    out << "</dd></div>";
    out << "<div><dt>loudness</dt><dd>";
    if (levels.silent)
        out << "silent";
    else
    {
        out << number(levels.loudness) << " LUFS";
        // No loudness change is shown when either side is silent, because there is no integrated
        // loudness to subtract.
        if (dry != nullptr && !dry->silent)
        {
            const double d = levels.loudness - dry->loudness;
            out << " <span class=\"delta " << changeClass(d) << "\">" << change(d, "LU") << "</span>";
        }
    }
    out << "</dd></div></dl>";
    return out;
}

// Inline so the page needs nothing from elsewhere; scroll-margin-top keeps a section heading
// visible below the sticky header when a category link jumps to it.
const char* const style = R"(
:root { color-scheme: dark; --bg: #020905; --raised: #06180b; --line: #17371f; --text: #b5d8b6; --dim: #6f9a74;
  --orange: #e98a45; --up: #e9b445; --down: #5bb8ff; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text); font: 15px/1.45 "IBM Plex Sans", system-ui, sans-serif; }
header.top { position: sticky; top: 0; z-index: 2; background: rgba(2, 9, 5, 0.94); border-bottom: 1px solid var(--line);
  padding: 10px 24px; display: flex; flex-wrap: wrap; gap: 6px 18px; align-items: baseline; }
header.top h1 { font-size: 18px; margin: 0; color: var(--orange); letter-spacing: 0.04em; }
header.top .what { color: var(--dim); }
header.top nav { display: flex; flex-wrap: wrap; gap: 4px 12px; margin-left: auto; }
header.top nav a, header.top label { color: var(--text); text-decoration: none; font-size: 13px; }
header.top nav a:hover { color: var(--orange); }
main { max-width: 1260px; margin: 0 auto; padding: 8px 24px 48px; }
h2 { font-size: 15px; text-transform: uppercase; letter-spacing: 0.12em; color: var(--dim); margin: 32px 0 10px;
  border-bottom: 1px solid var(--line); padding-bottom: 4px; scroll-margin-top: 64px; }
article { background: var(--raised); border: 1px solid var(--line); border-radius: 6px; padding: 12px 14px; margin: 0 0 14px; }
article.dry { border-color: #4f2a10; }
article .head { display: flex; flex-wrap: wrap; gap: 4px 16px; align-items: baseline; }
article h3 { margin: 0; font-size: 17px; color: #e3f1e3; }
article h3 .n { color: var(--dim); font-weight: normal; font-family: ui-monospace, monospace; font-size: 13px; margin-right: 6px; }
article p { margin: 4px 0 8px; color: var(--dim); }
.figures { display: flex; gap: 18px; margin: 0 0 0 auto; font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 13px; }
.figures div { display: flex; gap: 6px; }
.figures dt { color: var(--dim); }
.figures dd { margin: 0; }
.delta { padding: 0 4px; border-radius: 3px; }
.delta.up { color: var(--up); } .delta.down { color: var(--down); } .delta.same { color: var(--dim); }
audio { width: 100%; height: 36px; margin: 2px 0 8px; }
img { display: block; width: 100%; height: auto; border-radius: 3px; }
footer { color: var(--dim); font-size: 13px; margin-top: 32px; }
)";

// One player at a time, and a new one starts where the last one was, so presets compare at the same spot.
const char* const script = R"(
(() => {
  const players = [...document.querySelectorAll("audio")];
  const follow = document.getElementById("follow");
  const loop = document.getElementById("loop");
  let last = null;
  const applyLoop = () => players.forEach((p) => (p.loop = loop.checked));
  loop.addEventListener("change", applyLoop);
  applyLoop();
  players.forEach((p) =>
    p.addEventListener("play", () => {
      if (last && last !== p) {
        if (follow.checked && Number.isFinite(p.duration) && last.currentTime < p.duration)
          p.currentTime = last.currentTime;
        last.pause();
      }
      last = p;
    }),
  );
})();
)";

} // namespace

juce::String makeTourPage(const TourHeader& header, const std::vector<TourEntry>& entries)
{
    // Keeps first-appearance order and drops duplicates, so entries for one category need not be
    // adjacent in the list.
    juce::StringArray categories;
    for (const auto& e : entries)
        categories.addIfNotAlreadyThere(e.category);

    juce::String html;
    html << "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         << "<title>Kestrum preset tour \xe2\x80\x94 " << escape(header.inputName) << "</title>\n"
         << "<style>" << style << "</style>\n</head>\n<body>\n";

    html << "<header class=\"top\"><h1>KESTRUM PRESET TOUR</h1><span class=\"what\">"
         << escape(header.subtitle) << "</span><nav>";
    for (const auto& c : categories)
        html << "<a href=\"#" << anchor(c) << "\">" << escape(c) << "</a>";
    // The script looks these checkboxes up by the ids follow and loop, so both must stay in the
    // page; both start checked.
    html << "<label><input type=\"checkbox\" id=\"follow\" checked> keep position</label>"
         << "<label><input type=\"checkbox\" id=\"loop\" checked> loop</label></nav></header>\n<main>\n";

    html << "<h2 id=\"dry\">Dry input</h2>\n<article class=\"dry\"><div class=\"head\"><h3>"
         << escape(header.inputName) << "</h3>" << figures(header.dryLevels, nullptr) << "</div>"
         << "<p>The input as it goes in. Every preset below plays this through the plug-in; the figures "
            "beside each "
            "preset say how its peak and loudness moved against these.</p>"
         << "<audio controls preload=\"metadata\" aria-label=\"Dry input\" src=\""
         << escape(header.dryWavFile) << "\"></audio></article>\n";

    // Numbering runs across categories and is padded to two digits, so the thirteenth preset reads
    // "13" whatever its section.
    int position = 0;
    for (const auto& category : categories)
    {
        html << "<section><h2 id=\"" << anchor(category) << "\">" << escape(category) << "</h2>\n";
        for (const auto& e : entries)
        {
            if (e.category != category)
                continue;
            ++position;
            // The img size matches kPictureWidth and kPictureHeight, letting the browser reserve
            // space before a lazily loaded picture arrives.
            html << "<article id=\"" << escape(e.id) << "\"><div class=\"head\"><h3><span class=\"n\">"
                 << juce::String(position).paddedLeft('0', 2) << "</span>" << escape(e.name) << "</h3>"
                 << figures(e.levels, &header.dryLevels) << "</div>"
                 << "<p>" << escape(e.description) << "</p>"
                 << "<audio controls preload=\"metadata\" aria-label=\"" << escape(e.name) << "\" src=\""
                 << escape(e.wavFile) << "\"></audio>"
                 << "<a href=\"" << escape(e.pngFile) << "\"><img src=\"" << escape(e.pngFile)
                 << "\" width=\"1200\" height=\"600\" loading=\"lazy\" alt=\"Spectrograms, waveforms and "
                    "sequencer steps of "
                 << escape(e.name) << "\"></a></article>\n";
        }
        html << "</section>\n";
    }
    // The script sits at the end of body so the audio elements and checkboxes it queries already
    // exist when it runs.
    html << "<footer>Rendered " << escape(header.created)
         << " by kestrum-render through the Kestrum VST3 plug-in. Peak is the sample peak; loudness is the "
            "integrated "
            "loudness (ITU-R BS.1770, gated). Pictures: input above output, colour in dBFS, bars at the "
            "render "
            "tempo; the step strip is worked out from each preset's sequencer settings and the "
            "tempo.</footer>\n"
         << "</main>\n<script>" << script << "</script>\n</body>\n</html>\n";
    return html;
}

} // namespace kestrum::render
