#pragma once
// Conversion of the text of names and header words from the charset a message
// names to UTF-8. Only used for what encoded words and extended parameters carry;
// body text and attachment bytes are never converted.
#include <string>
#include <string_view>

namespace velmora {

// bytes read as text in charset (a MIME charset name, any letter case), as UTF-8.
// UTF-8, US-ASCII, empty and unknown charset names give the bytes unchanged; a byte
// sequence the charset does not define becomes U+FFFD. A few names that mailers
// write but the converter does not know are mapped to their usual equivalents
// (ks_c_5601-1987, x-sjis, x-mac-roman, iso-8859-8-i, ...).
std::string CharsetToUtf8(std::string_view bytes, std::string_view charset);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// text with every byte that is not part of well-formed UTF-8 written as "%XX"
// (upper-case hex): the form a link keeps its bytes in when it is handed on as text.
std::string PercentEncodeNonUtf8(std::string_view text);

// text unchanged when it is plain ASCII or well-formed UTF-8; otherwise its bytes
// read as Windows-1252, the usual charset of unlabelled 8-bit names.
std::string EightBitNameToUtf8(std::string_view text);

} // namespace velmora
