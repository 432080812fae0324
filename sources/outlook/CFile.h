#pragma once
// A file handle opened with the flag word of the classic C runtime wrappers
// (access, sharing, inheritance and creation bits), over the POSIX file interface.
#include "CString.h"

#include <cstddef>
#include <cstdint>

namespace velmora {

// What the flag word of CFile::OpenFile asks for.
struct CFileMode {
    enum class Access { Read, Write, ReadWrite, None };
    enum class Share { None, Read, Write, ReadWrite };
    enum class Disposition { OpenExisting, CreateAlways, OpenAlways, CreateNew };
    Access access = Access::Read;
    Share share = Share::None;
    bool inheritable = true;
    Disposition disposition = Disposition::OpenExisting;
};

// Bits 0-1: access (0 read, 1 write, 2 both, 3 none). Bits 4-6: sharing (2 read,
// 3 write, 4 both, anything else none). 0x0080: not inheritable. 0x1000 clear:
// open an existing file; 0x1000 alone: create or truncate; 0x1000|0x2000: open or
// create; 0x4000 with 0x1000: create a new file only, failing when the name is
// taken (even by a symbolic link, which is never followed). Bit 0x8000 and every
// other bit are ignored.
CFileMode DecodeFileFlags(std::uint32_t flags);

class CFile {
public:
    // The flag word of the only writer: write access, no sharing, inheritable,
    // create or truncate.
    static constexpr std::uint32_t CreateForWriting = 0x1001;
    // Write access, no sharing, a new file only: what saving an attachment uses, so
    // that nothing is overwritten.
    static constexpr std::uint32_t CreateNewForWriting = 0x5001;

    CFile() = default;
    ~CFile() { CloseFile(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens `path` as `flags` says (DecodeFileFlags). False, and the object stays
    // closed, when the file cannot be opened. A file without any write permission
    // bit counts as read-only and is never opened for writing, whoever asks.
    // Sharing is kept with advisory locks: no sharing takes an exclusive lock,
    // read-only sharing a shared one; a conflicting lock makes the open fail.
    bool OpenFile(const char* path, std::uint32_t flags);
    // Writes all `count` bytes; false when the file is closed or a write fails.
    // Writing 0 bytes does nothing and succeeds.
    bool WriteBytes(const void* buffer, std::size_t count);
    // Closes the handle when it is open and owned; safe to call twice.
    void CloseFile();

    bool IsOpen() const { return handle_ != -1; }
    int Handle() const { return handle_; }
    const CString& Name() const { return name_; }

private:
    int handle_ = -1;
    bool ownsHandle_ = false;
    CString name_; // kept empty, like the handle wrappers it follows
};

} // namespace velmora
