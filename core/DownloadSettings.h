#pragma once
// How linked files are fetched: the client's time-outs and where the list of
// attempted links goes.
#include <string>

namespace velmora {

struct TDownloadSettings {
    // Longest wait for a connection.
    long ConnectTimeoutMs = 30000;
    // Longest wait for the response to begin or for its next piece of data.
    long ReceiveTimeoutMs = 30000;
    // The URL list file; "" for "URLList.txt" beside the executable.
    std::string UrlListPath;
};

} // namespace velmora
