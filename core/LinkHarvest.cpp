#include "core/LinkHarvest.h"

#include "core/HtmlTags.h"
#include "mime/Charset.h"
#include "support/StringUtils.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gumbo.h>
#include <pcre2.h>

#include <memory>
#include <unordered_set>
#include <vector>

namespace velmora {

namespace {

constexpr std::string_view kUrlPattern =
    R"re((?i)((FTP|HTTP)://|www\.)([\w\d-]+(\.[\w\d\-]+)+)(:\d\d?\d?\d?\d?)?(((/[%+\w\d\-\\\.]*)+)*)(\?[^\s=&]+=[^\s=&]+(&[^\s=&]+=[^\s=&]+)*)?(#[\w\d\-%+]+)?)re";
static_assert(kUrlPattern.size() == 149);

// Beyond this estimated nesting depth anchors are taken from a flat reduction.
constexpr int kMaxTreeNesting = 200;

// The compiled pattern, shared read-only by every thread after its first use.
class CompiledUrlPattern {
public:
    CompiledUrlPattern() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kUrlPattern.data()), kUrlPattern.size(),
                              PCRE2_DOTALL, &error, &offset, nullptr);
        if (code_)
            jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
    }
    ~CompiledUrlPattern() { pcre2_code_free(code_); }
    const pcre2_code* Code() const { return code_; }
    bool Jit() const { return jit_; }

private:
    pcre2_code* code_ = nullptr;
    bool jit_ = false;
};

const CompiledUrlPattern& UrlRegex() {
    static const CompiledUrlPattern compiled;
    return compiled;
}

// The pattern's nested path groups need JIT stack in proportion to a URL's
// segments; the default 32 KB gives up on long URLs. One stack per thread.
class JitStack {
public:
    JitStack()
        : stack_(pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr)),
          context_(pcre2_match_context_create(nullptr)) {
        if (stack_ && context_)
            pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
    ~JitStack() {
        pcre2_match_context_free(context_);
        pcre2_jit_stack_free(stack_);
    }
    pcre2_match_context* Context() const { return context_; }

private:
    pcre2_jit_stack* stack_;
    pcre2_match_context* context_;
};

struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

struct GumboOutputDeleter {
    void operator()(GumboOutput* o) const { gumbo_destroy_output(&kGumboDefaultOptions, o); }
};

std::string StripOneQuoteLevel(std::string s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// The extension of a "\\"-delimited path: from the last "." after the last "\\"
// and ":", dot included.
std::string_view PathExtension(std::string_view path) {
    const std::size_t dot = path.find_last_of(".\\:");
    if (dot == std::string_view::npos || path[dot] != '.')
        return {};
    return path.substr(dot);
}

std::string_view PathLastComponent(std::string_view path) {
    const std::size_t delim = path.find_last_of("\\:");
    return delim == std::string_view::npos ? path : path.substr(delim + 1);
}

std::string Backslashed(std::string_view link) {
    std::string s(link);
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return s;
}

bool InEntries(std::string_view ext, const TStringList& entries, bool upperEntries) {
    for (const std::string& entry : entries) {
        const std::string wanted = "." + (upperEntries ? UpperCase(entry) : entry);
        if (upperEntries ? ext == wanted : SameText(ext, wanted))
            return true;
    }
    return false;
}

bool Accepted(std::string_view link, const TLinkFilterOptions& filter) {
    if (link.empty() || link.front() == '/')
        return false;
    if (StartsText("mailto:", link))
        return false;
    if (link.back() == '/' || link.ends_with("/."))
        return false;
    for (std::string_view tld : {".com", ".exe", ".de", ".net"})
        if (EndsText(tld, link))
            return false;
    const std::string ext = LinkExtension(link);
    if (ext.empty() || ext == ".COM" || ext == ".DE" || ext == ".NET")
        return false;
    if (filter.SelectedOnly && !InEntries(ext, filter.IncludeEntries, true))
        return false;
    if (InEntries(ext, filter.ExcludeEntries, false))
        return false;
    const std::string whole = Backslashed(link);
    if (PathExtension(whole).empty() || PathLastComponent(whole).empty())
        return false;
    return true;
}

// A link as a browser requests it: line breaks and tabs inside an href are
// dropped and blanks become %20 (the HTTP client refuses a URL with a blank).
// Bytes that are not UTF-8 (a query in a Latin-1 body) become %XX as in anchors,
// so the log and the URL list get text and the request the same bytes.
std::string RequestForm(std::string link) {
    if (!IsValidUtf8(link))
        link = PercentEncodeNonUtf8(link);
    if (link.find_first_of(" \t\r\n") == std::string::npos)
        return link;
    std::string out;
    out.reserve(link.size() + 8);
    for (const char c : link) {
        if (c == ' ')
            out += "%20";
        else if (c != '\t' && c != '\r' && c != '\n')
            out += c;
    }
    return out;
}

// An anchor's start tag is "<a" in either case; a text without one (a plain-text
// body, most often) needs no HTML parse at all.
bool MayHoldAnchor(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
         at = text.find('<', at + 1))
        if (text[at + 1] == 'a' || text[at + 1] == 'A')
            return true;
    return false;
}

} // namespace

const std::string_view UrlPattern = kUrlPattern;

void CollectAnchorLinks(std::string_view text, TStringList& candidates) {
    candidates.clear();
    if (!MayHoldAnchor(text))
        return;
    // The tree builder reads its input as UTF-8 and puts U+FFFD in place of any
    // other byte, and an href in a Latin-1 body would then fetch a different path.
    // Written as %XX the bytes pass through unchanged, and the server gets the
    // bytes of the href as a browser would send them.
    std::string encoded;
    if (!IsValidUtf8(text)) {
        encoded = PercentEncodeNonUtf8(text);
        text = encoded;
    }
    // The HTML tree builder slows down with the square of the nesting depth, so a
    // deeply nested body (hostile, or broken beyond use) is reduced to its anchor
    // tags first: the same anchors, found in the same order, in linear time.
    std::string reduced;
    if (EstimateHtmlNesting(text) > kMaxTreeNesting) {
        ScanHtmlTags(text, [&](const THtmlTag& tag) {
            if (!tag.End && SameText(tag.Name, "a")) {
                reduced.append(tag.Source);
                reduced.append("</a>");
            }
        });
        text = reduced;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // the errors are not wanted; do not keep them
    std::unique_ptr<GumboOutput, GumboOutputDeleter> output(
        gumbo_parse_with_options(&options, text.data(), text.size()));
    if (!output)
        return;
    // Explicit stack: a tree may be deeper than a thread's stack allows.
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_A) {
            if (const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href"))
                candidates.push_back(StripOneQuoteLevel(href->value));
        }
        for (unsigned i = element.children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
}

void CollectUrlMatches(std::string_view text, TStringList& candidates) {
    const CompiledUrlPattern& regex = UrlRegex();
    if (!regex.Code())
        return;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match(
        pcre2_match_data_create_from_pattern(regex.Code(), nullptr));
    if (!match)
        return;
    thread_local JitStack jitStack;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    PCRE2_SIZE start = 0;
    while (start < text.size()) {
        const int rc = regex.Jit()
                           ? pcre2_jit_match(regex.Code(), subject, text.size(), start, 0, match.get(),
                                             jitStack.Context())
                           : pcre2_match(regex.Code(), subject, text.size(), start, 0, match.get(), nullptr);
        if (rc < 0)
            break; // no further match, or the engine gave up: keep what was found
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
        const PCRE2_SIZE begin = ovector[0], end = ovector[1];
        if (end <= begin) {
            start = begin + 1; // an empty match cannot happen; never loop on one
            continue;
        }
        std::string_view found = text.substr(begin, end - begin);
        if (!Trim(found).empty())
            candidates.emplace_back(found);
        start = end;
    }
}

std::string LinkExtension(std::string_view link) {
    const std::size_t query = link.find('?');
    const std::string path = Backslashed(query == std::string_view::npos ? link : link.substr(0, query));
    return UpperCase(PathExtension(path));
}

void CollectLinks(std::string_view text, const TLinkFilterOptions& filter, TStringList& result) {
    result.clear();
    TStringList candidates;
    CollectAnchorLinks(text, candidates);
    CollectUrlMatches(text, candidates);
    std::unordered_set<std::string> seen; // upper-cased, for the case-blind duplicate test
    for (const std::string& candidate : candidates) {
        std::string link = RequestForm(Trim(candidate));
        if (!Accepted(link, filter))
            continue;
        if (seen.insert(UpperCase(link)).second)
            result.push_back(std::move(link));
    }
}

} // namespace velmora
