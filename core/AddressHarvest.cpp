/*
 * Gathers e-mail addresses from message header fields and bodies with a hand-written scanner,
 * counts how many messages each came from, and merges them into an address file below the
 * destination. AddText and AddMessage put a message's addresses into a set, so an address found
 * twice in one message is held once. EndMessage then adds one to the run's count for each held
 * address and empties the set, so each message's adds must be followed by one EndMessage.
 * SaveAddressHarvest writes the counted addresses through MergeAddressFile, which reads the old
 * file, unites and replaces it through a renamed temporary, and hands the counts to the catalog.
 */
#include "core/AddressHarvest.h"

#include "core/Catalog.h"
#include "core/Paths.h"
#include "mime/ZepMsg.h"
#include "support/StringUtils.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr std::string_view kAddressDir = "Velmora";
constexpr std::string_view kAddressFile = "Emails.txt";

// Only ASCII letters, digits, underscore and hyphen count; any other byte, including the bytes of
// non-ASCII text, ends a label.
bool IsLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The local part may also hold dots, while in the domain a dot only joins labels, which
// CollectAddresses handles on its own.
bool IsLocalChar(char c) { return IsLabelChar(c) || c == '.'; }

// Lowers only A to Z, whatever the locale, and leaves every other byte untouched.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names match ignoring ASCII case, so "Reply-To" and "REPLY-TO" both equal "reply-to";
// names of different lengths fail at once.
bool SameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// The header fields whose addresses are gathered.
bool IsAddressField(std::string_view name) {
    for (std::string_view wanted : {"from", "to", "cc", "reply-to"})
        if (SameNameNoCase(name, wanted))
            return true;
    return false;
}

// Reads to end of file and retries reads cut short by a signal. A read error ends the loop like
// end of file, so the caller gets what arrived before it, with no sign of the error.
std::string ReadWhole(int fd) {
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(block, static_cast<std::size_t>(n));
    }
    return text;
}

// Each line is trimmed and blank ones are dropped; the set both removes duplicates and keeps the
// lines sorted.
void AddLines(std::string_view text, std::set<std::string>& into) {
    for (const std::string& line : SplitLines(text)) {
        std::string address = Trim(line);
        if (!address.empty())
            into.insert(std::move(address));
    }
}

// Loops because write may take only part of the data; a zero count is treated as failure so the
// loop cannot spin.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

void CollectAddresses(std::string_view text, TStringList& out) {
    std::size_t from = 0;
    for (std::size_t at = text.find('@', from); at != std::string_view::npos; at = text.find('@', from)) {
        std::size_t start = at;
        while (start > from && IsLocalChar(text[start - 1]))
            --start;
        // The domain: labels joined by single dots, at least two of them; a dot
        // that no label follows (the end of a sentence) is not part of it.
        std::size_t end = at + 1;
        int labels = 0;
        for (;;) {
            std::size_t label = end;
            while (label < text.size() && IsLabelChar(text[label]))
                ++label;
            // No label character follows the at sign, or the dot just taken, so there is no
            // further label.
            if (label == end)
                break;
            ++labels;
            end = label;
            // A dot is taken only when a label character follows it. So "x@a..b" gives one label
            // and is rejected, and a sentence's closing period is left out.
            if (end + 1 < text.size() && text[end] == '.' && IsLabelChar(text[end + 1]))
                ++end;
            else
                break;
        }
        // Rejected: the search restarts just past this at sign, and the next local part cannot
        // reach back before it.
        if (start == at || labels < 2) {
            from = at + 1;
            continue;
        }
        std::string address(text.substr(start, end - start));
        // i starts at the first character after the at sign, so only the domain is lowered.
        for (std::size_t i = at - start + 1; i < address.size(); ++i)
            address[i] = LowerAscii(address[i]);
        out.push_back(std::move(address));
        from = end;
    }
}

void TAddressHarvest::AddText(std::string_view text) {
    TStringList found;
    CollectAddresses(text, found);
    current_.insert(found.begin(), found.end());
}

void TAddressHarvest::AddMessage(const TZepMsg& message) {
    const TStringList& headers = message.Headers;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::string& line = headers[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || line.empty() || line[0] == ' ' || line[0] == '\t' ||
            !IsAddressField(Trim(std::string_view(line).substr(0, colon))))
            continue;
        std::string value = line.substr(colon + 1);
        while (i + 1 < headers.size() && !headers[i + 1].empty() &&
               (headers[i + 1][0] == ' ' || headers[i + 1][0] == '\t'))
            value += " " + headers[++i];
        AddText(value);
    }
    AddText(LinesText(message.Text));
    AddText(LinesText(message.HTML));
}

// Each address of the message adds exactly one, however often it appeared in that message.
void TAddressHarvest::EndMessage() {
    for (const std::string& address : current_)
        ++counts_[address];
    current_.clear();
}

std::string AddressFilePath(const std::string& destination) {
    return IncludeTrailingPathDelimiter(Trim(destination)) + std::string(kAddressDir) + PathDelim +
           std::string(kAddressFile);
}

// The file is merged first, and the catalog gets the counts whatever that gave; a catalog failure
// is appended to either line. The number in the success line is the run's distinct addresses, not
// the file's total.
std::string SaveAddressHarvest(const std::string& destination, const TAddressHarvest& harvest) {
    const std::string path = AddressFilePath(destination);
    const std::string error = MergeAddressFile(destination, harvest.Counts());
    // The catalog keeps how many messages each address came from, over all runs.
    std::string catalogError;
    try {
        TCatalog catalog(TCatalog::PathFor(destination));
        catalog.AddAddressCounts(std::map<std::string, std::int64_t>(harvest.Counts().begin(), harvest.Counts().end()));
    } catch (const std::exception& e) {
        catalogError = "; the catalog could not take their counts: " + std::string(e.what());
    }
    if (!error.empty())
        return "Unable to write the address file - " + path + ": " + error + catalogError;
    return "Email addresses: " + std::to_string(harvest.Counts().size()) + " gathered, merged into " + path +
           catalogError;
}

// A file that cannot be opened gives an empty list, not an error; the lines come back trimmed,
// deduplicated and sorted.
TStringList ReadAddressFile(const std::string& path) {
    TStringList addresses;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return addresses;
    std::set<std::string> unique;
    AddLines(ReadWhole(fd), unique);
    ::close(fd);
    addresses.assign(unique.begin(), unique.end());
    return addresses;
}

std::string MergeAddressFile(const std::string& destination, const std::map<std::string, int>& addresses) {
    const int dir = OpenDirectoryBelow(Trim(destination), kAddressDir, true);
    if (dir < 0)
        return ErrorText(errno);
    const std::string name(kAddressFile);
    std::set<std::string> merged;
    // O_NOFOLLOW makes a symbolic link in the file's place fail to open. Since that error is not
    // ENOENT, the merge stops instead of replacing it.
    const int old = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (old >= 0) {
        AddLines(ReadWhole(old), merged);
        ::close(old);
    } else if (errno != ENOENT) {
        // A file that is there but cannot be read would lose its addresses.
        const int error = errno;
        ::close(dir);
        return ErrorText(error);
    }
    // Only the addresses go into the file; their counts do not.
    for (const auto& entry : addresses)
        merged.insert(entry.first);
    std::string text;
    for (const std::string& address : merged)
        text += address + "\n";

    // A reader (or a run killed meanwhile) sees the old file or the new one whole.
    std::random_device random;
    std::string temporary;
    int fd = -1;
    // O_CREAT with O_EXCL makes the temporary a file this call created. A name already taken is
    // retried with another random number, up to 100 times, and any other error stops the loop at
    // once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = "." + name + "." + std::to_string(random()) + ".tmp";
        fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        ::close(dir);
        return ErrorText(error);
    }
    int error = 0;
    // A write that returned zero may leave errno at zero, so EIO is reported then.
    if (!WriteAll(fd, text) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    // A close error counts only when nothing failed before, so the first failure is the one
    // reported.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // The rename happens only after the data is synced and closed, so the name never points at a
    // partly written file.
    if (error == 0 && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0)
        error = errno;
    // On any failure after creation the temporary is removed, so no stray dotted file is left.
    if (error != 0)
        ::unlinkat(dir, temporary.c_str(), 0);
    ::close(dir);
    return error == 0 ? std::string() : ErrorText(error);
}

} // namespace velmora
