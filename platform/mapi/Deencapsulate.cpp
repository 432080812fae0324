/*
 * Turns an RTF body that carries encapsulated HTML or plain text back into that content.
 * EncapsulationOf picks the mode from a marker word, and DecodeEncapsulatedRtf cuts the text at
 * its first NUL and hands it to a Scanner. The Scanner jumps to a start point chosen by the mode.
 * It then calls Step repeatedly, and each call consumes one character or one recognised control
 * word, appending the literal characters to the output. Its only other state is the number of an
 * HTML tag group whose closing part is still waiting to be dropped.
 */
#include "platform/mapi/Deencapsulate.h"

#include <optional>

namespace velmora {
namespace {

// Returns the whole view when it holds no NUL; for example "ab\0c" gives "ab".
std::string_view UpToNul(std::string_view s)
{
    const std::size_t nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// A hexadecimal-looking character's value as the escape decoder takes it: digits
// and letters of either case count on past 15; anything else is its own code.
unsigned EscapeDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 55u;
    if (c >= 'a' && c <= 'z') return c - 87u;
    return c;
}

// Built anew for each decode; it reads the caller's text in place and never copies it.
class Scanner {
public:
    Scanner(std::string_view text, RtfEncapsulation mode) : s_(text), html_(mode == RtfEncapsulation::Html) {}

    std::string Run()
    {
        // When the mode's start marker is absent the position is the end, so the loop does not run
        // and the result is empty.
        pos_ = html_ ? HtmlStart() : TextStart();
        while (pos_ < s_.size()) Step();
        return std::move(out_);
    }

private:
    // compare clamps the length to what remains, so a prefix that would run past the end does not
    // match.
    bool At(std::string_view prefix) const { return s_.compare(pos_, prefix.size(), prefix) == 0; }

    // Everything before the first "<html" or "\*\htmltag" (the RTF header) is skipped; each offset
    // is tested in turn.
    std::size_t HtmlStart() const
    {
        for (std::size_t p = 0; p < s_.size(); ++p) {
            const std::string_view rest = s_.substr(p);
            if (rest.starts_with("<html") || rest.starts_with("\\*\\htmltag")) return p;
        }
        return s_.size();
    }

    std::size_t TextStart() const
    {
        // Text starts after the first "\fs20" (five characters) and one optional space; for
        // example "\fs20 Hi" starts at 'H'.
        const std::size_t p = s_.find("\\fs20");
        if (p == std::string_view::npos) return s_.size();
        std::size_t start = p + 5;
        if (start < s_.size() && s_[start] == ' ') ++start;
        return start;
    }

    void SkipBlank()
    {
        // Only one space is consumed, as the delimiter of a control word; any further spaces are
        // copied as text.
        if (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }

    void SkipDigits()
    {
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    }

    // The decimal number at the position, as its digits without leading zeros
    // ("0" when there is none), so that numbers of any length compare exactly.
    std::string_view ReadNumber()
    {
        const std::size_t first = pos_;
        SkipDigits();
        std::string_view digits = s_.substr(first, pos_ - first);
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        // "007" gives "7" and "000" gives "0"; a tag with no digits also reads as "0".
        return digits.empty() ? std::string_view("0") : digits;
    }

    void SkipToBrace()
    {
        // Stops on the '}' without consuming it; the next Step drops it as a brace.
        const std::size_t p = s_.find('}', pos_);
        pos_ = p == std::string_view::npos ? s_.size() : p;
    }

    void Step()
    {
        // Every branch below advances the position by at least one, so Run always terminates.
        const char c = s_[pos_];
        // Groups are not tracked, so text inside any group is kept unless a rule below skips it.
        if (c == '{' || c == '}' || c == '\r' || c == '\n') {
            ++pos_;
            return;
        }
        if (c != '\\') {
            out_ += c;
            ++pos_;
            return;
        }
        // "\*\htmltag" is ten characters long. A tag whose number equals the pending one is
        // skipped up to its '}' and clears the pending number; any other tag's content is copied.
        if (html_ && At("\\*\\htmltag")) {
            pos_ += 10;
            const std::string_view n = ReadNumber();
            SkipBlank();
            // For example, "\*\mhtmltag84 <a>" copies "<a>" and records "84", so a following
            // "\*\htmltag84 <b>}" skips "<b>".
            if (drop_ && *drop_ == n) {
                SkipToBrace();
                drop_.reset();
            }
        } else if (html_ && At("\\*\\mhtmltag")) {
            // Eleven characters; this replaces any number still pending.
            pos_ += 11;
            drop_ = ReadNumber();
            SkipBlank();
        } else if (At("\\par")) {
            out_ += "\r\n";
            pos_ += 4;
            SkipBlank();
        } else if (At("\\tab")) {
            out_ += '\t';
            pos_ += 4;
            SkipBlank();
        } else if (At("\\li")) {
            pos_ += 3;
            SkipDigits();
            SkipBlank();
        } else if (At("\\fi-")) {
            pos_ += 4;
            SkipDigits();
            SkipBlank();
        } else if (At("\\'")) {
            // An escape cut short by the end of the text adds nothing and ends the scan.
            if (s_.size() - pos_ < 4) {
                pos_ = s_.size();
                return;
            }
            // For example, "\'e9" gives 14*16+9 = 233, appended as one raw byte; the value is
            // masked to 8 bits, and a result of zero adds nothing.
            const unsigned value = EscapeDigitValue(static_cast<unsigned char>(s_[pos_ + 2])) * 16 +
                                   EscapeDigitValue(static_cast<unsigned char>(s_[pos_ + 3]));
            const auto byte = static_cast<unsigned char>(value & 0xFF);
            if (byte != 0) out_ += static_cast<char>(byte);
            pos_ += 4;
        } else if (At("\\pntext")) {
            // The list-number text is discarded up to its group's closing brace.
            pos_ += 7;
            SkipToBrace();
        } else if (html_ && At("\\htmlrtf")) {
            pos_ += 8;
            // The whole span up to "\htmlrtf0" (nine characters) is discarded; without that marker
            // the rest of the text is dropped.
            const std::size_t end = s_.find("\\htmlrtf0", pos_);
            if (end == std::string_view::npos) {
                pos_ = s_.size();
            } else {
                pos_ = end + 9;
                SkipBlank();
            }
        } else if (At("\\{")) {
            out_ += '{';
            pos_ += 2;
        } else if (At("\\}")) {
            out_ += '}';
            pos_ += 2;
        } else {
            // Any other backslash is copied as-is, and the control word's letters follow as plain
            // characters in later steps.
            out_ += c;
            ++pos_;
        }
    }

    std::string_view s_;
    bool html_;
    std::size_t pos_ = 0;
    // The view points into s_, so it stays valid for the whole scan.
    std::optional<std::string_view> drop_; // the tag group number to drop, if any
    std::string out_;
};

} // namespace

RtfEncapsulation EncapsulationOf(std::string_view rtf)
{
    rtf = UpToNul(rtf);
    // Html is tested first, so a body that holds both markers decodes as HTML.
    if (rtf.find("\\fromhtml") != std::string_view::npos) return RtfEncapsulation::Html;
    if (rtf.find("\\fromtext") != std::string_view::npos) return RtfEncapsulation::Text;
    return RtfEncapsulation::None;
}

std::string DecodeEncapsulatedRtf(std::string_view rtf, RtfEncapsulation mode)
{
    rtf = UpToNul(rtf);
    // Returns a copy of the text only up to its first NUL, not the full input.
    if (mode == RtfEncapsulation::None) return std::string(rtf);
    return Scanner(rtf, mode).Run();
}

std::string DeencapsulateRtf(std::string_view rtf)
{
    return DecodeEncapsulatedRtf(rtf, EncapsulationOf(rtf));
}

} // namespace velmora
