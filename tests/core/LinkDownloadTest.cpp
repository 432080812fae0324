#include "core/LinkDownload.h"
#include "core/UniqueFileName.h"

#include "LocalServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DownloadTest : public testing::Test {
protected:
    DownloadTest() {
        settings.ConnectTimeoutMs = 2000;
        settings.ReceiveTimeoutMs = 500;
        settings.UrlListPath = dir / "URLList.txt";
    }
    std::string UrlList() { return test::ReadFile(dir / "URLList.txt"); }

    test::LocalServer server;
    test::TempDir dir;
    TDownloadSettings settings;
};

struct FetchCase {
    const char* name;
    const char* path;
    bool ok;
    bool fileExpected;
    const char* content; // nullptr: not checked
};

void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }

class FetchTest : public DownloadTest, public testing::WithParamInterface<FetchCase> {};

TEST_P(FetchTest, Fetches) {
    const FetchCase& c = GetParam();
    const std::string target = dir / "out.jpg";
    EXPECT_EQ(DownloadUrlToFile(server.Url(c.path), target, settings), c.ok);
    EXPECT_EQ(fs::exists(target), c.fileExpected);
    if (c.content && c.fileExpected) {
        EXPECT_EQ(test::ReadFile(target), c.content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Responses, FetchTest,
    testing::Values(FetchCase{"Ok", "/pics/a.jpg", true, true, "JPEGDATA"},
                    FetchCase{"EmptyBodyStillMakesAFile", "/empty.gif", true, true, ""},
                    FetchCase{"NotFoundLeavesNoFile", "/missing.jpg", false, false, nullptr},
                    FetchCase{"RedirectOnSameScheme", "/same.jpg", true, true, "JPEGDATA"},
                    FetchCase{"RedirectToFileRefused", "/to-file.jpg", false, false, nullptr},
                    FetchCase{"RedirectToFtpRefused", "/to-ftp.jpg", false, false, nullptr},
                    FetchCase{"DroppedHalfwayKeepsPart", "/drop.jpg", false, true, nullptr},
                    FetchCase{"SlowWithinTimeOut", "/slow/100.jpg", true, true, "SLOW"},
                    FetchCase{"SlowBeyondTimeOut", "/slow/5000.jpg", false, false, nullptr}),
    [](const testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, RequestLooksLikeTheDesktopClientAndBodyArrivesWhole) {
    ASSERT_TRUE(DownloadUrlToFile(server.Url("/pics/a.jpg"), dir / "a.jpg", settings));
    EXPECT_EQ(server.UserAgent(), "Mozilla/4.0 (compatible; MSIE 6.0; Win32)");
    EXPECT_EQ(server.Version(), "HTTP/1.1");
    ASSERT_TRUE(DownloadUrlToFile(server.Url("/big.bin"), dir / "big.bin", settings));
    EXPECT_TRUE(test::ReadFile(dir / "big.bin") == test::LocalServer::BigBody());
}

TEST_F(DownloadTest, DroppedTransferKeepsWhatArrived) {
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/drop.jpg"), dir / "d.jpg", settings));
    EXPECT_EQ(fs::file_size(dir / "d.jpg"), 50000u);
}

TEST_F(DownloadTest, OtherSchemesAreNeverFetched) {
    dir.Touch("secret.txt", "secret");
    EXPECT_FALSE(DownloadUrlToFile("file://" + (dir / "secret.txt"), dir / "copy.txt", settings));
    EXPECT_FALSE(fs::exists(dir / "copy.txt"));
}

TEST_F(DownloadTest, ExistingTargetIsNeverOverwritten) {
    dir.Touch("out.jpg", "mine");
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/pics/a.jpg"), dir / "out.jpg", settings));
    EXPECT_EQ(test::ReadFile(dir / "out.jpg"), "mine");
}

TEST_F(DownloadTest, SameFileThroughTwoQueriesIsSavedTwice) {
    const std::string body = "<a href=\"" + server.Url("/pics/a.jpg?v=1") + "\">1</a> <a href=\"" +
                             server.Url("/pics/a.jpg?v=2") + "\">2</a>";
    EXPECT_EQ(DownloadLinkedFiles(dir.Path(), body, {}, settings), 2);
    EXPECT_EQ(test::ReadFile(dir / "a.jpg"), "JPEGDATA");
    EXPECT_EQ(test::ReadFile(dir / "a1.jpg"), "JPEGDATA");
    const std::string list = UrlList();
    EXPECT_NE(list.find("[urls]"), std::string::npos);
    EXPECT_NE(list.find(server.Url("/pics/a.jpg?v=1") + "=y"), std::string::npos);
    EXPECT_NE(list.find(server.Url("/pics/a.jpg?v=2") + "=y"), std::string::npos);
}

TEST_F(DownloadTest, CountsOnlyCompletedDownloadsAndRecordsEveryAttempt) {
    const std::string body = server.Url("/missing.jpg") + " " + server.Url("/pics/a.jpg") + " " +
                             server.Url("/drop.jpg") + " " + server.Url("/pics/a=b.jpg") +
                             " http://www.example.org";
    TUniqueFileNamer namer;
    EXPECT_EQ(DownloadLinkedFiles(dir.Path() + "/", body, {}, settings, &namer), 1);
    EXPECT_FALSE(fs::exists(dir / "missing.jpg"));
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
    const std::string list = UrlList();
    EXPECT_NE(list.find(server.Url("/missing.jpg") + "=y"), std::string::npos);
    EXPECT_NE(list.find(server.Url("/drop.jpg") + "=y"), std::string::npos);
    EXPECT_EQ(list.find("a=b.jpg"), std::string::npos);         // "=" without "?"
    EXPECT_EQ(list.find("www.example.org"), std::string::npos); // no path
}

TEST_F(DownloadTest, LinkRecordedTwiceKeepsOneLine) {
    RecordDownloadUrl("http://h.example.org/a.jpg", settings);
    RecordDownloadUrl("http://h.example.org/a.jpg", settings);
    const std::string list = UrlList();
    EXPECT_TRUE(list.starts_with("[urls]\r\nhttp://h.example.org/a.jpg=y\r\n")) << list;
    EXPECT_EQ(list.find("a.jpg=y"), list.rfind("a.jpg=y"));
}

TEST_F(DownloadTest, MissingDirectoryOrUnwritableListFailQuietly) {
    settings.UrlListPath = dir / "no/such/dir/URLList.txt";
    EXPECT_EQ(DownloadLinkedFiles(dir / "absent", server.Url("/pics/a.jpg"), {}, settings), 0);
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

struct NameCase {
    const char* link;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.link; }

class LinkedFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(LinkedFileNameTest, StaysInsideItsDirectory) {
    EXPECT_EQ(LinkedFileName(GetParam().link), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedFileNameTest,
                         testing::Values(NameCase{"http://h.example.org/pics/a.jpg?x=1/y.png", "a.jpg"},
                                         NameCase{"http://h.example.org/a=b.jpg", ""},
                                         NameCase{"http://h.example.org", ""},
                                         NameCase{"http://h.example.org/", ""},
                                         NameCase{"www.example.org/x/b.gif", "b.gif"},
                                         NameCase{"http://h.example.org/x\\..\\..\\c.gif", "c.gif"},
                                         NameCase{"http://h.example.org/pics/..", "_"},
                                         NameCase{"http://h.example.org/pics/.", ""},
                                         NameCase{"http://h.example.org/a|b*c.jpg", "a_b_c.jpg"}));

} // namespace
} // namespace velmora
