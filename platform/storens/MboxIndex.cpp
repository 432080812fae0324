#include "platform/storens/MboxIndex.h"

#include "platform/storens/MailDate.h"
#include "support/StringUtils.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::storens {

namespace {

constexpr std::size_t kWindowSize = 4u << 20;
// How far past a candidate line the scanner looks: the separator line, the line
// after it and, when the separator has no date, the header up to its Date field.
constexpr std::size_t kLookahead = 64u << 10;
constexpr std::size_t kKeepBefore = 8;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view WithoutCr(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

bool IsHeaderFieldLine(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size() && line[i] != ':') {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 33 || c > 126)
            return false;
        ++i;
    }
    return i > 0 && i < line.size();
}

// The part of a separator line after "From " and the sender address.
std::string_view AfterAddress(std::string_view line)
{
    std::string_view rest = line.substr(5);
    std::size_t i = 0;
    while (i < rest.size() && rest[i] == ' ')
        ++i;
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t')
        ++i;
    return rest.substr(i);
}

// A fixed-size view of the file that slides forward.
class Window {
public:
    // A small file gets a window just big enough to hold it.
    Window(int fd, std::uint64_t fileSize) : fd_(fd)
    {
        capacity_ = static_cast<std::size_t>(
            std::clamp<std::uint64_t>(fileSize + 1, 2 * kLookahead, kWindowSize));
        try {
            buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
        } catch (const std::bad_alloc&) {
            buffer_.reset();
        }
    }
    bool Valid() const { return buffer_ != nullptr; }

    // Makes the bytes from `from` on available (as many as fit), keeping a few
    // bytes before it for the look back at the previous line end.
    HRESULT Slide(std::uint64_t from)
    {
        std::uint64_t newBase = from > kKeepBefore ? from - kKeepBefore : 0;
        if (newBase < base_)
            newBase = base_;
        if (newBase > End())
            newBase = End();
        std::size_t keep = static_cast<std::size_t>(End() - newBase);
        if (keep > 0 && newBase != base_)
            std::memmove(buffer_.get(), buffer_.get() + (newBase - base_), keep);
        base_ = newBase;
        length_ = keep;
        while (length_ < capacity_ && !eof_) {
            ssize_t n = pread(fd_, buffer_.get() + length_, capacity_ - length_,
                              static_cast<off_t>(base_ + length_));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return STG_E_READFAULT;
            }
            if (n == 0)
                eof_ = true;
            length_ += static_cast<std::size_t>(n);
        }
        return S_OK;
    }

    std::uint64_t Base() const { return base_; }
    std::uint64_t End() const { return base_ + length_; }
    bool Eof() const { return eof_; }
    const char* Ptr(std::uint64_t offset) const { return buffer_.get() + (offset - base_); }
    // The byte at offset, or -1 outside the window.
    int ByteAt(std::uint64_t offset) const
    {
        if (offset < base_ || offset >= End())
            return -1;
        return static_cast<unsigned char>(buffer_[offset - base_]);
    }
    // The line starting at offset, without its line end, looking no further than
    // limit; `complete` tells whether its end was seen.
    std::string_view LineAt(std::uint64_t offset, std::uint64_t limit, bool& complete,
                            std::uint64_t& next) const
    {
        limit = std::min(limit, End());
        if (offset >= limit) {
            complete = Eof() && offset >= End();
            next = offset;
            return {};
        }
        const char* p = Ptr(offset);
        std::size_t span = static_cast<std::size_t>(limit - offset);
        const void* nl = std::memchr(p, '\n', span);
        if (nl) {
            std::size_t len = static_cast<const char*>(nl) - p;
            complete = true;
            next = offset + len + 1;
            return std::string_view(p, len);
        }
        complete = Eof() && limit == End();
        next = limit;
        return std::string_view(p, span);
    }

private:
    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::uint64_t base_ = 0;
    std::size_t length_ = 0;
    bool eof_ = false;
};

// The Date field of the header that starts at offset, read within the window.
std::optional<std::int64_t> HeaderDate(const Window& w, std::uint64_t offset, std::uint64_t limit)
{
    while (offset < limit) {
        bool complete = false;
        std::uint64_t next = 0;
        std::string_view line = WithoutCr(w.LineAt(offset, limit, complete, next));
        if (line.empty() || !complete)
            return std::nullopt;
        if (StartsText("Date:", line))
            return ParseMailDate(line.substr(5));
        offset = next;
    }
    return std::nullopt;
}

// The end of a message whose text runs up to `next`, without the blank line that
// writers put before the next separator.
std::uint64_t TrimmedEnd(const Window& w, std::uint64_t start, std::uint64_t next)
{
    if (next >= start + 2 && w.ByteAt(next - 1) == '\n' && w.ByteAt(next - 2) == '\n')
        return next - 1;
    if (next >= start + 4 && w.ByteAt(next - 1) == '\n' && w.ByteAt(next - 2) == '\r' &&
        w.ByteAt(next - 3) == '\n' && w.ByteAt(next - 4) == '\r')
        return next - 2;
    return next;
}

} // namespace

bool StartsLikeMbox(std::string_view head)
{
    if (head.substr(0, kBom.size()) == kBom)
        head.remove_prefix(kBom.size());
    return head.substr(0, 5) == "From ";
}

std::optional<std::int64_t> SeparatorDate(std::string_view line)
{
    line = WithoutCr(line);
    if (line.substr(0, 5) != "From ")
        return std::nullopt;
    return ParseMailDate(AfterAddress(line));
}

bool IsSeparatorLine(std::string_view line, bool previousLineBlank, std::string_view nextLine)
{
    line = WithoutCr(line);
    if (line.substr(0, 5) != "From ")
        return false;
    std::string_view after = AfterAddress(line);
    if (ParseMailDate(after))
        return true;
    if (!Trim(after).empty() || !IsHeaderFieldLine(WithoutCr(nextLine)))
        return false;
    // Writers that leave no blank line before the separator still write "From -"
    // (Netscape) or a real address.
    std::string address = Trim(line.substr(5, line.size() - 5 - after.size()));
    return previousLineBlank || address == "-" || address.find('@') != std::string::npos;
}

HRESULT BuildMboxIndex(int fd, MboxIndex& index, const CancelCheck& cancel)
{
    index.messages.clear();
    if (cancel && cancel())
        return E_ABORT;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return STG_E_READFAULT;
    index.stamp = {static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_ino)};

    Window w(fd, index.stamp.size);
    if (!w.Valid())
        return E_OUTOFMEMORY;
    HRESULT hr = w.Slide(0);
    if (FAILED(hr))
        return hr;

    bool open = false;
    MboxMessage current;
    // Starts a message at the separator line `line`; answers where to search on.
    auto startMessage = [&](std::uint64_t line) {
        if (open) {
            current.end = TrimmedEnd(w, current.start, line);
            index.messages.push_back(current);
        }
        bool complete = false;
        std::uint64_t next = 0;
        std::string_view text = w.LineAt(line, line + kLookahead, complete, next);
        current = MboxMessage{};
        current.fromLine = line;
        current.start = next;
        std::optional<std::int64_t> date = SeparatorDate(text);
        if (!date)
            date = HeaderDate(w, next, line + kLookahead);
        current.hasReceived = date.has_value();
        current.received = date.value_or(0);
        open = true;
        // Search on from the line end of the separator, so that a separator on the
        // very next line is seen too.
        return next > line ? next - 1 : next;
    };

    std::uint64_t pos = 0;
    {
        std::size_t headLength = static_cast<std::size_t>(std::min<std::uint64_t>(w.End(), 8));
        std::string_view head(w.Ptr(0), headLength);
        std::uint64_t first = head.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
        if (StartsLikeMbox(head))
            pos = startMessage(first);
    }

    for (;;) {
        if (!w.Eof() && pos + kLookahead >= w.End()) {
            if (cancel && cancel())
                return E_ABORT;
            hr = w.Slide(pos);
            if (FAILED(hr))
                return hr;
        }
        // Unless the file ends within the window, the window now reaches well past
        // pos + kLookahead, so the limit lies beyond pos.
        std::uint64_t limit = w.Eof() ? w.End() : w.End() - kLookahead;
        if (pos >= limit)
            break;
        // A separator candidate is the line end before "From "; search so that every
        // candidate starting before the limit is seen once.
        std::size_t span =
            static_cast<std::size_t>(std::min<std::uint64_t>(limit - pos + 5, w.End() - pos));
        const char* base = w.Ptr(pos);
        const void* hit = memmem(base, span, "\nFrom ", 6);
        if (!hit) {
            pos = limit;
            continue;
        }
        std::uint64_t lineEnd = pos + static_cast<std::uint64_t>(static_cast<const char*>(hit) - base);
        std::uint64_t line = lineEnd + 1;

        bool previousBlank = lineEnd == 0 || w.ByteAt(lineEnd - 1) == '\n' ||
                             (w.ByteAt(lineEnd - 1) == '\r' &&
                              (lineEnd == 1 || w.ByteAt(lineEnd - 2) == '\n'));
        bool complete = false;
        std::uint64_t next = 0;
        std::string_view text = w.LineAt(line, line + kLookahead, complete, next);
        bool nextComplete = false;
        std::uint64_t afterNext = 0;
        std::string_view nextText = w.LineAt(next, line + kLookahead, nextComplete, afterNext);
        if (complete && IsSeparatorLine(text, previousBlank, nextText))
            pos = startMessage(line);
        else
            pos = line + 5;
    }

    if (open) {
        current.end = TrimmedEnd(w, current.start, w.End());
        if (current.end < current.start)
            current.end = current.start;
        index.messages.push_back(current);
    }
    return S_OK;
}

} // namespace velmora::storens
