#pragma once
// The vocabulary of a folder's row in the run's status list: eleven codes, each
// with the word of the "Status" column and the index of the row's picture.
#include <string>
#include <string_view>

namespace velmora {

enum class TFolderStatus : int {
    Waiting = 0,
    Starting = 1,
    Progress = 2,
    Finished = 3,
    Stopped = 4,
    ErrorOpeningMailbox = 5,
    NotAvailable = 6,
    Error = 7,
    Ok = 8,
    NoFile = 9,
    Skipped = 10,
};

// Pictures of the row: 0 waiting, 3 work under way, 1 done, 2 any other end.
constexpr int FolderImageWaiting = 0;
constexpr int FolderImageDone = 1;
constexpr int FolderImageFailed = 2;
constexpr int FolderImageWorking = 3;

// The word of the code, passed through TranslateText; "" for a code outside 0..10.
std::string FolderStatusText(int code);
inline std::string FolderStatusText(TFolderStatus code) { return FolderStatusText(static_cast<int>(code)); }

// The picture index of the code; -1 for a code outside 0..10.
int FolderStatusImage(int code);
inline int FolderStatusImage(TFolderStatus code) { return FolderStatusImage(static_cast<int>(code)); }

// The user-interface translation lookup every shown word passes through. It is
// the identity today; a message catalogue plugs in here and nowhere else.
std::string TranslateText(std::string_view text);

} // namespace velmora
