/*
 * Builds a store's folder tree from disk and lists the message files of single folders. Scan
 * resets all state, adds the root node at index 0 and walks the location: ScanDirectory sorts each
 * entry into mbox files with their ".sbd" directories, plain directories and Maildirs, and
 * ScanMaildir handles Maildir++ subfolders. Entries that are symbolic links are queued in
 * pendingLinks_ and only followed after the walk without links, so a place reached both ways is
 * listed where it really is. InsideStore keeps every walk inside roots_, and visited_ keeps any
 * directory or mbox file from being added twice. AssignIdentifiers runs last and fills byId_,
 * which Find reads.
 */
#include "platform/storens/StoreTree.h"

#include "platform/storens/MessageStreams.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::storens {

namespace {

// Folders nested deeper than this are left out rather than walked without end.
constexpr int kMaxDepth = 64;

// How many directory entries are read between two looks at the cancel check.
constexpr std::size_t kEntriesPerCancelCheck = 256;

// Adds a separator only when dir lacks one: "a/" and "m" give "a/m", "a" and "m" give "a/m".
std::string Join(const std::string& dir, const std::string& name)
{
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// Keys are relative to the store, so a top-level entry's key is its bare name.
std::string JoinKey(const std::string& prefix, const std::string& name)
{
    return prefix.empty() ? name : prefix + "/" + name;
}

// The entries of a directory, symbolic links followed, sorted by name. Without
// identity, a plain file the directory itself says is one (most message files)
// is taken at its word: no status is read, so its size and identity stay 0.
HRESULT ListDirectory(const std::string& dir, std::vector<DirectoryEntry>& entries,
                      const CancelCheck& cancel = {}, bool identity = true)
{
    // Cleared first so a failed open leaves no entries from an earlier call.
    entries.clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return ResultFromErrno(errno);
    int dirFd = ::dirfd(d);
    std::size_t read = 0;
    while (dirent* e = ::readdir(d)) {
        // The counter includes "." and "..", so cancel is asked at the 256th, 512th and later raw
        // entries; on cancel, entries is emptied so no partial listing is returned.
        if (cancel && ++read % kEntriesPerCancelCheck == 0 && cancel()) {
            ::closedir(d);
            entries.clear();
            return E_ABORT;
        }
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        DirectoryEntry entry;
        entry.name = std::move(name);
        struct stat st {};
        // Only the type recorded by the directory is trusted here; DT_UNKNOWN or DT_LNK still go
        // through the status calls below.
        if (!identity && e->d_type == DT_REG) {
            entry.type = DirectoryEntryType::File;
            entries.push_back(std::move(entry));
            continue;
        }
        // d_type reports the link itself, while the second fstatat follows it; DT_UNKNOWN needs
        // the extra no-follow call to tell whether the entry is a link.
        if (e->d_type == DT_LNK)
            entry.link = true;
        else if (e->d_type == DT_UNKNOWN)
            entry.link = ::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISLNK(st.st_mode);
        // When the target cannot be read (a dangling link, for example), the entry stays type
        // Other and is still listed.
        if (::fstatat(dirFd, e->d_name, &st, 0) == 0) {
            entry.device = static_cast<std::uint64_t>(st.st_dev);
            entry.inode = static_cast<std::uint64_t>(st.st_ino);
            if (S_ISDIR(st.st_mode))
                entry.type = DirectoryEntryType::Directory;
            else if (S_ISREG(st.st_mode)) {
                entry.type = DirectoryEntryType::File;
                entry.size = static_cast<std::uint64_t>(st.st_size);
            }
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    // Ties under CompareText are broken by byte order, so the order is total and does not depend
    // on readdir order.
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        int c = CompareText(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return S_OK;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsMaildirDirectory(const std::string& dir)
{
    // A "cur" directory alone is enough; otherwise both "new" and "tmp" are needed.
    return IsDirectory(Join(dir, "cur")) ||
           (IsDirectory(Join(dir, "new")) && IsDirectory(Join(dir, "tmp")));
}

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Index and summary files that mail programs keep beside their mbox files.
bool IsIndexFileName(const std::string& name)
{
    // ".eml" is here so a single message file is never taken for an mbox folder.
    static constexpr std::array<std::string_view, 11> endings = {
        ".msf", ".msd", ".idx", ".index", ".ibex", ".toc", ".lock", ".lck", ".eml", ".dat",
        ".summary"};
    for (std::string_view ending : endings)
        if (EndsText(ending, name))
            return true;
    return false;
}

bool IsEmlName(const std::string& name)
{
    return !IsHidden(name) && name.size() > 4 && EndsText(".eml", name);
}

// An mbox folder: a file whose first line is a "From " separator, or an empty file
// (mail programs create a folder's file before its first message arrives).
bool IsMboxFile(const std::string& path, const DirectoryEntry& entry)
{
    // Relies on entry.size being real: ListDirectory must be called with identity, or every plain
    // file would look empty and pass as an mbox.
    if (entry.type != DirectoryEntryType::File || IsHidden(entry.name) || IsIndexFileName(entry.name))
        return false;
    if (entry.size == 0)
        return true;
    std::shared_ptr<FileHandle> file;
    if (FAILED(OpenReadOnly(path, file)))
        return false;
    char head[8];
    ssize_t n;
    // read is retried when a signal interrupts it; at most 8 bytes are needed to tell the
    // separator.
    do
        n = ::read(file->Fd(), head, sizeof head);
    while (n < 0 && errno == EINTR);
    // A read error or a file that turned empty after listing gives n <= 0, so the file is not an
    // mbox.
    return n > 0 && StartsLikeMbox(std::string_view(head, static_cast<std::size_t>(n)));
}

bool HasEmlFiles(const std::vector<DirectoryEntry>& entries)
{
    return std::any_of(entries.begin(), entries.end(), [](const DirectoryEntry& e) {
        return e.type == DirectoryEntryType::File && IsEmlName(e.name);
    });
}

// Trailing slashes are stripped first: "/store/mail/" gives "mail", while "/" gives an empty name.
std::string BaseName(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Encodes one code point as 1 to 4 bytes; for example 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The modified base64 alphabet of IMAP: ',' takes the place of '/', and there is no padding.
int ModifiedBase64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == ',')
        return 63;
    return -1;
}

} // namespace

std::uint32_t Fnv1a32(std::string_view text)
{
    // FNV-1a offset basis; each byte is xored in, then multiplied by the FNV prime, wrapping
    // modulo 2^32.
    std::uint32_t hash = 0x811C9DC5u;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x01000193u;
    }
    return hash;
}

// Text outside "&...-" runs is copied byte for byte; any malformed run makes the whole input come
// back unchanged rather than half decoded.
std::string DecodeModifiedUtf7(const std::string& text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out.push_back(c);
            ++i;
            continue;
        }
        // An '&' with no closing '-' cannot be a run.
        std::size_t end = text.find('-', i + 1);
        if (end == std::string::npos)
            return text;
        // "&-" is the escape for a literal '&'.
        if (end == i + 1) {
            out.push_back('&');
            i = end + 1;
            continue;
        }
        std::uint32_t bits = 0;
        int bitCount = 0;
        std::vector<std::uint16_t> units;
        // Six bits are collected per character and a UTF-16 unit is taken every 16 bits: three
        // characters give 18 bits, one unit and 2 bits kept over.
        for (std::size_t j = i + 1; j < end; ++j) {
            int v = ModifiedBase64Value(text[j]);
            if (v < 0)
                return text;
            bits = (bits << 6) | static_cast<std::uint32_t>(v);
            bitCount += 6;
            if (bitCount >= 16) {
                bitCount -= 16;
                units.push_back(static_cast<std::uint16_t>(bits >> bitCount));
                bits &= (1u << bitCount) - 1;
            }
        }
        if (units.empty())
            return text;
        // A high surrogate followed by a low one makes one code point: 0xD83D then 0xDE00 give
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        for (std::size_t k = 0; k < units.size(); ++k) {
            std::uint32_t u = units[k];
            if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
                units[k + 1] <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (units[k + 1] - 0xDC00);
                ++k;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                return text;
            }
            AppendUtf8(out, u);
        }
        i = end + 1;
    }
    return out;
}

bool MaildirDeliveryTime(const std::string& name, std::int64_t& seconds)
{
    std::size_t digits = 0;
    // For "1220863087.12663_23.host" the run is 10 digits ending at '.', so seconds becomes
    // 1220863087.
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    // Nine to eleven digits: 1973 to 5138; anything else is a name of another kind.
    if (digits < 9 || digits > 11 || (digits < name.size() && name[digits] != '.' &&
                                      name[digits] != '_'))
        return false;
    // The digits are passed to TryStrToInt only after the length check, so at most 11 digits are
    // converted.
    long long value = 0;
    if (!TryStrToInt(std::string_view(name).substr(0, digits), value))
        return false;
    seconds = value;
    return true;
}

HRESULT ListMessageFiles(FolderKind kind, const std::string& dir, std::vector<MessageFile>& files,
                         const CancelCheck& cancel)
{
    files.clear();
    std::vector<DirectoryEntry> entries;
    if (kind == FolderKind::EmlDirectory) {
        // No identity is read: message files are taken on the directory's word, which spares one
        // status call per message.
        HRESULT hr = ListDirectory(dir, entries, cancel, false);
        if (FAILED(hr))
            return hr;
        for (const DirectoryEntry& e : entries)
            if (e.type == DirectoryEntryType::File && IsEmlName(e.name))
                files.push_back({Join(dir, e.name), e.name, false});
    } else if (kind == FolderKind::Maildir) {
        bool any = false;
        HRESULT firstFailure = S_OK;
        // cur is listed before new, so after the stable sort a name found in both keeps cur's
        // entry first.
        for (const char* sub : {"cur", "new"}) {
            std::string subDir = Join(dir, sub);
            HRESULT hr = ListDirectory(subDir, entries, cancel, false);
            if (hr == E_ABORT) {
                files.clear();
                return hr;
            }
            // A missing subdirectory is normal, since a Maildir may have only cur; any other
            // failure is remembered and the first one is returned once both are tried.
            if (FAILED(hr)) {
                if (hr != STG_E_FILENOTFOUND && SUCCEEDED(firstFailure))
                    firstFailure = hr;
                continue;
            }
            any = true;
            for (const DirectoryEntry& e : entries)
                if (e.type == DirectoryEntryType::File && !IsHidden(e.name))
                    files.push_back({Join(subDir, e.name), e.name, true});
        }
        if (FAILED(firstFailure))
            return firstFailure;
        // Neither cur nor new could be listed, so there is no Maildir here.
        if (!any)
            return STG_E_PATHNOTFOUND;
    }
    // Names start with the delivery time, so name order is arrival order.
    std::stable_sort(files.begin(), files.end(),
                     [](const MessageFile& a, const MessageFile& b) { return a.name < b.name; });
    // For any other kind, files stays empty and the call succeeds.
    return S_OK;
}

std::size_t StoreTree::AddNode(std::size_t parent, FolderKind kind, std::string key,
                               std::string name, std::string path)
{
    FolderNode node;
    node.kind = kind;
    node.key = std::move(key);
    node.name = std::move(name);
    node.path = std::move(path);
    node.parent = parent;
    nodes_.push_back(std::move(node));
    std::size_t index = nodes_.size() - 1;
    // Indices, not references, are returned and kept because push_back may move nodes_; parent
    // must already be a valid index.
    nodes_[parent].children.push_back(index);
    return index;
}

bool StoreTree::InsideStore(const std::string& path) const
{
    // Comparing resolved paths means "..", repeated slashes and chains of links all reduce to one
    // spelling.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string real = resolved;
    std::free(resolved);
    for (const std::string& root : roots_) {
        if (real == root)
            return true;
        // A slash is appended so "/mail2/x" does not count as inside "/mail".
        const std::string prefix = root.back() == '/' ? root : root + "/";
        if (real.compare(0, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

bool StoreTree::Cancelled()
{
    // Sticky: once cancel_ has answered true it is not asked again and every later check returns
    // true.
    if (!cancelled_ && cancel_ && cancel_())
        cancelled_ = true;
    return cancelled_;
}

bool StoreTree::EnterDirectory(const std::string& dir)
{
    // A link out of the store (to /proc/self, to $HOME) would add whatever lies
    // there; the comparison is of real paths, so ".." and chains of links count.
    if (!InsideStore(dir))
        return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0)
        return true; // unreadable: listing it will fail and give no children
    // Identity by device and inode catches a directory reached under two names.
    std::pair<std::uint64_t, std::uint64_t> id{static_cast<std::uint64_t>(st.st_dev),
                                                static_cast<std::uint64_t>(st.st_ino)};
    // false for a link back to a directory already in the tree
    return visited_.insert(id).second;
}

void StoreTree::ScanDirectory(std::size_t parent, const std::string& dir,
                              const std::string& keyPrefix, int depth)
{
    if (depth > kMaxDepth || Cancelled())
        return;
    std::vector<DirectoryEntry> entries;
    // identity defaults to true here, which IsMboxFile and the link handling below need.
    if (FAILED(ListDirectory(dir, entries, cancel_)))
        return;
    // Linear search of the sorted entries, used to pair "Name" with "Name.sbd".
    auto sibling = [&](const std::string& name) -> const DirectoryEntry* {
        for (const DirectoryEntry& e : entries)
            if (e.name == name)
                return &e;
        return nullptr;
    };
    for (const DirectoryEntry& e : entries) {
        if (IsHidden(e.name) || Cancelled())
            continue;
        // An ".sbd" directory whose mbox file exists is skipped here and walked from
        // AddEntryFolder with that file as its parent; without the file it becomes a folder of its
        // own named by its stem.
        if (e.type == DirectoryEntryType::Directory && e.name.size() > 4 && EndsText(".sbd", e.name)) {
            const std::string stem = e.name.substr(0, e.name.size() - 4);
            const DirectoryEntry* mbox = sibling(stem);
            if (mbox && (!mbox->link || InsideStore(Join(dir, stem))) &&
                IsMboxFile(Join(dir, stem), *mbox))
                continue; // walked with its mbox file
        }
        const DirectoryEntry* sbd = sibling(e.name + ".sbd");
        const bool sbdDirectory = sbd && sbd->type == DirectoryEntryType::Directory;
        // A place reached through a link is listed where it really is when the walk
        // gets there too: links are followed after everything else.
        if (e.link)
            pendingLinks_.push_back({parent, dir, e, sbdDirectory, keyPrefix, depth});
        else
            AddEntryFolder(parent, dir, e, sbdDirectory, keyPrefix, depth);
    }
}

void StoreTree::AddEntryFolder(std::size_t parent, const std::string& dir, const DirectoryEntry& e,
                               bool sbdDirectory, const std::string& keyPrefix, int depth)
{
    std::string path = Join(dir, e.name);
    std::string key = JoinKey(keyPrefix, e.name);
    if (e.type == DirectoryEntryType::Directory) {
        // The stem strips ".sbd", so "Work.sbd" without a "Work" mbox shows as "Work".
        bool isSbd = e.name.size() > 4 && EndsText(".sbd", e.name);
        std::string stem = isSbd ? e.name.substr(0, e.name.size() - 4) : e.name;
        if (!EnterDirectory(path))
            return;
        // An ".sbd" directory is never taken as a Maildir, even if it holds cur/.
        if (!isSbd && IsMaildirDirectory(path)) {
            std::size_t node = AddNode(parent, FolderKind::Maildir, key, e.name, path);
            ScanMaildir(node, path, key, depth + 1);
        } else {
            std::size_t node = AddNode(parent, FolderKind::EmlDirectory, key, stem, path);
            ScanDirectory(node, path, key, depth + 1);
        }
    } else if (e.type == DirectoryEntryType::File && (!e.link || InsideStore(path)) &&
               IsMboxFile(path, e) && visited_.insert({e.device, e.inode}).second) {
        std::size_t node = AddNode(parent, FolderKind::Mbox, key, e.name, path);
        std::string sbd = path + ".sbd";
        if (sbdDirectory && EnterDirectory(sbd))
            ScanDirectory(node, sbd, key + ".sbd", depth + 1);
    }
}

void StoreTree::FollowPendingLinks()
{
    // Walking a linked place may find more links; each round takes those.
    while (!pendingLinks_.empty() && !Cancelled()) {
        std::vector<PendingLink> round;
        // Swapping leaves pendingLinks_ empty, so links found while this round runs land there for
        // the next round.
        round.swap(pendingLinks_);
        for (const PendingLink& link : round)
            AddEntryFolder(link.parent, link.dir, link.entry, link.sbdDirectory, link.keyPrefix,
                           link.depth);
    }
    // Drops links still waiting when the loop stopped on cancel.
    pendingLinks_.clear();
}

void StoreTree::ScanMaildir(std::size_t parent, const std::string& dir,
                            const std::string& keyPrefix, int depth)
{
    if (depth > kMaxDepth || Cancelled())
        return;
    std::vector<DirectoryEntry> entries;
    if (FAILED(ListDirectory(dir, entries, cancel_)))
        return;

    // Maildir++ folders: ".A" and ".A.B", with B below A.
    struct Sub {
        std::vector<std::string> parts;
        std::string dirName;
    };
    std::vector<Sub> subs;
    for (const DirectoryEntry& e : entries) {
        // Maildir++ subfolders are the hidden directories; a lone "." name is ignored.
        if (e.type != DirectoryEntryType::Directory || !IsHidden(e.name) || e.name.size() < 2)
            continue;
        std::vector<std::string> parts = SplitString(std::string_view(e.name).substr(1), '.');
        // Names with an empty part, such as "..A" or ".A.", are not Maildir++ folders.
        if (std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p.empty(); }))
            continue;
        std::string path = Join(dir, e.name);
        if (!IsMaildirDirectory(path))
            continue;
        subs.push_back({std::move(parts), e.name});
    }
    // Parents before their children, siblings by name.
    std::sort(subs.begin(), subs.end(), [](const Sub& a, const Sub& b) {
        // A shorter list that is a prefix of a longer one sorts first, so ".A" is placed before
        // ".A.B" and the later lookup finds it.
        return std::lexicographical_compare(
            a.parts.begin(), a.parts.end(), b.parts.begin(), b.parts.end(),
            [](const std::string& x, const std::string& y) {
                int c = CompareText(x, y);
                return c != 0 ? c < 0 : x < y;
            });
    });
    // Maps each dotted prefix already given a node, so siblings share one parent.
    std::map<std::string, std::size_t> byDirName; // ".A.B" -> node
    for (const Sub& sub : subs) {
        std::size_t at = parent;
        std::string dirName;
        for (std::size_t i = 0; i < sub.parts.size(); ++i) {
            dirName += "." + sub.parts[i];
            auto found = byDirName.find(dirName);
            if (found != byDirName.end()) {
                at = found->second;
                continue;
            }
            // Only the last part is a real Maildir; a missing middle part becomes a Placeholder
            // with no path. With only ".A.B" on disk, ".A" is a Placeholder and ".A.B" a Maildir
            // below it.
            bool last = i + 1 == sub.parts.size();
            std::string path = Join(dir, dirName);
            if (last && !EnterDirectory(path))
                break;
            // Keys use the whole dotted name joined to the prefix, while the display name is only
            // this part, decoded.
            std::size_t node =
                AddNode(at, last ? FolderKind::Maildir : FolderKind::Placeholder,
                        JoinKey(keyPrefix, dirName), DecodeModifiedUtf7(sub.parts[i]),
                        last ? path : std::string());
            byDirName.emplace(dirName, node);
            at = node;
        }
    }

    // Maildirs nested as plain subdirectories.
    for (const DirectoryEntry& e : entries) {
        // Plain subdirectories that are not Maildirs are not walked here.
        if (e.type != DirectoryEntryType::Directory || IsHidden(e.name) || e.name == "cur" ||
            e.name == "new" || e.name == "tmp")
            continue;
        std::string path = Join(dir, e.name);
        if (!IsMaildirDirectory(path) || !EnterDirectory(path))
            continue;
        std::string key = JoinKey(keyPrefix, e.name);
        std::size_t node = AddNode(parent, FolderKind::Maildir, key, e.name, path);
        ScanMaildir(node, path, key, depth + 1);
    }
}

HRESULT StoreTree::Scan(const std::string& location, CancelCheck cancel)
{
    // Every member is reset, so the same object can scan again.
    nodes_.clear();
    visited_.clear();
    byId_.clear();
    roots_.clear();
    pendingLinks_.clear();
    cancel_ = std::move(cancel);
    cancelled_ = false;
    // The root is added before any check, so Nodes() is never empty after Scan, even when it
    // fails.
    nodes_.emplace_back(); // the root
    if (location.empty())
        return STG_E_PATHNOTFOUND;
    struct stat st {};
    if (::stat(location.c_str(), &st) != 0)
        return errno == ENOENT ? STG_E_PATHNOTFOUND : ResultFromErrno(errno);

    // "." or "store/.." name no folder: the name comes from the resolved path.
    std::string name = BaseName(location);
    // BaseName of "." is ".", so the resolved path gives the real directory's name.
    if (name == "." || name == "..") {
        char* resolved = ::realpath(location.c_str(), nullptr);
        if (resolved) {
            name = BaseName(resolved);
            std::free(resolved);
        }
    }
    auto addRoot = [this](const std::string& path) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            roots_.emplace_back(resolved);
            std::free(resolved);
        }
    };
    // A single mbox file is a store; its ".sbd" (when it resolves) is the only place links may
    // lead into.
    if (S_ISREG(st.st_mode)) {
        DirectoryEntry entry{name, DirectoryEntryType::File, static_cast<std::uint64_t>(st.st_size)};
        if (!IsMboxFile(location, entry))
            return STORE_E_NOSTORE;
        std::size_t node = AddNode(0, FolderKind::Mbox, name, name, location);
        std::string sbd = location + ".sbd";
        addRoot(sbd);
        // Depth 1 matches the depth given to ScanDirectory and ScanMaildir in the directory case
        // below, so kMaxDepth counts levels below the location alike in both cases.
        if (IsDirectory(sbd) && EnterDirectory(sbd))
            ScanDirectory(node, sbd, name + ".sbd", 1);
    } else if (S_ISDIR(st.st_mode)) {
        // Checked here because a directory that cannot be listed or entered would otherwise just
        // give an empty tree.
        if (::access(location.c_str(), R_OK | X_OK) != 0)
            return ResultFromErrno(errno);
        addRoot(location);
        // Marks the location visited so a link back to it is not walked again.
        EnterDirectory(location);
        if (IsMaildirDirectory(location)) {
            // The Maildir's own messages are its inbox; its subfolders sit beside it.
            AddNode(0, FolderKind::Maildir, "", "Inbox", location);
            // Subfolders are added under the root (0), beside the Inbox node rather than below it.
            ScanMaildir(0, location, "", 1);
        } else {
            std::vector<DirectoryEntry> entries;
            HRESULT hr = ListDirectory(location, entries, cancel_);
            if (FAILED(hr))
                return hr;
            if (HasEmlFiles(entries))
                AddNode(0, FolderKind::EmlDirectory, "", name.empty() ? "Inbox" : name, location);
            ScanDirectory(0, location, "", 1);
        }
    } else {
        return STORE_E_NOSTORE;
    }
    FollowPendingLinks();
    if (Cancelled()) {
        // A cancelled scan leaves only the root and returns no partial tree.
        nodes_.resize(1);
        nodes_[0].children.clear();
        return E_ABORT;
    }
    if (nodes_[0].children.empty())
        return STORE_E_NOSTORE;
    AssignIdentifiers();
    return S_OK;
}

void StoreTree::AssignIdentifiers()
{
    // Identifiers depend only on the set of keys: keys are taken in sorted order and
    // a key whose value is taken gets the next value of a salted hash.
    std::vector<std::size_t> order;
    // Index 0, the root, is skipped: it keeps FOLDERID_ROOT.
    for (std::size_t i = 1; i < nodes_.size(); ++i)
        order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return nodes_[a].key < nodes_[b].key; });
    byId_.clear();
    for (std::size_t index : order) {
        const std::string& key = nodes_[index].key;
        // Masked to 31 bits; 0 is skipped because Find treats FOLDERID_ROOT as the root.
        STOREFOLDERID id = Fnv1a32(key) & 0x7FFFFFFFu;
        for (unsigned salt = 1; id == 0 || byId_.count(id) != 0; ++salt)
            id = Fnv1a32(key + '\0' + std::to_string(salt)) & 0x7FFFFFFFu;
        byId_.emplace(id, index);
        nodes_[index].id = id;
    }
}

std::size_t StoreTree::Find(STOREFOLDERID id) const
{
    // The root has no byId_ entry; it is found only while nodes_ holds it.
    if (id == FOLDERID_ROOT)
        return nodes_.empty() ? npos : 0;
    auto found = byId_.find(id);
    return found == byId_.end() ? npos : found->second;
}

} // namespace velmora::storens
