#include "Charset.h"

#include "support/StringUtils.h"
#include "support/Utf8Text.h"

#include <algorithm>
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

bool IsIso2022Name(const std::string& name)
{
    return name.starts_with("ISO-2022-") || name.starts_with("ISO2022") || name.starts_with("CSISO2022");
}

// The shift state of an ISO-2022 text as far as it matters for passing over an
// undefined character: whether G0 holds a two-byte set (ISO-2022-JP designates
// it with ESC $ ...) or G1 is shifted in with SO (ISO-2022-KR and -CN).
class Iso2022Mode {
public:
    void Scan(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\x0E') {
                shiftedOut_ = true;
            } else if (c == '\x0F') {
                shiftedOut_ = false;
            } else if (c == '\x1B' && i + 1 < text.size()) {
                const std::string_view rest = text.substr(i + 1);
                if (rest[0] == '(') {
                    g0_ = G0::Single;
                } else if (rest[0] == '$' && rest.size() >= 2) {
                    // ESC $ ) / * / + designate G1..G3 and leave G0 as it is.
                    if (rest[1] == '@' || rest[1] == 'B') g0_ = G0::JisX0208;
                    else if (rest[1] == 'A' || rest[1] == '(') g0_ = G0::OtherDouble;
                }
            }
        }
    }

    // How many bytes to pass over for an undefined character at the start of rest.
    std::size_t SkipAt(std::string_view rest) const
    {
        if (!rest.empty() && rest[0] == '\x1B') {
            // An escape sequence the converter does not know: intermediates, final.
            std::size_t n = 1;
            while (n < rest.size() && rest[n] >= 0x20 && rest[n] <= 0x2F) ++n;
            return n < rest.size() ? n + 1 : n;
        }
        const auto graphic = [](char c) { return c > 0x20 && c < 0x7F; };
        if ((shiftedOut_ || g0_ != G0::Single) && rest.size() >= 2 && graphic(rest[0]) && graphic(rest[1]))
            return 2;
        return 1;
    }

    bool JisX0208() const { return !shiftedOut_ && g0_ == G0::JisX0208; }

private:
    enum class G0 { Single, JisX0208, OtherDouble };
    G0 g0_ = G0::Single;
    bool shiftedOut_ = false;
};

// Windows mailers (code page 50221) write the NEC special characters of row 13
// (circled numbers, "No.", era names, ...) in JIS X 0208 mode although that set
// leaves the row empty, and iconv's ISO-2022-JP refuses them. EUC-JP-MS has the
// row, as the same byte pair with the high bits set.
std::string JisX0208Extension(std::string_view pair)
{
    if (pair.size() != 2 || pair[0] != 0x2D) return std::string(kReplacement);
    const std::string euc{static_cast<char>(pair[0] | 0x80), static_cast<char>(pair[1] | 0x80)};
    std::string text = CharsetToUtf8(euc, "EUC-JP-MS");
    return text == euc ? std::string(kReplacement) : text; // a converter without EUC-JP-MS
}

// Where text ends when a last character that was cut short is left out: the
// position of a lead byte near the end whose continuation bytes are all there so
// far but too few; text.size() when the end is not such a piece.
std::size_t CutUtf8Tail(std::string_view text)
{
    const std::size_t n = text.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(text[n - back]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte: look further back
        const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                                   : c >= 0xE0 && c <= 0xEF ? 3
                                   : c >= 0xF0 && c <= 0xF4 ? 4
                                                            : 0;
        if (length <= back) return n;
        if (back >= 2) {
            // The second byte narrows the lead byte's range (no overlong forms, no surrogates).
            const auto d = static_cast<unsigned char>(text[n - back + 1]);
            if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
                (c == 0xF4 && d > 0x8F))
                return n;
        }
        return n - back;
    }
    return n;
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

    const bool iso2022 = IsIso2022Name(name);
    Iso2022Mode mode;
    std::size_t scanned = 0; // input up to here is reflected in mode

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
            // The converter keeps its shift state, so in a two-byte mode of an
            // ISO-2022 charset the whole character is passed over; passing over
            // one byte (or resetting) would read the rest as the wrong set.
            std::size_t skip = 1;
            if (iso2022) {
                const std::size_t at = bytes.size() - inLeft;
                mode.Scan(bytes.substr(scanned, at - scanned));
                skip = mode.SkipAt(bytes.substr(at));
                scanned = at + skip;
                out += mode.JisX0208() && skip == 2 ? JisX0208Extension(bytes.substr(at, 2))
                                                    : std::string(kReplacement);
            } else {
                out += kReplacement;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
            in += skip;
            inLeft -= skip;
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
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string PercentEncodeNonUtf8(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[i++]);
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    return out;
}

std::string EightBitNameToUtf8(std::string_view text)
{
    if (IsValidUtf8(text)) return std::string(text);
    // A UTF-8 name cut short inside its last character (a length limit that counts
    // bytes): keep the UTF-8 and drop the piece. Only when the rest holds non-ASCII
    // UTF-8, since a Windows-1252 name such as "caf\xE9" also ends like a cut lead byte.
    const std::size_t cut = CutUtf8Tail(text);
    if (cut < text.size()) {
        const std::string_view head = text.substr(0, cut);
        const bool nonAscii =
            std::any_of(head.begin(), head.end(), [](char c) { return (c & 0x80) != 0; });
        if (nonAscii && IsValidUtf8(head)) return std::string(head);
    }
    return CharsetToUtf8(text, "WINDOWS-1252");
}

} // namespace velmora
