#pragma once
// An 8-bit text with an explicit length, always NUL-terminated, as the MAPI
// wrappers pass it around. Short texts stay inside the object.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

class CString {
public:
    CString() = default;
    // A null pointer gives the empty text.
    CString(const char* text) : text_(text ? text : "") {}
    explicit CString(std::string_view text) : text_(text) {}

    CString& operator=(const char* text);
    CString& operator=(std::string_view text);
    CString& operator+=(std::string_view text);
    CString& operator+=(char c);
    void Append(const char* bytes, std::size_t count) { text_.append(bytes, count); }

    std::size_t Length() const { return text_.size(); }
    bool IsEmpty() const { return text_.empty(); }
    // The characters, NUL-terminated; valid until the next change.
    const char* c_str() const { return text_.c_str(); }
    std::string_view View() const { return text_; }
    const std::string& Str() const { return text_; }
    char operator[](std::size_t i) const { return text_[i]; }

    // Position of the first occurrence of the first `length` bytes of `text` at or
    // after `start` (byte comparison, case-sensitive), or -1. A negative length
    // means the whole NUL-terminated text.
    int Find(const char* text, int start = 0, int length = -1) const;

    // printf-style formatting into the object. The content is replaced only when
    // the result has at least one character; otherwise the previous text stays.
    // Results of any length are kept whole: a cut path would name another file.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);

    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
    friend bool operator==(const CString& a, std::string_view b) { return a.text_ == b; }
    friend bool operator==(const CString& a, const char* b) { return a.text_ == (b ? b : ""); }

private:
    std::string text_;
};

} // namespace velmora
