#pragma once
// An INI file held whole in memory: sections and keys keep the order in which
// they were first read or written, section and key names match without regard to
// ASCII case, and the file is written back through a temporary file and a rename
// so that a crash never leaves half a file.
#include "DateTime.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class TBiggerIniFile {
public:
    // Reads the file when it exists; a missing or unreadable file starts empty.
    explicit TBiggerIniFile(std::string path);
    // Writes the file back when anything was changed; errors are swallowed here,
    // so call UpdateFile first when the outcome matters.
    ~TBiggerIniFile();
    TBiggerIniFile(const TBiggerIniFile&) = delete;
    TBiggerIniFile& operator=(const TBiggerIniFile&) = delete;

    const std::string& FileName() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    long long ReadInteger(std::string_view section, std::string_view key, long long fallback) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, long long value);
    // The standard date-time text of the process-wide format settings.
    void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(std::string_view section) const; // key names

    // Writes the file now (temporary file beside it, then rename). Throws
    // std::runtime_error when it cannot be written.
    void UpdateFile();
    bool Modified() const { return modified_; }

private:
    struct Entry {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    const Section* FindSection(std::string_view name) const;
    Section& SectionFor(std::string_view name);
    void Load();

    std::string path_;
    std::vector<Section> sections_;
    bool modified_ = false;
};

} // namespace velmora
