/*
 * Maps a run's file-name format and destination onto real paths, splits paths into directory, name
 * and extension, and does the run's file-system work. JoinTargetPath builds target paths, and its
 * RelativeFormatPath keeps the expanded format below the base directory. OpenDirectoryBelow opens
 * a target's directory level by level, refusing links and "..". WriteNewFile creates a file
 * without ever replacing an existing name. Failures come back as false, "" or -1 with errno, and
 * ErrorText turns errno values into words.
 */
#include "core/Paths.h"

#include "support/StringUtils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

// Adds one delimiter, and only when it is missing: "out" gives "out/" and "out/" stays. An empty
// path stays empty rather than becoming the root "/".
std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string s(path);
    if (!s.empty() && s.back() != PathDelim)
        s += PathDelim;
    return s;
}

// For example, "/data" or "/data/" with "outlook" both give "/data/outlook".
std::string MakeBaseDir(std::string_view destinationDir, std::string_view storeDirName) {
    return IncludeTrailingPathDelimiter(Trim(destinationDir)) + std::string(storeDirName);
}

std::string MakeInternetDir(std::string_view baseDir) {
    return IncludeTrailingPathDelimiter(baseDir) + "Internet";
}

// Splits on both "\\" and "/" and rejoins the non-empty parts with "/", so the empty parts from
// leading, doubled or trailing delimiters vanish. For example, "\\Inbox\\\\..\\a.txt" gives
// "Inbox/_/a.txt".
std::string RelativeFormatPath(std::string_view expanded) {
    std::string out;
    out.reserve(expanded.size());
    std::size_t pos = 0;
    // pos may equal the size after a trailing delimiter; the empty last part then ends the loop
    // through the last flag.
    while (pos <= expanded.size()) {
        std::size_t end = expanded.find_first_of("\\/", pos);
        const bool last = end == std::string_view::npos;
        if (last)
            end = expanded.size();
        std::string_view part = expanded.substr(pos, end - pos);
        if (!part.empty()) {
            if (!out.empty() && out.back() != PathDelim)
                out += PathDelim;
            // Only a whole "." or ".." part is replaced; "..a" or "a.." pass unchanged because
            // they cannot climb.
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

// For example, "a/b.txt" gives "a/" and "b.txt" gives "".
std::string ExtractFilePath(std::string_view path) {
    const std::size_t delim = path.rfind(PathDelim);
    return delim == std::string_view::npos ? std::string() : std::string(path.substr(0, delim + 1));
}

std::string ExtractFileName(std::string_view path) {
    const std::size_t delim = path.rfind(PathDelim);
    return std::string(delim == std::string_view::npos ? path : path.substr(delim + 1));
}

// The search also stops at a "/", so a dot in a directory name does not count: "a.d/file" gives ""
// and "x.tar.gz" gives ".gz".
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
    // Creation errors are ignored and the result is judged by what exists afterwards: an existing
    // directory gives true, while a file of that name gives false.
    fs::create_directories(fs::path(dir), ec);
    return fs::is_directory(fs::path(dir), ec);
}

bool PathTaken(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling link still counts. A path whose status
    // cannot be read (ec set) counts as free.
    const fs::file_status st = fs::symlink_status(fs::path(path), ec);
    return !ec && fs::exists(st);
}

namespace {

// OpenDirectoryBelow's walk; made (may be null) holds the levels known to exist.
int OpenDirectoryWalk(const std::string& root, std::string_view relative, bool create,
                      std::unordered_set<std::string>* made) {
    // An empty root means the current directory. Root is the only level opened with links
    // followed.
    const char* top = root.empty() ? "." : root.c_str();
    int fd = ::open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The destination itself is the user's path: made as given, links and all.
    if (fd < 0 && errno == ENOENT && create) {
        std::error_code ec;
        fs::create_directories(fs::path(root), ec);
        fd = ::open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        return -1;
    // Each step opens one level relative to the previous descriptor and then closes that one, so
    // at most two are held. A level replaced by a link between steps is still caught by
    // O_NOFOLLOW.
    std::size_t pos = 0;
    while (pos < relative.size()) {
        std::size_t end = relative.find(PathDelim, pos);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string part(relative.substr(pos, end - pos));
        // The key for made is the relative prefix through this part and its delimiter:
        // "Inbox/2024" yields "Inbox/", then "Inbox/2024" (no delimiter follows the last part).
        const std::string_view level = relative.substr(0, std::min(end + 1, relative.size()));
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        // ".." is refused outright rather than resolved, since it would lead out of root.
        if (part == "..") {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        // A level made (or found) earlier in the run is not made again: most
        // files of a run go into directories that already exist.
        const bool known = made && made->contains(std::string(level));
        int next = -1;
        int error = 0;
        // Pass 0 runs only for known levels and just opens. Pass 1 first creates the level when
        // create is set (EEXIST is accepted) and then opens it. A known level failing with ENOENT
        // falls through to pass 1; without create, pass 1 only retries the open.
        for (int pass = known ? 0 : 1; pass < 2; ++pass) {
            if (pass == 1 && create && ::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
                error = errno;
                break;
            }
            next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            error = next < 0 ? errno : 0;
            // A known level that has gone meanwhile is made again.
            if (next >= 0 || error != ENOENT)
                break;
        }
        // A link is refused as "not a directory"; say what it really is.
        struct stat st {};
        if (next < 0 && error == ENOTDIR && ::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            error = ELOOP;
        ::close(fd);
        if (next < 0) {
            // The failed level is forgotten, so the next call tries to create it again.
            if (made)
                made->erase(std::string(level));
            errno = error;
            return -1;
        }
        if (made)
            made->emplace(level);
        fd = next;
    }
    // The caller owns this descriptor; root's and every intermediate descriptor have already been
    // closed.
    return fd;
}

} // namespace

int OpenDirectoryBelow(const std::string& root, std::string_view relative, bool create) {
    return OpenDirectoryWalk(root, relative, create, nullptr);
}

int OpenDirectoryBelow(const std::string& root, std::string_view relative, bool create,
                       std::unordered_set<std::string>& made) {
    return OpenDirectoryWalk(root, relative, create, &made);
}

std::string ErrorText(int error) {
    // O_NOFOLLOW reports a link as a loop, which would mislead the reader.
    if (error == ELOOP)
        return "Symbolic link not followed";
    return std::generic_category().message(error);
}

std::string CheckDirectoryWritable(const std::string& dir) {
    // mkstemp replaces XXXXXX with a unique name and creates the file exclusively, so no existing
    // file is touched. An empty dir probes the current directory.
    std::string probe = IncludeTrailingPathDelimiter(dir.empty() ? "." : dir) + ".velmora-probe-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return ErrorText(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

bool WriteNewFile(const std::string& path, std::string_view data) {
    // A trailing "/" names a directory, not a file.
    if (path.empty() || path.back() == PathDelim)
        return false;
    // O_EXCL with O_NOFOLLOW fails on any existing name, a link included, so nothing existing is
    // overwritten or written through. On this failure nothing is unlinked.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && !data.empty()) {
        // write may take fewer bytes than asked, and the loop advances past what was written.
        // EINTR retries with ok still true; any other error ends the loop.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            ok = errno == EINTR;
            continue;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    // A failed close also counts, since a write error may only be reported at close.
    ok = (::close(fd) == 0) && ok;
    // The file is removed only when this call created it, so a failed write leaves no partial
    // file.
    if (!ok)
        ::unlink(path.c_str());
    return ok;
}

} // namespace velmora
