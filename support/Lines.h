#pragma once
// Text as a list of lines. "The text of lines" is every line followed by CR LF.
//
// Two forms: TStringList owns its lines; TLineViews are views into one text that
// the caller keeps alive (a message is split once and its lines are never copied).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using TStringList = std::vector<std::string>;
using TLineViews = std::vector<std::string_view>;
// A run of lines of a TLineViews (or of any array of views).
using TLineSpan = std::span<const std::string_view>;

// Splits at CR LF, LF or a lone CR. A final line without a line end is kept; a
// text that ends with a line end gives no empty last line; "" gives no lines.
TStringList SplitLines(std::string_view text);
// The same lines as views into text.
TLineViews SplitLineViews(std::string_view text);
// Views of the lines of a list (valid while the list is unchanged).
TLineViews LineViewsOf(const TStringList& lines);

// Every line followed by CR LF.
std::string LinesText(const TStringList& lines);
std::string LinesText(TLineSpan lines);
// The same for a part of a list: lines [first, first + count), clipped to the list.
std::string LinesText(const TStringList& lines, std::size_t first, std::size_t count);

} // namespace velmora
