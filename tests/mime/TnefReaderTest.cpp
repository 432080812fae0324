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

Files Read(const std::string& stream, bool& damaged)
{
    const TTnefContents c = ReadTnef(stream);
    damaged = c.Damaged;
    Files files;
    for (const TTnefFile& f : c.Files) files.emplace_back(f.Name, f.Data);
    return files;
}

TEST(TnefReader, FilesComeOutUnderTheirNames)
{
    const Files two{{"a.txt", "alpha"}, {"dir\\b.pdf", std::string("%PDF\0\x01", 6)}};
    bool damaged = true;
    EXPECT_EQ(Read(test::TnefStream(two), damaged), (Files{{"a.txt", "alpha"}, {"b.pdf", std::string("%PDF\0\x01", 6)}}));
    EXPECT_FALSE(damaged);
}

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
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(c.Damaged);
        ASSERT_FALSE(c.Complaints.empty());
        EXPECT_TRUE(c.Complaints.front().starts_with("ERROR")) << c.Complaints.front();
    }
    EXPECT_TRUE(ReadTnef(whole).Complaints.empty());
}

TEST(TnefReader, CompressedRtfBodyIsHandedOut)
{
    const std::string rtf = std::string("\x10\0\0\0", 4) + "any bytes";
    EXPECT_EQ(ReadTnef(test::TnefStream({{"a.txt", "a"}}, rtf)).CompressedRtf, rtf);
    EXPECT_EQ(ReadTnef(test::TnefStream({{"a.txt", "a"}})).CompressedRtf, "");
}

TEST(TnefReader, NamesOfTheWrapping)
{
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

// Every stream of the shared corpus gives the files the tnef program unpacks, byte
// for byte, under the same names.
TEST(TnefReader, CorpusMatchesTheTnefProgram)
{
    const fs::path corpus = fs::path(VELMORA_CORPUS_DIR) / "tnef";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    if (std::system("tnef --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tnef program";
    const fs::path work = fs::temp_directory_path() / ("velmora-tnef-" + std::to_string(::getpid()));
    int streams = 0, whole = 0, damaged = 0;
    for (const auto& e : fs::recursive_directory_iterator(corpus)) {
        if (!e.is_regular_file() || !IsTnefName(e.path().filename().string())) continue;
        ++streams;
        fs::remove_all(work);
        fs::create_directories(work);
        const std::string cmd = "tnef --overwrite -f '" + e.path().string() + "' -C '" + work.string() + "' >/dev/null 2>&1";
        const bool referenceOk = std::system(cmd.c_str()) == 0;
        std::map<std::string, std::string> expected;
        for (const auto& f : fs::directory_iterator(work)) expected[f.path().filename().string()] = Slurp(f.path());
        const TTnefContents ours = ReadTnef(Slurp(e.path()));
        std::map<std::string, std::string> got;
        for (const TTnefFile& f : ours.Files) got[f.Name] = f.Data;
        if (!referenceOk) continue;
        // A stream the library gives up on must say so, and what it did read must
        // be right; a stream read whole must give every file.
        if (ours.Damaged) {
            ++damaged;
            std::cout << "damaged for libytnef: " << e.path() << " (" << got.size() << " of " << expected.size()
                      << " files)\n";
        } else {
            EXPECT_EQ(got.size(), expected.size()) << e.path();
        }
        for (const auto& [name, data] : got) {
            const auto it = expected.find(name);
            if (it == expected.end()) {
                ADD_FAILURE() << e.path() << ": unexpected " << name;
                continue;
            }
            EXPECT_TRUE(it->second == data) << e.path() << ": " << name << " differs";
        }
        if (!ours.Damaged) ++whole;
    }
    fs::remove_all(work);
    std::cout << streams << " streams, " << whole << " read whole, " << damaged << " damaged\n";
    EXPECT_GT(whole, 0);
}

} // namespace
} // namespace velmora
