/*
 * Implements the ASCII-only text helpers. Trimming drops bytes 0 to 32 at either end, and case
 * folding touches only 'a' to 'z' and 'A' to 'Z'. Every case-insensitive test is built on
 * CompareText, which compares the upper-cased bytes; bytes 128 and above pass through unchanged.
 */
#include "StringUtils.h"

#include <charconv>

namespace velmora {

std::string TrimLeft(std::string_view s)
{
    std::size_t b = 0;
    while (b < s.size() && IsTrimmable(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s)
{
    std::size_t e = s.size();
    while (e > 0 && IsTrimmable(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsTrimmable(s[b])) ++b;
    while (e > b && IsTrimmable(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char LowCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string UpperCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r) c = UpCase(c);
    return r;
}

std::string LowerCase(std::string_view s)
{
    std::string r(s);
    for (char& c : r) c = LowCase(c);
    return r;
}

int CompareText(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Bytes are compared unsigned, so non-ASCII bytes sort after ASCII ones. "abc" against
        // "ABD" gives -1, and when one string is a prefix of the other the shorter sorts first.
        const auto x = static_cast<unsigned char>(UpCase(a[i]));
        const auto y = static_cast<unsigned char>(UpCase(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b)
{
    // The length test settles most mismatches without scanning.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view s)
{
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s)
{
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t FindText(std::string_view haystack, std::string_view needle, std::size_t from)
{
    // An empty needle is found at from itself, as long as from is within the text or at its end.
    if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
    if (haystack.size() < needle.size()) return std::string_view::npos;
    const char first = UpCase(needle[0]);
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        // The upper-cased first character rules out most positions before the full comparison
        // runs.
        if (UpCase(haystack[i]) == first && SameText(haystack.substr(i, needle.size()), needle))
            return i;
    }
    return std::string_view::npos;
}

bool TryStrToInt(std::string_view s, long long& value)
{
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // from_chars takes a '-' but not a '+', so a leading '+' is stepped over. The p == e test
    // rejects trailing text, so " 5" or "5 " fails and callers trim first.
    if (*b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, value);
    return ec == std::errc() && p == e;
}

std::vector<std::string> SplitString(std::string_view s, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find(separator, start);
        if (p == std::string_view::npos) {
            // n separators always give n + 1 parts: "" gives one empty part, and "a,,b" gives "a",
            // "" and "b".
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, p - start));
        start = p + 1;
    }
}

} // namespace velmora
