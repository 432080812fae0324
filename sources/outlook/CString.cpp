/*
 * Out-of-line members of CString: assignment and appending over the held std::string, a bounded
 * substring search, and printf-style formatting that sizes its output in at most two passes.
 */
#include "CString.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace velmora {

CString& CString::operator=(const char* text)
{
    text_ = text ? text : "";
    return *this;
}

CString& CString::operator=(std::string_view text)
{
    text_.assign(text.data(), text.size());
    return *this;
}

CString& CString::operator+=(std::string_view text)
{
    text_.append(text.data(), text.size());
    return *this;
}

CString& CString::operator+=(char c)
{
    text_ += c;
    return *this;
}

int CString::Find(const char* text, int start, int length) const
{
    // Example: in "abcabc", Find("c", 3) searches from index 3 and returns 5; a start past the end
    // finds nothing and gives -1.
    if (!text || start < 0) return -1;
    const std::size_t n = length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
    const std::size_t pos = text_.find(std::string_view(text, n), static_cast<std::size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args)
{
    if (!format) return;
    // A work buffer covers every result the system produces; longer ones get a
    // second pass into a buffer of their exact size.
    char work[2048];
    // The first vsnprintf consumes args, so a copy is kept for the second pass.
    va_list again;
    va_copy(again, args);
    const int produced = std::vsnprintf(work, sizeof work, format, args);
    if (produced <= 0) {
        va_end(again);
        return;
    }
    // produced does not count the terminating NUL, so a 3000-character result fails this test and
    // gets a 3001-byte buffer.
    if (static_cast<std::size_t>(produced) < sizeof work) {
        text_.assign(work, static_cast<std::size_t>(produced));
    } else {
        std::vector<char> big(static_cast<std::size_t>(produced) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        text_.assign(big.data(), static_cast<std::size_t>(produced));
    }
    va_end(again);
}

} // namespace velmora
