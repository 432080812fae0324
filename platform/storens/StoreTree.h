#pragma once
// The folder tree of a store on disk, found once when the store is opened: which
// directories and files are folders, what kind each is, their display names and
// identifiers. Messages are not listed here; a folder lists them when asked.
#include "platform/storens/MboxIndex.h"
#include "platform/storens/StoreNamespace.h"

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora::storens {

enum class FolderKind {
    Root,         // the store itself: no messages
    EmlDirectory, // a directory whose .eml files are the messages
    Maildir,      // cur/ and new/
    Mbox,         // one mbox file
    Placeholder,  // holds subfolders only (a Maildir++ parent or an .sbd without its mbox)
};

struct FolderNode {
    FolderKind kind = FolderKind::Root;
    std::string key;  // path inside the store; the identifier is derived from it
    std::string name; // display name
    std::string path; // the directory or the mbox file
    STOREFOLDERID id = FOLDERID_ROOT;
    std::size_t parent = 0;
    std::vector<std::size_t> children;
    // The last index of an mbox folder, reused while the file is unchanged.
    std::shared_ptr<const MboxIndex> index;
};

// One entry of a directory as the folder walk sees it.
enum class DirectoryEntryType { Other, Directory, File };

struct DirectoryEntry {
    std::string name;
    DirectoryEntryType type = DirectoryEntryType::Other;
    std::uint64_t size = 0;
    bool link = false; // a symbolic link; type, size and identity are its target's
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The message files of a directory folder or a Maildir, in the order they are read.
struct MessageFile {
    std::string path;
    std::string name;
    bool maildir = false; // the name may start with the delivery time
};

class StoreTree {
public:
    // Finds the folders at location. Negative when it does not exist, cannot be read
    // or holds no folder; E_ABORT when cancel answered true. A symbolic link is
    // followed only to a place inside the store (compared by real path), and every
    // directory is walked once (by device and inode).
    HRESULT Scan(const std::string& location, CancelCheck cancel = {});

    const std::vector<FolderNode>& Nodes() const { return nodes_; }
    FolderNode& Node(std::size_t index) { return nodes_[index]; }
    // The node of an identifier (0 is the root); npos when there is none.
    std::size_t Find(STOREFOLDERID id) const;

private:
    std::size_t AddNode(std::size_t parent, FolderKind kind, std::string key, std::string name,
                        std::string path);
    // A link met in a directory, followed once the walk without links is done.
    struct PendingLink {
        std::size_t parent;
        std::string dir;
        DirectoryEntry entry;
        bool sbdDirectory; // the entry has a "Name.sbd" directory beside it
        std::string keyPrefix;
        int depth;
    };

    void ScanDirectory(std::size_t parent, const std::string& dir, const std::string& keyPrefix,
                       int depth);
    // Adds the folder that one directory entry is (a directory, a Maildir, an mbox
    // file with its .sbd), if it is one, and walks it.
    void AddEntryFolder(std::size_t parent, const std::string& dir, const DirectoryEntry& e,
                        bool sbdDirectory, const std::string& keyPrefix, int depth);
    void FollowPendingLinks();
    void ScanMaildir(std::size_t parent, const std::string& dir, const std::string& keyPrefix,
                     int depth);
    bool EnterDirectory(const std::string& dir);
    bool InsideStore(const std::string& path) const;
    bool Cancelled();
    void AssignIdentifiers();

    std::vector<FolderNode> nodes_;
    // The real paths the store occupies: the location, or an mbox file's ".sbd".
    std::vector<std::string> roots_;
    CancelCheck cancel_;
    bool cancelled_ = false;
    std::vector<PendingLink> pendingLinks_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> visited_; // (device, inode)
    std::unordered_map<STOREFOLDERID, std::size_t> byId_;
};

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Lists the messages of a directory folder (its .eml files) or of a Maildir (the
// files of cur/ and new/), sorted by name. Negative when the directory cannot be
// read; E_ABORT when cancel answered true.
HRESULT ListMessageFiles(FolderKind kind, const std::string& dir, std::vector<MessageFile>& files,
                         const CancelCheck& cancel = {});

// The delivery time that a Maildir file name starts with ("1220863087.12663_23.host").
bool MaildirDeliveryTime(const std::string& name, std::int64_t& seconds);

// A Maildir++ folder name component in IMAP's modified UTF-7 ("Entw&APw-rfe"), as
// UTF-8; the text unchanged when it is not valid modified UTF-7.
std::string DecodeModifiedUtf7(const std::string& text);

// FNV-1a, 32 bits.
std::uint32_t Fnv1a32(std::string_view text);

} // namespace velmora::storens
