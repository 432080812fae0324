#include "Charset.h"

#include "support/StringUtils.h"

#include <cerrno>
#include <iconv.h>

namespace velmora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The name the converter knows for a charset name from a message, upper case;
// empty when the name cannot be a charset (it is outside data and goes to iconv).
std::string ConverterName(std::string_view charset)
{
    std::string name = UpperCase(Trim(charset));
    if (name.empty() || name.size() > 64) return {};
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                        c == '.' || c == ':' || c == '+';
        if (!ok) return {};
    }
    struct Alias {
        std::string_view from;
        std::string_view to;
    };
    static constexpr Alias kAliases[] = {
        {"KS_C_5601-1987", "CP949"},   {"KS_C_5601", "CP949"},        {"X-SJIS", "SHIFT_JIS"},
        {"X-MAC-ROMAN", "MACINTOSH"},  {"ISO-8859-8-I", "ISO-8859-8"}, {"ISO-8859-6-I", "ISO-8859-6"},
        {"X-UNKNOWN", ""},             {"UNKNOWN-8BIT", ""},           {"X-USER-DEFINED", ""},
        {"DEFAULT", ""},
    };
    for (const Alias& a : kAliases) {
        if (name == a.from) return std::string(a.to);
    }
    return name;
}

bool IsUtf8Name(const std::string& name)
{
    return name == "UTF-8" || name == "UTF8" || name == "US-ASCII" || name == "ASCII" ||
           name == "ANSI_X3.4-1968";
}

} // namespace

std::string CharsetToUtf8(std::string_view bytes, std::string_view charset)
{
    const std::string name = ConverterName(charset);
    if (bytes.empty() || name.empty() || IsUtf8Name(name)) return std::string(bytes);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
    struct Close {
        iconv_t cd;
        ~Close() { iconv_close(cd); }
    } close{cd};

    std::string out;
    out.reserve(bytes.size() * 2 + 16);
    char buffer[1024];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    for (;;) {
        char* o = buffer;
        std::size_t oLeft = sizeof buffer;
        const bool flushing = inLeft == 0; // stateful charsets may still owe bytes
        const std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &o, &oLeft)
                                       : iconv(cd, &in, &inLeft, &o, &oLeft);
        const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        if (error == E2BIG) continue;
        if (error == EILSEQ) {
            // A sequence the charset does not define: mark it and go on after it.
            out += kReplacement;
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        if (error == EINVAL) {
            // An incomplete sequence at the end.
            out += kReplacement;
            inLeft = 0;
            continue;
        }
        if (error != 0) return std::string(bytes);
        if (flushing) break;
    }
    return out;
}

bool IsValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned min = 0;
        unsigned cp = 0;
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
            return false;
        }
        if (n - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string EightBitNameToUtf8(std::string_view text)
{
    if (IsValidUtf8(text)) return std::string(text);
    return CharsetToUtf8(text, "WINDOWS-1252");
}

} // namespace velmora
