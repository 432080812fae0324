#pragma once
// The store namespace: folders and messages of a mail store on disk, offered with
// the calls and result conventions of the Internet-message store interfaces the
// sources were first written against (namespace object, folder object, message
// stream). Results are tested by sign: S_OK (0) is success, S_FALSE (1) is
// "nothing more", a negative value is a failure. Nothing here throws, and nothing
// here ever writes to the store.
//
// The store location names one of:
//  - a folder tree of .eml files: each directory a folder, its .eml files its
//    messages in name order;
//  - a Maildir or Maildir++ (cur/ and new/; ".A.B" directories are subfolders);
//  - mbox files, alone or in a directory, with Thunderbird's "Name.sbd" directories
//    holding the subfolders of "Name".
// A directory may mix these: its subdirectories, Maildirs and mbox files all become
// folders below it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmora::storens {

using HRESULT = std::int32_t;
using DWORD = std::uint32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
inline constexpr HRESULT STG_E_PATHNOTFOUND = static_cast<HRESULT>(0x80030003u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
// The location exists but holds nothing this namespace recognises as a store.
inline constexpr HRESULT STORE_E_NOSTORE = static_cast<HRESULT>(0x80040F01u);

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Folder identifiers: 0 is the store's root; every folder has a non-zero value
// below 2^31 derived from its path inside the store, so it stays the same from run
// to run and does not depend on the order in which folders are listed.
using STOREFOLDERID = std::uint32_t;
inline constexpr STOREFOLDERID FOLDERID_ROOT = 0;

// Message identifiers are valid within the folder object that delivered them.
using MESSAGEID = std::uint32_t;
inline constexpr MESSAGEID MESSAGEID_FIRST = 0xFFFFFFFFu;

// An enumeration in progress; 0 is "no enumeration".
using HENUMSTORE = std::uint32_t;

// Callers set cbSize to these values before the calls that fill the records.
inline constexpr DWORD FOLDERPROPS_SIZE = 280;
inline constexpr DWORD MESSAGEPROPS_SIZE = 68;

inline constexpr std::size_t CCHMAX_FOLDER_NAME = 256;

struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// Seconds since the Unix epoch (UTC) and 100-ns ticks since 1601 (UTC), both ways.
FILETIME FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds = 0);
std::int64_t UnixFromFileTime(const FILETIME& time);

struct FOLDERPROPS {
    DWORD cbSize = 0;
    STOREFOLDERID dwFolderId = 0;
    std::int32_t cSubFolders = 0;
    DWORD cUnread = 0;
    DWORD cMessage = 0;
    char szName[CCHMAX_FOLDER_NAME] = {}; // display name, zero-terminated, UTF-8
};

struct MESSAGEPROPS {
    DWORD cbSize = 0;
    MESSAGEID dwMessageId = 0;
    std::uint64_t cbMessage = 0; // size on disk (before any unquoting)
    FILETIME ftReceived;
    // ftReceived is a time the store recorded on delivery (an mbox separator
    // line's date, a Maildir file name's time); when false it is only the file's
    // modification time, or nothing.
    bool fReceivedKnown = false;
};

// Asked during the long store calls (finding the folders, counting or indexing a
// folder's messages); true gives them up with E_ABORT. Called on the caller's thread.
using CancelCheck = std::function<bool()>;

// Where the store is, and whether folder records carry message counts. Counting an
// mbox folder reads the whole file, which listing the folders alone does not need:
// with countMessages off every cMessage is 0.
struct StoreSettings {
    std::string location;
    bool countMessages = true;
    CancelCheck cancel = {}; // may be empty
};

// A message text, read front to back.
class IStream {
public:
    virtual ~IStream() = default;
    // Copies up to cb bytes into pv and puts the count in *pcbRead (when given).
    // S_OK when cb bytes were copied, S_FALSE when fewer (0 at the end), negative
    // when the text cannot be read (the count is then 0).
    virtual HRESULT Read(void* pv, DWORD cb, DWORD* pcbRead) = 0;
    // Closes the underlying file now; later reads fail with E_UNEXPECTED.
    virtual void Release() = 0;
};

class IStoreFolder {
public:
    virtual ~IStoreFolder() = default;
    // Starts an enumeration of the folder's messages at idFirst (MESSAGEID_FIRST
    // for the first). S_OK with the first message's properties and a handle; S_FALSE
    // and handle 0 when there is no message. A message file that has gone since the
    // folder was opened is passed over.
    virtual HRESULT GetFirstMessage(DWORD dwFlags, DWORD dwMsgFlags, MESSAGEID idFirst,
                                    MESSAGEPROPS& props, HENUMSTORE& handle) = 0;
    // S_OK with the next message, S_FALSE when there is none.
    virtual HRESULT GetNextMessage(HENUMSTORE handle, DWORD dwFlags, MESSAGEPROPS& props) = 0;
    // Releases what a delivered record holds; call before asking for the next one.
    virtual HRESULT FreeMessageProps(MESSAGEPROPS& props) = 0;
    virtual HRESULT GetMessageClose(HENUMSTORE handle) = 0;
    // The complete text of a message of this folder. Fails only for an identifier the
    // folder never delivered; a message that cannot be read gives a stream whose
    // first Read fails, so that the next message can still be read.
    virtual HRESULT OpenMessage(MESSAGEID id, std::unique_ptr<IStream>& stream) = 0;
    // Closes the folder now; later calls fail with E_UNEXPECTED.
    virtual void Release() = 0;
};

class IStoreNamespace {
public:
    virtual ~IStoreNamespace() = default;
    // Opens the store at settings.location. Negative when the location does not
    // exist (STG_E_PATHNOTFOUND), cannot be read (STG_E_ACCESSDENIED), holds no
    // store (STORE_E_NOSTORE) or settings.cancel answered true (E_ABORT). Called
    // once. Symbolic links are followed only to places inside the store, each
    // place once.
    virtual HRESULT Initialize(const StoreSettings& settings) = 0;
    // The direct children of a folder, in the store's order (by name). S_OK with the
    // first child and a handle; S_FALSE and handle 0 when there is none; negative for
    // an unknown parent. The message count is the folder's count at this moment
    // (0 once the cancel check has answered true).
    virtual HRESULT GetFirstSubFolder(STOREFOLDERID parent, FOLDERPROPS& props,
                                      HENUMSTORE& handle) = 0;
    virtual HRESULT GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS& props) = 0;
    virtual HRESULT GetSubFolderClose(HENUMSTORE handle) = 0;
    virtual HRESULT GetFolderProps(STOREFOLDERID id, DWORD dwReserved, FOLDERPROPS& props) = 0;
    // A folder object for reading messages; the root has none.
    virtual HRESULT OpenFolder(STOREFOLDERID id, DWORD dwReserved,
                               std::unique_ptr<IStoreFolder>& folder) = 0;
    // Drops the store; later calls fail with E_UNEXPECTED.
    virtual void Release() = 0;
};

// Prepares the calling thread for store calls. There is nothing to prepare on this
// system; callers keep the call so that the open sequence has one shape everywhere.
HRESULT CoInitialize();

// A new, uninitialised namespace object.
HRESULT CreateStoreNamespace(std::unique_ptr<IStoreNamespace>& ns);

} // namespace velmora::storens
