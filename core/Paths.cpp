#include "core/Paths.h"

#include "support/StringUtils.h"

#include <filesystem>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string s(path);
    if (!s.empty() && s.back() != PathDelim)
        s += PathDelim;
    return s;
}

std::string MakeBaseDir(std::string_view destinationDir, std::string_view storeDirName) {
    return IncludeTrailingPathDelimiter(Trim(destinationDir)) + std::string(storeDirName);
}

std::string MakeInternetDir(std::string_view baseDir) {
    return IncludeTrailingPathDelimiter(baseDir) + "Internet";
}

std::string RelativeFormatPath(std::string_view expanded) {
    std::string out;
    out.reserve(expanded.size());
    std::size_t pos = 0;
    while (pos <= expanded.size()) {
        std::size_t end = expanded.find_first_of("\\/", pos);
        const bool last = end == std::string_view::npos;
        if (last)
            end = expanded.size();
        std::string_view part = expanded.substr(pos, end - pos);
        if (!part.empty()) {
            if (!out.empty() && out.back() != PathDelim)
                out += PathDelim;
            if (part == "." || part == "..")
                out += '_';
            else
                for (char c : part)
                    out += c == '\0' ? '_' : c;
        }
        if (last)
            break;
        pos = end + 1;
    }
    // A format ending in a delimiter names a directory; keep that visible.
    if (!out.empty() && !expanded.empty() && (expanded.back() == '\\' || expanded.back() == '/'))
        out += PathDelim;
    return out;
}

std::string JoinTargetPath(std::string_view baseDir, std::string_view expanded) {
    return IncludeTrailingPathDelimiter(baseDir) + RelativeFormatPath(expanded);
}

std::string ExtractFilePath(std::string_view path) {
    const std::size_t delim = path.rfind(PathDelim);
    return delim == std::string_view::npos ? std::string() : std::string(path.substr(0, delim + 1));
}

std::string ExtractFileName(std::string_view path) {
    const std::size_t delim = path.rfind(PathDelim);
    return std::string(delim == std::string_view::npos ? path : path.substr(delim + 1));
}

std::string ExtractFileExt(std::string_view path) {
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string_view::npos || path[dot] != '.')
        return {};
    return std::string(path.substr(dot));
}

bool ForceDirectories(const std::string& dir) {
    if (dir.empty())
        return false;
    std::error_code ec;
    fs::create_directories(fs::path(dir), ec);
    return fs::is_directory(fs::path(dir), ec);
}

bool PathTaken(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(fs::path(path), ec);
    return !ec && fs::exists(st);
}

bool WriteNewFile(const std::string& path, std::string_view data) {
    if (path.empty() || path.back() == PathDelim)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && !data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    ok = (::close(fd) == 0) && ok;
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

} // namespace velmora
