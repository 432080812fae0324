#pragma once
// Text as a list of lines. "The text of lines" is every line followed by CR LF.
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using TStringList = std::vector<std::string>;

// Splits at CR LF, LF or a lone CR. A final line without a line end is kept; a
// text that ends with a line end gives no empty last line; "" gives no lines.
TStringList SplitLines(std::string_view text);

// Every line followed by CR LF.
std::string LinesText(const TStringList& lines);
// The same for a part of a list: lines [first, first + count), clipped to the list.
std::string LinesText(const TStringList& lines, std::size_t first, std::size_t count);

} // namespace velmora
