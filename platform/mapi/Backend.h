#pragma once
// What a MAPI backend provides (the .pst reader, the in-memory model): stores of
// nodes with properties by identifier and numbered children. The session,
// tables, property conversion, entry identifiers and ownership rules are built
// once on top of this, so every backend answers callers the same way.
// Callers of MAPI never include this header.
#include "platform/mapi/Mapi.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmora::mapi::backend {

// One property value as a backend holds it. Strings are UTF-8 with type
// PT_STRING8 whatever the store keeps; PT_SYSTIME and PT_I8 use `number`;
// PT_DOUBLE / PT_APPTIME keep the double's bits in `number`; PT_ERROR keeps the
// error code in `number`.
struct Prop {
  ULONG type = PT_UNSPECIFIED;
  std::int64_t number = 0;
  std::string bytes;
};

// Embedded: the one message (index 0) an attachment of method ATTACH_EMBEDDED_MSG holds.
enum class ChildKind { Folders, Messages, Attachments, Embedded };

class Node {
 public:
  virtual ~Node() = default;
  // MAPI_FOLDER, MAPI_MESSAGE, MAPI_ATTACH, MAPI_STORE, MAPI_MAILUSER, MAPI_DISTLIST,
  // or 0 for a plain row.
  virtual ULONG ObjectType() const = 0;
  // The node's identifier within its store (entry identifiers are built from it),
  // 0 when it has none.
  virtual std::uint32_t Nid() const { return 0; }
  // Looks a property up by identifier; false when the node has none.
  virtual bool GetProp(ULONG propId, Prop& out) = 0;
  // The identifiers of every property the node has.
  virtual std::vector<ULONG> PropIds() = 0;
  // Opens a property as a read-only stream. The default serves GetProp's bytes.
  virtual HRESULT OpenStream(ULONG propTag, IStream** stream);
  // Children: how many there are and the one at an index. A count that cannot
  // be read (a damaged file) is a failure, never a silent zero.
  virtual HRESULT ChildCount(ChildKind, ULONG& count) {
    count = 0;
    return S_OK;
  }
  virtual HRESULT Child(ChildKind, ULONG index, std::shared_ptr<Node>& out);
  // Makes property changes permanent (SaveChanges); read-only stores refuse.
  virtual HRESULT Save(const std::map<ULONG, Prop>& changes);
};

// A node whose properties are a fixed list (table rows, address entries).
class StaticNode : public Node {
 public:
  explicit StaticNode(ULONG objectType = 0) : type_(objectType) {}
  void Set(ULONG tag, Prop value);  // keyed by the tag's identifier
  ULONG ObjectType() const override { return type_; }
  bool GetProp(ULONG propId, Prop& out) override;
  std::vector<ULONG> PropIds() override;

 private:
  ULONG type_;
  std::vector<std::pair<ULONG, Prop>> props_;
};

Prop StringProp(std::string utf8);
Prop LongProp(std::int32_t v);
Prop BoolProp(bool v);
Prop BinaryProp(std::string bytes);
Prop ErrorProp(SCODE e);

using RecordKey = std::array<BYTE, 16>;

class StoreBackend {
 public:
  virtual ~StoreBackend() = default;
  virtual std::string DisplayName() = 0;
  // Unique per store of a session; part of every entry identifier of the store.
  virtual RecordKey Key() = 0;
  // Called by OpenMsgStore; a failure is passed on.
  virtual HRESULT Open() { return S_OK; }
  // The store's own properties (PR_IPM_SUBTREE_ENTRYID is derived from IpmSubtreeNid).
  virtual std::shared_ptr<Node> StoreNode() = 0;
  virtual std::uint32_t IpmSubtreeNid() = 0;
  // Opens a folder or message by its identifier.
  virtual HRESULT OpenNode(std::uint32_t nid, std::shared_ptr<Node>& out) = 0;
};

// Address-book entries a backend knows beyond one-off identifiers.
class AddressBookBackend {
 public:
  virtual ~AddressBookBackend() = default;
  virtual HRESULT OpenEntry(std::span<const BYTE> entryId, std::shared_ptr<Node>& out) = 0;
};

struct SessionStore {
  std::shared_ptr<StoreBackend> store;
  bool isDefault = false;
};

// Everything a logon yields.
struct SessionData {
  std::string profileName;
  bool subsystemRow = true;
  std::vector<SessionStore> stores;
  std::shared_ptr<AddressBookBackend> addressBook;  // may be null
};

// Builds the session data of a profile at logon; a failure ends the logon.
using SessionFactory = std::function<HRESULT(std::shared_ptr<SessionData>& out)>;

// Adds or replaces a profile.
void RegisterProfile(const std::string& name, SessionFactory factory);

// Entry identifiers: 4 flag bytes, the store's record key, the node identifier
// (little-endian), as the PST provider builds them.
std::vector<BYTE> MakeEntryId(const RecordKey& key, std::uint32_t nid);
bool ParseEntryId(std::span<const BYTE> entryId, RecordKey& key, std::uint32_t& nid);

// A read-only stream over bytes it owns.
IStream* NewMemoryStream(std::string bytes);

} // namespace velmora::mapi::backend
