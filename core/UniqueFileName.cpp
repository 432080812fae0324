#include "core/UniqueFileName.h"

#include "core/Paths.h"

#include <algorithm>

namespace velmora {

namespace {

// Longest name a Linux file system takes, in bytes.
constexpr std::size_t MaxNameBytes = 255;
// A shortened name leaves room for any counter the rule may append.
constexpr std::size_t ShortenedNameBytes = MaxNameBytes - 20;
// An "extension" longer than this is just the end of a long name.
constexpr std::size_t MaxKeptExtBytes = 32;

struct NameParts {
    std::string Dir, Base, Ext;
};

NameParts SplitForCounter(std::string_view path) {
    NameParts p;
    p.Ext = ExtractFileExt(path);
    p.Dir = ExtractFilePath(path);
    p.Base = ExtractFileName(path);
    // A long "extension" is just the tail of a long name: counting goes at the end.
    if (p.Ext.size() > MaxKeptExtBytes)
        p.Ext.clear();
    // The first occurrence, as the rule has it: "notes.txt.txt" counts as
    // "notes.txt" + n + ".txt".
    if (!p.Ext.empty()) {
        const std::size_t at = p.Base.find(p.Ext);
        if (at != std::string::npos)
            p.Base.erase(at, p.Ext.size());
    }
    return p;
}

// Cuts a UTF-8 text to at most n bytes without splitting a character.
std::string CutUtf8(std::string_view s, std::size_t n) {
    if (s.size() <= n)
        return std::string(s);
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return std::string(s.substr(0, n));
}

// The name with a counter, its base cut (whole characters only) so that base,
// counter and extension still fit the name limit: a name of exactly 255 bytes
// would otherwise become 256 with its first counter and could never be created.
std::string Candidate(const NameParts& p, std::uint64_t counter) {
    const std::string digits = std::to_string(counter);
    const std::size_t room = MaxNameBytes - std::min(MaxNameBytes, digits.size() + p.Ext.size());
    return p.Dir + CutUtf8(p.Base, room) + digits + p.Ext;
}

} // namespace

std::string FitFileNameLength(std::string_view path) {
    const std::string name = ExtractFileName(path);
    if (name.size() <= MaxNameBytes)
        return std::string(path);
    std::string ext = ExtractFileExt(name);
    if (ext.size() > MaxKeptExtBytes)
        ext.clear();
    const std::string base = name.substr(0, name.size() - ext.size());
    return ExtractFilePath(path) + CutUtf8(base, ShortenedNameBytes - ext.size()) + ext;
}

std::string MakeUniqueFileName(std::string_view path) {
    std::string current = FitFileNameLength(path);
    if (!PathTaken(current))
        return current;
    const NameParts parts = SplitForCounter(current);
    std::uint64_t counter = 0;
    do
        current = Candidate(parts, ++counter);
    while (PathTaken(current));
    return current;
}

std::string TUniqueFileNamer::MakeUniqueFileName(std::string_view path) {
    return MakeUniqueFileName(path, [](const std::string& candidate) { return PathTaken(candidate); });
}

std::string TUniqueFileNamer::MakeUniqueFileName(std::string_view path, const TakenTest& taken) {
    std::string current = FitFileNameLength(path);
    if (!taken(current))
        return current;
    const NameParts parts = SplitForCounter(current);
    std::string key = parts.Dir;
    key += '\n';
    key += parts.Base;
    key += '\n';
    key += parts.Ext;
    std::uint64_t& known = known_[key];
    // Counters below the last one handed out were taken when we looked; start at
    // that one again in case its file was never written.
    std::uint64_t counter = known > 0 ? known : 1;
    current = Candidate(parts, counter);
    while (taken(current))
        current = Candidate(parts, ++counter);
    known = counter;
    return current;
}

} // namespace velmora
