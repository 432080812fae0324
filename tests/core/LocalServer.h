/*
 * Runs cpp-httplib's Server on a free loopback port in a background thread for the life of the
 * object. The constructor registers every route, binds, starts the listener and waits until it
 * runs. The destructor raises stopping_, stops the server and joins the thread. Handlers run on
 * the server's own threads, so the state they share with the test is atomic or guarded by mutex_.
 * That state is the User-Agent and HTTP version of the last /pics/a.jpg request, plus a count of
 * /slow/ requests.
 */
#pragma once
// An HTTP server on 127.0.0.1 inside the test process, with one route per kind of
// answer the downloads meet.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::test {

using namespace std::chrono_literals;

class LocalServer {
public:
    LocalServer() {
        // Keeps only the latest request's values. They are written under mutex_ because
        // UserAgent() and Version() read them from the test thread.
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
        // Redirects to a route on this same server; the two handlers below redirect to file: and
        // ftp: URLs instead.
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
            // Declares 100000 bytes but sends only 50000. Once offset reaches 50000 the provider
            // returns false, which closes the connection short of the declared length.
            res.set_content_provider(100000, "image/jpeg",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset >= 50000)
                                             return false; // hang up halfway
                                         const std::string chunk(std::min<size_t>(length, 50000 - offset), 'd');
                                         sink.write(chunk.data(), chunk.size());
                                         return true;
                                     });
        });
        // Exactly N bytes, with their length declared.
        server_.Get(R"(/bytes/(\d+)\.bin)", [](const httplib::Request& req, httplib::Response& res) {
            // The captured digits give the size: /bytes/3.bin answers "bbb" with a Content-Length
            // of 3.
            res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "application/octet-stream");
        });
        // Never ends: chunked, 64 KiB a piece, until the client hangs up.
        server_.Get("/endless.bin", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t, httplib::DataSink& sink) {
                                                 const std::string chunk(65536, 'e');
                                                 // Returns false either once the client has gone, so
                                                 // the write fails, or once the destructor sets
                                                 // stopping_. Either one ends the stream, so stop()
                                                 // is not held up by an open response.
                                                 return !stopping_ && sink.write(chunk.data(), chunk.size());
                                             });
        });
        // Says 2 GiB in its Content-Length and starts sending them.
        server_.Get("/huge.bin", [this](const httplib::Request&, httplib::Response& res) {
            // 1 << 31 is 2147483648 bytes declared. Each call sends at most 65536 of them until
            // the client or stopping_ ends it.
            res.set_content_provider(size_t{1} << 31, "application/octet-stream",
                                     [this](size_t, size_t length, httplib::DataSink& sink) {
                                         const std::string chunk(std::min<size_t>(length, 65536), 'h');
                                         return !stopping_ && sink.write(chunk.data(), chunk.size());
                                     });
        });
        // One byte every 100 ms, for ever: never idle long enough for a time-out.
        server_.Get("/drip.jpg", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/jpeg", [this](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(100ms);
                return !stopping_ && sink.write("d", 1);
            });
        });
        server_.Get(R"(/slow/(\d+)\.jpg)", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the wait, so a test can see that the request arrived while its answer
            // is still held back.
            ++slowRequests_;
            // For example, /slow/500.jpg waits about 500 ms. The 10 ms steps let stopping_ cut the
            // wait short when the server is destroyed.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(req.matches[1]));
            while (std::chrono::steady_clock::now() < until && !stopping_)
                std::this_thread::sleep_for(10ms);
            res.set_content("SLOW", "image/jpeg");
        });
        // Answers with the path as the server decoded it: the bytes that arrived.
        server_.Get(R"(/echo/.*)", [](const httplib::Request& req, httplib::Response& res) {
            // req.path is the path after percent-decoding, so %E9 comes back as the single raw
            // byte.
            res.set_content(req.path, "image/jpeg");
        });
        // Binding to any port lets several servers run at once without clashing. Url() uses the
        // port chosen here.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that has not begun listening yet.
        while (!server_.is_running())
            std::this_thread::sleep_for(1ms);
    }
    // stopping_ must be set before stop(), so the endless and slow handlers return on their next
    // step and join() can finish.
    ~LocalServer() {
        stopping_ = true;
        server_.stop();
        thread_.join();
    }

    // The path is appended as given, with no encoding.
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
    // Requests that reached a /slow/ route, which then holds its answer back.
    int SlowRequests() const { return slowRequests_; }
    // A fixed 100000-byte body with varying byte values, so a test can compare a downloaded copy
    // against BigBody(). For i below 251 the bytes are 0, 7, 14 and so on.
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
    // Atomic because the destructor writes it while handler threads read it.
    std::atomic<bool> stopping_{false};
    std::atomic<int> slowRequests_{0};
    std::mutex mutex_;
    std::string userAgent_, version_;
};

} // namespace velmora::test
