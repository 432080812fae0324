#pragma once
// Character-set conversions of the MAPI layer: store strings become UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::mapi {

// UTF-16LE bytes (an odd last byte is dropped) to UTF-8; stops at a NUL unit.
// Unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);
// UTF-8 to UTF-16 code units; malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// 8-bit text in a Windows code page to UTF-8; stops at a NUL byte. Unknown code
// pages are read as Windows-1252.
std::string CodePageToUtf8(std::string_view bytes, int codePage);

} // namespace velmora::mapi
