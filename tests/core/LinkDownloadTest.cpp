#include "core/LinkDownload.h"
#include "core/UniqueFileName.h"

#include "TempDir.h"

#include <httplib.h>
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

// An HTTP server on 127.0.0.1 inside the test process.
class LocalServer {
public:
    LocalServer() {
        server_.Get("/pics/a.jpg", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                userAgent_ = req.get_header_value("User-Agent");
                version_ = req.version;
            }
            res.set_content("JPEGDATA", "image/jpeg");
        });
        server_.Get("/empty.gif", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("", "image/gif");
        });
        server_.Get("/big.bin", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(BigBody(), "application/octet-stream");
        });
        server_.Get("/missing.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        server_.Get("/same.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/pics/a.jpg");
        });
        server_.Get("/to-file.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/hostname");
        });
        server_.Get("/to-ftp.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1/x.jpg");
        });
        server_.Get("/drop.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100000, "image/jpeg",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset >= 50000)
                                             return false; // hang up halfway
                                         const std::string chunk(std::min<size_t>(length, 50000 - offset), 'd');
                                         sink.write(chunk.data(), chunk.size());
                                         return true;
                                     });
        });
        server_.Get(R"(/slow/(\d+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(req.matches[1]));
            while (std::chrono::steady_clock::now() < until && !stopping_)
                std::this_thread::sleep_for(10ms);
            res.set_content("SLOW", "image/jpeg");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that has not begun listening yet.
        while (!server_.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~LocalServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string UserAgent() {
        std::lock_guard lock(mutex_);
        return userAgent_;
    }
    std::string Version() {
        std::lock_guard lock(mutex_);
        return version_;
    }
    static std::string BigBody() {
        std::string body(100000, '\0');
        for (std::size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(i * 7 + i / 251);
        return body;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::string userAgent_, version_;
};

class DownloadTest : public testing::Test {
protected:
    DownloadTest() {
        settings.ConnectTimeoutMs = 2000;
        settings.ReceiveTimeoutMs = 500;
        settings.UrlListPath = dir / "URLList.txt";
    }
    std::string UrlList() { return test::ReadFile(dir / "URLList.txt"); }

    LocalServer server;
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
    if (c.content && c.fileExpected)
        EXPECT_EQ(test::ReadFile(target), c.content);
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
    EXPECT_TRUE(test::ReadFile(dir / "big.bin") == LocalServer::BigBody());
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
