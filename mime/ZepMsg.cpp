/*
 * Parses a raw mail message, given as lines or as one text, into header fields, address lists,
 * body line lists (Text, HTML, Rich) and attached files. ParseLines copies the first header block
 * into Headers and reads it with GetBasicHeaders, then either files the whole message as one
 * MESSAGE/RFC822 attachment or hands it to ParseMsg2. ParseMsg2 reads each part's headers with
 * ReadSubHeaders and routes text to AppendBody, multipart bodies through ExtractPartsOf, named or
 * encoded parts to ProcessAttach, and non-MIME uuencoded or xxencoded blocks through
 * ExtractLineEncodedBlocks. All of these read string views into RawMail or the given text, which
 * must stay unchanged until parsing returns.
 */
#include "ZepMsg.h"

#include "mime/Charset.h"
#include "support/ContentTypes.h"

#include "support/FormatSettings.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace velmora {

EAddressListError::EAddressListError() : EMimeError("Unable to add mail address to list.") {}

// ---------------------------------------------------------------------------------
// TAddressList

void TAddressList::Add(std::unique_ptr<TMailAddress> address)
{
    // A null pointer is ignored without an error, whereas SetItem raises EListError for one.
    if (address) items_.push_back(std::move(address));
}

void TAddressList::AddAddress(const std::string& address, const std::string& name)
{
    // Any std::exception from allocating or copying the entry, such as std::bad_alloc, comes out
    // as EAddressListError, which is built on EMimeError, so the caller sees only the parser's own
    // error family.
    try {
        auto entry = std::make_unique<TMailAddress>();
        entry->Address = address;
        entry->Name = name;
        items_.push_back(std::move(entry));
    } catch (const std::exception&) {
        throw EAddressListError();
    }
}

TMailAddress& TAddressList::GetItem(std::size_t index)
{
    // Valid indices run from 0 to items_.size() - 1; anything else, including any index on an
    // empty list, raises EListError carrying the index.
    if (index >= items_.size()) throw EListError(index);
    return *items_[index];
}

const TMailAddress& TAddressList::GetItem(std::size_t index) const
{
    if (index >= items_.size()) throw EListError(index);
    return *items_[index];
}

void TAddressList::SetItem(std::size_t index, std::unique_ptr<TMailAddress> address)
{
    // An index out of range and a null address are both reported as EListError(index); a valid
    // call destroys the entry it replaces, so a reference obtained from GetItem for that index no
    // longer refers to a live address.
    if (index >= items_.size() || !address) throw EListError(index);
    items_[index] = std::move(address);
}

void TAddressList::Delete(std::size_t index)
{
    if (index >= items_.size()) throw EListError(index);
    // Later entries move down by one, so indices taken before the call name different addresses
    // afterwards.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

// ---------------------------------------------------------------------------------
// Small text helpers local to the parser

namespace {

bool Contains(std::string_view s, std::string_view needle)
{
    return s.find(needle) != std::string_view::npos;
}

// The header block of lines: leading empty lines skipped, then lines up to the
// first empty one. Answers false at a line starting with stop (when given).
bool FindField(std::string_view field, TLineSpan lines, std::string& line, std::string_view stop = {})
{
    // Leading empty lines are skipped and the scan ends at the first empty line; a line holding
    // only blanks does not end it, unlike in HeaderBlockLength, which uses IsBlank.
    const auto last = lines.end();
    auto first = lines.begin();
    while (first != last && first->empty()) ++first;
    // Only the first line StartsText accepts is used, and its continuation lines (those starting
    // with a blank or tab) are joined to it trimmed, with one blank each: "Subject: a" followed by
    // "\tb" gives "Subject: a b".
    for (auto it = first; it != last && !it->empty(); ++it) {
        // stop is tested before field, so with "--" the search ends at a multipart delimiter line
        // instead of reading a header of the next part.
        if (!stop.empty() && it->starts_with(stop)) return false;
        if (!StartsText(field, *it)) continue;
        line = *it;
        for (auto next = it + 1; next != last && !next->empty() && ((*next)[0] == ' ' || (*next)[0] == '\t');
             ++next) {
            line += ' ';
            line += Trim(*next);
        }
        return true;
    }
    return false;
}

// A line that is empty after trimming.
bool IsBlank(std::string_view line)
{
    // An empty line counts as blank.
    for (const char c : line) {
        if (!IsTrimmable(c)) return false;
    }
    return true;
}

// Number of leading lines DeleteHeaders removes from lines.
std::size_t HeaderBlockLength(TLineSpan lines)
{
    // Example: "A: 1", "B: 2", "", " ", "body" gives 4, the two header lines and the two blank
    // lines after them. When the first line is blank, no header lines are counted and only the
    // leading blank lines go.
    std::size_t i = 0;
    while (i < lines.size() && !IsBlank(lines[i])) ++i;
    while (i < lines.size() && IsBlank(lines[i])) ++i;
    return i;
}

// lines without the header block and the blank lines after it.
TLineSpan SkipHeaders(TLineSpan lines)
{
    return lines.subspan(HeaderBlockLength(lines));
}

// The media type of an upper-cased Content-Type value, without what a folded or
// commented header carries after it ("MESSAGE/RFC822 CONTENT-TYPE: ...").
std::string_view MediaType(std::string_view contentType)
{
    while (!contentType.empty() && IsTrimmable(contentType.front())) contentType.remove_prefix(1);
    // Leading trimmable characters are skipped, then the value ends at the first blank, tab, ";"
    // or "(": "  MULTIPART/MIXED; BOUNDARY=X" gives "MULTIPART/MIXED", and a value with none of
    // these comes back whole.
    return contentType.substr(0, contentType.find_first_of(" \t;("));
}

// One left-to-right pass of the value cleaning rules. With protectCommas, a comma
// inside quotes (and outside angle brackets) is recorded in protectedAt so that a
// later split keeps it.
std::string CleanValue(std::string_view v, bool protectCommas, std::vector<std::size_t>* protectedAt)
{
    std::string out;
    out.reserve(v.size());
    // A quote toggles quoted only outside brackets and "<" opens angled only outside quotes, so in
    // '"<a>"' the brackets are plain text inside a quoted string.
    bool quoted = false;
    bool angled = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        const auto uc = static_cast<unsigned char>(c);
        if (c == '"') {
            if (!angled) quoted = !quoted;
            out += c;
        } else if (c == '<') {
            if (!quoted && !angled) angled = true;
            out += c;
        } else if (c == '>') {
            if (!quoted) angled = false;
            out += c;
        } else if (uc < 32) {
            // Control characters become blanks outside brackets and are kept inside them.
            out += angled ? c : ' ';
        } else if (c == ' ') {
            // Outside brackets a blank is dropped when another blank follows or the value ends, so
            // a run of blanks shrinks to its last one and a trailing blank disappears: "a   b "
            // becomes "a b".
            if (!angled && (i + 1 == v.size() || v[i + 1] == ' ')) continue;
            out += c;
        } else if (c == '\\') {
            // Outside brackets a backslash is dropped and the next character is copied without
            // being examined, so an escaped quote does not toggle quoted; a backslash at the very
            // end is dropped.
            if (angled) {
                out += c;
            } else if (i + 1 < v.size()) {
                out += v[++i];
            }
        } else if (c == ',' && protectCommas && quoted && !angled) {
            // The position is taken in out, not in v, because dropped blanks and backslashes shift
            // the text; GetMultiLineFieldBody compares these positions with the commas of the
            // cleaned value. For '"Doe, J" <j@x>' the recorded position is 4.
            protectedAt->push_back(out.size());
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// The extension of a name from messages: from the last "." after the last
// backslash and colon.
std::size_t ExtensionStart(const std::string& name)
{
    // The last of ".", "\" and ":" decides: "a.b\c" has no extension because the backslash comes
    // after the dot, while "C:x.txt" gives the position of the dot.
    const std::size_t p = name.find_last_of(".\\:");
    if (p == std::string::npos || name[p] != '.') return std::string::npos;
    return p;
}

std::string WithExtension(const std::string& name, const char* ext)
{
    const std::size_t p = ExtensionStart(name);
    // An existing extension is replaced and a missing one appended: "report.doc" with ".html"
    // gives "report.html", "notes" gives "notes.html".
    return (p == std::string::npos ? name : name.substr(0, p)) + ext;
}

// The bytes of an RFC 2231 value section: "%XY" with two hexadecimal digits is a
// byte; everything else, "+" included, stands for itself.
std::string PercentDecode(std::string_view text)
{
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs both its digits inside the text; "%4" at the end or "%zz" is copied as
        // written, and "%41" gives "A".
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A parameter value without its double quotes; a backslash quotes the next character.
std::string UnquoteParameter(std::string_view v)
{
    // Only a value with a double quote at both ends is changed; anything else comes back as given.
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        // A backslash is dropped only when the character it quotes lies before the closing quote,
        // so '"a\"b"' gives 'a"b', while a backslash right before the closing quote is kept.
        if (v[i] == '\\' && i + 2 < v.size()) ++i;
        out += v[i];
    }
    return out;
}

// The RFC 2231 value of the parameter param (upper case, e.g. "FILENAME") in a header
// field line: "param*=charset'language'text", or the sections "param*0*=",
// "param*1=", ... joined in the order of their numbers. Percent escapes are decoded
// in the sections marked with "*", and the result is converted from the charset the
// first section names to UTF-8. Answers false when the line has no such parameter.
bool ExtendedParameter(const std::string& line, std::string_view param, std::string& value)
{
    struct Section {
        unsigned number;
        bool encoded;
        std::string text;
    };
    std::vector<Section> sections;
    constexpr unsigned MaxSection = 999;
    // seen, indexed by section number, lets the first section of each number win; MaxSection
    // matches the at most three digits a section number may have.
    std::vector<bool> seen(MaxSection + 1, false);

    // Parameters are the ";"-separated pieces after the first; quotes protect ";".
    std::size_t i = 0;
    bool first = true;
    // The condition uses <= so that the piece after the last ";" is read even when it is empty; i
    // then runs past the end and the loop stops. The first piece, the value before any parameter,
    // is skipped.
    while (i <= line.size()) {
        std::size_t end = i;
        bool quoted = false;
        // Inside quotes a backslash skips the next character, so an escaped quote does not end the
        // quoted run, and a ";" inside quotes does not split.
        while (end < line.size() && (quoted || line[end] != ';')) {
            if (line[end] == '"') quoted = !quoted;
            else if (line[end] == '\\' && quoted && end + 1 < line.size()) ++end;
            ++end;
        }
        const std::string_view piece = std::string_view(line).substr(i, end - i);
        i = end + 1;
        if (first) {
            first = false;
            continue;
        }
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = UpperCase(Trim(piece.substr(0, eq)));
        // Only keys with a "*" right after param count, so a plain "NAME=" is left to the raw
        // lookups; "FILENAME*" does not match param "NAME" because the comparison starts at the
        // key's first character.
        if (key.size() <= param.size() || key.compare(0, param.size(), param) != 0 || key[param.size()] != '*') {
            continue;
        }
        std::string_view rest = std::string_view(key).substr(param.size() + 1);
        Section section{0, true, Trim(piece.substr(eq + 1))};
        // "param*" alone makes section 0, encoded; "param*N" is section N plain and "param*N*"
        // section N encoded; a number longer than three characters or holding a non-digit drops
        // the piece.
        if (!rest.empty()) {
            section.encoded = rest.back() == '*';
            if (section.encoded) rest.remove_suffix(1);
            if (rest.empty() || rest.size() > 3) continue;
            bool digits = true;
            for (const char c : rest) digits = digits && c >= '0' && c <= '9';
            if (!digits) continue;
            section.number = static_cast<unsigned>(std::stoul(std::string(rest)));
            if (section.number > MaxSection) continue;
        }
        // The first section of each number counts.
        if (!seen[section.number]) {
            seen[section.number] = true;
            sections.push_back(std::move(section));
        }
    }
    if (sections.empty()) return false;
    // stable_sort keeps the written order among equal numbers, though seen has already left one
    // section per number.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.number < b.number; });

    std::string charset;
    std::string joined;
    for (Section& s : sections) {
        std::string text = UnquoteParameter(s.text);
        // Only the lowest-numbered section names the charset, and only when it is encoded and
        // holds two apostrophes; the language between them is dropped. Example:
        // 'filename*0*=UTF-8''%C3%A9t; filename*1=e.txt' gives charset "UTF-8", the bytes C3 A9
        // "t", then "e.txt" unchanged because section 1 has no "*".
        if (s.encoded && &s == &sections.front()) {
            // charset'language'text; a value without the two apostrophes is all text.
            const std::size_t a = text.find('\'');
            const std::size_t b = a == std::string::npos ? a : text.find('\'', a + 1);
            if (b != std::string::npos) {
                charset = text.substr(0, a);
                text.erase(0, b + 1);
            }
        }
        joined += s.encoded ? PercentDecode(text) : text;
    }
    // The raw bytes of all sections are converted once, as a whole, so a character whose bytes are
    // split across two sections is converted intact.
    value = CharsetToUtf8(joined, charset);
    return true;
}

// A decoded name in the form the raw parameter lookups give ("=" and the quoted
// value), so that the common last steps of the name reading give it back unchanged.
std::string AsParameterValue(const std::string& name)
{
    // ReadSubHeaders drops the first character of the file names it builds and UnQuote then
    // removes the quotes, so "a.txt" becomes '="a.txt"' here and "a.txt" again at the end.
    return "=\"" + name + "\"";
}

// A raw parameter lookup result ("=" and the value as written) with the encoded
// words of its value decoded; text without encoded words is left exactly as it is.
std::string DecodeRawParameterWords(const std::string& raw)
{
    // raw begins with the "=" a lookup such as "NAME" leaves; searching from index 1 keeps that
    // leading "=" from being read as the start of an encoded word, and it stays in front of the
    // decoded rest.
    if (raw.size() < 2 || raw.find("=?", 1) == std::string::npos) return raw;
    return raw.substr(0, 1) + TZepMsg::ConvertCharSet(std::string_view(raw).substr(1));
}

// Whether line is the delimiter line delimiter, allowing the blanks and tabs that
// transports may add at the end of it.
bool IsDelimiterLine(std::string_view line, std::string_view delimiter)
{
    // Nearly every line differs in its first character; testing that first spares
    // a comparison call per line of a large part.
    if (line.size() < delimiter.size() || (!delimiter.empty() && line[0] != delimiter[0])) return false;
    // Example with delimiter "--b1": "--b1" and "--b1 \t" match, "--b1--" does not, which keeps a
    // closing line from being taken for a delimiter.
    if (!line.starts_with(delimiter)) return false;
    for (std::size_t i = delimiter.size(); i < line.size(); ++i) {
        if (line[i] != ' ' && line[i] != '\t') return false;
    }
    return true;
}

std::string RemoveUnsafeNameChars(const std::string& name)
{
    // The nine characters below are removed wherever they stand: "a/b:c?.txt" gives "abc.txt".
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
            break;
        default:
            out += c;
        }
    }
    return out;
}

void AppendLines(TStringList& to, TStringList&& from)
{
    // An empty target takes the whole list by move; otherwise the strings are moved one by one
    // after a single reserve.
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.reserve(to.size() + from.size());
    for (std::string& line : from) to.push_back(std::move(line));
    from.clear();
}

// Appends the lines of a text body to one of the body lists, decoding its
// transfer encoding first: the only place where a body's lines become strings.
void AppendBody(TStringList& to, TLineSpan lines, const std::string& encoding)
{
    // Quoted-printable is decoded over the joined text rather than line by line, so a soft line
    // break ("=" at a line end, which drops itself and the two characters after it) joins two
    // lines before the text is split again.
    if (encoding == "QUOTED-PRINTABLE") {
        std::string text = LinesText(lines);
        TQPCodec::DecodeInPlace(text);
        AppendLines(to, SplitLines(text));
    } else if (encoding == "BASE64") {
        AppendLines(to, SplitLines(Base64DecodeText(LinesText(lines))));
    } else {
        // Any other encoding, including 7BIT, 8BIT and an empty one, copies the lines as they are.
        to.reserve(to.size() + lines.size());
        for (const std::string_view line : lines) to.emplace_back(line);
    }
}

std::string Digits5(std::size_t n)
{
    char buffer[32];
    // Zero-padded to at least five digits: 7 gives "00007", while 123456 stays "123456".
    std::snprintf(buffer, sizeof buffer, "%05zu", n);
    return buffer;
}

// Whether s contains the closing lines of a uuencoded ('`') or xxencoded ('+') block.
bool LineHasEnding(std::string_view s, char closer)
{
    // Lines split from a text hold no CR; only lines given one by one can.
    if (s.find('\r') == std::string_view::npos) return false;
    // The ending is the closer, CR LF and "end", as in "`\r\nend".
    const char pattern[] = {closer, '\r', '\n', 'e', 'n', 'd'};
    return s.find(std::string_view(pattern, sizeof pattern)) != std::string_view::npos;
}

bool JunctionHasEnding(std::string_view before, std::string_view after, char closer)
{
    // The same ending across two lines: one ends with the closer and the next starts with "end" in
    // lower case.
    return !before.empty() && before.back() == closer && after.starts_with("end");
}

// The same test over the text of lines (every line followed by CR LF).
bool TextHasEnding(TLineSpan lines, char closer)
{
    // Each line and each junction of neighbouring lines is tested, so an ending is found whether
    // or not its line break survived splitting.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (LineHasEnding(lines[i], closer)) return true;
        if (i + 1 < lines.size() && JunctionHasEnding(lines[i], lines[i + 1], closer)) return true;
    }
    return false;
}

// A "begin" line of a uuencoded or xxencoded block: "begin", a blank, a mode of
// exactly three characters worth 1 to 776, a blank, the name.
bool IsBeginLine(std::string_view line, std::string& fileName)
{
    // "begin 644 x" is the shortest accepted line, at 11 characters. The mode is read from the
    // four characters after "begin" and must be three characters after trimming: "begin 644
    // photo.jpg" gives mode 644, while "begin 0644 x.bin" fails because "0644" has four.
    if (line.size() < 11) return false;
    if (!StartsText("BEGIN", line)) return false;
    const std::string mode = Trim(line.substr(6, 4));
    if (mode.size() != 3) return false;
    long long value = 0;
    if (!TryStrToInt(mode, value) || value < 1 || value > 776) return false;
    // The name starts at the eleventh character; surrounding double quotes go and encoded words
    // are decoded.
    fileName = TZepMsg::ConvertCharSet(TZepMsg::TrimQuotes(line.substr(10)));
    return true;
}

// The length of the text of lines (CR LF after every line).
std::size_t TextSize(TLineSpan lines)
{
    // Each line adds its length plus two for CR LF: "ab", "", "c" give 4 + 2 + 3 = 9.
    std::size_t size = 0;
    for (const std::string_view line : lines) size += line.size() + 2;
    return size;
}

std::string JoinNonEmpty(const TAddressList& list, bool names)
{
    std::string out;
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        const TMailAddress& a = list.GetItem(i);
        // Entries blank after trimming are skipped, and the rest are joined with "," and no blank.
        const std::string value = Trim(names ? a.Name : a.Address);
        if (value.empty()) continue;
        if (!out.empty()) out += ',';
        out += value;
    }
    return out;
}

std::string FormatList(const TAddressList& list, bool nameFromAddress)
{
    std::string out;
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        const TMailAddress& a = list.GetItem(i);
        if (i > 0) out += ',';
        std::string name = Trim(a.Name);
        const std::string address = Trim(a.Address);
        if (name.empty() && nameFromAddress) name = address.substr(0, address.find('@'));
        if (!name.empty()) out += '"' + name + "\" ";
        out += '<' + address + '>';
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------
// TZepMsg: object and raw text

TZepMsg::TZepMsg()
    : random_(static_cast<std::mt19937::result_type>(
          std::chrono::steady_clock::now().time_since_epoch().count()))
{
    AttachedFiles.SlowCoding = false;
}

TZepMsg::~TZepMsg() = default;

void TZepMsg::SetRawMail(const TStringList& lines)
{
    // The copy comes first because parsing reads views into RawMail, not into lines.
    RawMail = lines;
    ParseMsg();
}

void TZepMsg::ClearRawMail()
{
    // The size is taken while the lines still exist, so GetSizeInBytes keeps answering after they
    // are gone; shrink_to_fit asks the list to give back its memory.
    SizeInBytes = TextSize(LineViewsOf(RawMail));
    RawMail.clear();
    RawMail.shrink_to_fit();
}

std::size_t TZepMsg::GetSizeInBytes() const
{
    // A stored size wins; otherwise it is computed from RawMail, which gives 0 for an empty
    // message.
    if (SizeInBytes != 0) return SizeInBytes;
    return TextSize(LineViewsOf(RawMail));
}

// ---------------------------------------------------------------------------------
// Header helpers

bool TZepMsg::FindFieldInHeaders(const std::string& field, const TStringList& lines,
                                 std::string& line)
{
    return FindField(field, LineViewsOf(lines), line);
}

bool TZepMsg::FindFieldInHeaders2(const std::string& field, const TStringList& lines,
                                  std::string& line)
{
    // The "--" stop keeps the search from passing a multipart delimiter line.
    return FindField(field, LineViewsOf(lines), line, "--");
}

std::string TZepMsg::GetFieldValuesFromLine(const std::string& field, const std::string& line)
{
    // field, given in upper case, is searched anywhere in the upper-cased line, not only at its
    // start, which lets "CHARSET=" find a parameter inside a value; the answer runs to the end of
    // the line, trimmed: "Subject:  Hi; there" with "SUBJECT:" gives "Hi; there".
    const std::size_t p = UpperCase(line).find(field);
    if (p == std::string::npos) return {};
    return Trim(std::string_view(line).substr(p + field.size()));
}

std::string TZepMsg::GetFieldValueFromLine(const std::string& field, const std::string& line,
                                           bool cut)
{
    std::string value = GetFieldValuesFromLine(field, line);
    if (value.empty()) return value;
    // With cut the value ends at the first ";" outside double quotes: field "NAME" on 'text/plain;
    // name="a;b.txt"; x=1' gives '="a;b.txt"', the "=" included because the field carries none.
    if (cut) {
        bool quoted = false;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '"') {
                quoted = !quoted;
            } else if (value[i] == ';' && !quoted) {
                value = Trim(std::string_view(value).substr(0, i));
                break;
            }
        }
    }
    // CleanValue runs in both cases, collapsing blanks and turning control characters into blanks
    // outside angle brackets.
    return CleanValue(value, false, nullptr);
}

std::string TZepMsg::TrimQuotes(std::string_view text)
{
    // Every leading and trailing double quote goes, inner ones stay: '""a"b""' gives 'a"b'.
    std::string s = Trim(text);
    std::size_t b = 0;
    while (b < s.size() && s[b] == '"') ++b;
    std::size_t e = s.size();
    while (e > b && s[e - 1] == '"') --e;
    return s.substr(b, e - b);
}

std::string TZepMsg::UnQuote(std::string_view text)
{
    std::string s = Trim(text);
    // At most one quote of either kind is removed at each end, independently: "'abc\"" gives
    // "abc".
    if (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.erase(0, 1);
    if (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.pop_back();
    return s;
}

std::string TZepMsg::DelFromStr(std::string_view text, char ch)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != ch) out += c;
    }
    return out;
}

std::string TZepMsg::RemoveAllBetween(std::string_view text, char ch)
{
    if (Trim(text).empty()) return std::string(text);
    // Pairs of ch are removed with what lies between them; an unpaired last ch stays.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find(ch, i);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find(ch, open + 1);
        if (close == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        i = close + 1;
    }
    out.append(text.substr(i));
    return out;
}

std::string TZepMsg::ConvertCharSet(std::string_view text)
{
    // Text without "=?" is only trimmed.
    std::string s = Trim(text);
    if (s.find("=?") == std::string::npos) return s;

    // The decoded bytes of a word are searched again like the rest of the text. The
    // input still to be searched is kept reversed, so that putting decoded bytes back
    // in front of it is an append and the whole decoding stays linear.
    std::string out;
    out.reserve(s.size());
    std::string rin(s.rbegin(), s.rend());
    const auto at = [&rin](std::size_t k) { return rin[rin.size() - 1 - k]; };
    // giveUp puts back the "=?" already consumed and copies the rest unchanged, so a malformed
    // word stays as written and decoding ends there.
    const auto giveUp = [&out, &rin]() {
        out += "=?";
        out.append(rin.rbegin(), rin.rend());
        return out;
    };

    // Blanks between two encoded words are not part of the text (long names are
    // split into several words); they go when a complete word follows. Looking
    // ahead stops at the end of that word, which is consumed next.
    const auto dropBlanksBeforeWord = [&rin, &at]() {
        const std::size_t n = rin.size();
        std::size_t k = 0;
        while (k < n && (at(k) == ' ' || at(k) == '\t' || at(k) == '\r' || at(k) == '\n')) ++k;
        // Blanks are dropped only when "=?" follows them, then a "?" ending the charset, then a
        // "?=" starting at least three characters after that "?"; otherwise they stay as ordinary
        // text.
        if (k == 0 || k + 1 >= n || at(k) != '=' || at(k + 1) != '?') return;
        std::size_t q = k + 2;
        while (q < n && at(q) != '?') ++q;
        if (q == n) return;
        std::size_t e = q + 3 < n ? q + 3 : n;
        while (e + 1 < n && !(at(e) == '?' && at(e + 1) == '=')) ++e;
        if (e + 1 >= n) return;
        rin.resize(n - k);
    };

    for (;;) {
        // An "=" already in out and a "?" at the front of the rest also start a word; this happens
        // when decoded bytes pushed back begin with "?" and the text before the word ended with
        // "=".
        if (!out.empty() && out.back() == '=' && !rin.empty() && rin.back() == '?') {
            out.pop_back();
            rin.pop_back();
        } else {
            const std::size_t n = rin.size();
            std::size_t k = 0;
            bool found = false;
            for (; k + 1 < n; ++k) {
                if (at(k) == '=' && at(k + 1) == '?') {
                    found = true;
                    break;
                }
            }
            if (!found) {
                out.append(rin.rbegin(), rin.rend());
                return out;
            }
            out.append(rin.rbegin(), rin.rbegin() + static_cast<std::ptrdiff_t>(k));
            // The text before the "=?" goes to out unchanged and the "=?" itself is dropped.
            rin.resize(n - k - 2);
        }

        // rin now holds (reversed) the rest after "=?": charset "?" letter "?" text "?=".
        const std::size_t n = rin.size();
        std::size_t q = 0;
        while (q < n && at(q) != '?') ++q;
        if (q == n) return giveUp();
        // The letter is the character right after the charset's "?"; the encoded text starts two
        // characters later, past the letter and the "?" taken to follow it, and ends at the next
        // "?=".
        const char letter = q + 1 < n ? UpCase(at(q + 1)) : '\0';
        const std::size_t textStart = q + 3 < n ? q + 3 : n;
        std::size_t e = textStart;
        while (e + 1 < n && !(at(e) == '?' && at(e + 1) == '=')) ++e;
        if (e + 1 >= n) return giveUp();

        // The charset name may carry a language after "*" (RFC 2231).
        std::string charset;
        // A charset such as "UTF-8*en" keeps only "UTF-8".
        for (std::size_t i = 0; i < q && at(i) != '*'; ++i) charset += at(i);
        std::string encoded;
        encoded.reserve(e - textStart);
        for (std::size_t i = textStart; i < e; ++i) encoded += at(i);
        rin.resize(n - e - 2);
        dropBlanksBeforeWord();

        std::string decoded;
        // In Q words "_" stands for a blank before the quoted-printable rules apply; B words are
        // Base64; any other letter yields no bytes, so the word disappears.
        if (letter == 'Q') {
            for (char& c : encoded) {
                if (c == '_') c = ' ';
            }
            decoded = TQPCodec::Decode(encoded);
        } else if (letter == 'B') {
            decoded = Base64DecodeText(encoded);
        }
        decoded = CharsetToUtf8(decoded, charset);
        // The converted bytes go back in front of the rest and are searched again. Example:
        // '=?UTF-8?Q?a_b?= =?UTF-8?B?Yw==?=' gives "a b" from the first word, drops the blank
        // before the second, and "c" from the second: "a bc".
        rin.append(decoded.rbegin(), decoded.rend());
    }
}

void TZepMsg::PickMailAddress(const std::string& text, TMailAddress& address)
{
    const std::string t = Trim(text);
    const std::size_t atSign = t.find('@');
    const std::size_t paren = t.find('(');
    // A "(" after the "@", or any "(" without "@", marks the form "address (name)": the address is
    // the text before "(" and the name is taken from "(" on, parentheses kept; "a@b (Jo)" gives
    // address "a@b" and name "(Jo)", and without ")" the name is empty.
    if (paren != std::string::npos && (atSign == std::string::npos || paren > atSign)) {
        address.Address = TrimQuotes(std::string_view(t).substr(0, paren));
        const std::size_t close = t.find(')');
        address.Name = t.substr(paren, close == std::string::npos ? 0 : close + 1);
        return;
    }
    const std::size_t lt = t.find('<');
    if (lt != std::string::npos) {
        const std::size_t gt = t.find('>', lt + 1);
        // An unclosed "<" yields no address, so PopulateList leaves such an entry out.
        if (gt == std::string::npos) {
            address.Address.clear();
            address.Name = TrimQuotes(std::string_view(t).substr(0, lt));
            return;
        }
        address.Address = TrimQuotes(std::string_view(t).substr(lt + 1, gt - lt - 1));
        address.Name = lt == 0 ? std::string() : TrimQuotes(t.substr(0, lt) + t.substr(gt + 1));
        return;
    }
    const std::size_t blank = t.rfind(' ');
    if (blank != std::string::npos) {
        address.Name = TrimQuotes(std::string_view(t).substr(0, blank));
        address.Address = TrimQuotes(std::string_view(t).substr(blank + 1));
        return;
    }
    address.Address = t;
    address.Name.clear();
}

void TZepMsg::SplitAddress(const std::string& text, std::string& address, std::string& name)
{
    TMailAddress entry;
    PickMailAddress(text, entry);
    address = entry.Address;
    name = entry.Name;
}

void TZepMsg::PopulateList(const std::string& text, TAddressList& list)
{
    // The list is emptied first, so the text replaces every earlier entry.
    list.Clear();
    const std::string_view all(text);
    // The next comma at or after a position, remembered so that long lists without
    // commas are not searched again for every piece.
    std::size_t commaCache = 0;
    bool commaKnown = false;
    const auto nextComma = [&](std::size_t from) {
        if (!commaKnown || (commaCache != std::string_view::npos && commaCache < from)) {
            commaCache = all.find(',', from);
            commaKnown = true;
        }
        return commaCache;
    };
    std::size_t restAt = 0;
    for (;;) {
        const std::string_view rest = all.substr(restAt);
        std::string piece;
        bool last = false;
        // Each piece runs to an "@" and then to the blank or comma that cuts after it; text before
        // the "@", display names included, belongs to the piece.
        const std::size_t atSign = rest.find('@');
        if (atSign == std::string_view::npos) {
            piece = std::string(rest);
            last = true;
        } else {
            piece = std::string(rest.substr(0, atSign + 1));
            const std::size_t afterAt = restAt + atSign + 1;
            const std::string_view after = all.substr(afterAt);
            // The first blank cuts when it comes no later than the first comma, but
            // only when there is a comma at all; without a blank the comma cuts.
            std::size_t cut = std::string_view::npos;
            const std::size_t first = after.find_first_of(" ,");
            if (first != std::string_view::npos) {
                if (after[first] == ',') {
                    cut = first;
                } else if (nextComma(afterAt + first) != std::string_view::npos) {
                    cut = first;
                }
            }
            if (cut != std::string_view::npos) {
                piece.append(after.substr(0, cut));
                restAt = afterAt + cut + 1;
            } else {
                piece.append(after);
                last = true;
            }
        }
        try {
            auto entry = std::make_unique<TMailAddress>();
            PickMailAddress(piece, *entry);
            // Pieces whose address comes out empty are left out.
            if (!entry->Address.empty()) list.Add(std::move(entry));
        } catch (const std::exception&) {
            // An address that cannot be taken is left out; the others still count.
        }
        if (last) break;
    }
}

void TZepMsg::GetMultiLineFieldBody(const std::string& name, const TStringList& lines,
                                    TStringList& items)
{
    // name is given without the colon; the first line StartsText accepts is used, searched through
    // all of lines, not only up to an empty line.
    const std::string field = UpperCase(name + ":");
    items.clear();
    std::size_t i = 0;
    while (i < lines.size() && !StartsText(field, lines[i])) ++i;
    if (i == lines.size()) return;
    std::string value = Trim(std::string_view(lines[i]).substr(field.size()));
    for (std::size_t j = i + 1;
         j < lines.size() && !lines[j].empty() && (lines[j][0] == ' ' || lines[j][0] == '\t'); ++j) {
        // Continuation lines are joined with no separator, unlike in FindField, which puts a blank
        // between them.
        value += Trim(lines[j]);
    }
    std::vector<std::size_t> protectedAt;
    value = CleanValue(value, true, &protectedAt);
    // A final comma is ensured so the loop below also emits the last item; items are not trimmed,
    // and an empty value gives one empty item.
    if (value.empty() || value.back() != ',') value += ',';
    std::size_t next = 0; // next protected comma to skip
    std::size_t start = 0;
    // protectedAt is ascending, so one forward index tells a comma inside quotes from a separating
    // one. Example: '"Doe, J" <j@x>, k@y' gives '"Doe, J" <j@x>' and ' k@y'.
    for (std::size_t k = 0; k < value.size(); ++k) {
        if (value[k] != ',') continue;
        while (next < protectedAt.size() && protectedAt[next] < k) ++next;
        if (next < protectedAt.size() && protectedAt[next] == k) continue;
        items.push_back(value.substr(start, k - start));
        start = k + 1;
    }
}

std::string TZepMsg::ExtractAddress(const std::string& text, bool brackets)
{
    std::string s;
    s.reserve(text.size());
    std::size_t i = 0;
    // Each "(...)" comment is removed with its parentheses; an unclosed "(" and what follows it
    // stay.
    while (i < text.size()) {
        const std::size_t open = text.find('(', i);
        if (open == std::string::npos) break;
        const std::size_t close = text.find(')', open + 1);
        if (close == std::string::npos) break;
        s.append(text, i, open - i);
        i = close + 1;
    }
    s.append(text, i, std::string::npos);
    s = Trim(s);
    const std::size_t lt = s.find('<');
    const std::size_t gt = s.find('>');
    if (lt != std::string::npos && gt != std::string::npos) {
        s = gt > lt ? s.substr(lt + 1, gt - lt - 1) : std::string();
    }
    return brackets ? "<" + s + ">" : s;
}

std::string TZepMsg::ExtractAlias(const std::string& text, bool quotes)
{
    std::string s = text;
    const std::size_t lt = s.find('<');
    if (lt != std::string::npos) {
        const std::size_t gt = s.find('>', lt + 1);
        if (gt != std::string::npos) s.erase(lt, gt - lt + 1);
    }
    const std::size_t open = s.find('(');
    if (open != std::string::npos) {
        const std::size_t close = s.find(')', open + 1);
        if (close != std::string::npos) s = s.substr(open + 1, close - open - 1);
    }
    s = Trim(DelFromStr(DelFromStr(s, '"'), '\''));
    return quotes ? "\"" + s + "\"" : s;
}

std::string TZepMsg::FormatAddress(const std::string& text)
{
    const std::string rest = RemoveAllBetween(text, '"');
    std::string out;
    for (const std::string& piece : SplitString(rest, ',')) {
        if (!out.empty()) out += ", ";
        out += ExtractAlias(ConvertCharSet(piece), true) + " " + ExtractAddress(piece, true);
    }
    return out;
}

void TZepMsg::MailDateToDateTime(const std::string& text, TDateTime& date, std::string& zone)
{
    zone.clear();
    const std::string s = UpperCase(Trim(text));
    // An empty date means now, with no zone.
    if (s.empty()) {
        date = Now();
        return;
    }
    const auto digit = [&s](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
    const auto wordStart = [&s](std::size_t i) { return i == 0 || s[i - 1] == ' '; };

    // month starts at 13, which no date accepts, so text without a month name falls back to now
    // below.
    int year = 0, month = 13, day = 1;
    {
        int y = 0, m = 0, d = 0;
        DecodeDate(velmora::Date(), y, m, d);
        year = y;
    }
    // The year comes from the first word starting with four digits; the current year stays when
    // there is none.
    for (std::size_t i = 0; i + 3 < s.size(); ++i) {
        if (wordStart(i) && digit(i) && digit(i + 1) && digit(i + 2) && digit(i + 3)) {
            year = (s[i] - '0') * 1000 + (s[i + 1] - '0') * 100 + (s[i + 2] - '0') * 10 + (s[i + 3] - '0');
            break;
        }
    }
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // The first of the twelve abbreviations found anywhere in the text decides, tested in calendar
    // order.
    for (int m = 0; m < 12; ++m) {
        if (Contains(s, months[m])) {
            month = m + 1;
            break;
        }
    }
    // The day is the first word that is one digit followed by a blank, or two digits, the first at
    // most 3, followed by a blank; otherwise it stays 1.
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        if (!wordStart(i) || !digit(i)) continue;
        if (s[i + 1] == ' ') {
            day = s[i] - '0';
            break;
        }
        if (s[i] <= '3' && digit(i + 1) && s[i + 2] == ' ') {
            day = (s[i] - '0') * 10 + (s[i + 1] - '0');
            break;
        }
    }

    TDateTime result = 0;
    // An impossible day falls back to the first of the month, and an impossible month or year to
    // now. Example: "Tue, 5 Mar 2024 14:03:00 +0100" gives year 2024, month 3, day 5.
    if (!TryEncodeDate(year, month, day, result) && !TryEncodeDate(year, month, 1, result)) {
        result = Now();
    }

    // The time is the word holding the first time separator of the current format settings, added
    // only when TryStrToTime accepts it; with ":" the example adds 14:03:00.
    const char separator = FormatSettings().TimeSeparator;
    const std::size_t sep = s.find(separator);
    if (sep != std::string::npos && sep + 1 < s.size()) {
        const std::size_t before = s.rfind(' ', sep);
        const std::size_t from = before == std::string::npos ? 0 : before + 1;
        const std::size_t after = s.find(' ', sep);
        const std::string word = s.substr(from, after == std::string::npos ? std::string::npos : after - from);
        TDateTime time = 0;
        if (TryStrToTime(word, time)) result += time;
    }
    date = result;

    // The zone runs from the last "+" or "-" to the end, "+0100" in the example; a sign at
    // position 0 gives no zone.
    const std::size_t sign = s.find_last_of("+-");
    if (sign != std::string::npos && sign > 0) zone = s.substr(sign);
}

void TZepMsg::DeleteHeaders(TStringList& lines)
{
    // The header block and the blank lines after it go, the same count SkipHeaders skips.
    const std::size_t n = HeaderBlockLength(LineViewsOf(lines));
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(n));
}

int TZepMsg::HexToInt(std::string_view text)
{
    int value = 0;
    for (const char c : text) {
        int d;
        // Any character that is not a hex digit, and any value above 0x7FFFFFF, gives 0; empty
        // text gives 0 too, and "1F" gives 31.
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return 0;
        value = value * 16 + d;
        if (value > 0x7FFFFFF) return 0;
    }
    return value;
}

std::string TZepMsg::UrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // A "%" with fewer than two characters after it ends the text with a zero byte; "%zz"
            // also gives a zero byte, through HexToInt. "a%20b+c" gives "a b c".
            if (text.size() - i < 3) {
                out += '\0';
                break;
            }
            out += static_cast<char>(HexToInt(text.substr(i + 1, 2)) & 0xFF);
            i += 2;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------
// Top-level headers

void TZepMsg::GetBasicHeaders()
{
    // Without a header block nothing is read. Fields whose header is missing keep their earlier
    // value, except those with an else branch below, which are always set.
    if (Headers.empty()) return;
    const TLineViews headers = LineViewsOf(Headers);
    std::string line;
    if (FindField("FROM:", headers, line)) {
        // From is read uncut, so a ";" inside it stays; encoded words are decoded before the
        // addresses are split.
        PopulateList(ConvertCharSet(GetFieldValueFromLine("FROM:", line, false)), FromList);
    }
    if (FindField("SENDER:", headers, line)) {
        Sender = FormatAddress(GetFieldValueFromLine("SENDER:", line));
    }
    if (FindField("MESSAGE-ID:", headers, line)) MessageId = GetFieldValueFromLine("MESSAGE-ID:", line);
    if (FindField("IN-REPLY-TO:", headers, line)) InReplyTo = GetFieldValueFromLine("IN-REPLY-TO:", line);
    if (FindField("RETURN-PATH:", headers, line)) ReturnPath = GetFieldValueFromLine("RETURN-PATH:", line);
    if (FindField("REPLY-TO:", headers, line)) {
        PopulateList(ConvertCharSet(GetFieldValueFromLine("REPLY-TO:", line)), ReplyToList);
    }
    if (FindField("DELIVERED-TO:", headers, line)) {
        DeliveredTo = ConvertCharSet(GetFieldValueFromLine("DELIVERED-TO:", line));
        SplitAddress(DeliveredTo, DeliveredToAddress, DeliveredToName);
    }
    // TO and CC go through GetMultiLineFieldBody, and its items are joined again with a comma only
    // after an item holding "@": 'Doe, J <j@x>' splits into "Doe" and " J <j@x>", which join to
    // "Doe J <j@x>" and stay one address.
    const auto addressField = [this, &headers, &line](const char* name, const char* field, TAddressList& list) {
        if (!FindField(field, headers, line)) return;
        TStringList items;
        GetMultiLineFieldBody(name, Headers, items);
        std::string joined;
        for (std::size_t i = 0; i < items.size(); ++i) {
            joined += items[i];
            if (i + 1 < items.size() && Contains(items[i], "@")) joined += ',';
        }
        PopulateList(joined, list);
    };
    addressField("TO", "TO:", SendToList);
    addressField("CC", "CC:", CCList);
    if (FindField("DATE:", headers, line)) {
        DateText = GetFieldValueFromLine("DATE:", line);
        // A missing Date header still sets Date, to now, through the empty-text rule of
        // MailDateToDateTime.
        MailDateToDateTime(Trim(DateText), Date, TimeZone);
    } else {
        MailDateToDateTime(std::string(), Date, TimeZone);
    }
    if (FindField("SUBJECT:", headers, line)) {
        // Subject is taken uncut and without CleanValue, so semicolons and runs of blanks survive.
        Subject = ConvertCharSet(GetFieldValuesFromLine("SUBJECT:", line));
    }
    const bool hasMimeVersion = FindField("MIME-VERSION:", headers, line);
    if (hasMimeVersion) MimeVersion = Trim(GetFieldValueFromLine("MIME-VERSION:", line));
    if (FindField("CONTENT-TYPE:", headers, line)) {
        ContentType = UpperCase(GetFieldValueFromLine("CONTENT-TYPE:", line));
    } else {
        // Without Content-Type, TEXT/PLAIN is assumed only in a message with MIME-Version;
        // otherwise ContentType is empty.
        ContentType = hasMimeVersion ? "TEXT/PLAIN" : "";
    }
    NeedReturnReceipt = FindField("DISPOSITION-NOTIFICATION-TO:", headers, line);
    if (FindField("CONTENT-TRANSFER-ENCODING:", headers, line)) {
        ContentTransferEncoding = UpperCase(GetFieldValueFromLine("CONTENT-TRANSFER-ENCODING:", line));
    } else {
        ContentTransferEncoding = "7BIT";
    }
    if (FindField("X-PRIORITY:", headers, line)) {
        const std::string value = GetFieldValueFromLine("X-PRIORITY:", line);
        Priority = prNormal;
        // A first character from 1 to 5 gives the TPriority of that number minus one ("3" gives
        // TPriority(2)); anything else gives prNormal.
        if (!value.empty() && value[0] >= '1' && value[0] <= '5') {
            Priority = static_cast<TPriority>(value[0] - '1');
        }
    }
}

// ---------------------------------------------------------------------------------
// Address getters and setters

std::string TZepMsg::GetFrom() const { return FormatList(FromList, false); }
std::string TZepMsg::GetFromName() const { return JoinNonEmpty(FromList, true); }
std::string TZepMsg::GetFromAddress() const { return JoinNonEmpty(FromList, false); }

std::string TZepMsg::GetReplyTo() const
{
    // Without Reply-To entries the From text is given; with them, an entry without a name gets one
    // from its address.
    if (ReplyToList.GetCount() == 0) return GetFrom();
    return FormatList(ReplyToList, true);
}

std::string TZepMsg::GetReplyToName() const
{
    // Falls back to the From names whenever no Reply-To entry has a non-blank name, not only when
    // the list is empty.
    std::string s = JoinNonEmpty(ReplyToList, true);
    return s.empty() ? GetFromName() : s;
}

std::string TZepMsg::GetReplyToAddress() const
{
    std::string s = JoinNonEmpty(ReplyToList, false);
    return s.empty() ? GetFromAddress() : s;
}

std::string TZepMsg::GetRecipients() const { return FormatList(SendToList, false); }
std::string TZepMsg::GetRecipientsName() const { return JoinNonEmpty(SendToList, true); }
std::string TZepMsg::GetRecipientsAddress() const { return JoinNonEmpty(SendToList, false); }
std::string TZepMsg::GetCC() const { return FormatList(CCList, false); }
std::string TZepMsg::GetCCName() const { return JoinNonEmpty(CCList, true); }
std::string TZepMsg::GetCCAddress() const { return JoinNonEmpty(CCList, false); }
std::string TZepMsg::GetBCC() const { return FormatList(BCCList, false); }
std::string TZepMsg::GetBCCName() const { return JoinNonEmpty(BCCList, true); }
std::string TZepMsg::GetBCCAddress() const { return JoinNonEmpty(BCCList, false); }

// The text is split as given; encoded words are not decoded here, unlike for the From and Reply-To
// headers.
void TZepMsg::SetFromList(const std::string& text) { PopulateList(text, FromList); }
void TZepMsg::SetReplyToList(const std::string& text) { PopulateList(text, ReplyToList); }
void TZepMsg::SetRecipientList(const std::string& text) { PopulateList(text, SendToList); }
void TZepMsg::SetCCList(const std::string& text) { PopulateList(text, CCList); }
void TZepMsg::SetBCCList(const std::string& text) { PopulateList(text, BCCList); }

// ---------------------------------------------------------------------------------
// Body structure

void TZepMsg::ParseMsg()
{
    // A message without lines leaves every field as it was.
    if (RawMail.empty()) return;
    // The parser reads views of RawMail's lines; they are let go only afterwards,
    // also when parsing ends in an error.
    struct Release {
        TZepMsg& msg;
        ~Release()
        {
            // Swapping with an empty list frees the lines' memory; the destructor runs on an
            // exception too, after the views are no longer used.
            if (msg.ClearRawMailAfterParse) TStringList().swap(msg.RawMail);
        }
    } release{*this};
    const TLineViews lines = LineViewsOf(RawMail);
    // When the lines are to be freed, their size is stored first; otherwise SizeInBytes is reset
    // after parsing so that GetSizeInBytes computes it from RawMail.
    if (ClearRawMailAfterParse) SizeInBytes = TextSize(lines);
    ParseLines(lines);
    if (!ClearRawMailAfterParse) SizeInBytes = 0;
}

void TZepMsg::ParseText(std::string_view text)
{
    // The views point into text, which must stay unchanged while ParseLines runs; RawMail is not
    // touched.
    const TLineViews lines = SplitLineViews(text);
    if (lines.empty()) return;
    SizeInBytes = TextSize(lines);
    ParseLines(lines);
}

void TZepMsg::ParseLines(TLineSpan lines)
{
    Headers.clear();
    // Headers receives the lines before the first blank one; a line of only blanks also ends the
    // block.
    for (const std::string_view line : lines) {
        if (IsBlank(line)) break;
        Headers.emplace_back(line);
    }
    GetBasicHeaders();
    // The message's own header block never belongs to the message it wraps: read
    // as a part it would come back as its own attachment, nested down to the cap.
    if (MediaType(ContentType) == "MESSAGE/RFC822") {
        ProcessAttach(SkipHeaders(lines), std::string(), std::string(), std::string(), std::string(),
                      std::string(MediaType(ContentType)));
    } else {
        ParseMsg2(lines);
    }
}

void TZepMsg::GetSubHeaders(TStringList& lines, std::string& disposition, std::string& contentId,
                            std::string& fileName, std::string& encoding, std::string& partType)
{
    std::size_t removed = 0;
    {
        // The views live only in this block: erasing lines below moves the strings and would leave
        // the views pointing at freed text.
        const TLineViews views = LineViewsOf(lines);
        TLineSpan rest(views);
        ReadSubHeaders(rest, disposition, contentId, fileName, encoding, partType);
        // ReadSubHeaders moves rest forward only for a MESSAGE/RFC822 part whose own headers lack
        // a Subject; the lines it passed are the ones erased.
        removed = views.size() - rest.size();
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(removed));
}

void TZepMsg::ReadSubHeaders(TLineSpan& lines, std::string& disposition, std::string& contentId,
                             std::string& fileName, std::string& encoding, std::string& partType)
{
    // All five outputs are cleared first, so a value not found comes back empty.
    disposition.clear();
    contentId.clear();
    fileName.clear();
    encoding.clear();
    partType.clear();

    std::string line;
    // This field name includes a blank after the colon, unlike the other lookups.
    const bool hasMimeVersion = FindField("MIME-VERSION: ", lines, line);
    if (FindField("CONTENT-TYPE:", lines, line)) {
        // partType keeps the whole upper-cased value with its parameters, so later tests use
        // Contains or read parameters such as CHARSET= from it.
        partType = Trim(UpperCase(GetFieldValuesFromLine("CONTENT-TYPE:", line)));
        if (Contains(partType, "MESSAGE/RFC822")) {
            std::string subject;
            // A MESSAGE/RFC822 part is named after the Subject of its own header block, or else of
            // the next block, the embedded message's; a blank subject gives ".eml", replaced by a
            // random name. Encoding and content ID stay empty.
            if (FindField("SUBJECT:", lines, subject, "--")) {
                fileName = Trim(ConvertCharSet(GetFieldValueFromLine("SUBJECT:", subject, false))) + ".eml";
            }
            if (fileName.empty()) {
                lines = SkipHeaders(lines);
                if (FindField("SUBJECT:", lines, subject, "--")) {
                    fileName = Trim(ConvertCharSet(GetFieldValueFromLine("SUBJECT:", subject, false))) + ".eml";
                }
            }
            if (fileName.empty() || fileName == ".eml") fileName = RandomEmlName();
            return;
        }
        std::string extendedName;
        // An RFC 2231 "NAME*" value wins over a plain "NAME=" one; an empty extended value leaves
        // the name empty.
        if (ExtendedParameter(line, "NAME", extendedName)) {
            fileName = Trim(extendedName).empty() ? std::string() : AsParameterValue(Trim(extendedName));
        } else {
            fileName = DecodeRawParameterWords(GetFieldValueFromLine("NAME", line, true));
        }
        std::string dispositionLine;
        if (FindField("CONTENT-DISPOSITION:", lines, dispositionLine)) {
            disposition = UpperCase(GetFieldValueFromLine("CONTENT-DISPOSITION:", dispositionLine, true));
            // An inline disposition keeps the Content-Type name; any other may replace it with
            // FILENAME, where a "FILENAME*" value is URL-decoded and takes the place of the plain
            // one.
            if (disposition != "INLINE") {
                std::string extended;
                if (ExtendedParameter(dispositionLine, "FILENAME", extended)) {
                    if (!Trim(extended).empty()) fileName = AsParameterValue(Trim(extended));
                } else {
                    std::string name = GetFieldValueFromLine("FILENAME", dispositionLine, false);
                    extended = GetFieldValueFromLine("FILENAME*", dispositionLine, false);
                    if (!extended.empty()) name = UrlDecode(extended);
                    if (!Trim(name).empty()) fileName = ConvertCharSet(Trim(name));
                }
            }
        }
    } else {
        partType = hasMimeVersion ? "TEXT/PLAIN" : "";
    }

    if (FindField("CONTENT-ID:", lines, line)) {
        contentId = GetFieldValueFromLine("CONTENT-ID:", line, true);
        if (!contentId.empty() && contentId.front() == '<') contentId.erase(0, 1);
        if (!contentId.empty() && contentId.back() == '>') contentId.pop_back();
    }
    if (FindField("CONTENT-TRANSFER-ENCODING:", lines, line)) {
        encoding = UpperCase(GetFieldValueFromLine("CONTENT-TRANSFER-ENCODING:", line, true));
    } else {
        encoding = hasMimeVersion ? "7BIT" : "";
    }
    if (FindField("CONTENT-LOCATION:", lines, line)) {
        // Content-Location overrides every name found so far; the "=" put in front matches the one
        // a parameter lookup leaves, so the first-character drop below treats both alike:
        // "pic.png" becomes "=pic.png" and then "pic.png".
        fileName = "=" + GetFieldValueFromLine("CONTENT-LOCATION:", line, true);
    }
    // This second disposition lookup also covers parts without Content-Type, which skip the block
    // above; it fills only the file name, not disposition.
    if (fileName.empty() && FindField("CONTENT-DISPOSITION:", lines, line)) {
        const std::string value = GetFieldValueFromLine("CONTENT-DISPOSITION:", line, true);
        if (value != "INLINE") {
            std::string extended;
            if (ExtendedParameter(line, "FILENAME", extended)) {
                if (!Trim(extended).empty()) fileName = AsParameterValue(Trim(extended));
            } else {
                fileName = GetFieldValueFromLine("FILENAME", line, false);
                extended = GetFieldValueFromLine("FILENAME*", line, false);
                if (!extended.empty()) fileName = UrlDecode(extended);
                fileName = DecodeRawParameterWords(fileName);
            }
        }
    }
    // The first character, the "=" the lookups leave in front, goes, then one quote at each end:
    // '="a.txt"' gives "a.txt".
    if (!fileName.empty()) fileName = UnQuote(std::string_view(fileName).substr(1));
    fileName = Trim(fileName);
}

std::string TZepMsg::GetBoundaryOutOfLine(const std::string& line)
{
    const std::size_t p = UpperCase(line).find("BOUNDARY");
    if (p == std::string::npos) return {};
    // At most 72 characters after "BOUNDARY" are read; a longer value is cut there.
    std::string s = Trim(std::string_view(line).substr(p + 8, 72));
    if (!s.empty()) {
        // The first character, normally "=", is dropped; a quoted boundary ends at its closing
        // quote and an unquoted one at ";": 'boundary="b1"; x=y' gives "--b1".
        s = Trim(std::string_view(s).substr(1));
        if (!s.empty() && s.front() == '"') {
            s.erase(0, 1);
            const std::size_t q = s.find('"');
            if (q != std::string::npos) s.resize(q);
        }
        const std::size_t semicolon = s.find(';');
        if (semicolon != std::string::npos) s.resize(semicolon);
        s = Trim(s);
    }
    return "--" + s;
}

void TZepMsg::ExtractParts(TPartList& parts, const std::string& text)
{
    // The parts are copied into parts as lines of their own, since lines and the spans point into
    // text.
    const TLineViews lines = SplitLineViews(text);
    std::vector<TLineSpan> spans;
    ExtractPartsOf(spans, lines, depth_);
    for (const TLineSpan part : spans) parts.emplace_back(part.begin(), part.end());
}

// Parts are runs of the lines they are cut from, so a large message is neither
// joined into one text nor copied per nesting level.
void TZepMsg::ExtractPartsOf(std::vector<TLineSpan>& parts, TLineSpan lines, int depth)
{
    std::string typeLine;
    // A span without Content-Type, or whose type line does not mention MULTIPART, is one leaf
    // part, headers included. Nested multiparts recurse with depth + 1, so parts ends up as a flat
    // list of leaves in order of appearance.
    if (!FindField("CONTENT-TYPE:", lines, typeLine) || !Contains(UpperCase(typeLine), "MULTIPART")) {
        parts.push_back(lines);
        return;
    }
    // Nesting beyond this depth is hostile rather than mail; its parts are dropped.
    if (depth >= MaxPartDepth) return;

    const std::size_t end = lines.size();
    std::size_t i = HeaderBlockLength(lines);
    const std::string delimiter = Trim(GetBoundaryOutOfLine(typeLine));
    const std::string closing = delimiter + "--";
    while (i < end && !IsDelimiterLine(lines[i], delimiter)) ++i;
    // Lines before the first delimiter are dropped; with no delimiter at all, no part is produced.
    if (i == end) return;
    ++i;

    // The line right after a delimiter belongs to the new part without being
    // compared, so a part's run starts there.
    std::size_t start = i;
    std::size_t j = i;
    while (j < end) {
        // Both delimiter lines begin with the same character, which nearly every
        // other line lacks: one test rules out both.
        if (!delimiter.empty() && (lines[j].empty() || lines[j][0] != delimiter[0])) {
            ++j;
            continue;
        }
        // The closing line ends the scan; lines after it are dropped.
        if (IsDelimiterLine(lines[j], closing)) break;
        if (IsDelimiterLine(lines[j], delimiter)) {
            ExtractPartsOf(parts, lines.subspan(start, j - start), depth + 1);
            start = j + 1;
            j += 2;
            continue;
        }
        ++j;
    }
    std::size_t stop = j < end ? j : end;
    // The last part counts only with more than one line, and a closing line with leading blanks,
    // which IsDelimiterLine misses, is dropped when it is the last. Example: after "--b", the
    // lines "Content-Type: text/plain", "", "hi", "--b--" give one part of three lines.
    if (stop > start + 1) {
        if (Trim(lines[stop - 1]) == closing) --stop;
        ExtractPartsOf(parts, lines.subspan(start, stop - start), depth + 1);
    }
}

std::string TZepMsg::RandomEmlName()
{
    // The value ranges from 0 to 2147483646 and is printed as eight upper-case hex digits, so
    // names look like "rfc822-0001A2B3.eml", their first digit from 0 to 7.
    std::uniform_int_distribution<std::uint32_t> pick(0, 2147483646u);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "rfc822-%08X.eml", static_cast<unsigned>(pick(random_)));
    return buffer;
}

void TZepMsg::ParseMsg2(TLineSpan lines)
{
    std::string disposition, contentId, fileName, encoding, partType;
    // lines moves past the part's headers here only for a MESSAGE/RFC822 part without its own
    // Subject.
    ReadSubHeaders(lines, disposition, contentId, fileName, encoding, partType);

    if (Contains(partType, "TEXT") && !Contains(partType, "MULTIPART")) {
        lines = SkipHeaders(lines);
        // partType holds the value with parameters, so the equality tests with "TEXT/HTML" hold
        // only for a type written without any, while the Contains tests below also hold with them.
        // An HTML part filed as an attachment is also added to HTML.
        if ((!fileName.empty() && disposition != "INLINE") || (partType == "TEXT/HTML" && HTMLAsAttachment)) {
            ProcessAttach(lines, disposition, contentId, fileName, encoding, partType);
            if (partType == "TEXT/HTML") AppendBody(HTML, lines, encoding);
            return;
        }
        if (Contains(partType, "TEXT/HTML")) {
            // The charset is read from the upper-cased type, cut at ";" and unquoted: 'TEXT/PLAIN;
            // CHARSET="UTF-8"; FORMAT=FLOWED' gives "UTF-8".
            HTMLCharset = TrimQuotes(GetFieldValueFromLine("CHARSET=", partType, true));
            AppendBody(HTML, lines, encoding);
        } else if (!Contains(partType, "TEXT/ENRICHED")) {
            TextCharset = TrimQuotes(GetFieldValueFromLine("CHARSET=", partType, true));
            AppendBody(Text, lines, encoding);
        } else {
            RichCharset = TrimQuotes(GetFieldValueFromLine("CHARSET=", partType, true));
            AppendBody(Rich, lines, encoding);
        }
        return;
    }

    if (Contains(partType, "MULTIPART")) {
        // An embedded header block can make a part multipart again after its own
        // block was taken away; the depth bound covers that route too.
        if (depth_ >= MaxPartDepth) return;
        std::vector<TLineSpan> parts;
        // Parts are cut at the current depth and each is parsed one level deeper; Leave restores
        // depth_ also when a part throws.
        ExtractPartsOf(parts, lines, depth_);
        ++depth_;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{depth_};
        for (const TLineSpan part : parts) ParseMsg2(part);
        return;
    }
    if (Contains(partType, "MESSAGE/RFC822")) {
        ProcessAttach(lines, disposition, contentId, fileName, encoding, partType);
        return;
    }
    // Named and uuencoded parts become attachments without their headers.
    if (encoding == "X-UUENCODE" || !fileName.empty()) {
        ProcessAttach(SkipHeaders(lines), disposition, contentId, fileName, encoding, partType);
        return;
    }
    // In a MIME message an unnamed part that is neither text nor multipart: without a known
    // encoding or type its lines are text; with a type it is "ATT" plus the next number and
    // ".dat"; Base64 or quoted-printable without type gets ".txt". With two attachments already,
    // the next is "ATT00003.dat".
    if (!MimeVersion.empty()) {
        lines = SkipHeaders(lines);
        if (encoding != "BASE64" && encoding != "QUOTED-PRINTABLE" && encoding != "X-UUENCODE") {
            if (partType.empty()) {
                AppendBody(Text, lines, std::string());
                return;
            }
            fileName = "ATT" + Digits5(AttachedFiles.GetCount() + 1) + ".dat";
        } else if (partType.empty()) {
            fileName = "ATT" + Digits5(AttachedFiles.GetCount() + 1) + ".txt";
        }
        ProcessAttach(lines, disposition, contentId, fileName, encoding, partType);
        return;
    }
    // Without MIME, embedded uuencoded and xxencoded blocks become attachments, and the remaining
    // lines, after a first header block, are text.
    const TLineViews kept = ExtractLineEncodedBlocks(lines);
    AppendBody(Text, SkipHeaders(kept), std::string());
}

// Takes every uuencoded and xxencoded block out of lines as an attached file, in one
// forward pass, and answers the lines left. A block's "begin" line qualifies by
// itself; whether the text still holds the closing lines of either encoding is
// known from flags kept for the lines already passed and precomputed for the lines
// ahead.
TLineViews TZepMsg::ExtractLineEncodedBlocks(TLineSpan lines)
{
    const std::size_t n = lines.size();
    // ahead[i] tells whether lines i onward, junctions between them included, hold a uu (bit 1) or
    // xx (bit 2) ending; ahead[n] is 0 and each entry adds to the next, so one backward pass fills
    // all of them.
    std::vector<unsigned char> ahead(n + 1, 0); // bit 1: uu ending in lines[i..], bit 2: xx
    for (std::size_t i = n; i-- > 0;) {
        unsigned char f = ahead[i + 1];
        if (LineHasEnding(lines[i], '`') || (i + 1 < n && JunctionHasEnding(lines[i], lines[i + 1], '`'))) f |= 1;
        if (LineHasEnding(lines[i], '+') || (i + 1 < n && JunctionHasEnding(lines[i], lines[i + 1], '+'))) f |= 2;
        ahead[i] = f;
    }

    TLineViews kept;
    kept.reserve(n);
    unsigned char keptFlags = 0;
    // keep adds a line to the result and updates keptFlags with its own ending and its junction
    // with the kept line before it, so lines taken out in blocks never count there.
    const auto keep = [&](std::string_view line) {
        if (!kept.empty()) {
            if (JunctionHasEnding(kept.back(), line, '`')) keptFlags |= 1;
            if (JunctionHasEnding(kept.back(), line, '+')) keptFlags |= 2;
        }
        if (LineHasEnding(line, '`')) keptFlags |= 1;
        if (LineHasEnding(line, '+')) keptFlags |= 2;
        kept.push_back(line);
    };

    std::size_t i = 0;
    for (; i < n; ++i) {
        std::string fileName;
        if (!IsBeginLine(lines[i], fileName)) {
            keep(lines[i]);
            continue;
        }
        // The endings that count are those in kept lines, in any line from this one on, and across
        // the junction of the last kept line and this one; with none, this line and all after it
        // are kept as they are.
        unsigned char flags = keptFlags | ahead[i];
        if (!kept.empty()) {
            if (JunctionHasEnding(kept.back(), lines[i], '`')) flags |= 1;
            if (JunctionHasEnding(kept.back(), lines[i], '+')) flags |= 2;
        }
        if (flags == 0) break;
        // When both endings are present, uuencoding is chosen.
        const std::string encoding = (flags & 1) ? "X-UUENCODE" : "X-XXENCODE";

        // The block ends at the first later line that is "end" after trimming, in any letter case;
        // without one, EListError(n) is raised and the whole extraction stops.
        std::size_t endLine = i + 1;
        while (endLine < n && LowerCase(Trim(lines[endLine])) != "end") ++endLine;
        if (endLine == n) throw EListError(n);
        TLineViews block;
        block.reserve(endLine - i);
        // The block holds the begin line and every non-empty line up to "end"; the "end" line
        // itself is neither attached nor kept, as the loop moves past it.
        for (std::size_t k = i; k < endLine; ++k) {
            if (!lines[k].empty()) block.push_back(lines[k]);
        }
        ProcessAttach(block, std::string(), std::string(), fileName, encoding, "APPLICATION/OCTET-STREAM");
        i = endLine;
    }
    for (; i < n; ++i) keep(lines[i]);
    return kept;
}

bool TZepMsg::FindUUAttachs(const TStringList& lines, std::size_t& index, std::string& encoding,
                            std::string& fileName)
{
    const TLineViews views = LineViewsOf(lines);
    // The first begin line at or after index decides alone: its encoding comes from endings
    // anywhere in lines, earlier ones included, uu first; with none, the answer is false without
    // trying later begin lines. On success index names that line.
    for (std::size_t i = index; i < views.size(); ++i) {
        std::string name;
        if (!IsBeginLine(views[i], name)) continue;
        if (TextHasEnding(views, '`')) {
            encoding = "X-UUENCODE";
        } else if (TextHasEnding(views, '+')) {
            encoding = "X-XXENCODE";
        } else {
            return false;
        }
        fileName = name;
        index = i;
        return true;
    }
    return false;
}

void TZepMsg::ProcessAttach(TLineSpan lines, [[maybe_unused]] const std::string& disposition,
                            const std::string& contentId, const std::string& fileName,
                            const std::string& encoding, const std::string& partType)
{
    std::string name = fileName;
    // Without a file name the subject is used, its extension replaced for four exact types; an
    // empty result becomes "ATT" with the next five-digit number and the type's extension or
    // ".dat", and a name without an extension gets the type's extension.
    if (name.empty()) {
        name = Subject;
        if (partType == "TEXT/HTML") name = WithExtension(name, ".html");
        else if (partType == "IMAGE/JPEG") name = WithExtension(name, ".jpg");
        else if (partType == "IMAGE/GIF") name = WithExtension(name, ".gif");
        else if (partType == "MESSAGE/RFC822") name = WithExtension(name, ".eml");
        // A name without an extension would be refused by every filter: the part's
        // content type says what the file is.
        if (Trim(name).empty()) {
            // Without a subject either, the part would be dropped without a word.
            const std::string ext = ExtensionOfContentType(partType);
            name = "ATT" + Digits5(AttachedFiles.GetCount() + 1) + (ext.empty() ? ".dat" : ext);
        } else if (ExtensionStart(name) == std::string::npos) {
            name += ExtensionOfContentType(partType);
        }
    }
    // Eight-bit names go to UTF-8 and the nine characters RemoveUnsafeNameChars lists are removed,
    // so name holds no "\", "/" or ":".
    name = RemoveUnsafeNameChars(EightBitNameToUtf8(name));
    TAttachedFile& file = AttachedFiles.Add(name, contentId);

    // The decoders read the lines where they are and write the body directly.
    if (encoding == "BASE64") {
        file.Base64Decode(lines);
        return;
    }
    if (encoding == "X-UUENCODE") {
        file.UUDecode(lines);
        return;
    }
    if (encoding == "X-XXENCODE") {
        file.XXDecode(lines);
        return;
    }
    if (encoding == "QUOTED-PRINTABLE") {
        // A quoted-printable body with no lines, or whose first line is empty, is not assigned.
        if (!lines.empty() && !lines.front().empty()) {
            std::string body = LinesText(lines);
            TQPCodec::DecodeInPlace(body);
            file.BodyBin->Assign(std::move(body));
        }
        return;
    }
    // For an unencoded MESSAGE/RFC822 part whose file Add left unnamed, the embedded message's
    // Subject plus ".eml" is appended to name; an empty result or a bare ".eml" gets a random
    // name, and only the part after the last "\" or ":" is stored.
    if (Contains(partType, "MESSAGE/RFC822") && file.FileName.empty()) {
        std::string line;
        if (FindField("SUBJECT:", lines, line)) {
            name += Trim(ConvertCharSet(GetFieldValueFromLine("SUBJECT:", line, false))) + ".eml";
        }
        name = RemoveUnsafeNameChars(EightBitNameToUtf8(name));
        if (name.empty() || name == ".eml") name = RandomEmlName();
        const std::size_t cut = name.find_last_of("\\:");
        file.FileName = cut == std::string::npos ? name : name.substr(cut + 1);
    }
    // Unencoded content is kept whenever there is any; a short first line (a two-letter
    // word, a lone digit) is content like any other.
    if (!lines.empty()) {
        std::string body = LinesText(lines);
        // The two characters LinesText puts after the last line are cut, so the body ends with the
        // content of its last line.
        body.resize(body.size() - 2);
        file.BodyBin->Assign(std::move(body));
    }
}

} // namespace velmora
