#pragma once
// The date of a stored message for the run's date window, from its header block
// when the store recorded no received time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// Where the header block of a message text ends (just past the empty line that
// ends it); npos while that line is not in text yet. from: how much of text an
// earlier call already found without that line, so that a text read piece by
// piece is searched once.
std::size_t HeaderBlockEnd(std::string_view text, std::size_t from = 0);

// The moment of the header block's first Date field (folded lines joined, its zone
// applied) in seconds since the Unix epoch; none when there is no such field or it
// does not read as a date. Only the header block of text is looked at.
std::optional<std::int64_t> HeaderDate(std::string_view text);

} // namespace velmora
