/*
 * Turns the classic C runtime flag word into POSIX calls. DecodeFileFlags splits the word into
 * access, sharing, inheritance and creation. OpenFile maps these onto open flags, then runs a
 * permission check, an advisory flock and a late truncation, in that order. The descriptor sits in
 * handle_ with ownsHandle_; WriteBytes uses it, and CloseFile and the destructor release it.
 */
#include "CFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

CFileMode DecodeFileFlags(std::uint32_t flags)
{
    CFileMode mode;
    // Example: CreateNewForWriting, 0x5001, has access bits 1 (write) and sharing bits (0x5001 >>
    // 4) & 7 = 0 (none), with 0x0080 clear (inheritable) and 0x1000 with 0x4000 set (create new).
    // 0x1001 has neither 0x4000 nor 0x2000, so it gives create-always.
    switch (flags & 0x3) {
    case 0: mode.access = CFileMode::Access::Read; break;
    case 1: mode.access = CFileMode::Access::Write; break;
    case 2: mode.access = CFileMode::Access::ReadWrite; break;
    default: mode.access = CFileMode::Access::None; break;
    }
    switch ((flags >> 4) & 0x7) {
    case 2: mode.share = CFileMode::Share::Read; break;
    case 3: mode.share = CFileMode::Share::Write; break;
    case 4: mode.share = CFileMode::Share::ReadWrite; break;
    default: mode.share = CFileMode::Share::None; break;
    }
    mode.inheritable = (flags & 0x0080) == 0;
    if ((flags & 0x1000) == 0)
        mode.disposition = CFileMode::Disposition::OpenExisting;
    else if ((flags & 0x4000) != 0)
        mode.disposition = CFileMode::Disposition::CreateNew;
    else if ((flags & 0x2000) == 0)
        mode.disposition = CFileMode::Disposition::CreateAlways;
    else
        mode.disposition = CFileMode::Disposition::OpenAlways;
    return mode;
}

bool CFile::OpenFile(const char* path, std::uint32_t flags)
{
    // Any earlier handle is closed first, so a failed open leaves the object closed rather than
    // still on the old file.
    CloseFile();
    if (!path || !*path) return false;
    const CFileMode mode = DecodeFileFlags(flags);

    int oflags = 0;
    bool writes = false;
    switch (mode.access) {
    case CFileMode::Access::Read: oflags = O_RDONLY; break;
    case CFileMode::Access::Write: oflags = O_WRONLY; writes = true; break;
    case CFileMode::Access::ReadWrite: oflags = O_RDWR; writes = true; break;
    // Access "none" only opens a path handle: no O_CREAT is added below and no lock is taken, so
    // it reaches existing files only.
    case CFileMode::Access::None: oflags = O_PATH; break;
    }
    if (!mode.inheritable) oflags |= O_CLOEXEC;
    if (mode.disposition != CFileMode::Disposition::OpenExisting && mode.access != CFileMode::Access::None)
        oflags |= O_CREAT;
    if (mode.disposition == CFileMode::Disposition::CreateNew && mode.access != CFileMode::Access::None)
        oflags |= O_EXCL | O_NOFOLLOW;
    // Truncation waits until the read-only and lock checks have passed.

    int fd;
    // An open interrupted by a signal is retried; any other failure ends the call.
    do {
        fd = ::open(path, oflags, 0666);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) return false;

    struct stat st {};
    // Directories are refused, and so is writing to a regular file with all write bits clear, even
    // when the open itself succeeded.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        (writes && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)) {
        ::close(fd);
        return false;
    }
    if (mode.access != CFileMode::Access::None) {
        int lock = 0;
        if (mode.share == CFileMode::Share::None) lock = LOCK_EX;
        else if (mode.share == CFileMode::Share::Read) lock = LOCK_SH;
        // LOCK_NB makes a lock held elsewhere fail the open at once instead of waiting; write or
        // full sharing takes no lock.
        if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
    }
    // A file that is already empty is left alone: truncating it changes nothing,
    // yet ext4 then flushes the file's data to disk at close.
    if (mode.disposition == CFileMode::Disposition::CreateAlways && writes && S_ISREG(st.st_mode) &&
        st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    ownsHandle_ = true;
    return true;
}

bool CFile::WriteBytes(const void* buffer, std::size_t count)
{
    if (handle_ == -1) return false;
    const char* p = static_cast<const char*>(buffer);
    // write may store fewer bytes than asked; the loop moves past each partial write and retries
    // after EINTR.
    while (count > 0) {
        const ssize_t n = ::write(handle_, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void CFile::CloseFile()
{
    // A handle that is not owned is forgotten without being closed.
    if (handle_ != -1 && ownsHandle_) ::close(handle_);
    handle_ = -1;
    ownsHandle_ = false;
}

} // namespace velmora
