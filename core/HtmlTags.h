#pragma once
// A light pass over HTML that finds the start and end tags the way an HTML
// tokenizer does: quotes respected inside tags, comments, doctypes and the
// contents of raw-text elements (script, style, textarea, ...) skipped. It builds
// no tree, so its cost is linear whatever the nesting.
#include <functional>
#include <string_view>

namespace velmora {

struct THtmlTag {
    std::string_view Name;   // as written
    std::string_view Source; // from "<" to ">" inclusive
    bool End = false;        // "</name ...>"
    bool SelfClosing = false;
};

// Calls onTag for every complete tag of text, in order. A tag cut off by the end
// of the text is not reported.
void ScanHtmlTags(std::string_view text, const std::function<void(const THtmlTag&)>& onTag);

// An estimate of the deepest element nesting of text (void elements and elements
// whose end tags are usually left out do not count).
int EstimateHtmlNesting(std::string_view text);

} // namespace velmora
