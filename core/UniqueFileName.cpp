#include "core/UniqueFileName.h"

#include "core/Paths.h"

namespace velmora {

namespace {

struct NameParts {
    std::string Dir, Base, Ext;
};

NameParts SplitForCounter(std::string_view path) {
    NameParts p;
    p.Ext = ExtractFileExt(path);
    p.Dir = ExtractFilePath(path);
    p.Base = ExtractFileName(path);
    // The first occurrence, as the rule has it: "notes.txt.txt" counts as
    // "notes.txt" + n + ".txt".
    if (!p.Ext.empty()) {
        const std::size_t at = p.Base.find(p.Ext);
        if (at != std::string::npos)
            p.Base.erase(at, p.Ext.size());
    }
    return p;
}

std::string Candidate(const NameParts& p, std::uint64_t counter) {
    return p.Dir + p.Base + std::to_string(counter) + p.Ext;
}

} // namespace

std::string MakeUniqueFileName(std::string_view path) {
    std::string current(path);
    if (!PathTaken(current))
        return current;
    const NameParts parts = SplitForCounter(path);
    std::uint64_t counter = 0;
    do
        current = Candidate(parts, ++counter);
    while (PathTaken(current));
    return current;
}

std::string TUniqueFileNamer::MakeUniqueFileName(std::string_view path) {
    std::string current(path);
    if (!PathTaken(current))
        return current;
    const NameParts parts = SplitForCounter(path);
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
    while (PathTaken(current))
        current = Candidate(parts, ++counter);
    known = counter;
    return current;
}

} // namespace velmora
