#pragma once
// The message streams the folders hand out: a message file read whole, and a
// stretch of an mbox file with its ">From " quoting undone on the way.
#include "platform/storens/StoreNamespace.h"

#include <cstdint>
#include <memory>
#include <string>

#include <sys/stat.h>

namespace velmora::storens {

// An open file descriptor, closed when the last owner lets go.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    // A file whose status was read as it was opened.
    FileHandle(int fd, const struct stat& status) : fd_(fd), status_(status), hasStatus_(true) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Fd() const { return fd_; }
    // The status read at the open, so that it need not be asked for again; null
    // when it was not read.
    const struct stat* Status() const { return hasStatus_ ? &status_ : nullptr; }

private:
    int fd_;
    struct stat status_ {};
    bool hasStatus_ = false;
};

// Opens a regular file read-only. Negative (with the cause mapped to a store result)
// on failure; STG_E_ACCESSDENIED for anything that is not a regular file.
HRESULT OpenReadOnly(const std::string& path, std::shared_ptr<FileHandle>& file);
// The store result for an errno value.
HRESULT ResultFromErrno(int error);

// A whole message file. A leading "From " line, which exports cut from an mbox file
// often keep, is not part of the message and is left out.
std::unique_ptr<IStream> MakeFileMessageStream(std::shared_ptr<FileHandle> file);

// The text of one mbox message: bytes [start, end) of the file whose separator line
// is at fromLine. One ">" is removed from every line that reads ">From ", ">>From "
// and so on. The first Read fails when the separator is no longer where it was
// (the file was rewritten since it was indexed) or the file ends early.
std::unique_ptr<IStream> MakeMboxMessageStream(std::shared_ptr<FileHandle> file,
                                               std::uint64_t fromLine, std::uint64_t start,
                                               std::uint64_t end);

// A stream whose every Read fails with result: a message that is known but cannot be read.
std::unique_ptr<IStream> MakeFailedStream(HRESULT result);

} // namespace velmora::storens
