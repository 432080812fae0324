#include "Lines.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// Splits text at its line ends, calling line(view) for every line. The ends
// are found a block of 64 bytes at a time where the processor compares 16 bytes
// a step: splitting is on the path of every message byte, and mail lines are
// short enough that a search call per line would cost more than the search.
class TLineSplitter {
public:
    explicit TLineSplitter(std::string_view text) : text_(text) {}

    template <class Line>
    void Run(Line&& line)
    {
        const char* const p = text_.data();
        const std::size_t n = text_.size();
        std::size_t at = 0;
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        for (; at + 64 <= n; at += 64) {
            std::uint64_t ends = 0;
            for (int k = 0; k < 4; ++k) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 16 * k));
                const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr));
                ends |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
            }
            for (; ends != 0; ends &= ends - 1)
                End(at + static_cast<std::size_t>(__builtin_ctzll(ends)), line);
        }
#endif
        for (; at < n; ++at)
            if (p[at] == '\n' || p[at] == '\r')
                End(at, line);
        // A final line without a line end.
        if (start_ < n)
            line(text_.substr(start_));
    }

private:
    // A CR or LF at position at: CR LF, a lone CR and a lone LF each end a line.
    template <class Line>
    void End(std::size_t at, Line& line)
    {
        if (at < start_)
            return; // the LF of a CR LF, ended at its CR
        line(text_.substr(start_, at - start_));
        start_ = at + 1;
        if (text_[at] == '\r' && start_ < text_.size() && text_[start_] == '\n')
            ++start_;
    }

    std::string_view text_;
    std::size_t start_ = 0; // where the next line begins
};

template <class Line>
void ForEachLine(std::string_view text, Line&& line)
{
    TLineSplitter(text).Run(line);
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
