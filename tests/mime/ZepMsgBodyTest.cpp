/*
 * Checks how TZepMsg parses MIME bodies, using fixture files and inline message texts: bodies,
 * attached files and their names, parser errors, part splitting, boundaries and hostile input.
 * Every full parse goes through Parse, which runs ParseText and then feeds the same text as lines
 * through RawMail and ParseMsg. It requires both to give the same Outcome, so each case also
 * checks that the two entry points agree. Outcome renders a whole parse as one string, so a single
 * comparison covers subject, bodies, files and size. The parameterised suites keep their cases in
 * plain structs whose name field becomes the gtest test name.
 */
#include "mime/ZepMsg.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

using namespace velmora;

namespace {

// Loads a fixture in binary mode so CR LF line ends reach the parser unchanged. A missing file
// fails the test through EXPECT_TRUE but still returns an empty string, so the caller carries on
// and also fails its own expectations.
std::string ReadFixture(const std::string& name)
{
    // The path is rooted at VELMORA_SOURCE_DIR rather than at the working directory.
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/tests/data/mime/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "rfc822-", eight upper-case hexadecimal digits, ".eml".
bool IsRandomEmlName(const std::string& name)
{
    // Length 19 is the 7 characters of the prefix, 8 digits and 4 of the extension, so the digits
    // sit at indices 7 to 14. For example rfc822-0A1B2C3D.eml passes, while the same name with a
    // lower-case hex letter fails.
    if (name.size() != 19 || name.compare(0, 7, "rfc822-") != 0 || name.compare(15, 4, ".eml") != 0) return false;
    for (std::size_t i = 7; i < 15; ++i) {
        // The cast to unsigned char keeps isdigit defined for name bytes above 127.
        if (!std::isdigit(static_cast<unsigned char>(name[i])) && !(name[i] >= 'A' && name[i] <= 'F')) return false;
    }
    return true;
}

// Appends a bar after every line, not between lines. An empty list therefore gives an empty
// string, while a list holding one empty line gives a single bar, and the expectations rely on
// telling these apart.
std::string Join(const TStringList& lines)
{
    std::string s;
    for (const auto& line : lines) s += line + "|";
    return s;
}

// Everything a parse gives, as one text (random names of attached messages
// shown as such, since each parse draws its own).
std::string Outcome(const TZepMsg& msg, const std::string& error)
{
    // Each section is labelled, so a mismatch in the comparison inside Parse shows which field
    // differs.
    std::string s = "error: " + error + "\nsubject: " + msg.Subject + "\ntext: " + Join(msg.Text) +
                    "\nhtml: " + Join(msg.HTML) + "\nrich: " + Join(msg.Rich) + "\n";
    for (std::size_t i = 0; i < msg.AttachedFiles.GetCount(); ++i) {
        const TAttachedFile& file = msg.AttachedFiles.GetItem(i);
        s += "file: " + (IsRandomEmlName(file.FileName) ? std::string("<random>.eml") : file.FileName) + " [" +
             file.ContentId + "] " + file.BodyBin->Bytes() + "\n";
    }
    // The size comes last, so both parse paths must also agree on GetSizeInBytes.
    return s + "size: " + std::to_string(msg.GetSizeInBytes());
}

// Parses text the way the mail sources do (ParseText). Answers the parser error
// text, empty when none. The same text handed over as lines (RawMail, ParseMsg)
// must give the same result.
std::string Parse(TZepMsg& msg, const std::string& text)
{
    // Runs one parse step and turns an EMimeError into its message text. Any other exception is
    // not caught here and reaches gtest as a test error.
    const auto parse = [](const auto& run) {
        try {
            run();
        } catch (const EMimeError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The caller's message receives the ParseText result, and only this path's error is returned.
    const std::string error = parse([&] { msg.ParseText(text); });
    TZepMsg byLines;
    // HTMLAsAttachment changes which files are attached, so without this copy the two outcomes
    // would differ.
    byLines.HTMLAsAttachment = msg.HTMLAsAttachment;
    byLines.ClearRawMail();
    byLines.GetRawMail() = SplitLines(text);
    const std::string linesError = parse([&] { byLines.ParseMsg(); });
    // After ParseMsg the raw lines must be gone while ClearRawMailAfterParse keeps its default;
    // the header tests set it to false to keep them.
    EXPECT_TRUE(byLines.RawMail.empty());
    // Comparing the whole Outcome strings makes any difference between the text path and the line
    // path fail inside every case that calls Parse.
    EXPECT_EQ(Outcome(byLines, linesError), Outcome(msg, error));
    return error;
}

// One expected attached file: its name must match exactly, and its bytes must match unless body is
// the star.
struct Expected {
    std::string name;
    std::string body; // "*" matches any content
};

// One fixture case. Files are compared in order and by count; text and HTML bodies are compared
// through Join, so the number of lines counts as well as their content.
struct MessageCase {
    const char* name;
    std::string fixture;
    std::vector<Expected> files;
    TStringList text;
    TStringList html;
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class Messages : public ::testing::TestWithParam<MessageCase> {};

// A fixture must parse without a parser error. The file count is asserted first, so the indexed
// loop never reads past the list.
TEST_P(Messages, GiveTheirBodiesAndFiles)
{
    const MessageCase& c = GetParam();
    TZepMsg msg;
    EXPECT_EQ(Parse(msg, ReadFixture(c.fixture)), "");
    ASSERT_EQ(msg.AttachedFiles.GetCount(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const TAttachedFile& file = msg.AttachedFiles.GetItem(i);
        EXPECT_EQ(file.FileName, c.files[i].name) << i;
        if (c.files[i].body != "*") {
            EXPECT_EQ(file.BodyBin->Bytes(), c.files[i].body) << i;
        }
    }
    EXPECT_EQ(Join(msg.Text), Join(c.text));
    EXPECT_EQ(Join(msg.HTML), Join(c.html));
}

// The lambda at the end names each instance after its name field, so names must stay unique and
// use only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Messages,
    ::testing::Values(
        MessageCase{"MixedTextHtmlPdf",
                    "structure/mixed-text-html-pdf.eml",
                    {{"report.pdf", "%PDF-1.4 fake pdf content\n"}},
                    {"Hello J\xF6rg,", "see the report."},
                    {"<p>Hello</p>"}},
        MessageCase{"NestedAlternativeFlattened",
                    "structure/nested-alternative.eml",
                    {{"logo.png", "PNGDATA"}},
                    {"plain body", "second text"},
                    {"<b>html body</b>"}},
        // Blanks and tabs after delimiter lines, as transports may add them.
        MessageCase{"PaddedBoundaries",
                    "structure/padded-boundaries.eml",
                    {{"a.pdf", "PDF"}, {"b.zip", "ZIP"}},
                    {"body text"},
                    {}},
        MessageCase{"UnnamedParts",
                    "structure/unnamed-parts.eml",
                    {{"ATT00001.dat", "first"}, {"ATT00002.dat", "second"}, {"ATT00003.txt", "third"}, {"ATT00004.txt", "fourth"},
                     {"ATT00005.dat", "raw content"}},
                    {},
                    {}},
        MessageCase{"DispositionNames",
                    "names/dispositions.eml",
                    {{"a.pdf; size=1234", "PDF1"},
                     {"a.pdf; size=1234", "PDF2"},
                     {"Holiday.jpg", "JPEG1"},
                     {"Holiday.jpg", "JPEG2"},
                     {"a b.txt", "extended name"},
                     {"\xC3\xA4.bin", "X"},
                     {"r\xC3\xA9sum\xC3\xA9.doc", "Y"}},
                    {"inline text stays body"},
                    {}},
        // Extended (RFC 2231) names: charset and language dropped, sections joined in
        // order, escapes decoded, the text converted to UTF-8.
        MessageCase{"ExtendedNames",
                    "names/rfc2231.eml",
                    {{"R\xC3\xA9sum\xC3\xA9.docx", "one"},
                     {"D\xC3\xA9j\xC3\xA0 vu.txt", "two"},
                     {"Tr\xC3\xA8s long nom de fichier.pdf", "three"},
                     {"part1-part2.txt", "four"},
                     {"Fa\xC3\xA7" "ade.html", "five"},
                     {"caf\xC3\xA9.bin", "six"},
                     {"a+b+c%zz.txt", "seven"},
                     {"\xE2\x82\xAC.png", "eight"},
                     {"\xE2\x82\xAC \xC5\x93uvre.txt", "nine"}},
                    {},
                    {}},
        // Encoded words in a Content-Type name and in an inline part's file name.
        MessageCase{"EncodedWordNames",
                    "names/encoded-words.eml",
                    {{"Gr\xC3\xB6\xC3\x9F" "e.jpg", "one"},
                     {"Fa\xC3\xA7" "ade.html", "two"},
                     {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.png", "three"},
                     {"plain name.txt", "four"},
                     {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
                      "\xCE\xAD\xCE\xB3\xCE\xB3\xCF\x81\xCE\xB1\xCF\x86\xCE\xB1.png",
                      "five"}},
                    {},
                    {}},
        // Unlabelled 8-bit names: Windows-1252 unless they are valid UTF-8 already.
        MessageCase{"RawEightBitNames",
                    "names/raw-8bit.eml",
                    {{"R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.doc", "one"},
                     {"R\xC3\xA9sum\xC3\xA9.doc", "two"}},
                    {},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text part's charset is reported on its own while the text lines keep their bytes, as the
// single non-ASCII byte in the MixedTextHtmlPdf text shows. The attached file's MIMEType keeps its
// lower case.
TEST(Messages, CharsetsAreTakenFromTheTextParts)
{
    TZepMsg msg;
    Parse(msg, ReadFixture("structure/mixed-text-html-pdf.eml"));
    EXPECT_EQ(msg.TextCharset, "ISO-8859-1");
    EXPECT_EQ(msg.HTMLCharset, "UTF-8");
    EXPECT_EQ(msg.ContentType, "MULTIPART/MIXED");
    EXPECT_EQ(msg.AttachedFiles[0].MIMEType, "application/pdf");
}

// A forwarded message with a subject becomes a file named after that subject plus .eml; its header
// and body keep CR LF, and the final line end is dropped. The second forwarded message gets a
// random name of the form IsRandomEmlName checks.
TEST(Messages, ForwardedMessagesBecomeEmlFiles)
{
    TZepMsg msg;
    EXPECT_EQ(Parse(msg, ReadFixture("structure/forwarded.eml")), "");
    ASSERT_EQ(msg.AttachedFiles.GetCount(), 2u);
    EXPECT_EQ(msg.AttachedFiles[0].FileName, "Minutes.eml");
    EXPECT_EQ(msg.AttachedFiles[0].BodyBin->Bytes(),
              "From: carl@example.org\r\nSubject: Minutes\r\nMIME-Version: 1.0\r\n\r\nThe minutes.");
    EXPECT_TRUE(IsRandomEmlName(msg.AttachedFiles[1].FileName)) << msg.AttachedFiles[1].FileName;
    EXPECT_EQ(Join(msg.Text), "See below.|");
}

// The two decoded blocks become files in order, and the first is compared with a binary fixture.
// The begin lines that name notablock files stay in the text, so not every begin line starts a
// block.
TEST(Messages, UuencodedBlocksLeaveTheText)
{
    TZepMsg msg;
    EXPECT_EQ(Parse(msg, ReadFixture("uuencode/plain-with-block.eml")), "");
    ASSERT_EQ(msg.AttachedFiles.GetCount(), 2u);
    EXPECT_EQ(msg.AttachedFiles[0].FileName, "photo.jpg");
    EXPECT_EQ(msg.AttachedFiles[0].BodyBin->Bytes(), ReadFixture("uuencode/photo.bin"));
    EXPECT_EQ(msg.AttachedFiles[1].FileName, "second.txt");
    EXPECT_EQ(msg.AttachedFiles[1].BodyBin->Bytes(), "Cat");
    EXPECT_EQ(Join(msg.Text), "Here is the photo:|||And a second block:|begin 0644 notablock.txt|"
                              "begin 777 notablock2.txt|Bye.|");
}

// A parse of literal text. error is the exact message Parse must return, so a case that expects an
// error also checks which files survive up to that point.
struct InlineCase {
    const char* name;
    std::string text;
    std::string error;                // expected parser error text, empty for none
    std::vector<Expected> files;
    std::string textJoined;           // "*" for any
};

void PrintTo(const InlineCase& c, std::ostream* os) { *os << c.name; }

class InlineMessages : public ::testing::TestWithParam<InlineCase> {};

// The file count is asserted before indexing, and the text check is skipped when textJoined is the
// star.
TEST_P(InlineMessages, AreParsed)
{
    const InlineCase& c = GetParam();
    TZepMsg msg;
    EXPECT_EQ(Parse(msg, c.text), c.error);
    ASSERT_EQ(msg.AttachedFiles.GetCount(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        EXPECT_EQ(msg.AttachedFiles[i].FileName, c.files[i].name) << i;
        if (c.files[i].body != "*") {
            EXPECT_EQ(msg.AttachedFiles[i].BodyBin->Bytes(), c.files[i].body) << i;
        }
    }
    if (c.textJoined != "*") {
        EXPECT_EQ(Join(msg.Text), c.textJoined);
    }
}

// One uuencoded data line; the cases that use it expect it to yield the three bytes Cat.
const std::string kCat = "#0V%T";

// NulBytesKept passes length 16 because the literal holds a NUL: ten bytes of header, two line
// feeds, then a, the NUL, b and a line feed. TruncatedBase64 expects YWJjZA, which lacks its
// padding, to give only abc. QuotedPrintableAttachment expects a soft break to join lines and the
// final CR LF to stay, while the short unencoded body loses its line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineMessages,
    ::testing::Values(
        InlineCase{"EmptyText", "", "", {}, ""},
        InlineCase{"HeaderWithoutBody", "Subject: x\r\nFrom: a@b", "", {}, ""},
        InlineCase{"CrOnlyLineEnds", "Subject: x\rMIME-Version: 1.0\r\rline1\rline2", "", {}, "line1|line2|"},
        InlineCase{"NulBytesKept", std::string("Subject: x\n\na\0b\n", 16), "", {}, std::string("a\0b|", 4)},
        InlineCase{"TopLevelMessageRfc822",
                   "Subject: Outer\r\nContent-Type: message/rfc822\r\n\r\nSubject: Inner\r\n\r\nhi\r\n", "",
                   {{"Outer.eml", "Subject: Inner\r\n\r\nhi"}}, ""},
        // More after the type (a folded line, a comment) still makes the body the
        // wrapped message, never the message itself, which would nest to the cap.
        InlineCase{"TopLevelMessageRfc822FoldedType",
                   "Subject: Outer\r\nContent-Type: message/rfc822\r\n   Content-Type: application/x-pkcs7-mime\r\n"
                   "\r\nSubject: Inner\r\n\r\nhi\r\n", "", {{"Outer.eml", "Subject: Inner\r\n\r\nhi"}}, ""},
        InlineCase{"TopLevelMessageRfc822Commented",
                   "Subject: Outer\r\nContent-Type: message/rfc822 (forwarded)\r\n\r\nSubject: Inner\r\n\r\nhi\r\n", "",
                   {{"Outer.eml", "Subject: Inner\r\n\r\nhi"}}, ""},
        // Unnamed parts named from the subject (or numbered without one) take the
        // extension of their content type; a type that says nothing adds none.
        InlineCase{"UnnamedPdfTakesPdf",
                   "Subject: Scan\r\nMIME-Version: 1.0\r\nContent-Type: application/pdf\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nUERG\r\n", "", {{"Scan.pdf", "PDF"}}, ""},
        InlineCase{"UnnamedTypeWithParameters",
                   "Subject: Scan\r\nMIME-Version: 1.0\r\nContent-Type: image/png; x-unix-mode=0644\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nUERG\r\n", "", {{"Scan.png", "PDF"}}, ""},
        InlineCase{"UnnamedUnknownTypeKeepsName",
                   "Subject: Scan\r\nMIME-Version: 1.0\r\nContent-Type: application/x-no-such-type\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nUERG\r\n", "", {{"Scan", "PDF"}}, ""},
        InlineCase{"UnnamedOctetStreamKeepsName",
                   "Subject: Scan\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nUERG\r\n", "", {{"Scan", "PDF"}}, ""},
        InlineCase{"SubjectWithExtensionKept",
                   "Subject: Scan.v2\r\nMIME-Version: 1.0\r\nContent-Type: image/png\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nUERG\r\n", "", {{"Scan.v2", "PDF"}}, ""},
        InlineCase{"UnnamedWithoutSubjectNumbered",
                   "MIME-Version: 1.0\r\nContent-Type: image/png\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nUERG\r\n", "", {{"ATT00001.png", "PDF"}}, ""},
        // The part reading wants "MIME-Version: " with a blank; without it the part has
        // no type, and its base64 content is an attached file.
        InlineCase{"MimeVersionWithoutBlank",
                   "MIME-Version:1.0\r\nContent-Transfer-Encoding: base64\r\n\r\naGk=\r\n", "",
                   {{"ATT00001.txt", "hi"}}, ""},
        InlineCase{"MimeVersionWithBlank",
                   "MIME-Version: 1.0\r\nContent-Transfer-Encoding: base64\r\n\r\naGk=\r\n", "", {}, "hi|"},
        InlineCase{"BoundaryNeverCloses",
                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                   "Content-Type: text/plain\r\n\r\none\r\n--b\r\nContent-Type: application/x; name=f.bin\r\n\r\ndata\r\n",
                   "", {{"f.bin", "data"}}, "one|"},
        InlineCase{"BoundaryNeverOccurs",
                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\nno parts\r\n", "", {}, ""},
        InlineCase{"TruncatedBase64",
                   "MIME-Version: 1.0\r\nContent-Type: application/x; name=t.bin\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\nYWJjZA\r\n", "", {{"t.bin", "abc"}}, ""},
        InlineCase{"XUuencodePart",
                   "MIME-Version: 1.0\r\nContent-Type: application/x\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n"
                   "begin 644 c.txt\r\n" + kCat + "\r\n`\r\nend\r\n", "", {{"ATT00001.dat", "Cat"}}, ""},
        InlineCase{"XUuencodeWithoutData",
                   "MIME-Version: 1.0\r\nContent-Type: application/x\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n",
                   "List index out of bounds (1)", {{"ATT00001.dat", ""}}, ""},
        InlineCase{"BadUuCountKeepsDecodedPart",
                   "Subject: s\r\n\r\nbegin 644 c.txt\r\n" + kCat + "\r\n\x7f" "AA\r\n`\r\nend\r\n",
                   "UUDecode encountered an invalid character: \x7f", {{"c.txt", "Cat"}}, ""},
        // Without an "end" line the block runs past the last line: the error ends the
        // parse, the block found before stays.
        InlineCase{"BeginWithoutEnd",
                   "Subject: s\r\n\r\nbegin 644 a.txt\r\n" + kCat + "\r\n`\r\nend\r\ntext\r\n`\r\nendless\r\n"
                   "begin 644 b.txt\r\n" + kCat + "\r\n",
                   "List index out of bounds (11)", {{"a.txt", "Cat"}}, ""},
        InlineCase{"BeginWithoutAnyClosingLines",
                   "Subject: s\r\n\r\nbegin 644 a.txt\r\n" + kCat + "\r\n", "", {}, "begin 644 a.txt|" + kCat + "|"},
        InlineCase{"XxencodedBlock",
                   "Subject: s\r\n\r\nbegin 644 x.txt\r\n1Eq3o\r\n+\r\nend\r\n", "", {{"x.txt", "Cat"}}, ""},
        InlineCase{"QuotedPrintableAttachment",
                   "MIME-Version: 1.0\r\nContent-Type: application/x; name=q.txt\r\n"
                   "Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db=\r\nc\r\n", "", {{"q.txt", "a=bc\r\n"}}, ""},
        InlineCase{"ShortUnencodedBodyKept",
                   "MIME-Version: 1.0\r\nContent-Type: text/csv; name=s.csv\r\n\r\na\r\n", "", {{"s.csv", "a"}}, ""},
        InlineCase{"UnsafeCharactersRemovedFromNames",
                   "MIME-Version: 1.0\r\nContent-Type: application/x; name=\"a/b<c>|d*e?.bin\"\r\n\r\nxyz\r\n", "",
                   {{"abcde.bin", "xyz"}}, ""},
        // "Карта.pdf" cut after 9 bytes by a mailer's length limit: UTF-8, less the piece.
        InlineCase{"CutUtf8NameKeepsItsUtf8",
                   "MIME-Version: 1.0\r\nContent-Type: application/x;\r\n"
                   " name*=utf-8''%D0%9A%D0%B0%D1%80%D1%82%D0\r\n\r\nxyz\r\n", "",
                   {{"\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82", "xyz"}}, ""},
        InlineCase{"PathInNameCannotClimb",
                   "MIME-Version: 1.0\r\nContent-Type: application/x; name=\"..\\\\..\\\\evil.bin\"\r\n\r\nxyz\r\n",
                   "", {{".evil.bin", "xyz"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With HTMLAsAttachment set, the HTML body becomes a file named after the subject with .html and
// also still fills HTML.
TEST(HtmlAsAttachment, AddsTheFileAndKeepsTheBody)
{
    TZepMsg msg;
    msg.HTMLAsAttachment = true;
    Parse(msg, "Subject: Page\r\nMIME-Version: 1.0\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n");
    ASSERT_EQ(msg.AttachedFiles.GetCount(), 1u);
    EXPECT_EQ(msg.AttachedFiles[0].FileName, "Page.html");
    EXPECT_EQ(msg.AttachedFiles[0].BodyBin->Bytes(), "<p>x</p>");
    EXPECT_EQ(Join(msg.HTML), "<p>x</p>|");
}

// The boundary comes back with the two leading dashes of a delimiter line, unquoted, in its own
// letter case and cut at the next semicolon. A missing parameter gives an empty string, an empty
// one gives only the dashes, and a 70-character boundary keeps every character.
TEST(Boundaries, AreTakenFromTheContentTypeLine)
{
    EXPECT_EQ(TZepMsg::GetBoundaryOutOfLine("Content-Type: multipart/mixed; boundary=\"a b\"; x=y"), "--a b");
    EXPECT_EQ(TZepMsg::GetBoundaryOutOfLine("Content-Type: multipart/mixed; BOUNDARY=abc; charset=x"), "--abc");
    EXPECT_EQ(TZepMsg::GetBoundaryOutOfLine("Content-Type: multipart/mixed; boundary=AbC"), "--AbC");
    EXPECT_EQ(TZepMsg::GetBoundaryOutOfLine("Content-Type: multipart/mixed"), "");
    EXPECT_EQ(TZepMsg::GetBoundaryOutOfLine("Content-Type: multipart/mixed; boundary="), "--");
    const std::string seventy(70, 'x');
    EXPECT_EQ(TZepMsg::GetBoundaryOutOfLine("Content-Type: multipart/mixed; boundary=\"" + seventy + "\""),
              "--" + seventy);
}

// Each leaf keeps its header lines, its empty line and its body, while delimiter lines are left
// out. The second part has no headers, so it starts with its empty line.
TEST(Parts, ExtractPartsKeepsTheHeaderLinesOfEachLeaf)
{
    TZepMsg msg;
    TPartList parts;
    msg.ExtractParts(parts, "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nX-A: 1\r\n\r\none\r\n"
                            "--b\r\n\r\ntwo\r\n--b--\r\n");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(Join(parts[0]), "X-A: 1||one|");
    EXPECT_EQ(Join(parts[1]), "|two|");
}

TEST(Parts, LineAfterADelimiterIsNeverADelimiter)
{
    TZepMsg msg;
    TPartList parts;
    msg.ExtractParts(parts, "Content-Type: multipart/mixed; boundary=b\r\n\r\npreamble\r\n--b\r\nA\r\n--b\r\n--b\r\nB\r\n"
                            "--b--  \r\n");
    // The preamble before the first delimiter becomes no part.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(Join(parts[0]), "A|");
    // The second delimiter opens a part whose first line is the third one; the
    // closing line with trailing blanks is dropped from the last part.
    EXPECT_EQ(Join(parts[1]), "--b|B|");
}

// Both the whitespace-only line and the empty line after the headers are removed, while empty
// lines inside the body stay. A list of headers alone ends up empty.
TEST(Parts, DeleteHeadersLeavesTheBody)
{
    TStringList lines = {"A: 1", "B: 2", " \t", "", "body", "", "more"};
    TZepMsg::DeleteHeaders(lines);
    EXPECT_EQ(Join(lines), "body||more|");
    lines = {"only: headers"};
    TZepMsg::DeleteHeaders(lines);
    EXPECT_TRUE(lines.empty());
}

// Type, disposition and encoding come back upper-cased, the content id loses its angle brackets,
// and the file name is unquoted in its own case. The line list keeps all six entries.
TEST(Parts, SubHeadersOfAPart)
{
    TZepMsg msg;
    TStringList lines = {"Content-Type: Application/PDF; name=\"x.pdf\"", "Content-ID: <cid1@x>",
                         "Content-Transfer-Encoding: Base64", "Content-Disposition: Attachment", "", "body"};
    std::string disposition, contentId, fileName, encoding, partType;
    msg.GetSubHeaders(lines, disposition, contentId, fileName, encoding, partType);
    EXPECT_EQ(partType, "APPLICATION/PDF; NAME=\"X.PDF\"");
    EXPECT_EQ(disposition, "ATTACHMENT");
    EXPECT_EQ(contentId, "cid1@x");
    EXPECT_EQ(fileName, "x.pdf");
    EXPECT_EQ(encoding, "BASE64");
    EXPECT_EQ(lines.size(), 6u);
}

// Builds depth nested multipart levels, each with its own boundary bN, around one text part. The
// closing delimiters are prepended so the innermost closes first: for depth 2 the head opens b0
// then b1, and the tail reads --b1-- then --b0--.
std::string NestedMultipart(int depth)
{
    std::string head, tail;
    for (int i = 0; i < depth; ++i) {
        head += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
        tail = "--b" + std::to_string(i) + "--\r\n" + tail;
    }
    return "MIME-Version: 1.0\r\n" + head + "Content-Type: text/plain\r\n\r\ndeep text\r\n" + tail;
}

// Fifty levels still lie within the parser's descent, so the deep text reaches Text.
TEST(Nesting, SaneDepthsKeepTheirParts)
{
    TZepMsg msg;
    EXPECT_EQ(Parse(msg, NestedMultipart(50)), "");
    EXPECT_EQ(Join(msg.Text), "deep text|");
}

// At 30000 levels the parser stops descending rather than recursing without bound: it reports no
// error, and the innermost text never reaches Text.
TEST(Nesting, HostileDepthStopsDescendingWithoutOverflow)
{
    TZepMsg msg;
    EXPECT_EQ(Parse(msg, NestedMultipart(30000)), "");
    EXPECT_TRUE(msg.Text.empty());
}

// A base64 run of 4 << 20 characters with no line break at all. Four characters decode to three
// bytes, so the file must hold 3 << 20 bytes.
TEST(Hostile, HugeLineWithoutBreaks)
{
    std::string text = "Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: application/x; name=big.bin\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\n";
    text += std::string(4 << 20, 'A');
    TZepMsg msg;
    EXPECT_EQ(Parse(msg, text), "");
    ASSERT_EQ(msg.AttachedFiles.GetCount(), 1u);
    EXPECT_EQ(msg.AttachedFiles[0].BodyBin->Size(), 3u << 20);
}

// An encoded-word opening that never closes leaves the subject value whole: 3 << 20 equals signs
// plus the five characters after them.
TEST(Hostile, HugeHeaderLineWithoutBody)
{
    TZepMsg msg;
    EXPECT_EQ(Parse(msg, "Subject: " + std::string(3 << 20, '=') + "?x?Q?"), "");
    EXPECT_EQ(msg.Subject.size(), (3u << 20) + 5);
}

} // namespace
