#include "core/LinkDownload.h"

#include "core/FileNameFormat.h"
#include "core/LinkHarvest.h"
#include "core/NewFile.h"
#include "core/Paths.h"
#include "core/UniqueFileName.h"
#include "platform/os/AppData.h"
#include "support/IniFile.h"
#include "support/StringUtils.h"

#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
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
        if (fd_ < 0)
            return false;
        struct stat st {};
        if (::fstat(fd_, &st) == 0) {
            device_ = st.st_dev;
            inode_ = st.st_ino;
        }
        created_ = true;
        return true;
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
    // Removes the file this object created at path, and only that file: a name
    // someone has put another file under since is left alone.
    void Remove(const std::string& path) {
        if (fd_ >= 0)
            Close();
        if (!created_)
            return;
        created_ = false;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
            ::unlink(path.c_str());
    }

private:
    int fd_ = -1;
    bool created_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL* curl = nullptr;
    const TDownloadSettings* settings = nullptr;
    const TBodySink* sink = nullptr;
    bool started = false; // the sink has been told the body begins
    bool refused = false; // a status other than 2xx, or the sink refused the body
    // Why the transfer was ended on purpose; Failed when it was not.
    TDownloadResult abandoned = TDownloadResult::Failed;
    curl_off_t written = 0;
    curl_off_t maxBytes = 0; // 0: no limit
    Clock::time_point begun = Clock::now();
    Clock::time_point lastActivity = begun;
};

bool Is2xx(long status) { return status >= 200 && status <= 299; }

// Ends the transfer for a reason of ours; the callbacks' "stop" answer follows.
void Abandon(Transfer& t, TDownloadResult why) {
    if (t.abandoned == TDownloadResult::Failed)
        t.abandoned = why;
}

// Stop request and the time limit, checked from every callback.
bool ShouldEnd(Transfer& t, Clock::time_point now) {
    if (t.settings->StopRequested && t.settings->StopRequested()) {
        Abandon(t, TDownloadResult::Stopped);
        return true;
    }
    if (t.settings->MaxSeconds > 0 && now - t.begun > std::chrono::seconds(t.settings->MaxSeconds)) {
        Abandon(t, TDownloadResult::TooSlow);
        return true;
    }
    return false;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    t->lastActivity = Clock::now();
    if (ShouldEnd(*t, t->lastActivity))
        return 0;
    if (!t->started) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (!Is2xx(status)) {
            t->refused = true;
            return 0; // ends the transfer
        }
        // A declared length over the limit is refused before any byte is written.
        curl_off_t declared = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (t->maxBytes > 0 && declared > t->maxBytes) {
            Abandon(*t, TDownloadResult::TooLarge);
            return 0;
        }
        t->started = true;
    }
    if (t->maxBytes > 0 && t->written + static_cast<curl_off_t>(bytes) > t->maxBytes) {
        Abandon(*t, TDownloadResult::TooLarge);
        return 0;
    }
    t->written += static_cast<curl_off_t>(bytes);
    if (!(*t->sink)(std::string_view(data, bytes))) {
        t->refused = true;
        return 0;
    }
    return bytes;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->lastActivity = Clock::now();
    return ShouldEnd(*t, t->lastActivity) ? 0 : size * count;
}

// libcurl calls this about once a second also while nothing arrives, which is
// what lets a stop request and the time limit end a stalled transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const Clock::time_point now = Clock::now();
    if (ShouldEnd(*t, now))
        return 1;
    curl_off_t connectTime = 0;
    curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (connectTime == 0) {
        t->lastActivity = now; // still connecting: the connect time-out rules
        return 0;
    }
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastActivity);
    return idle.count() > t->settings->ReceiveTimeoutMs ? 1 : 0;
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

// Fetches link into a new file through the run's writer: created exclusively
// below the destination without following links, under the next free name. A
// fetch that fails leaves nothing behind; a file the writer could not write whole
// goes to notSaved with the reason.
TDownloadResult FetchThroughWriter(const std::string& link, const std::string& wanted,
                                   const TDownloadSettings& settings, TNewFileWriter& writer,
                                   TUniqueFileNamer& namer,
                                   const std::function<void(const std::string&, const std::string&)>& notSaved) {
    TDownloadResult fetched = TDownloadResult::Failed;
    bool writeFailed = false;
    const std::string root = IncludeTrailingPathDelimiter(writer.Root());
    const std::string_view relative =
        std::string_view(wanted).starts_with(root) ? std::string_view(wanted).substr(root.size()) : wanted;
    const TNewFileResult written = writer.Write(relative, [&](const TBytesOut& out) {
        fetched = FetchUrl(link, settings, [&](std::string_view piece) {
            writeFailed = !out(piece);
            return !writeFailed;
        });
        // The writer names its own failure; a fetch that ended early only removes the file.
        return fetched == TDownloadResult::Saved || writeFailed ? std::string() : std::string("not downloaded");
    }, namer);
    if (settings.Fetched)
        settings.Fetched(link, written);
    if (written.Ok())
        return TDownloadResult::Saved;
    if ((writeFailed || written.DirectoryFailed || fetched == TDownloadResult::Saved) && notSaved)
        notSaved(written.Path, written.Error);
    return fetched == TDownloadResult::Saved ? TDownloadResult::Failed : fetched;
}

} // namespace

std::string DefaultUrlListPath() {
    // Beside the executable is no place once installed: it is not the user's to write.
    const std::string data = ApplicationDataDir();
    return data.empty() ? std::string() : data + "/Velmora/URLList.txt";
}

void RecordDownloadUrl(std::string_view link, const TDownloadSettings& settings) {
    try {
        const std::string path = settings.UrlListPath.empty() ? DefaultUrlListPath() : settings.UrlListPath;
        if (path.empty())
            return;
        if (settings.UrlListPath.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        }
        TBiggerIniFile ini(path);
        ini.WriteString("urls", link, "y");
        ini.UpdateFile();
    } catch (...) {
        // The list is a record only; a download never fails because of it.
    }
}

TDownloadResult FetchUrl(const std::string& link, const TDownloadSettings& settings, const TBodySink& sink) {
    try {
        GlobalInit();
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl)
            return TDownloadResult::Failed;
        Transfer t;
        t.curl = curl.get();
        t.settings = &settings;
        t.sink = &sink;
        if (settings.MaxFileMegabytes > 0)
            t.maxBytes = static_cast<curl_off_t>(settings.MaxFileMegabytes) * 1024 * 1024;
        CURL* c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, link.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(DownloadUserAgent).c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings.ConnectTimeoutMs);
        // A backstop only: OnProgress ends the transfer at the limit and says why.
        if (settings.MaxSeconds > 0)
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings.MaxSeconds * 1000L + 2000L);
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
        TDownloadResult result = TDownloadResult::Saved;
        if (t.abandoned != TDownloadResult::Failed)
            result = t.abandoned;
        else if (rc == CURLE_OPERATION_TIMEDOUT && settings.MaxSeconds > 0 &&
                 Clock::now() - t.begun >= std::chrono::seconds(settings.MaxSeconds))
            result = TDownloadResult::TooSlow;
        else if (rc != CURLE_OK || t.refused || !Is2xx(status))
            result = TDownloadResult::Failed;
        // An empty body never reached OnBody; the sink still learns of it.
        else if (!t.started && !sink(std::string_view()))
            result = TDownloadResult::Failed;
        return result;
    } catch (...) {
        return TDownloadResult::Failed;
    }
}

TDownloadResult FetchUrlToFile(const std::string& link, const std::string& path,
                               const TDownloadSettings& settings) {
    FileDescriptor file;
    // The file is made with the first piece of a 2xx body (or for an empty one).
    const TDownloadResult result = FetchUrl(link, settings, [&](std::string_view piece) {
        if (!file.IsOpen() && !file.Open(path))
            return false;
        return file.Write(piece.data(), piece.size());
    });
    if (result == TDownloadResult::Saved && file.Close())
        return result;
    file.Remove(path); // a part of a file is never left to pass for the whole
    return result == TDownloadResult::Saved ? TDownloadResult::Failed : result;
}

bool DownloadUrlToFile(const std::string& link, const std::string& path,
                       const TDownloadSettings& settings) {
    return FetchUrlToFile(link, path, settings) == TDownloadResult::Saved;
}

std::string DownloadAbandonedLine(std::string_view link, TDownloadResult result,
                                  const TDownloadSettings& settings) {
    std::string reason;
    switch (result) {
    case TDownloadResult::TooLarge:
        reason = "larger than " + std::to_string(settings.MaxFileMegabytes) + " MB";
        break;
    case TDownloadResult::TooSlow:
        reason = "not complete within " + std::to_string(settings.MaxSeconds) + " seconds";
        break;
    case TDownloadResult::Stopped:
        reason = "stopped by user";
        break;
    default:
        return {};
    }
    return "Download abandoned - " + std::string(link) + ": " + reason;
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
                        TUniqueFileNamer* namer,
                        const std::function<void(const std::string&)>& log, TNewFileWriter* writer,
                        const std::function<void(const std::string&, const std::string&)>& notSaved) {
    int count = 0;
    try {
        TStringList links;
        CollectLinks(text, filter, links);
        for (const std::string& link : links) {
            if (settings.StopRequested && settings.StopRequested())
                break;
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
                const TDownloadResult result =
                    writer && namer ? FetchThroughWriter(link, wanted, settings, *writer, *namer, notSaved)
                                    : FetchUrlToFile(link, namer ? namer->MakeUniqueFileName(wanted)
                                                                 : MakeUniqueFileName(wanted),
                                                     settings);
                if (result == TDownloadResult::Saved)
                    ++count;
                else if (const std::string line = DownloadAbandonedLine(link, result, settings);
                         !line.empty() && log)
                    log(line);
            } catch (...) {
                // One link's failure never stops the others.
            }
        }
    } catch (...) {
    }
    return count;
}

} // namespace velmora
