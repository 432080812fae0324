#pragma once
// Names that take no existing file: "report.pdf" is followed by "report1.pdf",
// "report2.pdf", ...; "README" by "README1"; "notes.txt.txt" by "notes.txt1.txt".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

// A name longer than a file system takes (255 bytes) is cut to leave room for a
// counter, keeping its extension and whole UTF-8 characters; shorter paths come
// back unchanged. Both unique-name functions apply it first, and a name with a
// counter is cut the same way so that name and counter fit together. An
// "extension" longer than 32 bytes counts as part of the name.
std::string FitFileNameLength(std::string_view path);

// The first name of the sequence that no existing entry takes: the path itself,
// then the directory, the base name (the last component with the first occurrence
// of its extension removed), a counter from 1, and the extension. Asks the file
// system for every candidate.
std::string MakeUniqueFileName(std::string_view path);

// The same rule for one run, fast when many files of one name go into one folder:
// it remembers, per directory and name, the highest counter seen taken, so each
// call asks the file system about the path itself and the next candidates only.
// It still checks every candidate it returns. A name freed behind its back (a
// file deleted during the run) is not reused, and a candidate it returned but the
// caller did not write is offered again.
class TUniqueFileNamer {
public:
    std::string MakeUniqueFileName(std::string_view path);
    // The same, asking taken() instead of the file system by path (a writer that
    // holds the directory open asks relative to it).
    using TakenTest = std::function<bool(const std::string& candidate)>;
    std::string MakeUniqueFileName(std::string_view path, const TakenTest& taken);
    void Clear() { known_.clear(); }

private:
    std::unordered_map<std::string, std::uint64_t> known_; // key: dir + base + "\n" + ext
};

} // namespace velmora
