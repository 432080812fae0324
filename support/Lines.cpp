#include "Lines.h"

namespace velmora {

TStringList SplitLines(std::string_view text)
{
    TStringList lines;
    std::size_t start = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.emplace_back(text.substr(start));
    return lines;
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
