/*
 * Keeps a per-user INI history of runs. The constructor creates the folders, loads the file and
 * writes the start time to disk at once, and sets ready_ only if all of that worked. Record then
 * adds one section per message, named by the key's upper-case MD5 digest, and writes the whole
 * file at most once per WriteInterval. An exception leaves the object inert rather than stopping
 * the run.
 */
#include "OutlookHistory.h"

#include "support/Md5.h"
#include "support/StringUtils.h"

#include <filesystem>

namespace velmora {

std::string OutlookHistorySection(std::string_view key)
{
    return UpperCase(MD5DigestToStr(MD5String(key)));
}

std::string OutlookHistoryPath(const std::string& appDataDir)
{
    std::string path = appDataDir;
    // An empty folder gives "/Velmora/Outlook/OLMailData.ini", and a folder already ending in "/"
    // keeps its single slash.
    if (path.empty() || path.back() != '/') path += '/';
    return path + "Velmora/Outlook/OLMailData.ini";
}

TOutlookHistoryFile::TOutlookHistoryFile(const std::string& path, TDateTime started) : path_(path)
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // The error goes into ec rather than being thrown.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec); // a failure shows when writing
    try {
        ini_ = std::make_unique<TBiggerIniFile>(path);
        ini_->WriteDateTime("Program", "LastStarted", started);
        ini_->UpdateFile();
        // The interval that Record measures starts from this first write.
        lastWrite_ = std::chrono::steady_clock::now();
        ready_ = true;
    } catch (...) {
        ready_ = false;
    }
}

TOutlookHistoryFile::~TOutlookHistoryFile() = default; // the INI object writes itself back

void TOutlookHistoryFile::Record(std::string_view key, std::string_view dateText, long long attachments)
{
    if (!ready_ || !ini_) return;
    try {
        const std::string section = OutlookHistorySection(key);
        ini_->WriteString(section, "Saved", "0");
        ini_->WriteString(section, "Date", dateText);
        ini_->WriteInteger(section, "Attachments", attachments);
        const auto now = std::chrono::steady_clock::now();
        // For example, records made 0.4 s and 0.9 s after the last write stay in memory, and one
        // made at 1.0 s writes all three.
        if (now - lastWrite_ >= WriteInterval) {
            ini_->UpdateFile();
            lastWrite_ = now;
        }
    } catch (...) {
        // The history is a record of the run, never a reason to stop it.
    }
}

} // namespace velmora
