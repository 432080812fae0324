#pragma once
// Downloads the files a message body links to (the links CollectLinks accepts)
// into one directory, and keeps the list of every link a download was tried for.
#include "core/DownloadSettings.h"
#include "core/OLThreadParam.h"

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

class TNewFileWriter;
class TUniqueFileNamer;

// Takes the next piece of a response body; false ends the transfer as failed.
using TBodySink = std::function<bool(std::string_view piece)>;

inline constexpr std::string_view DownloadUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Win32)";

// "Velmora/URLList.txt" in the application-data folder; "" when there is none.
std::string DefaultUrlListPath();

// Adds the line link=y to the section "urls" of the URL list file (creating the
// file); a link already there keeps its one line. Every error is swallowed.
void RecordDownloadUrl(std::string_view link, const TDownloadSettings& settings = {});

// How one fetch ended.
enum class TDownloadResult {
    Saved,    // 2xx and the whole body is in the file
    Failed,   // any other status, a refused scheme, a connection or write failure, a cut transfer
    TooLarge, // the body went beyond settings.MaxFileMegabytes
    TooSlow,  // not complete within settings.MaxSeconds
    Stopped,  // settings.StopRequested answered true
};

// Fetches link with an HTTP/1.1 GET (http and https only, also after redirects; a
// link without a scheme is taken as http) and streams the body into a new file at
// path, which is created only when the final status is 2xx. Whatever ends the
// transfer early removes the file again, so only whole files stay. Never throws.
TDownloadResult FetchUrlToFile(const std::string& link, const std::string& path,
                               const TDownloadSettings& settings = {});

// The same fetch with the body handed to sink piece by piece, only for a 2xx
// answer (an empty body as one empty piece); Saved when the sink took all of it.
TDownloadResult FetchUrl(const std::string& link, const TDownloadSettings& settings, const TBodySink& sink);

// FetchUrlToFile gave Saved.
bool DownloadUrlToFile(const std::string& link, const std::string& path,
                       const TDownloadSettings& settings = {});

// The log line of a download given up on purpose ("Download abandoned - LINK:
// REASON"); "" for Saved and Failed, which the run does not report.
std::string DownloadAbandonedLine(std::string_view link, TDownloadResult result,
                                  const TDownloadSettings& settings);

// The file name a link is saved under: the link cut before its first "?", its last
// component after "/", "\\" or ":", cleaned like an attachment name so that it
// cannot leave its directory. "" when the link names no file: a link without "?"
// but with "=", or one whose path after the host is empty or "/".
std::string LinkedFileName(std::string_view link);

// Downloads every link of text that CollectLinks accepts (with filter) into
// directory (with or without a trailing "/"), each under LinkedFileName made
// unique (through namer when given, so a run keeps its counters), after recording
// it in the URL list. Returns the number of files completely written. Failures
// only do not count; a file over a limit or a stopped transfer is named in log
// (DownloadAbandonedLine); once a stop is requested no further link is tried.
// With a writer (and a namer), directory lies below the writer's root and every
// file goes through it: created exclusively, never through a link, the missing
// levels made; a file that could not be written goes to notSaved with the
// reason. Nothing is thrown.
int DownloadLinkedFiles(std::string_view directory, std::string_view text,
                        const TLinkFilterOptions& filter, const TDownloadSettings& settings = {},
                        TUniqueFileNamer* namer = nullptr,
                        const std::function<void(const std::string&)>& log = {},
                        TNewFileWriter* writer = nullptr,
                        const std::function<void(const std::string&, const std::string&)>& notSaved = {});

} // namespace velmora
