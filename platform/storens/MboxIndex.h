#pragma once
// Where the messages of an mbox file are, found in one streaming pass over the file.
// Only offsets and times are kept, never message text: a file of any size is read
// through a fixed window of a few megabytes.
#include "platform/storens/StoreNamespace.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::storens {

struct MboxMessage {
    std::uint64_t fromLine = 0; // offset of the "From " separator line
    std::uint64_t start = 0;    // first byte after the separator line
    std::uint64_t end = 0;      // end of the text, without the blank line before the next separator
    std::int64_t received = 0;  // seconds since the Unix epoch
    bool hasReceived = false;   // false: neither the separator nor the Date field had a date
};

// The size and modification time an index was built from; a changed file is indexed again.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

struct MboxIndex {
    FileStamp stamp;
    std::vector<MboxMessage> messages;
};

// Does a line (without its line end) separate two messages? The first line of the
// file always does. Any other line starting with "From " does when the rest of it
// holds a date, or, for the bare forms "From -" and "From address" that some
// programs write, when the line after it is a header field and either the line
// before it is blank or the address is "-" or has an "@". So "From here on..." in a
// body starts no message.
bool IsSeparatorLine(std::string_view line, bool previousLineBlank, std::string_view nextLine);

// The date of a separator line, when it has one.
std::optional<std::int64_t> SeparatorDate(std::string_view line);

// True when the first bytes of a file (after a UTF-8 byte-order mark) are "From ".
bool StartsLikeMbox(std::string_view head);

// Indexes the open file fd. Negative when the file cannot be read, E_ABORT when
// cancel (asked every few megabytes) answered true.
HRESULT BuildMboxIndex(int fd, MboxIndex& index, const CancelCheck& cancel = {});

} // namespace velmora::storens
