#pragma once
// Byte-level UTF-8 helpers, and the characters that change how the text around
// them is shown rather than being shown themselves: control characters, and the
// Unicode controls that reorder right-to-left and left-to-right text. No file or
// folder name we write holds one, and none reaches a terminal unescaped.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The length of the well-formed UTF-8 character text starts with (no overlong
// forms, no surrogates); 0 when text is empty or does not start with one.
std::size_t Utf8SequenceLength(std::string_view text);

// The length in bytes of the character text starts with when it is one of them,
// else 0: C0 controls (0x00-0x1F), DEL, C1 controls (U+0080-U+009F) and the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069), the last two groups in UTF-8. The marks U+200E, U+200F and
// U+061C are not among them: they reorder no letters, only the punctuation and
// digits next to them, and right-to-left names carry them as ordinary text.
std::size_t ControlCharLength(std::string_view text);

// text with each of those characters replaced by replacement.
std::string ReplaceControlChars(std::string_view text, std::string_view replacement);

// text safe to print to a terminal: "\n", "\r", "\t" and ESC as \n, \r, \t and
// \e, other C0 controls and DEL as \xNN, C1 and bidirectional controls as \uNNNN,
// and bytes that are not UTF-8 as \xNN. Everything else is left as it is.
std::string EscapeControlChars(std::string_view text);

} // namespace velmora
