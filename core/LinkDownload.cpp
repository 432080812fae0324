#include "core/LinkDownload.h"

#include "core/FileNameFormat.h"
#include "core/LinkHarvest.h"
#include "core/Paths.h"
#include "core/UniqueFileName.h"
#include "support/IniFile.h"
#include "support/StringUtils.h"

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr long kPieceSize = 16384;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

class FileDescriptor {
public:
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Open(const std::string& path) {
        // O_EXCL: the name was chosen as free, and a name taken since (or a
        // planted symbolic link) is never written through.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        return fd_ >= 0;
    }
    bool IsOpen() const { return fd_ >= 0; }
    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* curl = nullptr;
    const std::string* path = nullptr;
    FileDescriptor file;
    bool refused = false; // a status other than 2xx, or the file could not be made
    long receiveTimeoutMs = 0;
    Clock::time_point lastActivity = Clock::now();
};

bool Is2xx(long status) { return status >= 200 && status <= 299; }

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    t->lastActivity = Clock::now();
    if (!t->file.IsOpen()) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (!Is2xx(status) || !t->file.Open(*t->path)) {
            t->refused = true;
            return 0; // ends the transfer
        }
    }
    return t->file.Write(data, bytes) ? bytes : 0;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->lastActivity = Clock::now();
    return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    curl_off_t connectTime = 0;
    curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    const Clock::time_point now = Clock::now();
    if (connectTime == 0) {
        t->lastActivity = now; // still connecting: the connect time-out rules
        return 0;
    }
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity);
    return idle.count() > t->receiveTimeoutMs ? 1 : 0;
}

bool HasControlCharacter(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            return true;
    return false;
}

// The part of a link after its host, or the whole link when it has no scheme.
std::string_view LinkPath(std::string_view link) {
    const std::size_t scheme = link.find("://");
    if (scheme == std::string_view::npos)
        return link;
    const std::size_t slash = link.find('/', scheme + 3);
    return slash == std::string_view::npos ? std::string_view() : link.substr(slash);
}

} // namespace

std::string DefaultUrlListPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "URLList.txt";
    return (exe.parent_path() / "URLList.txt").string();
}

void RecordDownloadUrl(std::string_view link, const TDownloadSettings& settings) {
    try {
        TBiggerIniFile ini(settings.UrlListPath.empty() ? DefaultUrlListPath() : settings.UrlListPath);
        ini.WriteString("urls", link, "y");
        ini.UpdateFile();
    } catch (...) {
        // The list is a record only; a download never fails because of it.
    }
}

bool DownloadUrlToFile(const std::string& link, const std::string& path,
                       const TDownloadSettings& settings) {
    try {
        GlobalInit();
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl)
            return false;
        Transfer t;
        t.curl = curl.get();
        t.path = &path;
        t.receiveTimeoutMs = settings.ReceiveTimeoutMs;
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, link.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(DownloadUserAgent).c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings.ConnectTimeoutMs);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kPieceSize);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        // A link in a message must not reach local files or other services.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_DEFAULT_PROTOCOL, "http");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

        const CURLcode rc = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || t.refused || !Is2xx(status))
            return false;
        // An empty body never reached OnBody; the file is still owed.
        if (!t.file.IsOpen() && !t.file.Open(path))
            return false;
        return t.file.Close();
    } catch (...) {
        return false;
    }
}

std::string LinkedFileName(std::string_view link) {
    const std::size_t query = link.find('?');
    if (query == std::string_view::npos && link.find('=') != std::string_view::npos)
        return {};
    const std::string_view source = query == std::string_view::npos ? link : link.substr(0, query);
    const std::string_view path = LinkPath(link);
    const std::string trimmed = Trim(path);
    if (trimmed.empty() || trimmed == "/" || trimmed == "\\")
        return {};
    const std::size_t delim = source.find_last_of("/\\:");
    const std::string name =
        MakeSafeNamePart(delim == std::string_view::npos ? source : source.substr(delim + 1), false);
    return name == "." ? std::string() : name;
}

int DownloadLinkedFiles(std::string_view directory, std::string_view text,
                        const TLinkFilterOptions& filter, const TDownloadSettings& settings,
                        TUniqueFileNamer* namer) {
    int count = 0;
    try {
        TStringList links;
        CollectLinks(text, filter, links);
        for (const std::string& link : links) {
            try {
                // A link with line breaks or other controls cannot be fetched, and
                // would break the line structure of the URL list.
                if (HasControlCharacter(link))
                    continue;
                const std::size_t query = link.find('?');
                if (query == std::string::npos && link.find('=') != std::string::npos)
                    continue;
                const std::string_view path = LinkPath(link);
                const std::string trimmedPath = Trim(path);
                if (trimmedPath.empty() || trimmedPath == "/" || trimmedPath == "\\")
                    continue;
                RecordDownloadUrl(link, settings);
                const std::string name = LinkedFileName(link);
                if (name.empty())
                    continue;
                const std::string wanted = IncludeTrailingPathDelimiter(directory) + name;
                const std::string target =
                    namer ? namer->MakeUniqueFileName(wanted) : MakeUniqueFileName(wanted);
                if (DownloadUrlToFile(link, target, settings))
                    ++count;
            } catch (...) {
                // One link's failure never stops the others.
            }
        }
    } catch (...) {
    }
    return count;
}

} // namespace velmora
