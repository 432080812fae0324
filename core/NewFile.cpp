/*
 * Creates files exclusively inside a directory descriptor reached from the root, streams content
 * into them, and removes a file again when writing or reading fails. Write gets the directory from
 * DirectoryFor, which keeps one descriptor open across calls for the same relative directory.
 * Names come from the namer and are checked with fstatat against that descriptor. The content
 * callback gets a sink that repeats partial writes and can hash the bytes.
 */
#include "core/NewFile.h"

#include "core/Paths.h"
#include "support/Sha256.h"

#include <cerrno>
#include <exception>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::string UnableToSaveAttachmentLine(const std::string& path, const std::string& reason) {
    return "Unable to save attachment - " + path + ": " + reason;
}

TNewFileWriter::TNewFileWriter(std::string root) : root_(std::move(root)) {}

TNewFileWriter::~TNewFileWriter() { DropHeldDirectory(); }

TNewFileWriter::TNewFileWriter(TNewFileWriter&& other) noexcept
    : WriteCall(std::move(other.WriteCall)), BeforeCreate(std::move(other.BeforeCreate)),
      root_(std::move(other.root_)), heldDir_(std::move(other.heldDir_)), heldFd_(other.heldFd_),
      madeDirs_(std::move(other.madeDirs_)) {
    // The source is left with -1 so that only this writer closes the descriptor.
    other.heldFd_ = -1;
}

TNewFileWriter& TNewFileWriter::operator=(TNewFileWriter&& other) noexcept {
    if (this != &other) {
        // Closes this writer's own held descriptor before taking the other's, which would
        // otherwise stay open.
        DropHeldDirectory();
        WriteCall = std::move(other.WriteCall);
        BeforeCreate = std::move(other.BeforeCreate);
        root_ = std::move(other.root_);
        heldDir_ = std::move(other.heldDir_);
        heldFd_ = other.heldFd_;
        madeDirs_ = std::move(other.madeDirs_);
        other.heldFd_ = -1;
    }
    return *this;
}

void TNewFileWriter::DropHeldDirectory() {
    if (heldFd_ >= 0)
        ::close(heldFd_);
    heldFd_ = -1;
    // An empty heldDir_ ensures that DirectoryFor cannot match a directory that is no longer held.
    heldDir_.clear();
}

int TNewFileWriter::DirectoryFor(const std::string& dir, bool& wasHeld) {
    // wasHeld tells Write that the descriptor came from a cache, since only then can a later
    // ENOENT mean the directory was removed.
    wasHeld = heldFd_ >= 0 && heldDir_ == dir;
    if (wasHeld)
        return heldFd_;
    DropHeldDirectory();
    const int fd = OpenDirectoryBelow(root_, dir, true, madeDirs_);
    if (fd >= 0) {
        heldFd_ = fd;
        heldDir_ = dir;
    }
    return fd;
}

TNewFileResult TNewFileWriter::Write(std::string_view relative, std::string_view data,
                                     TUniqueFileNamer& namer, std::optional<std::int64_t> modified) {
    return Write(relative, [data](const TBytesOut& out) {
        out(data);
        return std::string();
    }, namer, modified);
}

TNewFileResult TNewFileWriter::Write(std::string_view relative, const TFileContent& content,
                                     TUniqueFileNamer& namer, std::optional<std::int64_t> modified) {
    TNewFileResult result;
    const std::string wanted = IncludeTrailingPathDelimiter(root_) + std::string(relative);
    result.Path = wanted;
    // A relative path ending in a delimiter names no file and is reported as EISDIR.
    if (ExtractFileName(relative).empty()) {
        result.Error = ErrorText(EISDIR);
        return result;
    }
    const std::string directory = ExtractFilePath(relative);
    int dir = -1;
    int fd = -1;
    std::string name;
    // Starts at EEXIST so that the attempt loop runs at least once.
    int openError = EEXIST;
    // A second pass walks the path again when the held directory has gone.
    for (int pass = 0; pass < 2; ++pass) {
        bool wasHeld = false;
        dir = DirectoryFor(directory, wasHeld);
        if (dir < 0) {
            result.Error = ErrorText(errno);
            result.DirectoryFailed = true;
            return result;
        }
        // Names are judged in the directory held open, not through the path again.
        const auto taken = [dir](const std::string& candidate) {
            struct stat st {};
            return ::fstatat(dir, ExtractFileName(candidate).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        };
        openError = EEXIST;
        // Each EEXIST, for example another writer creating the name after the check, asks the
        // namer again, up to MaxAttempts times.
        for (int attempt = 0; attempt < MaxAttempts && openError == EEXIST; ++attempt) {
            result.Path = namer.MakeUniqueFileName(wanted, taken);
            name = ExtractFileName(result.Path);
            if (BeforeCreate)
                BeforeCreate(result.Path);
            fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            openError = fd < 0 ? errno : 0;
        }
        // Only an ENOENT on a held descriptor gets a second pass: the directory is dropped and
        // walked to again from the root.
        if (fd >= 0 || openError != ENOENT || !wasHeld)
            break;
        DropHeldDirectory();
    }
    if (fd < 0) {
        result.Error = ErrorText(openError);
        return result;
    }

    int writeError = 0;
    std::optional<TSha256> sha;
    if (Digest)
        sha.emplace();
    const TBytesOut out = [&](std::string_view piece) {
        if (sha && writeError == 0)
            sha->Update(piece);
        // write may take fewer bytes than given. For a 10-byte piece of which 4 are taken, the
        // remaining 6 are written next. A zero return counts as EIO so the loop cannot spin.
        while (!piece.empty() && writeError == 0) {
            const ssize_t n = WriteCall ? WriteCall(fd, piece.data(), piece.size())
                                        : ::write(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                writeError = n < 0 ? errno : EIO;
            else
                piece.remove_prefix(static_cast<std::size_t>(n));
        }
        // Returning false tells the content to stop.
        return writeError == 0;
    };
    std::string readError;
    // Exceptions from the content become a read error, so Write never throws them on. An empty
    // what() gets a general text.
    try {
        readError = content(out);
    } catch (const std::exception& e) {
        readError = *e.what() ? e.what() : "the content could not be read";
    } catch (...) {
        readError = "the content could not be read";
    }
    if (modified && writeError == 0 && readError.empty()) {
        // Through the descriptor, so that the time lands on the file written even
        // if its name has been swapped for a link meanwhile. A time the file
        // system refuses leaves the time of writing: the file itself is whole.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*modified), 0}};
        (void)::futimens(fd, times);
    }
    // A failing close also counts as a write error.
    if (::close(fd) != 0 && writeError == 0)
        writeError = errno;
    // Removes the incomplete file through the same directory descriptor. Size and Sha256 are set
    // only for a whole file that was digested.
    if (writeError != 0 || !readError.empty()) {
        ::unlinkat(dir, name.c_str(), 0);
        result.Error = writeError != 0 ? ErrorText(writeError) : readError;
    } else if (sha) {
        result.Size = sha->Size();
        result.Sha256 = sha->HexDigest();
    }
    return result;
}

} // namespace velmora
