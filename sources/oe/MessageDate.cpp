/*
 * Finds where a message's header block ends and reads its first Date field. HeaderBlockEnd looks
 * for the empty line after a line break, taking LF or CRLF breaks, and can resume near an earlier
 * position so that a text read piece by piece is scanned once. HeaderDate searches only that
 * block, or the whole text while no empty line is found. It matches the field name in any case,
 * joins folded lines and hands the value to storens::ParseMailDate.
 */
#include "sources/oe/MessageDate.h"

#include "platform/storens/MailDate.h"

#include <string>

namespace velmora {

namespace {

// Only text is folded to lower case, and only A to Z, so prefix must be given in lower case:
// "DATE:" and "Date:" both match "date:".
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::size_t HeaderBlockEnd(std::string_view text, std::size_t from)
{
    // A message that begins with its empty line has no header at all.
    if (text.starts_with("\r\n"))
        return 2;
    if (text.starts_with("\n"))
        return 1;
    // The line break before the empty line may lie just before from.
    from = from > 2 ? from - 2 : 0;
    for (std::size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        const std::size_t next = at + 1;
        if (next < text.size() && text[next] == '\n')
            return next + 1;
        // For "Subject: x\r\n\r\n" the '\n' at 11 is followed by '\r' at 12 and '\n' at 13, so 14
        // is returned, just past the empty line.
        if (next + 1 < text.size() && text[next] == '\r' && text[next + 1] == '\n')
            return next + 2;
    }
    return std::string_view::npos;
}

std::optional<std::int64_t> HeaderDate(std::string_view text)
{
    const std::size_t end = HeaderBlockEnd(text);
    // Without an empty line the whole text counts as header, so a message that is all header still
    // has its Date found.
    const std::string_view header = text.substr(0, end == std::string_view::npos ? text.size() : end);
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t eol = header.find('\n', start);
        if (eol == std::string_view::npos)
            eol = header.size();
        const std::string_view line = header.substr(start, eol - start);
        if (StartsWithNoCase(line, "date:")) {
            // Skips the five characters of "date:"; any blank after the colon stays in the value.
            std::string value(line.substr(5));
            // Folded continuation lines begin with a blank.
            std::size_t next = eol + 1;
            while (next < header.size() && (header[next] == ' ' || header[next] == '\t')) {
                std::size_t more = header.find('\n', next);
                if (more == std::string_view::npos)
                    more = header.size();
                value += ' ';
                value.append(header.substr(next, more - next));
                next = more + 1;
            }
            // The CR of a CRLF line end and any tab become blanks, so the parser sees a single
            // line.
            for (char& c : value)
                if (c == '\r' || c == '\t')
                    c = ' ';
            return storens::ParseMailDate(value);
        }
        start = eol + 1;
    }
    return std::nullopt;
}

} // namespace velmora
