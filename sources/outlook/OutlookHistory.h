#pragma once
// The Outlook extraction history: one INI file per user that records when each run
// started and, per message processed, a section named by the MD5 digest of the
// message's history key.
#include "support/DateTime.h"
#include "support/IniFile.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

// The section name of a history key: its MD5 digest as 32 upper-case hexadecimal
// digits, over the key's bytes unchanged.
std::string OutlookHistorySection(std::string_view key);

// The file below an application-data folder: "Velmora/Outlook/OLMailData.ini".
std::string OutlookHistoryPath(const std::string& appDataDir);

// The history file of one run. Never throws: a file that cannot be created or
// written leaves Ready() false, and the run goes on without it.
class TOutlookHistoryFile {
public:
    // Creates the missing folders of `path`, loads the file (keeping every section
    // it holds), writes "LastStarted" in "Program" as the standard date-time text
    // of `started`, and writes the file at once; Ready() tells whether that worked.
    TOutlookHistoryFile(const std::string& path, TDateTime started);
    // Writes the file back when anything changed since the last write.
    ~TOutlookHistoryFile();
    TOutlookHistoryFile(const TOutlookHistoryFile&) = delete;
    TOutlookHistoryFile& operator=(const TOutlookHistoryFile&) = delete;

    bool Ready() const { return ready_; }
    const std::string& Path() const { return path_; }

    // Writes the message's section ("Saved" = 0, "Date", "Attachments") and, when
    // the file was last written WriteInterval ago or more, the whole file to disk.
    // The file grows by a section per message and is rewritten whole, so writing
    // it after every message would make a run over a large store cost the square
    // of its size; what is recorded between two writes reaches the disk at the
    // next one or when the object is destroyed. Does nothing when the file is not
    // ready; errors are absorbed.
    void Record(std::string_view key, std::string_view dateText, long long attachments);

    static constexpr std::chrono::milliseconds WriteInterval{1000};

private:
    std::string path_;
    std::unique_ptr<TBiggerIniFile> ini_;
    bool ready_ = false;
    std::chrono::steady_clock::time_point lastWrite_;
};

} // namespace velmora
