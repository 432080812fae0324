#pragma once
// Writing one new file below the destination of a run. The file is created
// exclusively (a name taken meanwhile, by another run say, moves on to the next
// name of the unique-name rule), never through a symbolic link at any level below
// the destination, and a file that could not be written whole is removed, so an
// attachment is either on disk whole or reported with the reason.
#include "core/UniqueFileName.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <sys/types.h>

namespace velmora {

// Takes the next piece of a file's bytes; false when it could not be written
// (the content should stop then).
using TBytesOut = std::function<bool(std::string_view piece)>;
// Hands a file's bytes to out in order; returns "" when all of them were
// delivered (or a write failed, which has its own reason), else why the content
// could not be read.
using TFileContent = std::function<std::string(const TBytesOut& out)>;

// "Unable to save attachment - PATH: REASON", the log line of an attachment that
// is not on disk.
std::string UnableToSaveAttachmentLine(const std::string& path, const std::string& reason);

struct TNewFileResult {
    // The file written, or the one that could not be.
    std::string Path;
    // "" when written, else why not (the system's words for the error).
    std::string Error;
    // The failure was making or opening the file's directory.
    bool DirectoryFailed = false;
    // With the writer's Digest set, for a file written: its size and the
    // lower-case hex SHA-256 of its bytes, taken as they went to disk.
    std::uint64_t Size = 0;
    std::string Sha256;
    bool Ok() const { return Error.empty(); }
};

class TNewFileWriter {
public:
    // Tries per file before giving up, when other writers keep taking the names.
    static constexpr int MaxAttempts = 1000;

    // root: the destination. Links above it are the user's business.
    explicit TNewFileWriter(std::string root);
    ~TNewFileWriter();
    // A moved writer hands over its held directory; copies would share it.
    TNewFileWriter(TNewFileWriter&& other) noexcept;
    TNewFileWriter& operator=(TNewFileWriter&& other) noexcept;
    TNewFileWriter(const TNewFileWriter&) = delete;
    TNewFileWriter& operator=(const TNewFileWriter&) = delete;

    const std::string& Root() const { return root_; }

    // Writes content to a new file at root/relative, or, when that name is taken,
    // at the next name the namer's rule gives. Missing directory levels are made.
    // modified: the file's modification time (seconds since the Unix epoch),
    // set on the open file once it is whole; none leaves the time of writing.
    TNewFileResult Write(std::string_view relative, const TFileContent& content, TUniqueFileNamer& namer,
                         std::optional<std::int64_t> modified = std::nullopt);
    TNewFileResult Write(std::string_view relative, std::string_view data, TUniqueFileNamer& namer,
                         std::optional<std::int64_t> modified = std::nullopt);

    // The system's write(2); a test puts a failing one here to act as a full disk.
    std::function<ssize_t(int fd, const void* data, std::size_t size)> WriteCall;
    // Digest every file written (TNewFileResult's Size and Sha256): the catalog
    // records it, and hashing the bytes on their way out spares reading them back.
    bool Digest = false;
    // Called with each chosen path just before its exclusive create; a test takes
    // the name there, as another run may at that moment.
    std::function<void(const std::string& path)> BeforeCreate;

private:
    // The open directory for the relative directory path dir ("" for root, else
    // ending in "/"), made when missing: the one held when it is that directory,
    // else a new walk from root, which is then held instead. -1 with errno set.
    int DirectoryFor(const std::string& dir, bool& wasHeld);
    void DropHeldDirectory();

    std::string root_;
    // The directory the last file went into, held open so that the next file for
    // it is made without walking the path again. A descriptor stays with the
    // directory it was opened on (through no link), so holding it keeps the
    // no-follow rule; a directory removed meanwhile is walked to and made anew.
    std::string heldDir_;
    int heldFd_ = -1;
    // Directory levels this writer has made or found, not made again.
    std::unordered_set<std::string> madeDirs_;
};

} // namespace velmora
