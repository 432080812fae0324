// mbox indexing and message streams on hostile files: every message the index
// names must lie inside the file, in order, and read back without fault.
#include "platform/storens/MailDate.h"
#include "platform/storens/MboxIndex.h"
#include "platform/storens/MessageStreams.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

using namespace velmora::storens;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ParseMailDate(text.substr(0, 200));

    // The input goes into an anonymous in-memory file so the indexer and streams read through a
    // file descriptor, as for an mbox on disk.
    int fd = memfd_create("mbox", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    // write may take fewer bytes than asked, so this loops until all are in and gives up on a
    // failed or zero-byte write.
    while (written < size) {
        ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        written += static_cast<std::size_t>(n);
    }
    MboxIndex index;
    if (FAILED(BuildMboxIndex(fd, index))) {
        close(fd);
        return 0;
    }
    std::uint64_t previousEnd = 0;
    for (const MboxMessage& m : index.messages) {
        // A message must not begin before the previous one ends, its body must start after its
        // From line, and its end must lie inside the file.
        if (m.fromLine < previousEnd || m.start <= m.fromLine || m.end < m.start || m.end > size)
            std::abort();
        previousEnd = m.end;
    }
    // From here the shared handle owns fd, so nothing below closes it.
    auto file = std::make_shared<FileHandle>(fd); // owns fd from here
    // The read size of 1 to 4095 bytes follows the input size (size 5000 gives 906), so reads
    // split lines at varying points.
    std::size_t piece = 1 + (size % 4095);
    std::string buffer(piece, '\0');
    for (const MboxMessage& m : index.messages) {
        auto stream = MakeMboxMessageStream(file, m.fromLine, m.start, m.end);
        std::uint64_t total = 0;
        for (;;) {
            DWORD got = 0;
            HRESULT hr = stream->Read(buffer.data(), static_cast<DWORD>(piece), &got);
            if (FAILED(hr) || got == 0)
                break;
            total += got;
        }
        // Unquoting only ever removes bytes.
        if (total > m.end - m.start)
            std::abort();
    }
    return 0;
}
