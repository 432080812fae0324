/*
 * Serves the folders and messages of a StoreTree that is scanned once, at Initialize. The
 * namespace hands out folder records through handle-keyed walks over a node's children and counts
 * messages at that moment when asked. OpenFolder builds a StoreFolder from either a list of
 * message files or an open mbox file with its index. The index is cached on the tree node and
 * rebuilt only when the file's stamp changes. The folder delivers messages by position, opening
 * each message file as it is delivered and keeping it for OpenMessage. Calls that allocate run
 * inside Guarded, so allocation failures come back as results.
 */
#include "platform/storens/StoreNamespace.h"

#include "platform/storens/MboxIndex.h"
#include "platform/storens/MessageStreams.h"
#include "platform/storens/StoreTree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <sys/stat.h>

namespace velmora::storens {

namespace {

// 100-ns intervals between 1 January 1601 and 1 January 1970.
constexpr std::int64_t kEpochDifference = 11644473600LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

// Runs a call body and turns an escaping allocation failure into a result: the
// store calls never throw.
template <typename Body>
HRESULT Guarded(Body&& body) noexcept
{
    // noexcept holds because every exception is caught: bad_alloc becomes E_OUTOFMEMORY and
    // anything else E_FAIL.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

void CopyName(const std::string& name, char (&target)[CCHMAX_FOLDER_NAME])
{
    // At most 255 bytes are kept, so the terminating zero fits. n then backs up while byte n is a
    // UTF-8 continuation byte (10xxxxxx), since cutting there would split a character. Example: in
    // a 300-byte name whose byte 254 starts a two-byte character, n goes from 255 to 254. A name
    // that fits is copied whole, because n == size ends the loop.
    std::size_t n = std::min(name.size(), CCHMAX_FOLDER_NAME - 1);
    // Never cut a UTF-8 sequence in half.
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(target, name.data(), n);
    target[n] = '\0';
}

// The stamp is the size, the modification time in nanoseconds and the inode, so a change in any of
// them counts as a different file. stamp and mtimeSeconds are written only when fstat succeeds.
bool StampOf(int fd, FileStamp& stamp, std::int64_t* mtimeSeconds = nullptr)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    stamp = {static_cast<std::uint64_t>(st.st_size),
             static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
             static_cast<std::uint64_t>(st.st_ino)};
    if (mtimeSeconds)
        *mtimeSeconds = st.st_mtim.tv_sec;
    return true;
}

// The index of an mbox folder for the open file: the cached one while the file is
// unchanged, else a new one (which is then cached).
HRESULT IndexFor(FolderNode& node, int fd, std::shared_ptr<const MboxIndex>& index,
                 const CancelCheck& cancel)
{
    FileStamp stamp;
    if (!StampOf(fd, stamp))
        return ResultFromErrno(errno);
    // Any stamp difference builds a new index. A failed build, including a cancelled one, leaves
    // node.index as it was.
    if (node.index && node.index->stamp == stamp) {
        index = node.index;
        return S_OK;
    }
    auto fresh = std::make_shared<MboxIndex>();
    HRESULT hr = BuildMboxIndex(fd, *fresh, cancel);
    if (FAILED(hr))
        return hr;
    node.index = fresh;
    index = std::move(fresh);
    return S_OK;
}

// Works in one of two modes: files_ for EML and Maildir folders, or mbox_ with index_ for an mbox
// file. A non-null index_ selects mbox mode, and Count() follows it. A message id is its position
// plus 1.
class StoreFolder final : public IStoreFolder {
public:
    // A folder of message files.
    StoreFolder(std::vector<MessageFile> files) : files_(std::move(files)) {}
    // An mbox folder.
    StoreFolder(std::shared_ptr<FileHandle> mbox, std::shared_ptr<const MboxIndex> index,
                std::int64_t mtime)
        : mbox_(std::move(mbox)), index_(std::move(index)), mboxMtime_(mtime)
    {
    }

    // idFirst must lie in 1..Count(): with 3 messages, idFirst 3 starts at position 2 and 4 is
    // E_INVALIDARG. A handle is made only when Deliver found a message; on S_FALSE, handle stays 0
    // and nothing needs closing.
    HRESULT GetFirstMessage(DWORD, DWORD, MESSAGEID idFirst, MESSAGEPROPS& props,
                            HENUMSTORE& handle) override
    {
        return Guarded([&]() -> HRESULT {
            handle = 0;
            if (released_)
                return E_UNEXPECTED;
            if (props.cbSize != MESSAGEPROPS_SIZE)
                return E_INVALIDARG;
            std::size_t first = 0;
            if (idFirst != MESSAGEID_FIRST) {
                if (idFirst == 0 || idFirst > Count())
                    return E_INVALIDARG;
                first = idFirst - 1;
            }
            std::size_t next = first;
            HRESULT hr = Deliver(next, props);
            if (hr != S_OK)
                return hr;
            HENUMSTORE h = nextHandle_++;
            // The position after the delivered message, which GetNextMessage continues from.
            enums_[h] = next;
            handle = h;
            return S_OK;
        });
    }

    HRESULT GetNextMessage(HENUMSTORE handle, DWORD, MESSAGEPROPS& props) override
    {
        return Guarded([&]() -> HRESULT {
            if (released_)
                return E_UNEXPECTED;
            auto found = enums_.find(handle);
            if (found == enums_.end())
                return E_INVALIDARG;
            if (props.cbSize != MESSAGEPROPS_SIZE)
                return E_INVALIDARG;
            return Deliver(found->second, props);
        });
    }

    // Drops the open file kept for that id, if any, and clears the record. An id with no entry is
    // only cleared.
    HRESULT FreeMessageProps(MESSAGEPROPS& props) override
    {
        if (released_)
            return E_UNEXPECTED;
        pending_.erase(props.dwMessageId);
        props.dwMessageId = 0;
        props.cbMessage = 0;
        props.ftReceived = {};
        props.fReceivedKnown = false;
        return S_OK;
    }

    HRESULT GetMessageClose(HENUMSTORE handle) override
    {
        if (released_)
            return E_UNEXPECTED;
        // An unknown or already closed handle gives E_INVALIDARG.
        return enums_.erase(handle) == 1 ? S_OK : E_INVALIDARG;
    }

    // An mbox message gets a stream over the shared mbox handle. A file message first takes the
    // handle Deliver opened; the entry is consumed, so opening the same id again opens the path
    // anew. Only STG_E_FILENOTFOUND is returned as a failure; other open failures become a
    // FailedStream that reports the cause when read.
    HRESULT OpenMessage(MESSAGEID id, std::unique_ptr<IStream>& stream) override
    {
        return Guarded([&]() -> HRESULT {
            stream.reset();
            if (released_)
                return E_UNEXPECTED;
            if (id == 0 || id > Count())
                return E_INVALIDARG;
            if (index_) {
                const MboxMessage& m = index_->messages[id - 1];
                stream = MakeMboxMessageStream(mbox_, m.fromLine, m.start, m.end);
                return S_OK;
            }
            auto found = pending_.find(id);
            if (found != pending_.end()) {
                Pending p = std::move(found->second);
                pending_.erase(found);
                stream = p.file ? MakeFileMessageStream(std::move(p.file))
                                : MakeFailedStream(p.failure);
                return S_OK;
            }
            std::shared_ptr<FileHandle> file;
            HRESULT hr = OpenReadOnly(files_[id - 1].path, file);
            if (hr == STG_E_FILENOTFOUND)
                return hr;
            stream = file ? MakeFileMessageStream(std::move(file)) : MakeFailedStream(hr);
            return S_OK;
        });
    }

    // Streams already handed out hold their own shared_ptr to the mbox file, so they stay readable
    // after this.
    void Release() override
    {
        released_ = true;
        pending_.clear();
        enums_.clear();
        files_.clear();
        index_.reset();
        mbox_.reset();
    }

private:
    // A file opened during Deliver, or, with file null, the failure of an open that failed for a
    // reason other than a missing file.
    struct Pending {
        std::shared_ptr<FileHandle> file;
        HRESULT failure = S_OK;
    };

    std::size_t Count() const { return index_ ? index_->messages.size() : files_.size(); }

    // Fills props with the message at position `next` (or the first one after it
    // that still exists) and moves `next` past it. S_FALSE when there is none.
    HRESULT Deliver(std::size_t& next, MESSAGEPROPS& props)
    {
        // A record the caller did not free still holds its file: let it go.
        pending_.clear();
        // Positions are tried in order, and a file missing now is skipped, so one call may move
        // next by several. Example: if file 1 has vanished and next is 1, the call returns id 3
        // with next at 3.
        while (next < Count()) {
            std::size_t i = next++;
            MESSAGEID id = static_cast<MESSAGEID>(i + 1);
            props.dwMessageId = id;
            if (index_) {
                const MboxMessage& m = index_->messages[i];
                // The size is the stretch's length before unquoting. A message without a separator
                // date takes the mbox file's mtime, with fReceivedKnown false.
                props.cbMessage = m.end - m.start;
                props.ftReceived = FileTimeFromUnix(m.hasReceived ? m.received : mboxMtime_);
                props.fReceivedKnown = m.hasReceived;
                return S_OK;
            }
            // The file is opened now and kept for OpenMessage, so a message that is
            // delivered can also be read; one that has gone since the folder was
            // listed is simply no longer there.
            const MessageFile& f = files_[i];
            std::shared_ptr<FileHandle> file;
            // An open failure other than a missing file still delivers the message, with size 0.
            // The failure goes into pending_ for OpenMessage.
            HRESULT hr = OpenReadOnly(f.path, file);
            if (hr == STG_E_FILENOTFOUND)
                continue;
            // OpenReadOnly has read the status already.
            struct stat st {};
            bool known = false;
            if (file && file->Status()) {
                st = *file->Status();
                known = true;
            }
            props.cbMessage = known ? static_cast<std::uint64_t>(st.st_size) : 0;
            std::int64_t delivered = 0;
            // A Maildir name's time comes first. Otherwise the file's mtime is used with its
            // nanoseconds; with neither, the time is zero.
            props.fReceivedKnown = f.maildir && MaildirDeliveryTime(f.name, delivered);
            if (props.fReceivedKnown)
                props.ftReceived = FileTimeFromUnix(delivered);
            else if (known)
                props.ftReceived = FileTimeFromUnix(
                    st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
            else
                props.ftReceived = FILETIME{};
            pending_[id] = Pending{std::move(file), hr};
            return S_OK;
        }
        return S_FALSE;
    }

    std::vector<MessageFile> files_;
    std::shared_ptr<FileHandle> mbox_;
    std::shared_ptr<const MboxIndex> index_;
    std::int64_t mboxMtime_ = 0;
    // enums_ maps a handle to the next position; pending_ maps a message id to its opened file.
    std::map<HENUMSTORE, std::size_t> enums_;
    std::map<MESSAGEID, Pending> pending_;
    HENUMSTORE nextHandle_ = 1;
    bool released_ = false;
};

class StoreNamespace final : public IStoreNamespace {
public:
    // Runs only once. A failed Scan leaves initialized_ false, so the other calls keep returning
    // E_UNEXPECTED.
    HRESULT Initialize(const StoreSettings& settings) override
    {
        return Guarded([&]() -> HRESULT {
            if (released_ || initialized_)
                return E_UNEXPECTED;
            HRESULT hr = tree_.Scan(settings.location, settings.cancel);
            if (FAILED(hr))
                return hr;
            countMessages_ = settings.countMessages;
            cancel_ = settings.cancel;
            initialized_ = true;
            return S_OK;
        });
    }

    HRESULT GetFirstSubFolder(STOREFOLDERID parent, FOLDERPROPS& props,
                              HENUMSTORE& handle) override
    {
        return Guarded([&]() -> HRESULT {
            handle = 0;
            HRESULT hr = CheckReady(props);
            if (FAILED(hr))
                return hr;
            std::size_t node = tree_.Find(parent);
            // Unlike GetFolderProps and OpenFolder, this call accepts the root's node 0 as parent.
            if (node == npos)
                return E_INVALIDARG;
            const std::vector<std::size_t>& children = tree_.Nodes()[node].children;
            if (children.empty())
                return S_FALSE;
            FillProps(children[0], props);
            HENUMSTORE h = nextHandle_++;
            // Child 0 is delivered now, so the walk resumes at child 1.
            enums_[h] = FolderEnum{node, 1};
            handle = h;
            return S_OK;
        });
    }

    HRESULT GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS& props) override
    {
        return Guarded([&]() -> HRESULT {
            HRESULT hr = CheckReady(props);
            if (FAILED(hr))
                return hr;
            auto found = enums_.find(handle);
            if (found == enums_.end())
                return E_INVALIDARG;
            FolderEnum& e = found->second;
            const std::vector<std::size_t>& children = tree_.Nodes()[e.parent].children;
            // Past the last child, every call returns S_FALSE until the handle is closed.
            if (e.next >= children.size())
                return S_FALSE;
            FillProps(children[e.next++], props);
            return S_OK;
        });
    }

    HRESULT GetSubFolderClose(HENUMSTORE handle) override
    {
        if (released_ || !initialized_)
            return E_UNEXPECTED;
        return enums_.erase(handle) == 1 ? S_OK : E_INVALIDARG;
    }

    HRESULT GetFolderProps(STOREFOLDERID id, DWORD, FOLDERPROPS& props) override
    {
        return Guarded([&]() -> HRESULT {
            HRESULT hr = CheckReady(props);
            if (FAILED(hr))
                return hr;
            std::size_t node = tree_.Find(id);
            // Node 0 is the root, which has no folder record.
            if (node == npos || node == 0)
                return E_INVALIDARG;
            FillProps(node, props);
            return S_OK;
        });
    }

    HRESULT OpenFolder(STOREFOLDERID id, DWORD, std::unique_ptr<IStoreFolder>& folder) override
    {
        return Guarded([&]() -> HRESULT {
            folder.reset();
            if (released_ || !initialized_)
                return E_UNEXPECTED;
            std::size_t index = tree_.Find(id);
            if (index == npos || index == 0)
                return E_INVALIDARG;
            // A message-file folder is listed at this moment. An mbox folder is opened and
            // indexed, reusing the node's cached index while the file is unchanged. Any other kind
            // gives an empty folder.
            FolderNode& node = tree_.Node(index);
            switch (node.kind) {
            case FolderKind::EmlDirectory:
            case FolderKind::Maildir: {
                std::vector<MessageFile> files;
                HRESULT hr = ListMessageFiles(node.kind, node.path, files, cancel_);
                if (FAILED(hr))
                    return hr;
                folder = std::make_unique<StoreFolder>(std::move(files));
                return S_OK;
            }
            case FolderKind::Mbox: {
                std::shared_ptr<FileHandle> file;
                HRESULT hr = OpenReadOnly(node.path, file);
                if (FAILED(hr))
                    return hr;
                std::shared_ptr<const MboxIndex> mboxIndex;
                hr = IndexFor(node, file->Fd(), mboxIndex, cancel_);
                if (FAILED(hr))
                    return hr;
                FileStamp stamp;
                std::int64_t mtime = 0;
                // Only mtime is used here: it is the received time for messages without a
                // separator date, and it stays 0 if fstat fails.
                StampOf(file->Fd(), stamp, &mtime);
                folder = std::make_unique<StoreFolder>(std::move(file), std::move(mboxIndex), mtime);
                return S_OK;
            }
            default:
                folder = std::make_unique<StoreFolder>(std::vector<MessageFile>{});
                return S_OK;
            }
        });
    }

    // Replacing the tree frees its nodes and cached indexes. Folders already opened keep their
    // index through their own shared_ptr.
    void Release() override
    {
        released_ = true;
        enums_.clear();
        tree_ = StoreTree();
    }

private:
    struct FolderEnum {
        // Tree index of the parent node and position of the next child to deliver.
        std::size_t parent;
        std::size_t next;
    };

    HRESULT CheckReady(const FOLDERPROPS& props) const
    {
        if (released_ || !initialized_)
            return E_UNEXPECTED;
        if (props.cbSize != FOLDERPROPS_SIZE)
            return E_INVALIDARG;
        return S_OK;
    }

    // The message count is taken now: a folder that cannot be read counts 0 here and
    // reports its failure when it is opened.
    DWORD CountMessages(FolderNode& node)
    {
        // cancel_ may be empty, so it is tested before it is called. Counts above 4294967295 are
        // clamped.
        if (!countMessages_ || (cancel_ && cancel_()))
            return 0;
        switch (node.kind) {
        case FolderKind::EmlDirectory:
        case FolderKind::Maildir: {
            std::vector<MessageFile> files;
            if (FAILED(ListMessageFiles(node.kind, node.path, files, cancel_)))
                return 0;
            return static_cast<DWORD>(std::min<std::size_t>(files.size(), 0xFFFFFFFFu));
        }
        case FolderKind::Mbox: {
            std::shared_ptr<FileHandle> file;
            std::shared_ptr<const MboxIndex> index;
            // Short-circuit evaluation keeps file->Fd() from running after a failed open. Indexing
            // here also fills the node's cache, so a later OpenFolder of the unchanged file reuses
            // it.
            if (FAILED(OpenReadOnly(node.path, file)) ||
                FAILED(IndexFor(node, file->Fd(), index, cancel_)))
                return 0;
            return static_cast<DWORD>(std::min<std::size_t>(index->messages.size(), 0xFFFFFFFFu));
        }
        default:
            return 0;
        }
    }

    void FillProps(std::size_t index, FOLDERPROPS& props)
    {
        FolderNode& node = tree_.Node(index);
        props.dwFolderId = node.id;
        props.cSubFolders = static_cast<std::int32_t>(node.children.size());
        // Unread counts are always reported as 0.
        props.cUnread = 0;
        props.cMessage = CountMessages(node);
        CopyName(node.name, props.szName);
    }

    StoreTree tree_;
    std::map<HENUMSTORE, FolderEnum> enums_;
    HENUMSTORE nextHandle_ = 1;
    bool initialized_ = false;
    bool released_ = false;
    bool countMessages_ = true;
    CancelCheck cancel_;
};

} // namespace

FILETIME FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds)
{
    // Example: seconds 0 gives ticks 116444736000000000, which is high 27111902 and low
    // 3577643008. Times before 1601 come out negative and are clamped to 0.
    std::int64_t ticks = (seconds + kEpochDifference) * kTicksPerSecond + nanoseconds / 100;
    if (ticks < 0)
        ticks = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return ft;
}

std::int64_t UnixFromFileTime(const FILETIME& time)
{
    std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                          time.dwLowDateTime;
    // Sub-second ticks are dropped: 116444736000000000 ticks gives 0.
    return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference;
}

HRESULT CoInitialize() { return S_OK; }

HRESULT CreateStoreNamespace(std::unique_ptr<IStoreNamespace>& ns)
{
    // If make_unique throws, ns is left untouched and E_OUTOFMEMORY is returned.
    return Guarded([&]() -> HRESULT {
        ns = std::make_unique<StoreNamespace>();
        return S_OK;
    });
}

} // namespace velmora::storens
