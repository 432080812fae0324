/*
 * Exercises downloading linked files over HTTP against a local test server. It covers single
 * fetches with their result codes, size and time limits, stop requests raised from another thread,
 * the URL list that records attempts, and how a saved file is named from its link. The tests
 * require that a failed, cut, over-limit or stopped download leaves no target file behind. Each
 * test gets a fresh server, temporary directory and settings.
 */
#include "core/LinkDownload.h"
#include "core/UniqueFileName.h"

#include "LocalServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace velmora {

// The names are indexed by the enum's value, so this array must follow the order of
// TDownloadResult.
void PrintTo(TDownloadResult r, std::ostream* os) {
    static const char* const names[] = {"Saved", "Failed", "TooLarge", "TooSlow", "Stopped"};
    *os << names[static_cast<int>(r)];
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DownloadTest : public testing::Test {
protected:
    // Short timeouts keep the failing cases quick. The URL list lives in the temporary directory,
    // so tests never touch a list elsewhere.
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

// An empty body still creates a file. A redirect is followed only when it keeps the same scheme.
// The number in a /slow/ path is the server's delay in milliseconds: 100 ms is within and 5000 ms
// beyond the 500 ms receive timeout.
INSTANTIATE_TEST_SUITE_P(
    Responses, FetchTest,
    testing::Values(FetchCase{"Ok", "/pics/a.jpg", true, true, "JPEGDATA"},
                    FetchCase{"EmptyBodyStillMakesAFile", "/empty.gif", true, true, ""},
                    FetchCase{"NotFoundLeavesNoFile", "/missing.jpg", false, false, nullptr},
                    FetchCase{"RedirectOnSameScheme", "/same.jpg", true, true, "JPEGDATA"},
                    FetchCase{"RedirectToFileRefused", "/to-file.jpg", false, false, nullptr},
                    FetchCase{"RedirectToFtpRefused", "/to-ftp.jpg", false, false, nullptr},
                    FetchCase{"DroppedHalfwayLeavesNoFile", "/drop.jpg", false, false, nullptr},
                    FetchCase{"SlowWithinTimeOut", "/slow/100.jpg", true, true, "SLOW"},
                    FetchCase{"SlowBeyondTimeOut", "/slow/5000.jpg", false, false, nullptr}),
    [](const testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

// The request must carry this fixed user agent and HTTP/1.1. The large body checks that a transfer
// arriving in many reads is written complete and byte for byte.
TEST_F(DownloadTest, RequestLooksLikeTheDesktopClientAndBodyArrivesWhole) {
    ASSERT_TRUE(DownloadUrlToFile(server.Url("/pics/a.jpg"), dir / "a.jpg", settings));
    EXPECT_EQ(server.UserAgent(), "Mozilla/4.0 (compatible; MSIE 6.0; Win32)");
    EXPECT_EQ(server.Version(), "HTTP/1.1");
    ASSERT_TRUE(DownloadUrlToFile(server.Url("/big.bin"), dir / "big.bin", settings));
    EXPECT_TRUE(test::ReadFile(dir / "big.bin") == test::LocalServer::BigBody());
}

// A plain failure gives an empty abandon line; as the later tests show, only limit and stop
// results produce a log line.
TEST_F(DownloadTest, DroppedTransferIsAFailureAndLeavesNothing) {
    // 50,000 of 100,000 bytes had been written when the server hung up.
    const TDownloadResult result = FetchUrlToFile(server.Url("/drop.jpg"), dir / "d.jpg", settings);
    EXPECT_EQ(result, TDownloadResult::Failed);
    EXPECT_FALSE(fs::exists(dir / "d.jpg"));
    EXPECT_EQ(DownloadAbandonedLine(server.Url("/drop.jpg"), result, settings), "");
}

struct LimitCase {
    const char* name;
    std::string path;
    int maxMegabytes;
    int maxSeconds;
    TDownloadResult result;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class LimitTest : public DownloadTest, public testing::WithParamInterface<LimitCase> {};

// The target may remain only when the result is Saved; any limit result must remove what was
// written.
TEST_P(LimitTest, FileOverALimitIsRemoved) {
    const LimitCase& c = GetParam();
    settings.MaxFileMegabytes = c.maxMegabytes;
    settings.MaxSeconds = c.maxSeconds;
    const std::string target = dir / "out.bin";
    EXPECT_EQ(FetchUrlToFile(server.Url(c.path), target, settings), c.result);
    EXPECT_EQ(fs::exists(target), c.result == TDownloadResult::Saved);
}

constexpr int kMiB = 1024 * 1024;

// MaxFileMegabytes counts MiB, so a body of exactly 1,048,576 bytes is saved and one byte more is
// too large. A declared length over the limit is also refused. A 0 in either field switches that
// limit off, so each row is decided by the other limit.
INSTANTIATE_TEST_SUITE_P(
    Limits, LimitTest,
    testing::Values(
        LimitCase{"EndlessStream", "/endless.bin", 1, 0, TDownloadResult::TooLarge},
        LimitCase{"DeclaredLengthOverSize", "/huge.bin", 1, 0, TDownloadResult::TooLarge},
        LimitCase{"OneByteOverSize", "/bytes/" + std::to_string(kMiB + 1) + ".bin", 1, 0,
                  TDownloadResult::TooLarge},
        LimitCase{"ExactlyTheSizeLimit", "/bytes/" + std::to_string(kMiB) + ".bin", 1, 0,
                  TDownloadResult::Saved},
        LimitCase{"DrippingServer", "/drip.jpg", 0, 1, TDownloadResult::TooSlow},
        LimitCase{"WholeFileWithinBothLimits", "/big.bin", 1, 1, TDownloadResult::Saved}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Of three links, only the one within both limits is saved and counted. The other two are removed,
// and each gets one log line naming its link and the limit it broke.
TEST_F(DownloadTest, FilesOverALimitDoNotCountAndAreLogged) {
    settings.MaxFileMegabytes = 1;
    settings.MaxSeconds = 1;
    std::vector<std::string> log;
    const std::string body = server.Url("/endless.bin") + " " + server.Url("/drip.jpg") + " " +
                             server.Url("/pics/a.jpg");
    EXPECT_EQ(DownloadLinkedFiles(dir.Path(), body, {}, settings, nullptr,
                                  [&](const std::string& line) { log.push_back(line); }),
              1);
    EXPECT_FALSE(fs::exists(dir / "endless.bin"));
    EXPECT_FALSE(fs::exists(dir / "drip.jpg"));
    EXPECT_EQ(test::ReadFile(dir / "a.jpg"), "JPEGDATA");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Download abandoned - " + server.Url("/endless.bin") + ": larger than 1 MB",
                       "Download abandoned - " + server.Url("/drip.jpg") +
                           ": not complete within 1 seconds"}));
}

// Sets the stop flag once the transfer has begun writing target.
class StopWhenWritten {
public:
    // The watcher polls every 5 ms until the target appears, then raises stop. stop and done_ are
    // declared before thread_, so they exist before the thread reads them.
    explicit StopWhenWritten(fs::path target)
        : thread_([this, target] {
              while (!done_ && !fs::exists(target))
                  std::this_thread::sleep_for(5ms);
              stop = true;
          }) {}
    // done_ ends the polling loop if the file never appears, and the join must finish before the
    // members are destroyed.
    ~StopWhenWritten() {
        done_ = true;
        thread_.join();
    }
    std::atomic<bool> stop{false};

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(DownloadTest, StopRequestEndsATransferAndRemovesItsFile) {
    // Only the stop can end this transfer: no size limit, and a time limit far away.
    settings.MaxFileMegabytes = 0;
    settings.MaxSeconds = 600;
    const fs::path target = dir / "drip.jpg";
    StopWhenWritten stopper(target);
    // The fetch reads the flag through StopRequested, so the stop arrives while the dripping body
    // is being written.
    settings.StopRequested = [&] { return stopper.stop.load(); };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchUrlToFile(server.Url("/drip.jpg"), target, settings), TDownloadResult::Stopped);
    // The 60 s bound only shows that the stop, not the 600 s limit, ended the transfer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_TRUE(stopper.stop);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DownloadTest, StopRequestIsSeenWhileTheServerSendsNothing) {
    // The server answers after a minute; nothing but the stop can end this sooner.
    settings.ReceiveTimeoutMs = 120000;
    settings.MaxSeconds = 600;
    settings.StopRequested = [&] { return server.SlowRequests() > 0; };
    const fs::path target = dir / "slow.jpg";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchUrlToFile(server.Url("/slow/60000.jpg"), target, settings), TDownloadResult::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(fs::exists(target));
}

// Stop is raised during the first link, so the second is never tried. The second is neither saved
// nor written to the URL list, and the return value counts nothing.
TEST_F(DownloadTest, StopRequestSkipsTheLinksNotYetTried) {
    settings.MaxFileMegabytes = 0;
    settings.MaxSeconds = 600;
    StopWhenWritten stopper(dir / "drip.jpg");
    settings.StopRequested = [&] { return stopper.stop.load(); };
    std::vector<std::string> log;
    const std::string body = server.Url("/drip.jpg") + " " + server.Url("/pics/a.jpg");
    EXPECT_EQ(DownloadLinkedFiles(dir.Path(), body, {}, settings, nullptr,
                                  [&](const std::string& line) { log.push_back(line); }),
              0);
    EXPECT_FALSE(fs::exists(dir / "drip.jpg"));
    EXPECT_FALSE(fs::exists(dir / "a.jpg"));
    EXPECT_EQ(UrlList().find("a.jpg"), std::string::npos);
    EXPECT_EQ(log, (std::vector<std::string>{"Download abandoned - " + server.Url("/drip.jpg") +
                                             ": stopped by user"}));
}

// A file link is refused outright, so no local file can be copied through the downloader.
TEST_F(DownloadTest, OtherSchemesAreNeverFetched) {
    dir.Touch("secret.txt", "secret");
    EXPECT_FALSE(DownloadUrlToFile("file://" + (dir / "secret.txt"), dir / "copy.txt", settings));
    EXPECT_FALSE(fs::exists(dir / "copy.txt"));
}

// A download to an existing target fails and leaves the existing content as it was.
TEST_F(DownloadTest, ExistingTargetIsNeverOverwritten) {
    dir.Touch("out.jpg", "mine");
    EXPECT_FALSE(DownloadUrlToFile(server.Url("/pics/a.jpg"), dir / "out.jpg", settings));
    EXPECT_EQ(test::ReadFile(dir / "out.jpg"), "mine");
}

// The same file name reached through two query strings is saved twice, the second time as
// "a1.jpg". Each full link, query included, is recorded with "=y" under an "[urls]" section.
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

// Only the one link that completes is counted, and a destination with a trailing slash is
// accepted. Failed and cut attempts are still recorded. A path holding "=" without "?" and a bare
// host with no path are skipped and never recorded.
TEST_F(DownloadTest, CountsOnlyCompletedDownloadsAndRecordsEveryAttempt) {
    const std::string body = server.Url("/missing.jpg") + " " + server.Url("/pics/a.jpg") + " " +
                             server.Url("/drop.jpg") + " " + server.Url("/pics/a=b.jpg") +
                             " http://www.example.org";
    TUniqueFileNamer namer;
    EXPECT_EQ(DownloadLinkedFiles(dir.Path() + "/", body, {}, settings, &namer), 1);
    EXPECT_FALSE(fs::exists(dir / "missing.jpg"));
    EXPECT_FALSE(fs::exists(dir / "drop.jpg"));
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));
    const std::string list = UrlList();
    EXPECT_NE(list.find(server.Url("/missing.jpg") + "=y"), std::string::npos);
    EXPECT_NE(list.find(server.Url("/drop.jpg") + "=y"), std::string::npos);
    EXPECT_EQ(list.find("a=b.jpg"), std::string::npos);         // "=" without "?"
    EXPECT_EQ(list.find("www.example.org"), std::string::npos); // no path
}

// The list begins with its "[urls]" header and uses CR LF line ends. Recording the same link twice
// leaves one line, since the first and last match are the same position.
TEST_F(DownloadTest, LinkRecordedTwiceKeepsOneLine) {
    RecordDownloadUrl("http://h.example.org/a.jpg", settings);
    RecordDownloadUrl("http://h.example.org/a.jpg", settings);
    const std::string list = UrlList();
    EXPECT_TRUE(list.starts_with("[urls]\r\nhttp://h.example.org/a.jpg=y\r\n")) << list;
    EXPECT_EQ(list.find("a.jpg=y"), list.rfind("a.jpg=y"));
}

// With no UrlListPath, the list goes to Velmora/URLList.txt under XDG_DATA_HOME. The variable is
// restored straight after the call, before the check.
TEST_F(DownloadTest, ListWithoutAPathGoesToTheApplicationDataFolder) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    TDownloadSettings plain;
    RecordDownloadUrl("http://h.example.org/b.jpg", plain);
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
    EXPECT_NE(test::ReadFile(dir / "data/Velmora/URLList.txt").find("http://h.example.org/b.jpg=y"), std::string::npos);
}

// A missing destination is not created and nothing is counted. An unwritable list path must not
// end the run with an error.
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

// The name is the last path segment before any query. A path with "=" but no "?", or an empty
// path, gives "". Backslashes also separate segments, so ".." cannot climb. A ".." segment becomes
// "_" and a "." segment gives "". Characters such as "|" and "*" become "_".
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
