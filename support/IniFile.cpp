/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of key/value entries. The
 * constructor loads the whole file and UpdateFile rewrites the whole file. Every lookup walks
 * these lists with the ASCII case-insensitive SameText, so a section or key name matches whatever
 * its case. FindSection serves the readers; SectionFor, which appends a missing section, serves
 * Load and the writers. Each change sets modified_, and only a completed UpdateFile clears it
 * again, which decides whether the destructor writes the file.
 */
#include "IniFile.h"

#include "FormatSettings.h"
#include "Lines.h"
#include "StringUtils.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace velmora {

TBiggerIniFile::TBiggerIniFile(std::string path) : path_(std::move(path)) { Load(); }

TBiggerIniFile::~TBiggerIniFile()
{
    // Nothing to write: a file that was only read is left untouched on disk.
    if (!modified_) return;
    try {
        UpdateFile();
    } catch (...) {
        // The destructor has nobody to tell; callers that care call UpdateFile.
    }
}

void TBiggerIniFile::Load()
{
    std::ifstream in(path_, std::ios::binary);
    // A missing or unreadable file leaves no sections, the same state as an empty file.
    if (!in) return;
    std::ostringstream buf;
    buf << in.rdbuf();
    Section* current = nullptr;
    for (const std::string& raw : SplitLines(buf.str())) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';') continue;
        // A bracketed line names a section; a repeated header, whatever its case, adds to the
        // section already made, so "[Main]" then "[main]" give one section. current is taken
        // afresh after each header because growing sections_ may move earlier sections.
        if (line.front() == '[' && line.back() == ']') {
            current = &SectionFor(line.substr(1, line.size() - 2));
            continue;
        }
        // Key lines before the first header, and lines without '=', are dropped.
        if (!current) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Duplicate keys are all kept in file order; readers and writers act on the first one.
        current->entries.push_back({Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
    modified_ = false;
}

const TBiggerIniFile::Section* TBiggerIniFile::FindSection(std::string_view name) const
{
    for (const Section& s : sections_)
        if (SameText(s.name, name)) return &s;
    return nullptr;
}

TBiggerIniFile::Section& TBiggerIniFile::SectionFor(std::string_view name)
{
    for (Section& s : sections_)
        if (SameText(s.name, name)) return s;
    sections_.push_back({std::string(name), {}});
    return sections_.back();
}

std::string TBiggerIniFile::ReadString(std::string_view section, std::string_view key,
                                       std::string_view fallback) const
{
    if (const Section* s = FindSection(section))
        for (const Entry& e : s->entries)
            if (SameText(e.key, key)) return e.value;
    return std::string(fallback);
}

long long TBiggerIniFile::ReadInteger(std::string_view section, std::string_view key,
                                      long long fallback) const
{
    long long v = 0;
    // A missing key reads as "" and fails to parse, as does "12abc", so either gives fallback.
    return TryStrToInt(Trim(ReadString(section, key, "")), v) ? v : fallback;
}

void TBiggerIniFile::WriteString(std::string_view section, std::string_view key,
                                 std::string_view value)
{
    // A line break in a value would start a new key when the file is read again.
    std::string clean(value);
    for (char& c : clean)
        if (c == '\r' || c == '\n') c = ' ';
    // The section is created even when the key is new, and modified_ is set even when the value is
    // unchanged.
    Section& s = SectionFor(section);
    modified_ = true;
    for (Entry& e : s.entries) {
        if (SameText(e.key, key)) {
            e.value = std::move(clean);
            return;
        }
    }
    s.entries.push_back({std::string(key), std::move(clean)});
}

void TBiggerIniFile::WriteInteger(std::string_view section, std::string_view key, long long value)
{
    WriteString(section, key, std::to_string(value));
}

void TBiggerIniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value)
{
    WriteString(section, key, DateTimeToStr(value));
}

bool TBiggerIniFile::SectionExists(std::string_view section) const
{
    return FindSection(section) != nullptr;
}

bool TBiggerIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    if (const Section* s = FindSection(section))
        for (const Entry& e : s->entries)
            if (SameText(e.key, key)) return true;
    return false;
}

void TBiggerIniFile::EraseSection(std::string_view section)
{
    // Loading and writing never make two sections with the same name, so the first match is the
    // only one; an unknown name changes nothing and leaves modified_ as it was.
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (SameText(it->name, section)) {
            sections_.erase(it);
            modified_ = true;
            return;
        }
    }
}

void TBiggerIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    for (Section& s : sections_) {
        if (!SameText(s.name, section)) continue;
        for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
            if (SameText(it->key, key)) {
                s.entries.erase(it);
                modified_ = true;
                return;
            }
        }
    }
}

std::vector<std::string> TBiggerIniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const Section& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::string> TBiggerIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    if (const Section* s = FindSection(section))
        for (const Entry& e : s->entries) keys.push_back(e.key);
    return keys;
}

void TBiggerIniFile::UpdateFile()
{
    std::string text;
    for (const Section& s : sections_) {
        text += '[' + s.name + "]\r\n";
        for (const Entry& e : s.entries) text += e.key + '=' + e.value + "\r\n";
        text += "\r\n";
    }
    // The temporary file sits beside the target so that rename can replace it in one step, and the
    // process id keeps two processes from writing the same temporary file.
    const std::string temp = path_ + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("Cannot create " + temp);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::remove(temp.c_str());
            throw std::runtime_error("Cannot write " + temp);
        }
    }
    // Only after the rename succeeds is the change counted as saved; on failure modified_ stays
    // set, so the destructor tries again.
    if (std::rename(temp.c_str(), path_.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error("Cannot replace " + path_);
    }
    modified_ = false;
}

} // namespace velmora
