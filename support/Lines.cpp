#include "Lines.h"

#include <cstring>

namespace velmora {

namespace {

// Calls line(view) for every line of text. The line ends are found with memchr,
// which scans many bytes a step: splitting is on the path of every message byte.
template <class Line>
void ForEachLine(std::string_view text, Line&& line)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const auto rest = static_cast<std::size_t>(end - p);
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', rest));
        const char* stop = lf ? lf : end;
        // A lone CR before the LF ends a line of its own.
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
        if (cr) {
            line(std::string_view(p, static_cast<std::size_t>(cr - p)));
            p = cr + 1 == lf ? lf + 1 : cr + 1;
            continue;
        }
        if (!lf) {
            line(std::string_view(p, rest));
            return;
        }
        line(std::string_view(p, static_cast<std::size_t>(lf - p)));
        p = lf + 1;
    }
}

std::size_t TextSize(TLineSpan lines)
{
    std::size_t size = 0;
    for (const std::string_view line : lines) size += line.size() + 2;
    return size;
}

} // namespace

TStringList SplitLines(std::string_view text)
{
    TStringList lines;
    ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TLineViews SplitLineViews(std::string_view text)
{
    TLineViews lines;
    // Mail lines are rarely longer than 78 characters; a fair first guess saves
    // most of the regrowing of a large message's index.
    lines.reserve(text.size() / 64 + 1);
    ForEachLine(text, [&lines](std::string_view line) { lines.push_back(line); });
    return lines;
}

TLineViews LineViewsOf(const TStringList& lines)
{
    return TLineViews(lines.begin(), lines.end());
}

std::string LinesText(TLineSpan lines)
{
    std::string text;
    text.resize(TextSize(lines));
    char* out = text.data();
    for (const std::string_view line : lines) {
        if (!line.empty()) std::memcpy(out, line.data(), line.size());
        out += line.size();
        *out++ = '\r';
        *out++ = '\n';
    }
    return text;
}

std::string LinesText(const TStringList& lines, std::size_t first, std::size_t count)
{
    if (first >= lines.size()) return {};
    const std::size_t last = count > lines.size() - first ? lines.size() : first + count;
    std::size_t size = 0;
    for (std::size_t i = first; i < last; ++i) size += lines[i].size() + 2;
    std::string text;
    text.reserve(size);
    for (std::size_t i = first; i < last; ++i) {
        text += lines[i];
        text += "\r\n";
    }
    return text;
}

std::string LinesText(const TStringList& lines)
{
    return LinesText(lines, 0, lines.size());
}

} // namespace velmora
