/*
 * Maps a folder status code to its row word and picture through one table indexed by the code, so
 * the table's order must follow the TFolderStatus values 0..10. Both lookups check the range first
 * and give "" or -1 for any other code.
 */
#include "core/FolderStatus.h"

#include <array>

namespace velmora {

namespace {

struct StatusEntry {
    std::string_view Word;
    int Image;
};

// Position is the code: code 8 (Ok) gives "Ok" and FolderImageDone, code 4 (Stopped) gives
// FolderImageFailed.
constexpr std::array<StatusEntry, 11> kStatuses = {{
    {"Waiting", FolderImageWaiting},
    {"Starting", FolderImageWorking},
    {"Progress", FolderImageWorking},
    {"Finished", FolderImageDone},
    {"Stopped", FolderImageFailed},
    {"Error Opening Mailbox", FolderImageFailed},
    {"Not Available", FolderImageFailed},
    {"Error", FolderImageFailed},
    {"Ok", FolderImageDone},
    {"No File", FolderImageFailed},
    {"Skipped", FolderImageFailed},
}};

bool Known(int code) { return code >= 0 && code < static_cast<int>(kStatuses.size()); }

} // namespace

std::string TranslateText(std::string_view text) { return std::string(text); }

std::string FolderStatusText(int code) {
    return Known(code) ? TranslateText(kStatuses[code].Word) : std::string();
}

int FolderStatusImage(int code) { return Known(code) ? kStatuses[code].Image : -1; }

} // namespace velmora
