/*
 * Checks UTF-8 sequences and recognises control characters, both single bytes and the UTF-8 forms
 * of U+0080 to U+009F, U+202A to U+202E and U+2066 to U+2069. Each control is then either replaced
 * with a given string or written as a visible escape. Both loops test ControlCharLength first, so
 * a byte that starts a control is never taken as ordinary text.
 */
#include "support/Utf8Text.h"

#include <cstdio>

namespace velmora {

std::size_t Utf8SequenceLength(std::string_view text)
{
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80) return 1;
    std::size_t length = 0;
    unsigned cp = 0;
    unsigned min = 0;
    // 0xC0 and 0xC1 are left out because any sequence they start is overlong; other bytes from
    // 0x80 to 0xC1, and bytes above 0xF4, cannot start a sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto d = static_cast<unsigned char>(text[k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects the overlong forms that the lead-byte test cannot see, code points beyond U+10FFFF,
    // and surrogates. E0 80 80 decodes to 0, below 0x800, and ED A0 80 decodes to 0xD800, so both
    // give 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

std::size_t ControlCharLength(std::string_view text)
{
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x20 || c == 0x7F) return 1;
    if (text.size() >= 2 && c == 0xC2) {
        const auto d = static_cast<unsigned char>(text[1]);
        if (d >= 0x80 && d <= 0x9F) return 2;
    }
    if (text.size() >= 3 && c == 0xE2) {
        const auto d = static_cast<unsigned char>(text[1]);
        const auto e = static_cast<unsigned char>(text[2]);
        if ((d == 0x80 && e >= 0xAA && e <= 0xAE) || (d == 0x81 && e >= 0xA6 && e <= 0xA9)) return 3;
    }
    return 0;
}

std::string ReplaceControlChars(std::string_view text, std::string_view replacement)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = ControlCharLength(text.substr(i))) {
            out += replacement;
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string EscapeControlChars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char buf[16];
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t control = ControlCharLength(text.substr(i));
        const auto c = static_cast<unsigned char>(text[i]);
        if (control == 1) {
            switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0x1B: out += "\\e"; break;
            default:
                // Other single-byte controls, including 0x7F, become two hex digits, such as
                // "\x07".
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            }
            ++i;
            continue;
        }
        if (control > 1) {
            // Two or three bytes of UTF-8: decode the code point for the escape.
            unsigned cp = control == 2 ? (c & 0x1F) : (c & 0x0F);
            for (std::size_t k = 1; k < control; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
            out += buf;
            i += control;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            // A byte that starts no valid sequence is escaped alone and the scan resumes at the
            // next byte, so every invalid byte shows as one \x escape.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace velmora
