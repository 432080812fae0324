#pragma once
// How linked files are fetched: the client's time-outs, the limits of one file,
// the stop check and where the list of attempted links goes.
#include "core/NewFile.h"

#include <functional>
#include <string>

namespace velmora {

struct TDownloadSettings {
    // Longest wait for a connection.
    long ConnectTimeoutMs = 30000;
    // Longest wait for the response to begin or for its next piece of data.
    long ReceiveTimeoutMs = 30000;
    // A file whose body grows beyond this many megabytes (MiB) is abandoned and
    // removed: a link to an endless stream must not fill the disk. 0: no limit.
    int MaxFileMegabytes = 200;
    // A file not complete after this many seconds is abandoned and removed: a
    // server sending a byte now and then must not hold the run. 0: no limit.
    int MaxSeconds = 300;
    // Asked while a transfer runs (at least once a second, also when no data
    // comes); true abandons it. The worker's stop flag; may be empty.
    std::function<bool()> StopRequested;
    // The URL list file; "" for Velmora/URLList.txt in the application-data folder.
    std::string UrlListPath;
    // Told of every link fetched through a run's writer, with the file as the
    // writer left it: written (Error empty), or not and why. May be empty.
    std::function<void(const std::string& link, const TNewFileResult& written)> Fetched;
};

} // namespace velmora
