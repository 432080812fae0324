/*
 * Tests the attached-file code: UU, XX and Base64 decoding of a file's EncodedLines into its
 * BodyBin, the naming and MIME typing that TAttachedFiles::Add applies, index checks on the
 * collection, and saving the body to a file or stream. The decoder and name tests are
 * parameterized over small case structs, and each has a PrintTo so gtest shows the case name. The
 * decoders are called on files built in place, and results are read back through
 * GetBodyBin().Bytes(), which throws once the body is gone.
 */
#include "mime/ZepAttFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace velmora;

namespace {

// The same line in xxencoding: each uuencoding symbol mapped to the xx alphabet.
std::string UuToXx(const std::string& line)
{
    // A uu symbol c has value (c - 32) & 63 and is written as xx[value]. For example, '#' (35)
    // gives 3, which is '1', and '`' (96) gives 64 & 63 = 0, which is '+'. That is why the XX
    // cases end with "+" where the UU cases end with "`".
    static const char* xx = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (const char c : line) out += xx[(static_cast<unsigned char>(c) - 32) & 63];
    return out;
}

// The count symbol '#' gives 35 - 32 = 3 bytes, carried by the four symbols that follow, and the
// tests expect "Cat".
const std::string kCatLine = "#0V%T";
// The count 'M' gives 77 - 32 = 45 bytes, the length of kFullText, carried by 60 symbols.
const std::string kFullLine = "M:&5L;&\\@=V]R;&0L('1H:7,@:7,@82!U=65N8V]D960@;&EN92!O9B`T-2!B";
const std::string kFullText = "hello world, this is a uuencoded line of 45 b";

struct LineCase {
    const char* name;
    TStringList lines;
    std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class UUDecoding : public ::testing::TestWithParam<LineCase> {};

TEST_P(UUDecoding, DecodesTheBlock)
{
    TAttachedFile file;
    file.EncodedLines = GetParam().lines;
    file.UUDecode();
    EXPECT_EQ(file.GetBodyBin().Bytes(), GetParam().expected);
}

// BlankCountsAsZero: a blank (32) has value 0, so three zero bytes. OversizedCountClipped: '_'
// gives 63, clipped to 45. CountLongerThanData: 'M' asks for 45 bytes, but only '!' (value 1)
// follows, so the first byte is 1 << 2 = 4 and the rest are zero. StopsAtEnd and
// StopsAtGraveAccent ignore every line after the terminator.
INSTANTIATE_TEST_SUITE_P(
    Cases, UUDecoding,
    ::testing::Values(
        LineCase{"ShortLine", {"begin 644 cat.txt", kCatLine, "`"}, "Cat"},
        LineCase{"FullLineThenShort", {"begin 644 x", kFullLine, kCatLine, "`", "end"}, kFullText + "Cat"},
        LineCase{"StopsAtEnd", {"begin 644 x", kCatLine, "end", kCatLine}, "Cat"},
        LineCase{"StopsAtGraveAccent", {"begin 644 x", kCatLine, "`", kCatLine}, "Cat"},
        // A data symbol outside the alphabet moves the bit position by one bit.
        LineCase{"BadDataSymbolShiftsOneBit", {"begin 644 x", "#0~%T"}, "\x40\x2E\x80"},
        // The same after whole groups: those decode as usual, the rest shifts.
        LineCase{"BadDataSymbolAfterWholeGroups", {"begin 644 x", "&86)C~9&5F"}, "abc\x32\x32\xB3"},
        LineCase{"BlankCountsAsZero", {"begin 644 x", "#    "}, std::string(3, '\0')},
        // A count beyond 45 and lines beyond 60 symbols stay within one line's 45 bytes.
        LineCase{"OversizedCountClipped", {"begin 644 x", "_" + std::string(200, '`')}, std::string(45, '\0')},
        LineCase{"CountLongerThanData", {"begin 644 x", "M!"}, std::string(1, '\x04') + std::string(44, '\0')},
        LineCase{"EmptyLineCarriesNothing", {"begin 644 x", "", kCatLine}, "Cat"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UUDecode, BadCountCharacterKeepsWhatWasDecoded)
{
    TAttachedFile file;
    // Byte 0x7F is the count character of the third line, after "Cat" has already been decoded.
    file.EncodedLines = {"begin 644 x", kCatLine, "\x7f" "abc"};
    try {
        file.UUDecode();
        FAIL() << "UUDecode must throw";
    } catch (const EUUDecodeError& e) {
        EXPECT_STREQ(e.what(), "UUDecode encountered an invalid character: \x7f");
    }
    // The exception leaves the bytes decoded before the bad line in the body.
    EXPECT_EQ(file.GetBodyBin().Bytes(), "Cat");
}

TEST(UUDecode, BeginLineAloneIsAnIndexError)
{
    TAttachedFile file;
    // The old body is cleared, size 0, even though decoding throws.
    file.BodyBin->Assign("old");
    file.EncodedLines = {"begin 644 x"};
    EXPECT_THROW(file.UUDecode(), EListError);
    EXPECT_EQ(file.GetBodyBin().Size(), 0u);
}

class XXDecoding : public ::testing::TestWithParam<LineCase> {};

TEST_P(XXDecoding, DecodesTheBlock)
{
    TAttachedFile file;
    file.EncodedLines = GetParam().lines;
    // Unlike UUDecode, no case here may throw, not even a bad count character or a lone begin
    // line.
    EXPECT_NO_THROW(file.XXDecode());
    EXPECT_EQ(file.GetBodyBin().Bytes(), GetParam().expected);
}

// A trailing '`' is outside the xx alphabet, so that whole line is skipped and the lines around it
// give "CatCat". A '#' count is likewise outside, so its line is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, XXDecoding,
    ::testing::Values(
        LineCase{"ShortLine", {"begin 644 x", UuToXx(kCatLine), "+", "end"}, "Cat"},
        LineCase{"FullLine", {"begin 644 x", UuToXx(kFullLine), "+"}, kFullText},
        LineCase{"LineWithGraveAccentSkipped",
                 {"begin 644 x", UuToXx(kCatLine), UuToXx(kCatLine) + "`", UuToXx(kCatLine), "+"}, "CatCat"},
        LineCase{"BadCountCharacterSkipsLine", {"begin 644 x", "#abc", UuToXx(kCatLine)}, "Cat"},
        LineCase{"NoDataLines", {"begin 644 x"}, ""},
        LineCase{"StopsAtEnd", {"begin 644 x", UuToXx(kCatLine), "end", UuToXx(kCatLine)}, "Cat"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttachedFile, Base64DecodeSkipsEmptyLines)
{
    TAttachedFile file;
    // The group split over "YW" and "Jj" still joins across the empty line, giving "abc" and then
    // "def".
    file.EncodedLines = {"YW", "", "Jj", "ZGVm"};
    file.Base64Decode();
    EXPECT_EQ(file.GetBodyBin().Bytes(), "abcdef");
}

struct NameCase {
    const char* name;
    std::string given;
    std::string fileName;
    std::string sourcePath;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class AddedNames : public ::testing::TestWithParam<NameCase> {};

// Add returns a reference to the stored item. FileName collapses runs of dots and keeps only what
// follows the last backslash or colon. SourcePath keeps the path but also collapses dots, so
// "..\\..\\evil.txt" becomes ".\\.\\evil.txt".
TEST_P(AddedNames, CollapseDotsAndKeepLastComponent)
{
    TAttachedFiles files;
    TAttachedFile& file = files.Add(GetParam().given, "cid@x");
    EXPECT_EQ(file.FileName, GetParam().fileName);
    EXPECT_EQ(file.SourcePath, GetParam().sourcePath);
    EXPECT_EQ(file.ContentId, "cid@x");
    EXPECT_EQ(&files.GetItem(0), &file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddedNames,
    ::testing::Values(NameCase{"DoubleDot", "report..pdf", "report.pdf", "report.pdf"},
                      NameCase{"RunOfDots", "a....b", "a.b", "a.b"},
                      NameCase{"Backslashes", "C:\\dir\\x.pdf", "x.pdf", "C:\\dir\\x.pdf"},
                      NameCase{"ClimbingPath", "..\\..\\evil.txt", "evil.txt", ".\\.\\evil.txt"},
                      NameCase{"Colon", "a:b", "b", "a:b"},
                      NameCase{"Empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttachedFiles, TypesComeFromTheExtension)
{
    // The extension is matched without regard to case.
    EXPECT_EQ(TAttachedFiles::GetMIMEType("x.pdf"), "application/pdf");
    EXPECT_EQ(TAttachedFiles::GetMIMEType("X.PDF"), "application/pdf");
    EXPECT_EQ(TAttachedFiles::GetMIMEType("noext"), "application/octet-stream");
    // The extension is taken from the last path component only, so the ".pdf" on the directory
    // does not count.
    EXPECT_EQ(TAttachedFiles::GetMIMEType("dir.pdf\\noext"), "application/octet-stream");
    EXPECT_EQ(TAttachedFiles::GetMIMEType("x.zz-unknown"), "application/octet-stream");
    TAttachedFiles files;
    EXPECT_EQ(files.Add("a.pdf").MIMEType, "application/pdf");
}

TEST(AttachedFiles, IndexPastTheEndThrows)
{
    TAttachedFiles files;
    files.Add("a");
    EXPECT_THROW(files.GetItem(1), EListError);
    EXPECT_THROW(files.SetItem(1, std::make_unique<TAttachedFile>()), EListError);
    // A null replacement is refused even at a valid index.
    EXPECT_THROW(files.SetItem(0, nullptr), EListError);
    auto replacement = std::make_unique<TAttachedFile>();
    replacement->FileName = "b";
    files.SetItem(0, std::move(replacement));
    EXPECT_EQ(files[0].FileName, "b");
}

TEST(AttachedFiles, SlowCodingIsCopiedToNewFiles)
{
    TAttachedFiles files;
    files.SlowCoding = false;
    // Each Add copies the collection's flag as it stands at that moment.
    EXPECT_FALSE(files.Add("a").SlowCoding);
    files.SlowCoding = true;
    EXPECT_TRUE(files.Add("b").SlowCoding);
}

class SavedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs apart, and TearDown removes the directory with
        // everything in it.
        dir_ = std::filesystem::temp_directory_path() / ("velmora-attfile-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    static std::string ReadAll(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
};

TEST_F(SavedFile, ReplacesAnExistingFileWithTheWholeBody)
{
    const auto path = dir_ / "out.bin";
    {
        // Older content longer than the body, so a save that did not truncate would leave a tail
        // behind.
        std::ofstream(path) << "a much longer old content";
    }
    TAttachedFile file;
    file.BodyBin->Assign(std::string("new\0body", 8));
    // The position sits inside the body, yet both saves write all 8 bytes, NUL included.
    file.BodyBin->SetPosition(5);
    file.SaveToFile(path.string());
    EXPECT_EQ(ReadAll(path), std::string("new\0body", 8));
    file.SaveToFile(path.string());
    EXPECT_EQ(ReadAll(path), std::string("new\0body", 8));
}

TEST_F(SavedFile, MissingBodyAndUnwritablePathAreErrors)
{
    TAttachedFile file;
    // A missing parent directory gives EFileError.
    EXPECT_THROW(file.SaveToFile((dir_ / "no" / "such" / "dir").string()), EFileError);
    file.BodyBin.reset();
    try {
        file.SaveToFile((dir_ / "x").string());
        FAIL() << "SaveToFile must throw";
    } catch (const EAttachedFileError& e) {
        // With BodyBin gone, SaveToFile, SaveToStream and GetBodyBin all throw EAttachedFileError.
        EXPECT_STREQ(e.what(), "AttachedFile.Body = nil");
    }
    TMemoryStream sink;
    EXPECT_THROW(file.SaveToStream(sink), EAttachedFileError);
    EXPECT_THROW(file.GetBodyBin(), EAttachedFileError);
}

TEST(AttachedFile, SaveToStreamWritesTheWholeBody)
{
    TAttachedFile file;
    file.BodyBin->Assign("content");
    // The read position is ignored: the whole body is copied.
    file.BodyBin->SetPosition(3);
    TMemoryStream sink;
    file.SaveToStream(sink);
    EXPECT_EQ(sink.Bytes(), "content");
}

} // namespace
