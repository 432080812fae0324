#pragma once
// Rebuilds the HTML or plain text that an RTF body encapsulates ("\fromhtml" /
// "\fromtext"). A single forward scan with prefix matching of a fixed set of control
// words: RTF groups are not parsed, code pages and Unicode escapes are not honoured,
// and unknown control words are copied through as characters.
#include <string>
#include <string_view>

namespace velmora {

enum class RtfEncapsulation { None, Html, Text };

// Html when "\fromhtml" occurs anywhere (case-sensitive), else Text when
// "\fromtext" does, else None. The text ends at its first NUL byte.
RtfEncapsulation EncapsulationOf(std::string_view rtf);

// The encapsulated HTML or text; for an RTF with neither marker the RTF itself,
// unchanged. Reads only inside `rtf` (which ends at its first NUL byte, if any)
// for any bytes, and never fails: malformed input decodes to whatever the scan
// yields.
std::string DeencapsulateRtf(std::string_view rtf);

// The decoding of one mode, without the marker test.
std::string DecodeEncapsulatedRtf(std::string_view rtf, RtfEncapsulation mode);

} // namespace velmora
