#pragma once
// The MAPI objects every backend shares (internal to velmora_mapi).
#include "platform/mapi/Backend.h"

#include <map>
#include <memory>

namespace velmora::mapi::detail {

// The live part of a logon: what the session's objects reach through.
struct SessionState : std::enable_shared_from_this<SessionState> {
  explicit SessionState(std::shared_ptr<backend::SessionData> d) : data(std::move(d)) {}
  std::shared_ptr<backend::SessionData> data;

  std::shared_ptr<backend::StoreBackend> StoreByKey(const backend::RecordKey& key) const;
  // Opens a folder or message of any store of the session.
  HRESULT OpenEntry(ULONG cb, const BYTE* entryId, ULONG* objectType, IUnknown** object);
};

// The object a node of a store is seen through.
struct ObjCtx {
  std::shared_ptr<SessionState> session;
  std::shared_ptr<backend::StoreBackend> store;  // null for address-book entries
  std::shared_ptr<backend::Node> node;
};

// Looks a property up on a node, adding the ones the shared layer derives
// (PR_ENTRYID, PR_OBJECT_TYPE, PR_RECORD_KEY, the store's entry identifiers).
bool LookupProp(const ObjCtx& ctx, ULONG propId, backend::Prop& out);

// Fills `value` for the requested tag from `prop` (null: missing), allocating
// strings and binaries with MAPIAllocateMore on `parent`.
HRESULT FillValue(ULONG tag, const backend::Prop* prop, void* parent, SPropValue& value);

// Wraps a node in the interface of its object type, one reference for the caller.
HRESULT NewObject(ObjCtx ctx, ULONG* objectType, IUnknown** object);

// The session object of a logon.
IMAPISession* NewSession(std::shared_ptr<backend::SessionData> data);

// The store's entry identifier as the stores table gives it.
std::vector<BYTE> StoreEntryId(const backend::RecordKey& key);

} // namespace velmora::mapi::detail
