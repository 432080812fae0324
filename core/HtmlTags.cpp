/*
 * Finds HTML tags in one forward pass. ScanHtmlTags moves a single position from one "<" to the
 * next and skips comments and "<!" or "<?" markup to their ends. It reads each start or end tag up
 * to its ">", stepping over quoted attribute values, and after a raw-text element's start tag it
 * jumps to that element's end tag. EstimateHtmlNesting turns the reported tags into a depth count.
 * The position only ever moves forward, which keeps the pass linear.
 */
#include "core/HtmlTags.h"

#include "support/StringUtils.h"

#include <array>

namespace velmora {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A tag name in lower case, in a small buffer; names longer than any we look for
// come back empty.
class LowerName {
public:
    // Only ASCII A-Z are lowered. A name over 16 characters stays empty, which OneOf treats as no
    // match; every name it is asked about is shorter.
    explicit LowerName(std::string_view name) {
        if (name.size() > sizeof buf_)
            return;
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            buf_[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
        size_ = name.size();
    }
    std::string_view View() const { return {buf_, size_}; }

private:
    char buf_[16];
    std::size_t size_ = 0;
};

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    const LowerName lower(name);
    const std::string_view n = lower.View();
    if (n.empty())
        return false;
    for (std::string_view candidate : names)
        if (n == candidate)
            return true;
    return false;
}

// Where the end tag "</name" of a raw-text element begins, or npos.
std::size_t FindRawTextEnd(std::string_view text, std::size_t from, std::string_view name) {
    // A "</" counts only when the name follows it and then whitespace, "/", ">" or the end. For
    // "script", "</scriptx>" is passed over while "</script >" matches.
    for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2)) {
        const std::size_t after = at + 2 + name.size();
        // If the name does not fit before the end at this "</", it fits at no later one either.
        if (after > text.size())
            return std::string_view::npos;
        if (SameText(text.substr(at + 2, name.size()), name) &&
            (after == text.size() || IsSpace(text[after]) || text[after] == '/' || text[after] == '>'))
            return at;
    }
    return std::string_view::npos;
}

std::size_t SkipTo(std::string_view text, std::size_t from, char c) {
    const std::size_t at = text.find(c, from);
    return at == std::string_view::npos ? text.size() : at + 1;
}

} // namespace

void ScanHtmlTags(std::string_view text, const std::function<void(const THtmlTag&)>& onTag) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        i = text.find('<', i);
        if (i == std::string_view::npos || i + 1 >= n)
            return;
        const char c = text[i + 1];
        if (c == '!') {
            // "<!-->" and "<!--->" are whole, empty comments and end at once.
            if (text.substr(i, 4) == "<!--") {
                const std::size_t body = i + 4;
                if (body < n && text[body] == '>') {
                    i = body + 1;
                } else if (text.substr(body, 2) == "->") {
                    i = body + 2;
                } else {
                    // Ends at the first "-->" or "--!>"; one forward search, so a
                    // text of many comments stays linear.
                    std::size_t dash = text.find("--", body);
                    for (;; dash = text.find("--", dash + 1)) {
                        if (dash == std::string_view::npos)
                            return;
                        // For "--->", the first "--" is followed by "-", so the search moves one
                        // character on and finds the "--" that "> " follows.
                        if (text.substr(dash + 2, 1) == ">") {
                            i = dash + 3;
                            break;
                        }
                        if (text.substr(dash + 2, 2) == "!>") {
                            i = dash + 4;
                            break;
                        }
                    }
                }
            } else {
                i = SkipTo(text, i + 2, '>');
            }
            continue;
        }
        if (c == '?') {
            i = SkipTo(text, i + 2, '>');
            continue;
        }
        std::size_t p = i + 1;
        const bool end = c == '/';
        if (end) {
            p = i + 2;
            if (p >= n)
                return;
            if (!IsAlpha(text[p])) {
                i = SkipTo(text, p, '>'); // "</>" and bogus comments
                continue;
            }
        } else if (!IsAlpha(c)) {
            // A "<" not followed by a letter, as in "a < b", is text; the scan moves one character
            // on.
            i = i + 1;
            continue;
        }
        const std::size_t nameStart = p;
        while (p < n && !IsSpace(text[p]) && text[p] != '/' && text[p] != '>')
            ++p;
        const std::string_view name = text.substr(nameStart, p - nameStart);
        // Only a quote right after "=" (and spaces) opens a value, so a ">" inside it does not end
        // the tag. An unclosed quote runs p to the end, and the tag is then dropped.
        while (p < n && text[p] != '>') {
            if (text[p] != '=') {
                ++p;
                continue;
            }
            ++p;
            while (p < n && IsSpace(text[p]))
                ++p;
            if (p < n && (text[p] == '"' || text[p] == '\'')) {
                const std::size_t close = text.find(text[p], p + 1);
                p = close == std::string_view::npos ? n : close + 1;
            }
        }
        if (p >= n)
            return;
        THtmlTag tag;
        tag.Name = name;
        tag.Source = text.substr(i, p + 1 - i);
        tag.End = end;
        // This is judged only by the character before ">", so "<br/>" is self-closing.
        tag.SelfClosing = text[p - 1] == '/';
        onTag(tag);
        i = p + 1;
        if (!end) {
            // After "<plaintext>" the rest of the text is content, so no later tag is reported.
            if (SameText(name, "plaintext"))
                return;
            if (OneOf(name, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"})) {
                const std::size_t close = FindRawTextEnd(text, i, name);
                if (close == std::string_view::npos)
                    return;
                // Resuming at the "</" lets the next round report the element's end tag itself.
                i = close;
            }
        }
    }
}

int EstimateHtmlNesting(std::string_view text) {
    int depth = 0, deepest = 0;
    ScanHtmlTags(text, [&](const THtmlTag& tag) {
        // Listed names are skipped in both start and end form, so "<div><br><p></div>" gives 1.
        if (tag.SelfClosing ||
            OneOf(tag.Name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                             "param", "source", "track", "wbr", "keygen", "p", "li", "dt", "dd", "option",
                             "optgroup", "tr", "td", "th", "tbody", "thead", "tfoot", "colgroup",
                             "caption", "rb", "rt", "rp", "!doctype", "html", "head", "body"}))
            return;
        if (tag.End) {
            // A stray end tag does not push the depth below zero.
            if (depth > 0)
                --depth;
        } else if (++depth > deepest) {
            deepest = depth;
        }
    });
    return deepest;
}

} // namespace velmora
