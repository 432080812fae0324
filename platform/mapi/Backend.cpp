/*
 * Gives the shared Node defaults, the StaticNode property list, the Prop builders, entry
 * identifier packing and a reference-counted read-only stream over owned bytes. Node::OpenStream
 * fetches a property through the virtual GetProp and hands its bytes to NewMemoryStream, which the
 * caller owns through one reference. Unless overridden, Child finds nothing and Save refuses with
 * MAPI_E_NO_ACCESS.
 */
#include "platform/mapi/Backend.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace velmora::mapi::backend {
namespace {

class MemoryStream final : public IStream {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}
  ULONG AddRef() override { return ++refs_; }
  // The count starts at 1, so the creator's reference is the first; the stream deletes itself when
  // the last one is released.
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
    if (!buffer && cb) return MAPI_E_INVALID_PARAMETER;
    // pos_ only grows by n, never past the size, so the subtraction cannot wrap: with 10 bytes and
    // pos_ 8, cb 5 gives n 2, and later reads give 0 with S_OK.
    std::size_t n = std::min<std::size_t>(cb, bytes_.size() - pos_);
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::atomic<ULONG> refs_{1};
};

} // namespace

HRESULT Node::OpenStream(ULONG propTag, IStream** stream) {
  if (!stream) return MAPI_E_INVALID_PARAMETER;
  *stream = nullptr;
  Prop p;
  if (!GetProp(PROP_ID(propTag), p)) return MAPI_E_NOT_FOUND;
  // A stored error property answers with its own code as the HRESULT.
  if (p.type == PT_ERROR) return static_cast<HRESULT>(p.number);
  const ULONG want = PROP_TYPE(propTag);
  if (p.type == PT_STRING8 && (want == PT_STRING8 || want == PT_UNSPECIFIED)) {
    // A string stream carries the text without its terminator.
    std::size_t nul = p.bytes.find('\0');
    if (nul != std::string::npos) p.bytes.resize(nul);
  } else if (!(p.type == PT_BINARY && (want == PT_BINARY || want == PT_UNSPECIFIED))) {
    return MAPI_E_NOT_FOUND;
  }
  *stream = NewMemoryStream(std::move(p.bytes));
  return *stream ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

HRESULT Node::Child(ChildKind, ULONG, std::shared_ptr<Node>& out) {
  out.reset();
  return MAPI_E_NOT_FOUND;
}

HRESULT Node::Save(const std::map<ULONG, Prop>&) { return MAPI_E_NO_ACCESS; }

void StaticNode::Set(ULONG tag, Prop value) {
  const ULONG id = PROP_ID(tag);
  // Keyed by identifier, so a repeated tag replaces the value in place and keeps its first
  // position.
  for (auto& [k, v] : props_) {
    if (k == id) {
      v = std::move(value);
      return;
    }
  }
  props_.emplace_back(id, std::move(value));
}

bool StaticNode::GetProp(ULONG propId, Prop& out) {
  for (const auto& [k, v] : props_) {
    if (k == propId) {
      out = v;
      return true;
    }
  }
  return false;
}

std::vector<ULONG> StaticNode::PropIds() {
  std::vector<ULONG> ids;
  for (const auto& kv : props_) ids.push_back(kv.first);
  return ids;
}

Prop StringProp(std::string utf8) { return Prop{PT_STRING8, 0, std::move(utf8)}; }
Prop LongProp(std::int32_t v) { return Prop{PT_LONG, v, {}}; }
Prop BoolProp(bool v) { return Prop{PT_BOOLEAN, v ? 1 : 0, {}}; }
Prop BinaryProp(std::string bytes) { return Prop{PT_BINARY, 0, std::move(bytes)}; }
Prop ErrorProp(SCODE e) { return Prop{PT_ERROR, e, {}}; }

std::vector<BYTE> MakeEntryId(const RecordKey& key, std::uint32_t nid) {
  // Flag bytes 0-3 stay zero; nid 0x0102 gives id[20] 0x02 and id[21] 0x01.
  std::vector<BYTE> id(24, 0);
  std::copy(key.begin(), key.end(), id.begin() + 4);
  for (int i = 0; i < 4; ++i) id[20 + i] = static_cast<BYTE>(nid >> (8 * i));
  return id;
}

bool ParseEntryId(std::span<const BYTE> entryId, RecordKey& key, std::uint32_t& nid) {
  if (entryId.size() != 24) return false;
  std::copy(entryId.begin() + 4, entryId.begin() + 20, key.begin());
  nid = 0;
  for (int i = 0; i < 4; ++i) nid |= std::uint32_t(entryId[20 + i]) << (8 * i);
  return true;
}

// Allocation failure yields null, which OpenStream turns into MAPI_E_NOT_ENOUGH_MEMORY.
IStream* NewMemoryStream(std::string bytes) { return new (std::nothrow) MemoryStream(std::move(bytes)); }

} // namespace velmora::mapi::backend
