#pragma once
// Small 8-bit text helpers shared by every layer. Case handling is ASCII only:
// mail text is bytes in an unknown code page, so nothing here looks at the locale.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Trimming removes leading and trailing characters with codes 0 to 32.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
inline bool IsTrimmable(char c) { return static_cast<unsigned char>(c) <= 32; }

char UpCase(char c);
char LowCase(char c);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Case-insensitive (ASCII) comparison: <0, 0, >0 like strcmp.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
// Position of needle in haystack ignoring ASCII case, or npos.
std::size_t FindText(std::string_view haystack, std::string_view needle, std::size_t from = 0);

// Parses a whole decimal integer (optional sign); false on anything else or overflow.
bool TryStrToInt(std::string_view s, long long& value);

std::vector<std::string> SplitString(std::string_view s, char separator);

} // namespace velmora
