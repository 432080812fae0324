// winmail.dat reading: streams built here, and the shared corpus against the tnef
// program's own unpacking.
#include "mime/TnefReader.h"

#include "TnefStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

// Reads through ReadTnef and flattens the result into (name, data) pairs, so whole file lists
// compare with one EXPECT_EQ; the damage flag comes back through the reference.
Files Read(const std::string& stream, bool& damaged)
{
    const TTnefContents c = ReadTnef(stream);
    damaged = c.Damaged;
    Files files;
    for (const TTnefFile& f : c.Files) files.emplace_back(f.Name, f.Data);
    return files;
}

// Attribute ids of the hand-built streams below.
constexpr std::uint32_t RendData = 0x00069002, Title = 0x00018010, Data = 0x0006800F, Props = 0x00069005;

std::string Utf16(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) test::PutLe(out, c, 2);
    return out + std::string(2, '\0');
}

// A stream of attributes at the attachment level after the usual opening.
std::string Stream(const std::vector<std::pair<std::uint32_t, std::string>>& attributes)
{
    // The head holds the signature, key and version attribute, so the reader reaches the
    // attachment attributes as it would in a real stream.
    std::string out = test::TnefHead();
    // Each attribute is written at level 2 with a length and a checksum that match its data, so
    // damage comes only from what a case puts in.
    for (const auto& [id, data] : attributes) test::Attribute(out, 2, id, data);
    return out;
}

// The second title carries a path, and only the part after the backslash survives. The PDF data
// holds a NUL and is kept at all 6 bytes. damaged starts true so the test sees Read set it to
// false.
TEST(TnefReader, FilesComeOutUnderTheirNames)
{
    const Files two{{"a.txt", "alpha"}, {"dir\\b.pdf", std::string("%PDF\0\x01", 6)}};
    bool damaged = true;
    EXPECT_EQ(Read(test::TnefStream(two), damaged), (Files{{"a.txt", "alpha"}, {"b.pdf", std::string("%PDF\0\x01", 6)}}));
    EXPECT_FALSE(damaged);
}

// The streams libytnef refuses or misreads, and the ordinary ones, through our
// reader and through ReadTnef, which must take the better of the two readings.
TEST(TnefReader, ToleratesWhatWritersGetWrong)
{
    // Fourteen zero bytes, the same size as the attachment-start attribute TnefStream writes.
    const std::string rend(14, '\0');
    const std::string two = test::TnefStream({{"a.txt", "alpha"}, {"b.txt", std::string(200, 'b')}});
    std::string badChecksum = two;
    badChecksum[two.find("alpha") + 5] ^= 0x01; // the low byte of the first file's checksum
    // Exactly 16 bytes, placed before a nested stream inside PT_OBJECT values. The AttachedMessage
    // case expects the whole value as one file and in.txt read from the bytes after these 16.
    const std::string iid = "IID-IMessage-16b";
    const std::string inner = test::TnefStream({{"in.txt", "inner"}});
    // One reading: the input stream, the files expected from it in order, and whether it must be
    // marked damaged.
    struct Case {
        const char* name;
        std::string stream;
        Files files;
        bool damaged;
    };
    // PropertyListCutShort's replace sets the count's low byte to 3 while one property follows.
    // CutInSecondFile drops the last 100 bytes, which cuts into b.txt's 200-byte data and leaves
    // a.txt whole. LongNamesWinOverTitles expects the 0x3707 property over the title, with
    // PT_UNICODE turned into UTF-8 (U+00FC becomes C3 BC). DataInTheProperties has no Data
    // attribute, so the PT_BINARY 0x3701 value is the body.
    const Case cases[] = {
        {"ZeroSizeFields",
         Stream({{RendData, ""}, {Title, std::string("empty.txt\0", 10)}, {Data, ""},
                 {RendData, rend}, {Title, std::string("b.txt\0", 6)}, {Data, "bee"}}),
         {{"empty.txt", ""}, {"b.txt", "bee"}}, false},
        {"DataBeforeName",
         Stream({{RendData, rend}, {Data, "alpha"}, {Title, std::string("a.txt\0", 6)},
                 {RendData, rend}, {Data, "beta"}, {Title, std::string("b.txt\0", 6)}}),
         {{"a.txt", "alpha"}, {"b.txt", "beta"}}, false},
        {"LongNamesWinOverTitles",
         Stream({{RendData, rend}, {Title, std::string("LONGNA~1.TXT\0", 13)}, {Data, "x"},
                 {Props, test::PropertyList({test::Property(0x001E, 0x3707, std::string("a long name.txt\0", 16))})},
                 {RendData, rend}, {Title, std::string("UNICOD~1.TXT\0", 13)}, {Data, "y"},
                 {Props, test::PropertyList({test::Property(0x001F, 0x3707, Utf16(u"\u00fcn\u00ef \u4e2d.txt"))})}}),
         {{"a long name.txt", "x"}, {"\xc3\xbcn\xc3\xaf \xe4\xb8\xad.txt", "y"}}, false},
        {"DataInTheProperties",
         Stream({{RendData, rend},
                 {Props, test::PropertyList({test::LongProperty(0x3705, 1),
                                             test::Property(0x0102, 0x3701, std::string("\0\1\2", 3)),
                                             test::Property(0x001E, 0x3707, std::string("p.bin\0", 6))})}}),
         {{"p.bin", std::string("\0\1\2", 3)}}, false},
        {"PropertyListCutShort", // declares three properties, holds one: what is there counts
         Stream({{RendData, rend}, {Data, "c"},
                 {Props, test::PropertyList({test::Property(0x001E, 0x3707, std::string("c.txt\0", 6))})
                             .replace(0, 1, "\3")}}),
         {{"c.txt", "c"}}, true},
        {"AttachedMessage", // kept whole, and its own files read as well
         Stream({{RendData, rend}, {Title, std::string("Untitled Attachment\0", 20)}, {Data, "placeholder"},
                 {Props, test::PropertyList({test::LongProperty(0x3705, 5), test::Property(0x000D, 0x3701, iid + inner)})}}),
         {{"Untitled Attachment", iid + inner}, {"in.txt", "inner"}}, false},
        {"BadChecksum", badChecksum, {{"a.txt", "alpha"}, {"b.txt", std::string(200, 'b')}}, true},
        {"StrayBytesAtTheEnd", two + std::string(2, '\0'), {{"a.txt", "alpha"}, {"b.txt", std::string(200, 'b')}}, true},
        {"CutInSecondFile", two.substr(0, two.size() - 100), {{"a.txt", "alpha"}}, true},
        {"CutInAnAttachedMessage",
         Stream({{RendData, rend}, {Title, std::string("m\0", 2)},
                 {Props, test::PropertyList({test::Property(0x000D, 0x3701, iid + inner.substr(0, inner.size() - 3))})}}),
         {{"m", iid + inner.substr(0, inner.size() - 3)}}, true},
        {"NotTnef", "hello, world", {}, true},
        {"Empty", "", {}, true},
    };
    for (const Case& c : cases) {
        // The tolerant reader alone, whose files and flag must match the case exactly.
        const TTnefContents own = ReadTnefTolerant(c.stream);
        Files files;
        for (const TTnefFile& f : own.Files) files.emplace_back(f.Name, f.Data);
        EXPECT_EQ(files, c.files) << c.name;
        EXPECT_EQ(own.Damaged, c.damaged) << c.name;
        // Damage and complaints go together in every case: the flag is set exactly when at least
        // one complaint was recorded.
        EXPECT_EQ(own.Damaged, !own.Complaints.empty()) << c.name;
        // Only the files are compared through ReadTnef; its damage flag is not checked here.
        bool damaged = false;
        EXPECT_EQ(Read(c.stream, damaged), c.files) << c.name << " through ReadTnef";
    }
}

// What a complaint says is what the log line shows.
TEST(TnefReader, ComplaintsSayWhatWentWrong)
{
    const std::string two = test::TnefStream({{"a.txt", "alpha"}, {"b.txt", std::string(200, 'b')}});
    std::string badChecksum = two;
    badChecksum[two.find("alpha") + 5] ^= 0x01;
    // The offset points at the Data attribute's level byte: the data starts after a 9-byte header
    // (1 level byte, 4 id bytes, 4 length bytes), hence find("alpha") - 9.
    EXPECT_EQ(ReadTnefTolerant(badChecksum).Complaints,
              std::vector<std::string>{"attribute 0x0006800F at byte " + std::to_string(two.find("alpha") - 9) +
                                       " has a wrong checksum"});
    // Only the first complaint is checked, and only for this phrase, because the offset and
    // attribute in its text depend on where the cut falls.
    EXPECT_NE(ReadTnefTolerant(two.substr(0, two.size() - 100)).Complaints.front().find("runs past the end of the stream"),
              std::string::npos);
    // Two appended bytes give exactly one complaint, which counts them.
    EXPECT_EQ(ReadTnefTolerant(two + "xy").Complaints, std::vector<std::string>{"2 stray byte(s) at the end of the stream"});
}

// Hostile lengths and counts: nothing is read past the stream (the sanitizers
// watch), and nothing is made up.
TEST(TnefReader, DeclaredSizesBeyondTheStreamAreRefused)
{
    const std::string rend(14, '\0');
    std::string hugeAttribute = Stream({{RendData, rend}, {Data, "abc"}});
    // The Data attribute "abc" ends the stream as 4 length bytes, 3 data bytes and 2 checksum
    // bytes, so size - 9 is its length field. It is overwritten with 0xFFFFFFF0.
    hugeAttribute.replace(hugeAttribute.size() - 9, 4, test::Le(0xFFFFFFF0u, 4));
    // A property count of 0xFFFFFFFF, then one PT_BINARY 0x3701 entry that declares 0xFFFFFFFF
    // values of 0xFFFFFFF0 bytes, followed by just two bytes.
    const std::string hugeCount = Stream({{RendData, rend}, {Data, "d"},
                                          {Props, test::Le(0xFFFFFFFFu, 4) + test::Le(0x0102, 2) + test::Le(0x3701, 2) +
                                                      test::Le(0xFFFFFFFFu, 4) + test::Le(0xFFFFFFF0u, 4) + "xy"}});
    // Type 0x0999 is none of the types the header helpers build, so the reader cannot size its
    // value.
    const std::string unknownType = Stream({{RendData, rend}, {Data, "e"},
                                            {Props, test::Le(2, 4) + test::Le(0x0999, 2) + test::Le(0x3707, 2) + "zzzz"}});
    for (const std::string& stream : {hugeAttribute, hugeCount, unknownType}) {
        const TTnefContents own = ReadTnefTolerant(stream);
        EXPECT_TRUE(own.Damaged);
        // No body may exceed the one-byte Data these streams hold, so nothing is sized from the
        // declared lengths.
        for (const TTnefFile& f : own.Files) EXPECT_LE(f.Data.size(), 1u);
    }
    // The file from before the broken property list is still returned.
    EXPECT_EQ(ReadTnefTolerant(hugeCount).Files.size(), 1u);
}

// Through ReadTnef, empty and non-TNEF input are damaged and give nothing, and a cut stream keeps
// the file that came before the cut.
TEST(TnefReader, DamagedStreamKeepsWhatCameBefore)
{
    const std::string whole = test::TnefStream({{"a.txt", "alpha"}, {"b.txt", std::string(200, 'b')}});
    struct Case {
        const char* name;
        std::string stream;
        Files files;
    };
    const Case cases[] = {
        {"Empty", "", {}},
        {"NotTnef", "hello, world", {}},
        {"CutInSecondFile", whole.substr(0, whole.size() - 100), {{"a.txt", "alpha"}}},
    };
    for (const Case& c : cases) {
        bool damaged = false;
        EXPECT_EQ(Read(c.stream, damaged), c.files) << c.name;
        EXPECT_TRUE(damaged) << c.name;
    }
}

// The library's complaints about a damaged stream are kept for the log; standard
// output, which carries velmora-cli's own output, stays clean.
TEST(TnefReader, ComplaintsAreKeptOffStandardOutput)
{
    const std::string whole = test::TnefStream({{"a.txt", "alpha"}, {"b.txt", std::string(200, 'b')}});
    for (const std::string& stream : {std::string("hello, world"), whole.substr(0, whole.size() - 100)}) {
        ::testing::internal::CaptureStdout();
        const TTnefContents c = ReadTnef(stream);
        // Flushes C stdio so anything still buffered reaches the capture before it is read.
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(c.Damaged);
        ASSERT_FALSE(c.Complaints.empty());
        // Complaints from these inputs start with "ERROR", unlike the attribute-based wording
        // ReadTnefTolerant gives above.
        EXPECT_TRUE(c.Complaints.front().starts_with("ERROR")) << c.Complaints.front();
    }
    // An intact stream yields no complaints at all.
    EXPECT_TRUE(ReadTnef(whole).Complaints.empty());
}

TEST(TnefReader, CompressedRtfBodyIsHandedOut)
{
    // The bytes are handed out unchanged; the test expects no decoding of them.
    const std::string rtf = std::string("\x10\0\0\0", 4) + "any bytes";
    EXPECT_EQ(ReadTnef(test::TnefStream({{"a.txt", "a"}}, rtf)).CompressedRtf, rtf);
    // Without the property the field stays empty.
    EXPECT_EQ(ReadTnef(test::TnefStream({{"a.txt", "a"}})).CompressedRtf, "");
}

TEST(TnefReader, NamesOfTheWrapping)
{
    // The match ignores case and surrounding blanks. "winmail.dat" must be the whole name, and
    // ".tnef" needs something before it.
    for (const char* yes : {"winmail.dat", "WINMAIL.DAT", " Winmail.dat ", "x.tnef"})
        EXPECT_TRUE(IsTnefName(yes)) << yes;
    for (const char* no : {"mail.dat", "winmail.dat.txt", ".tnef", "tnef"})
        EXPECT_FALSE(IsTnefName(no)) << no;
}

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every stream of the shared corpus gives at least the files the tnef program
// unpacks, byte for byte, under the same names; one the stream names nowhere
// comes out under our own name for it.
TEST(TnefReader, CorpusGivesEveryFileTheTnefProgramUnpacks)
{
    const fs::path corpus = fs::path(VELMORA_CORPUS_DIR) / "tnef";
    // A missing corpus or tnef program skips the test rather than failing it.
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    if (std::system("tnef --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tnef program";
    // The process id keeps concurrent runs from sharing a work directory.
    const fs::path work = fs::temp_directory_path() / ("velmora-tnef-" + std::to_string(::getpid()));
    int streams = 0, files = 0;
    for (const auto& e : fs::recursive_directory_iterator(corpus)) {
        if (!e.is_regular_file() || !IsTnefName(e.path().filename().string())) continue;
        ++streams;
        // Emptied before each stream so files from the previous stream are not counted again.
        fs::remove_all(work);
        fs::create_directories(work);
        // Whatever it wrote counts, even from the streams it stops on (or dies on).
        const std::string cmd = "tnef --overwrite -f '" + e.path().string() + "' -C '" + work.string() + "' >/dev/null 2>&1";
        (void)std::system(cmd.c_str());
        const TTnefContents ours = ReadTnef(Slurp(e.path()));
        // Every file tnef wrote must match one of ours byte for byte. The name must match too,
        // unless ours is named "Untitled Attachment.dat".
        for (const auto& f : fs::directory_iterator(work)) {
            const std::string name = f.path().filename().string(), data = Slurp(f.path());
            const bool found = std::any_of(ours.Files.begin(), ours.Files.end(), [&](const TTnefFile& o) {
                return o.Data == data && (o.Name == name || o.Name == "Untitled Attachment.dat");
            });
            EXPECT_TRUE(found) << e.path() << ": " << name << " missing or different";
            ++files;
        }
    }
    fs::remove_all(work);
    std::cout << streams << " streams, " << files << " files unpacked by tnef\n";
    // Guards against a vacuous pass when tnef wrote nothing for any stream.
    EXPECT_GT(files, 0);
}

// The streams libytnef gives up on, with the names `tnef --list` gives their
// files (ours where the stream has none); the test above compares the bytes
// where the tnef program is installed.
TEST(TnefReader, CorpusStreamsLibytnefRefuses)
{
    const fs::path corpus = fs::path(VELMORA_CORPUS_DIR) / "tnef";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    // Each listed stream is expected to be present whenever the corpus is.
    const fs::path mimekit = corpus / "MimeKit/UnitTests/TestData/tnef";
    const std::pair<fs::path, std::vector<std::string>> cases[] = {
        {corpus / "tnefparse/tests/examples/minimal_attachment.tnef", {"Untitled Attachment.dat"}},
        {mimekit / "data-before-name.tnef", {"AUTOEXEC.BAT", "CONFIG.SYS", "boot.ini"}},
        {mimekit / "MAPI_OBJECT.tnef", {"Untitled_Attachment"}},
        // The two attached messages, and the picture inside the second one.
        {mimekit / "christmas.tnef",
         {"kitten-playing-with-a-christmas-tree.jpg", "Untitled Attachment", "Untitled Attachment",
          "kitten-playing-with-a-christmas-tree.jpg"}},
    };
    for (const auto& [path, names] : cases) {
        if (!fs::exists(path)) {
            // Once the corpus exists, a missing listed stream is a failure, not a skip.
            ADD_FAILURE() << "missing from the corpus: " << path;
            continue;
        }
        std::vector<std::string> got;
        for (const TTnefFile& f : ReadTnef(Slurp(path)).Files) got.push_back(f.Name);
        // Names are compared in order, duplicates included, so nested files must come out after
        // the message that holds them.
        EXPECT_EQ(got, names) << path;
    }
}

} // namespace
} // namespace velmora
