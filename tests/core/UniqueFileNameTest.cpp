/*
 * Checks how a taken file name gets a free counted variant. The free function MakeUniqueFileName
 * and a TUniqueFileNamer must agree on each parameterized case, where the directory is first
 * seeded with files, directories or dangling symbolic links. The counter goes before the last
 * extension, using the lowest free number from 1. Further tests cover repeated calls, names
 * returned but never written, and a second namer over the same folder. FitFileNameLength and the
 * counter cases keep each name within a byte limit, without splitting UTF-8 characters or, where
 * it is short, losing the extension.
 */
#include "core/UniqueFileName.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <ostream>
#include <vector>

namespace velmora {
namespace {

struct UniqueCase {
    const char* name;
    std::vector<std::string> existing; // files; a trailing "/" makes a directory
    const char* wanted;
    const char* expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const UniqueCase& c, std::ostream* os) { *os << c.name; }

class UniqueNameTest : public testing::TestWithParam<UniqueCase> {
protected:
    void SetUp() override {
        for (const std::string& e : GetParam().existing) {
            // Entries ending in "/" become directories. "link:" entries become symbolic links,
            // named by the text after the prefix, that point to a path that does not exist.
            // Anything else becomes a file holding "x" via Touch.
            if (e.back() == '/')
                std::filesystem::create_directories(dir / e);
            else if (e.rfind("link:", 0) == 0)
                std::filesystem::create_symlink("/nonexistent/target", dir / e.substr(5));
            else
                dir.Touch(e);
        }
    }
    test::TempDir dir;
};

TEST_P(UniqueNameTest, StatelessRule) {
    // Both sides are absolute paths under dir, so the directory part must come back unchanged.
    EXPECT_EQ(MakeUniqueFileName(dir / GetParam().wanted), dir / GetParam().expected);
}

TEST_P(UniqueNameTest, RunNamerAgrees) {
    TUniqueFileNamer namer;
    EXPECT_EQ(namer.MakeUniqueFileName(dir / GetParam().wanted), dir / GetParam().expected);
}

// GapIsFilled shows the search starts at 1 rather than after the highest number, and
// DoubleExtension shows only the last extension is split off. DirectoryCounts and
// DanglingLinkCounts show that any existing entry counts as taken, even a link whose target is
// missing.
INSTANTIATE_TEST_SUITE_P(
    Names, UniqueNameTest,
    testing::Values(UniqueCase{"Free", {}, "report.pdf", "report.pdf"},
                    UniqueCase{"Taken", {"report.pdf"}, "report.pdf", "report1.pdf"},
                    UniqueCase{"TwoTaken", {"report.pdf", "report1.pdf"}, "report.pdf", "report2.pdf"},
                    UniqueCase{"GapIsFilled", {"a.pdf", "a2.pdf"}, "a.pdf", "a1.pdf"},
                    UniqueCase{"DoubleExtension", {"notes.txt.txt"}, "notes.txt.txt", "notes.txt1.txt"},
                    UniqueCase{"NoExtension", {"README", "README1"}, "README", "README2"},
                    UniqueCase{"CaseKept", {"A.PDF"}, "A.PDF", "A1.PDF"},
                    UniqueCase{"DirectoryCounts", {"d.pdf/"}, "d.pdf", "d1.pdf"},
                    UniqueCase{"DanglingLinkCounts", {"link:img.jpg"}, "img.jpg", "img1.jpg"},
                    UniqueCase{"InSubdirectory", {"sub/x.doc"}, "sub/x.doc", "sub/x1.doc"}),
    [](const testing::TestParamInfo<UniqueCase>& info) { return std::string(info.param.name); });

TEST(UniqueFileNamerTest, ManyOfOneNameFollowTheRule) {
    test::TempDir dir;
    TUniqueFileNamer namer;
    for (int i = 0; i < 60; ++i) {
        const std::string got = namer.MakeUniqueFileName(dir / "scan.pdf");
        EXPECT_EQ(got, dir / (i == 0 ? std::string("scan.pdf") : "scan" + std::to_string(i) + ".pdf"));
        // Creating the name just returned makes it taken, so the next call must give the next
        // number. dir's prefix and the slash are cut off because Touch takes a name relative to
        // dir.
        dir.Touch(got.substr(dir.Path().size() + 1));
    }
}

TEST(UniqueFileNamerTest, NameNotWrittenIsOfferedAgain) {
    test::TempDir dir;
    dir.Touch("a.txt");
    TUniqueFileNamer namer;
    EXPECT_EQ(namer.MakeUniqueFileName(dir / "a.txt"), dir / "a1.txt");
    // The namer does not reserve what it returned: a1 was never created, so it is offered again.
    EXPECT_EQ(namer.MakeUniqueFileName(dir / "a.txt"), dir / "a1.txt");
    dir.Touch("a1.txt");
    dir.Touch("a2.txt"); // written by someone else meanwhile
    // With a1 created by the caller and a2 created outside the namer, the next free number is 3,
    // so the namer must recheck the disk rather than trust only its own count.
    EXPECT_EQ(namer.MakeUniqueFileName(dir / "a.txt"), dir / "a3.txt");
}

TEST(UniqueFileNamerTest, SecondRunOverTheSameFolderContinues) {
    test::TempDir dir;
    dir.Touch("scan.pdf");
    dir.Touch("scan1.pdf");
    TUniqueFileNamer secondRun;
    // A fresh namer knows nothing of the earlier run and still skips scan and scan1 on disk.
    EXPECT_EQ(secondRun.MakeUniqueFileName(dir / "scan.pdf"), dir / "scan2.pdf");
}

} // namespace
} // namespace velmora

namespace {

TEST(FitFileNameLengthTest, LongNamesKeepExtensionAndWholeCharacters) {
    EXPECT_EQ(velmora::FitFileNameLength("dir/short.pdf"), "dir/short.pdf");
    const std::string exact(251, 'a');
    // 251 bytes plus ".pdf" is 255 bytes, which comes back untouched.
    EXPECT_EQ(velmora::FitFileNameLength("d/" + exact + ".pdf"), "d/" + exact + ".pdf");

    // 200 two-byte characters: 400 bytes plus ".pdf".
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xc3\xa4";
    const std::string fitted = velmora::FitFileNameLength("d/" + longName + ".pdf");
    const std::string name = fitted.substr(2);
    // Once trimming is needed, the name must come down to 235 bytes or fewer with ".pdf" kept; an
    // even base length shows no two-byte character was cut in half.
    EXPECT_LE(name.size(), 235u);
    EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
    EXPECT_EQ((name.size() - 4) % 2, 0u) << "a character was split";

    // A "extension" that is really the tail of a long name is not kept whole.
    const std::string tail = "x." + std::string(300, 'b');
    // The 300 bytes after the dot are too long to count as an extension, so the whole name may be
    // cut, as long as it ends at 235 bytes or fewer.
    EXPECT_LE(velmora::FitFileNameLength(tail).size(), 235u);
}

TEST(FitFileNameLengthTest, OverlongNamesCanBeWrittenAndCounted) {
    // A directory named by the process id holds a wanted name of 404 bytes, longer than 255. Both
    // returned names must open for writing, and the directory must end with two entries, so the
    // second name differs from the first.
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-fit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (std::string(400, 'n') + ".txt")).string();
    velmora::TUniqueFileNamer namer;
    for (int i = 0; i < 2; ++i) {
        const std::string target = namer.MakeUniqueFileName(path);
        std::FILE* f = std::fopen(target.c_str(), "wb");
        ASSERT_NE(f, nullptr) << target;
        std::fclose(f);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

struct CounterFitCase {
    const char* name;
    std::string taken;    // the name already on disk
    std::string expected; // the next name
};

void PrintTo(const CounterFitCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

class CounterFitTest : public testing::TestWithParam<CounterFitCase> {};

// A name at the limit would pass it with its counter: the base gives way (whole
// characters only) and the result can be created.
TEST_P(CounterFitTest, NameWithCounterFitsTheLimit) {
    const CounterFitCase& c = GetParam();
    velmora::test::TempDir dir;
    dir.Touch(c.taken);
    velmora::TUniqueFileNamer namer;
    // The stateless function and a fresh namer are both checked against the same taken name. Each
    // result's last component, the path minus dir and the slash, must be at most 255 bytes.
    for (const std::string& got : {velmora::MakeUniqueFileName(dir / c.taken), namer.MakeUniqueFileName(dir / c.taken)}) {
        EXPECT_EQ(got, dir / c.expected);
        EXPECT_LE(got.size() - dir.Path().size() - 1, 255u);
    }
    std::FILE* f = std::fopen((dir / c.expected).c_str(), "wb");
    ASSERT_NE(f, nullptr) << "the counted name cannot be created";
    std::fclose(f);
}

// Ascii255 is 251 + 4 = 255 bytes, so adding "1" forces one 'a' out, while Ascii254 is 254 bytes
// and takes the counter untrimmed. Utf8NotSplit is 1 + 250 + 4 = 255 bytes; cutting one byte would
// split a character, so a whole two-byte one goes, leaving 254. LongTailAfterDot is 255 bytes and
// takes its counter at the very end after dropping one 't'.
INSTANTIATE_TEST_SUITE_P(
    Names, CounterFitTest,
    testing::Values(
        CounterFitCase{"Ascii255", std::string(251, 'a') + ".pdf", std::string(250, 'a') + "1.pdf"},
        CounterFitCase{"Ascii254", std::string(250, 'a') + ".pdf", std::string(250, 'a') + "1.pdf"},
        CounterFitCase{"NoExtension255", std::string(255, 'r'), std::string(254, 'r') + "1"},
        // 1 + 125 * 2 bytes of base: cutting one byte would split the last "ä".
        CounterFitCase{"Utf8NotSplit", "a" + Repeat("\xc3\xa4", 125) + ".pdf", "a" + Repeat("\xc3\xa4", 124) + "1.pdf"},
        // A long tail after a dot is no extension: the counter goes at the end.
        CounterFitCase{"LongTailAfterDot", "x." + std::string(253, 't'), "x." + std::string(252, 't') + "1"}),
    [](const testing::TestParamInfo<CounterFitCase>& info) { return std::string(info.param.name); });

} // namespace
