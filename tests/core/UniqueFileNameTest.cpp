#include "core/UniqueFileName.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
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

void PrintTo(const UniqueCase& c, std::ostream* os) { *os << c.name; }

class UniqueNameTest : public testing::TestWithParam<UniqueCase> {
protected:
    void SetUp() override {
        for (const std::string& e : GetParam().existing) {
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
    EXPECT_EQ(MakeUniqueFileName(dir / GetParam().wanted), dir / GetParam().expected);
}

TEST_P(UniqueNameTest, RunNamerAgrees) {
    TUniqueFileNamer namer;
    EXPECT_EQ(namer.MakeUniqueFileName(dir / GetParam().wanted), dir / GetParam().expected);
}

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
        dir.Touch(got.substr(dir.Path().size() + 1));
    }
}

TEST(UniqueFileNamerTest, NameNotWrittenIsOfferedAgain) {
    test::TempDir dir;
    dir.Touch("a.txt");
    TUniqueFileNamer namer;
    EXPECT_EQ(namer.MakeUniqueFileName(dir / "a.txt"), dir / "a1.txt");
    EXPECT_EQ(namer.MakeUniqueFileName(dir / "a.txt"), dir / "a1.txt");
    dir.Touch("a1.txt");
    dir.Touch("a2.txt"); // written by someone else meanwhile
    EXPECT_EQ(namer.MakeUniqueFileName(dir / "a.txt"), dir / "a3.txt");
}

TEST(UniqueFileNamerTest, SecondRunOverTheSameFolderContinues) {
    test::TempDir dir;
    dir.Touch("scan.pdf");
    dir.Touch("scan1.pdf");
    TUniqueFileNamer secondRun;
    EXPECT_EQ(secondRun.MakeUniqueFileName(dir / "scan.pdf"), dir / "scan2.pdf");
}

} // namespace
} // namespace velmora
