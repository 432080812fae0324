#pragma once
// Our MAPI: the session, store, folder, table, message, attachment, address-book
// and stream interfaces the Outlook source calls, with MAPI's results and
// ownership rules. Backends (the .pst reader in this library, the in-memory one
// of velmora_mapi_memory) sit behind the same interfaces.
//
// Rules, as in MAPI:
// - Every call returns an HRESULT; negative is failure (use FAILED/SUCCEEDED).
//   GetProps returns MAPI_W_ERRORS_RETURNED (positive) when some requested
//   property is missing; that property's value then has type PT_ERROR and its
//   error in Value.err.
// - Property values and row sets that a call hands out belong to the caller:
//   free property values with MAPIFreeBuffer, row sets with FreeProws (or hold
//   them in MapiBuffer / RowSetPtr).
// - Interfaces are reference counted: every interface a call hands out carries
//   one reference that the caller gives back with Release (or holds in MapiPtr).
// - Interfaces returned as IUnknown (OpenEntry) are converted with dynamic_cast
//   to the interface named by the object type that came with them.
// - Nothing here throws.
#include "platform/mapi/MapiTags.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::mapi {

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LONG = std::int32_t;
using BYTE = std::uint8_t;
using LPBYTE = BYTE*;
using LPSTR = char*;
using ULONG_PTR = std::uintptr_t;

constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Results.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT MAPI_W_ERRORS_RETURNED = 0x00040380;
inline constexpr HRESULT MAPI_E_CALL_FAILED = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_FAIL = MAPI_E_CALL_FAILED;
inline constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT MAPI_E_NO_ACCESS = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT MAPI_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_INVALIDARG = MAPI_E_INVALID_PARAMETER;
inline constexpr HRESULT MAPI_E_NO_SUPPORT = static_cast<HRESULT>(0x80040102u);
inline constexpr HRESULT MAPI_E_BAD_CHARWIDTH = static_cast<HRESULT>(0x80040103u);
inline constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = static_cast<HRESULT>(0x80040106u);
inline constexpr HRESULT MAPI_E_INVALID_ENTRYID = static_cast<HRESULT>(0x80040107u);
inline constexpr HRESULT MAPI_E_INVALID_OBJECT = static_cast<HRESULT>(0x80040108u);
inline constexpr HRESULT MAPI_E_NOT_FOUND = static_cast<HRESULT>(0x8004010Fu);
inline constexpr HRESULT MAPI_E_LOGON_FAILED = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT MAPI_E_CORRUPT_DATA = static_cast<HRESULT>(0x8004011Bu);
inline constexpr HRESULT MAPI_E_UNKNOWN_ENTRYID = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT MAPI_E_TOO_BIG = static_cast<HRESULT>(0x80040305u);
inline constexpr HRESULT MAPI_E_NOT_INITIALIZED = static_cast<HRESULT>(0x80040605u);

// Interface identifiers: only the stream one is ever asked for.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using LPCIID = const IID*;
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
bool IsEqualIID(const IID& a, const IID& b);

struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

struct SBinary {
  ULONG cb;
  LPBYTE lpb;
};

union PropValueUnion {
  std::int16_t i;       // PT_I2
  LONG l;               // PT_LONG
  ULONG ul;             // PT_LONG read unsigned
  float flt;            // PT_R4
  double dbl;           // PT_DOUBLE
  std::uint16_t b;      // PT_BOOLEAN: non-zero is true
  std::int64_t li;      // PT_I8, PT_CURRENCY
  LPSTR lpszA;          // PT_STRING8: NUL-terminated UTF-8
  char16_t* lpszW;      // PT_UNICODE
  FILETIME ft;          // PT_SYSTIME: 100 ns ticks since 1601-01-01 UTC
  SBinary bin;          // PT_BINARY
  SCODE err;            // PT_ERROR
  double at;            // PT_APPTIME
  LONG x;
};

struct SPropValue {
  ULONG ulPropTag;
  ULONG dwAlignPad;
  PropValueUnion Value;
};
using LPSPropValue = SPropValue*;

// A list of property tags as GetProps and SetColumns take it: a count and the
// caller's array (which only has to live for the call).
struct SPropTagArray {
  ULONG cValues;
  const ULONG* aulPropTag;
};
using LPSPropTagArray = SPropTagArray*;

struct SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  LPSPropValue lpProps;  // allocated on its own; FreeProws frees it
};

struct SRowSet {
  ULONG cRows;
  SRow* aRow;  // cRows rows
};
using LPSRowSet = SRowSet*;

struct MAPIINIT_0 {
  ULONG ulVersion;
  ULONG ulFlags;
};

// ---- Memory: MAPI's allocator, with linked child blocks ----

// Allocates cb bytes (zeroed, suitably aligned for any value).
HRESULT MAPIAllocateBuffer(ULONG cb, void** buffer);
// Allocates cb bytes tied to `parent` (a MAPIAllocateBuffer block): freed with it.
HRESULT MAPIAllocateMore(ULONG cb, void* parent, void** buffer);
// Frees a block from MAPIAllocateBuffer and every block allocated with it; null is fine.
ULONG MAPIFreeBuffer(void* buffer);
// Frees a row set: each row's property values, then the set itself; null is fine.
void FreeProws(LPSRowSet rows);

// ---- Interfaces ----

class IStream;
class IMAPITable;
class IAttach;

class IUnknown {
 public:
  virtual ULONG AddRef() = 0;
  // Gives back one reference; the object goes when the last one does.
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IMAPIProp : public IUnknown {
 public:
  // Reads the listed properties into one MAPI-allocated array of *count values in
  // the order asked (free with MAPIFreeBuffer). A missing property comes back as
  // PT_ERROR with MAPI_E_NOT_FOUND and the call returns MAPI_W_ERRORS_RETURNED.
  // String requests (PT_STRING8) are answered in UTF-8 from either string type of
  // the store. `tags` null means every property the object has.
  virtual HRESULT GetProps(const SPropTagArray* tags, ULONG flags, ULONG* count,
                           LPSPropValue* props) = 0;
  // Opens one property as a read-only stream; iid must be IID_IStream. Binary and
  // string properties only; PR_RTF_COMPRESSED comes raw (see Rtf.h).
  virtual HRESULT OpenProperty(ULONG propTag, LPCIID iid, ULONG interfaceOptions, ULONG flags,
                               IStream** stream) = 0;
  // Changes the object's properties in memory (the values are copied).
  virtual HRESULT SetProps(ULONG count, const SPropValue* props) = 0;
  // Makes changes permanent. Stores read from .pst files are read-only:
  // MAPI_E_NO_ACCESS there.
  virtual HRESULT SaveChanges(ULONG flags) = 0;
};

class IMAPIContainer : public IMAPIProp {
 public:
  // The table of the container's items (a folder's messages); the caller releases it.
  virtual HRESULT GetContentsTable(ULONG flags, IMAPITable** table) = 0;
  // The table of the container's child containers (a folder's subfolders).
  virtual HRESULT GetHierarchyTable(ULONG flags, IMAPITable** table) = 0;
  // Opens an entry of the container's store by entry identifier; *objectType
  // tells which interface *object is (MAPI_FOLDER: IMAPIFolder, MAPI_MESSAGE:
  // IMessage). `iid` is ignored (pass nullptr).
  virtual HRESULT OpenEntry(ULONG cbEntryID, const BYTE* entryID, LPCIID iid, ULONG flags,
                            ULONG* objectType, IUnknown** object) = 0;
};

class IMAPIFolder : public IMAPIContainer {};

class IMessage : public IMAPIProp {
 public:
  // The attachment table: one row per attachment with PR_ATTACH_NUM, the file
  // names, PR_ATTACH_METHOD, PR_ATTACH_SIZE.
  virtual HRESULT GetAttachmentTable(ULONG flags, IMAPITable** table) = 0;
  // Opens the attachment whose PR_ATTACH_NUM is attachmentNum.
  virtual HRESULT OpenAttach(ULONG attachmentNum, LPCIID iid, ULONG flags, IAttach** attach) = 0;
};

class IAttach : public IMAPIProp {
 public:
  // The message an attachment of method ATTACH_EMBEDDED_MSG holds, read-only
  // (what OpenProperty(PR_ATTACH_DATA_OBJ, IID_IMessage) gives in full MAPI); the
  // caller releases it. MAPI_E_NOT_FOUND for an attachment of any other kind.
  virtual HRESULT OpenEmbeddedMessage(ULONG flags, IMessage** message) = 0;
};

class IMsgStore : public IMAPIProp {
 public:
  // As IMAPIContainer::OpenEntry, for any entry of this store.
  virtual HRESULT OpenEntry(ULONG cbEntryID, const BYTE* entryID, LPCIID iid, ULONG flags,
                            ULONG* objectType, IUnknown** object) = 0;
};

class IMailUser : public IMAPIProp {};
class IDistList : public IMAPIContainer {};

class IAddrBook : public IMAPIProp {
 public:
  // Opens an address-book entry: one-off entry identifiers (and, in the
  // in-memory backend, the entries it holds). MAPI_MAILUSER gives IMailUser with
  // PR_DISPLAY_NAME_A, PR_ADDRTYPE_A, PR_EMAIL_ADDRESS_A and, for SMTP
  // addresses, PR_SMTP_ADDRESS_A; MAPI_DISTLIST gives IDistList.
  virtual HRESULT OpenEntry(ULONG cbEntryID, const BYTE* entryID, LPCIID iid, ULONG flags,
                            ULONG* objectType, IUnknown** object) = 0;
};

// A forward-only cursor over rows of properties.
class IMAPITable : public IUnknown {
 public:
  // Chooses the columns QueryRows returns, in this order (the tags are copied).
  virtual HRESULT SetColumns(const SPropTagArray* columns, ULONG flags) = 0;
  // Returns up to rowCount rows from the cursor and moves it past them; an empty
  // set (cRows 0) at the end. Free the set with FreeProws. A column the row does
  // not have is PT_ERROR / MAPI_E_NOT_FOUND.
  virtual HRESULT QueryRows(LONG rowCount, ULONG flags, LPSRowSet* rows) = 0;
  // The number of rows of the whole table.
  virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
};

class IStream : public IUnknown {
 public:
  // Reads up to cb bytes; *read (when not null) gets the count, 0 at the end.
  virtual HRESULT Read(void* buffer, ULONG cb, ULONG* read) = 0;
};

class IMAPISession : public IUnknown {
 public:
  // One row per store: PR_DISPLAY_NAME_A, PR_ENTRYID, PR_DEFAULT_STORE.
  virtual HRESULT GetMsgStoresTable(ULONG flags, IMAPITable** table) = 0;
  // Opens the store whose entry identifier the stores table gave.
  virtual HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG cbEntryID, const BYTE* entryID, LPCIID iid,
                               ULONG flags, IMsgStore** store) = 0;
  // Rows of PR_DISPLAY_NAME_A and PR_RESOURCE_TYPE; the MAPI_SUBSYSTEM row's name is
  // the profile name.
  virtual HRESULT GetStatusTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT OpenAddressBook(ULONG_PTR uiParam, LPCIID iid, ULONG flags, IAddrBook** book) = 0;
  // Opens any entry of any store of the session (folders and messages).
  virtual HRESULT OpenEntry(ULONG cbEntryID, const BYTE* entryID, LPCIID iid, ULONG flags,
                            ULONG* objectType, IUnknown** object) = 0;
};

// ---- Subsystem ----

// Starts MAPI for the process; calls nest, each needs one MAPIUninitialize.
// `init` may be null or a MAPIINIT_0.
HRESULT MAPIInitialize(void* init);
void MAPIUninitialize();
// Logs on to a profile: `profileName` null or empty with MAPI_USE_DEFAULT means
// the default profile. The password is not used. MAPI_E_NOT_INITIALIZED before
// MAPIInitialize; MAPI_E_LOGON_FAILED when the profile is unknown or none of its
// stores can be opened.
HRESULT MAPILogonEx(ULONG_PTR uiParam, const char* profileName, const char* password, ULONG flags,
                    IMAPISession** session);

// ---- Profiles ----
//
// A profile names the .pst files a session opens; one of them is the default
// store. Profiles live for the process and are set up by the front end from its
// settings before logon.

struct PstProfile {
  std::vector<std::filesystem::path> files;
  std::size_t defaultStore = 0;  // index into files
};

// Adds or replaces a profile of .pst files.
void SetPstProfile(const std::string& name, PstProfile profile);
// Forgets a profile (of any backend); unknown names are ignored.
void RemoveProfile(const std::string& name);
// Makes `name` the profile of a logon without a profile name.
void SetDefaultProfile(const std::string& name);
std::string DefaultProfileName();
// Convenience for the command line: one .pst file as the default store of a
// profile named after the file's path, made the default profile. Returns the name.
std::string UsePstFileAsDefaultProfile(const std::filesystem::path& pst);

// ---- Ownership helpers ----

struct MapiBufferDeleter {
  void operator()(void* p) const { MAPIFreeBuffer(p); }
};
// A MAPIAllocateBuffer block owned by scope: MapiBuffer<SPropValue> for one
// value, MapiBuffer<SPropValue[]> for the array GetProps returns.
template <class T>
using MapiBuffer = std::unique_ptr<T, MapiBufferDeleter>;

struct RowSetDeleter {
  void operator()(SRowSet* p) const { FreeProws(p); }
};
using RowSetPtr = std::unique_ptr<SRowSet, RowSetDeleter>;

// Holds one reference to an interface and releases it at the end of its scope.
template <class T>
class MapiPtr {
 public:
  MapiPtr() = default;
  // Takes over the reference `p` carries.
  explicit MapiPtr(T* p) : p_(p) {}
  MapiPtr(const MapiPtr&) = delete;
  MapiPtr& operator=(const MapiPtr&) = delete;
  MapiPtr(MapiPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  MapiPtr& operator=(MapiPtr&& o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~MapiPtr() { reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases the held reference and takes over `p`'s.
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  // Gives the reference to the caller.
  T* release() { return std::exchange(p_, nullptr); }
  // For out-parameters: releases what is held and returns the slot.
  T** put() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

} // namespace velmora::mapi
