/*
 * Implements the COM-style MAPI objects (session, message stores, folders, messages, attachments,
 * address book, mail users and tables) over backend nodes. Each object holds an ObjCtx (shared
 * session state, the owning store backend and the node it wraps) and answers property reads
 * through LookupProp and FillValue, which turn backend Prop values into MAPI-allocated SPropValue
 * arrays. Entry identifiers go from the session to SessionState::OpenEntry, which finds the store
 * by record key, opens the node and builds the matching object in NewObject. SetProps changes stay
 * in a per-object overlay until SaveChanges hands them to the node. Every interface method runs
 * inside Guarded, so C++ exceptions come back as HRESULTs.
 */
#include "platform/mapi/Objects.h"

#include "platform/mapi/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace velmora::mapi::detail {

using backend::ChildKind;
using backend::Node;
using backend::Prop;

namespace {

// Identifies store entry identifiers of this MAPI (provider part of the identifier).
constexpr BYTE kStoreUid[16] = {'V', 'e', 'l', 'm', 'o', 'r', 'a', ' ',
                                'M', 'A', 'P', 'I', ' ', 'M', 'D', 'B'};
// The provider identifier of one-off address entries.
constexpr BYTE kOneOffUid[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
// Bit in the little-endian flags word at offsets 22 and 23 of a one-off identifier; when set,
// ParseOneOff reads the three strings as UTF-16LE, otherwise as code page 1252.
constexpr std::uint16_t kOneOffUnicode = 0x8000;

// Nothing leaves this layer as an exception: running out of memory is a result.
template <class F>
HRESULT Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return MAPI_E_CALL_FAILED;
  }
}

std::string AsBytes(const std::vector<BYTE>& v) { return std::string(v.begin(), v.end()); }

// Shared AddRef/Release for every object here; the count starts at 1, so the pointer handed out by
// new belongs to the caller, and the Release that reaches zero deletes the object.
template <class Iface>
class RefCounted : public Iface {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

using Overlay = std::map<ULONG, Prop>;

// Values set through SetProps but not yet saved take precedence over the node and the derived
// properties of LookupProp, so reads see pending changes.
bool LookupWithOverlay(const ObjCtx& ctx, const Overlay& overlay, ULONG propId, Prop& out) {
  auto it = overlay.find(propId);
  if (it != overlay.end()) {
    out = it->second;
    return true;
  }
  return LookupProp(ctx, propId, out);
}

// One array of property values for `tags`, in one MAPI allocation.
HRESULT BuildValues(const ObjCtx& ctx, const Overlay& overlay, const std::vector<ULONG>& tags,
                    ULONG* count, LPSPropValue* props) {
  void* block = nullptr;
  // At least one element is allocated, so an empty tag list still gets a valid block; the caller
  // then receives count 0 with a non-null pointer.
  const std::size_t n = std::max<std::size_t>(tags.size(), 1);
  // Keeps n * sizeof(SPropValue) below the ULONG bound, so the cast in the allocation below cannot
  // wrap.
  if (n > 0xFFFFFFF0u / sizeof(SPropValue)) return MAPI_E_INVALID_PARAMETER;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(n * sizeof(SPropValue)), &block)))
    return MAPI_E_NOT_ENOUGH_MEMORY;
  MapiBuffer<SPropValue[]> values(static_cast<SPropValue*>(block));
  bool missing = false;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    Prop p;
    bool found = LookupWithOverlay(ctx, overlay, PROP_ID(tags[i]), p);
    // String and binary data are allocated with MAPIAllocateMore against block, so freeing the
    // returned array also frees them.
    HRESULT hr = FillValue(tags[i], found ? &p : nullptr, block, values[i]);
    if (FAILED(hr)) return hr;
    // A tag that is missing or has the wrong type still fills its slot with PT_ERROR, so the whole
    // call only reports the warning instead of failing.
    if (PROP_TYPE(values[i].ulPropTag) == PT_ERROR) missing = true;
  }
  *count = static_cast<ULONG>(tags.size());
  *props = values.release();
  return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// Builds the list that GetProps uses when no tags are given: the node's own identifiers, the
// overlay's identifiers, and PR_ENTRYID and PR_OBJECT_TYPE when LookupProp can derive them. Other
// derived store properties appear only if the node lists them.
std::vector<ULONG> AllTags(const ObjCtx& ctx, const Overlay& overlay) {
  std::vector<ULONG> ids = ctx.node->PropIds();
  for (const auto& kv : overlay) ids.push_back(kv.first);
  for (ULONG derived : {PROP_ID(PR_ENTRYID), PROP_ID(PR_OBJECT_TYPE)}) {
    Prop p;
    if (LookupProp(ctx, derived, p)) ids.push_back(derived);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<ULONG> tags;
  // PT_UNSPECIFIED makes FillValue report each value in the type it is stored with.
  for (ULONG id : ids) tags.push_back(PROP_TAG(PT_UNSPECIFIED, id));
  return tags;
}

// Converts a caller's SPropValue into a backend Prop for the overlay; it returns false for null
// string or binary pointers and for any type not listed, which makes SetProps reject the whole
// batch.
bool ToProp(const SPropValue& v, Prop& out) {
  out = Prop{};
  out.type = PROP_TYPE(v.ulPropTag);
  switch (out.type) {
    case PT_I2: out.number = v.Value.i; break;
    case PT_LONG: out.number = v.Value.l; break;
    case PT_BOOLEAN: out.number = v.Value.b ? 1 : 0; break;
    case PT_I8:
    case PT_CURRENCY: out.number = v.Value.li; break;
    case PT_SYSTIME:
      // The FILETIME halves become one 64-bit tick count; for example high 0x1 and low 0x2 give
      // 0x100000002, and FillValue splits it back.
      out.number = static_cast<std::int64_t>((std::uint64_t(v.Value.ft.dwHighDateTime) << 32) |
                                             v.Value.ft.dwLowDateTime);
      break;
    case PT_DOUBLE:
    // Doubles keep their bit pattern inside the int64 number field; FillValue copies it back the
    // same way.
    case PT_APPTIME: std::memcpy(&out.number, &v.Value.dbl, sizeof(double)); break;
    case PT_ERROR: out.number = v.Value.err; break;
    case PT_STRING8:
      if (!v.Value.lpszA) return false;
      out.bytes = v.Value.lpszA;
      break;
    // UTF-16 code units are laid out as little-endian byte pairs so that Utf16LeToUtf8 can convert
    // them; for example 'A' (0x0041) becomes the bytes 0x41 0x00.
    case PT_UNICODE: {
      if (!v.Value.lpszW) return false;
      std::string le;
      for (const char16_t* p = v.Value.lpszW; *p; ++p) {
        le += static_cast<char>(*p & 0xFF);
        le += static_cast<char>(*p >> 8);
      }
      out.bytes = Utf16LeToUtf8(le);
      // Text is stored as UTF-8 PT_STRING8, which FillValue can serve both as PT_STRING8 and as
      // PT_UNICODE.
      out.type = PT_STRING8;
      break;
    }
    case PT_BINARY:
      // An empty binary value may have a null pointer; only a non-zero count with a null pointer
      // is refused.
      if (v.Value.bin.cb && !v.Value.bin.lpb) return false;
      out.bytes.assign(reinterpret_cast<const char*>(v.Value.bin.lpb), v.Value.bin.cb);
      break;
    default: return false;
  }
  return true;
}

// Base for every property-bearing object: reads go to the overlay first and then to the node, and
// writes are collected in the overlay until SaveChanges.
template <class Iface>
class PropObject : public RefCounted<Iface> {
 public:
  explicit PropObject(ObjCtx ctx) : ctx_(std::move(ctx)) {}

  HRESULT GetProps(const SPropTagArray* tags, ULONG, ULONG* count, LPSPropValue* props) override {
    return Guarded([&]() -> HRESULT {
      if (!count || !props) return MAPI_E_INVALID_PARAMETER;
      *count = 0;
      *props = nullptr;
      std::vector<ULONG> list;
      if (tags) {
        if (tags->cValues && !tags->aulPropTag) return MAPI_E_INVALID_PARAMETER;
        // The caller's tags keep their requested types, so FillValue converts or reports PT_ERROR
        // per tag.
        list.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
      } else {
        list = AllTags(ctx_, overlay_);
      }
      return BuildValues(ctx_, overlay_, list, count, props);
    });
  }

  HRESULT OpenProperty(ULONG propTag, LPCIID iid, ULONG, ULONG flags, IStream** stream) override {
    return Guarded([&]() -> HRESULT {
      if (!stream) return MAPI_E_INVALID_PARAMETER;
      *stream = nullptr;
      // Only a read-only IStream is offered; asking to modify or create the property returns
      // MAPI_E_NO_ACCESS.
      if (!iid || !IsEqualIID(*iid, IID_IStream)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
      constexpr ULONG kCreate = 0x00000002;
      if (flags & (MAPI_MODIFY | kCreate)) return MAPI_E_NO_ACCESS;
      // A pending overlay value is served through a one-property temporary StaticNode, so the
      // stream shows the unsaved value rather than the node's.
      auto it = overlay_.find(PROP_ID(propTag));
      if (it != overlay_.end()) {
        backend::StaticNode one;
        one.Set(propTag, it->second);
        return one.OpenStream(propTag, stream);
      }
      return ctx_.node->OpenStream(propTag, stream);
    });
  }

  // All values are converted before any of them is applied, so one unconvertible value leaves the
  // overlay unchanged.
  HRESULT SetProps(ULONG count, const SPropValue* props) override {
    return Guarded([&]() -> HRESULT {
      if (count && !props) return MAPI_E_INVALID_PARAMETER;
      std::vector<std::pair<ULONG, Prop>> changes;
      for (ULONG i = 0; i < count; ++i) {
        Prop p;
        if (!ToProp(props[i], p)) return MAPI_E_INVALID_PARAMETER;
        changes.emplace_back(PROP_ID(props[i].ulPropTag), std::move(p));
      }
      // Values are keyed by property identifier only, so setting the same identifier with another
      // type replaces the earlier value.
      for (auto& [id, p] : changes) overlay_[id] = std::move(p);
      return S_OK;
    });
  }

  // Hands the whole overlay to the node; the overlay is not cleared here, so later reads keep
  // preferring these values.
  HRESULT SaveChanges(ULONG) override { return ctx_.node->Save(overlay_); }

 protected:
  ObjCtx ctx_;
  Overlay overlay_;
};

// A forward-only table over rows that are nodes.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual HRESULT Count(ULONG& count) = 0;
  virtual HRESULT Row(ULONG index, std::shared_ptr<Node>& out) = 0;
};

// Rows are the children of one kind (messages, folders or attachments) of a node, read from the
// node each time they are asked for.
class ChildRows final : public RowSource {
 public:
  ChildRows(std::shared_ptr<Node> parent, ChildKind kind) : parent_(std::move(parent)), kind_(kind) {}
  HRESULT Count(ULONG& count) override { return parent_->ChildCount(kind_, count); }
  HRESULT Row(ULONG index, std::shared_ptr<Node>& out) override { return parent_->Child(kind_, index, out); }

 private:
  std::shared_ptr<Node> parent_;
  ChildKind kind_;
};

// Rows built up front, as the session's store and status tables use.
class FixedRows final : public RowSource {
 public:
  explicit FixedRows(std::vector<std::shared_ptr<Node>> rows) : rows_(std::move(rows)) {}
  HRESULT Count(ULONG& count) override {
    count = static_cast<ULONG>(rows_.size());
    return S_OK;
  }
  HRESULT Row(ULONG index, std::shared_ptr<Node>& out) override {
    if (index >= rows_.size()) return MAPI_E_NOT_FOUND;
    out = rows_[index];
    return S_OK;
  }

 private:
  std::vector<std::shared_ptr<Node>> rows_;
};

// A forward-only cursor over a RowSource; each row's values are built from the current columns
// when QueryRows reaches it.
class Table final : public RefCounted<IMAPITable> {
 public:
  Table(std::shared_ptr<SessionState> session, std::shared_ptr<backend::StoreBackend> store,
        std::unique_ptr<RowSource> rows, std::vector<ULONG> defaultColumns)
      : session_(std::move(session)), store_(std::move(store)), rows_(std::move(rows)),
        columns_(std::move(defaultColumns)) {}

  HRESULT SetColumns(const SPropTagArray* columns, ULONG) override {
    return Guarded([&]() -> HRESULT {
      if (!columns || (columns->cValues && !columns->aulPropTag)) return MAPI_E_INVALID_PARAMETER;
      // The new columns apply to rows read after this call; the cursor does not move.
      columns_.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
      return S_OK;
    });
  }

  HRESULT QueryRows(LONG rowCount, ULONG, LPSRowSet* rows) override {
    return Guarded([&]() -> HRESULT {
      if (!rows) return MAPI_E_INVALID_PARAMETER;
      *rows = nullptr;
      // Negative counts would mean reading backwards, which the cursor cannot do.
      if (rowCount < 0) return MAPI_E_NO_SUPPORT;  // the cursor only moves forward
      ULONG total = 0;
      if (HRESULT hr = rows_->Count(total); FAILED(hr)) return hr;
      // Rows left after the cursor; for example, 5 rows with the cursor at 3 leave 2, so asking
      // for 10 yields at most 2.
      const ULONG left = cursor_ < total ? total - cursor_ : 0;
      // Fewer rows than asked for is an answer MAPI allows; it bounds one allocation.
      constexpr ULONG kMostRowsAtOnce = 1u << 20;
      // The cast is done only after the negative check, so rowCount is never reinterpreted as a
      // huge unsigned value.
      const ULONG want = std::min<ULONG>({static_cast<ULONG>(rowCount), left, kMostRowsAtOnce});

      void* block = nullptr;
      if (FAILED(MAPIAllocateBuffer(sizeof(SRowSet), &block))) return MAPI_E_NOT_ENOUGH_MEMORY;
      auto* set = static_cast<SRowSet*>(block);
      // Frees the set on every early return; release hands it to the caller only on success.
      RowSetPtr owned(set);  // until it goes to the caller
      if (want) {
        void* rowBlock = nullptr;
        if (FAILED(MAPIAllocateMore(static_cast<ULONG>(want * sizeof(SRow)), block, &rowBlock)))
          return MAPI_E_NOT_ENOUGH_MEMORY;
        set->aRow = static_cast<SRow*>(rowBlock);
      }
      // The cursor moves past a skipped row too, so fewer than want rows can come back while later
      // rows remain for the next call.
      while (set->cRows < want && cursor_ < total) {
        std::shared_ptr<Node> node;
        // A row whose item cannot be read (a damaged file) is left out so that the
        // rows after it are still reached.
        if (FAILED(rows_->Row(cursor_++, node)) || !node) continue;
        ObjCtx ctx{session_, store_, std::move(node)};
        ULONG n = 0;
        LPSPropValue values = nullptr;
        HRESULT hr = BuildValues(ctx, {}, columns_, &n, &values);
        if (FAILED(hr)) return hr;
        set->aRow[set->cRows].cValues = n;
        set->aRow[set->cRows].lpProps = values;
        ++set->cRows;
      }
      *rows = owned.release();
      return S_OK;
    });
  }

  // Counts every row of the source, including rows that QueryRows would skip because they cannot
  // be read.
  HRESULT GetRowCount(ULONG, ULONG* count) override {
    if (!count) return MAPI_E_INVALID_PARAMETER;
    *count = 0;
    return rows_->Count(*count);
  }

 private:
  std::shared_ptr<SessionState> session_;
  std::shared_ptr<backend::StoreBackend> store_;
  std::unique_ptr<RowSource> rows_;
  std::vector<ULONG> columns_;
  ULONG cursor_ = 0;
};

// The table keeps the session and store of ctx, which the row contexts need to derive entry
// identifiers; the node itself comes from each row.
HRESULT NewTable(const ObjCtx& ctx, std::unique_ptr<RowSource> rows, std::vector<ULONG> columns,
                 IMAPITable** table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = new (std::nothrow) Table(ctx.session, ctx.store, std::move(rows), std::move(columns));
  return *table ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

template <class Iface>
class ContainerObject : public PropObject<Iface> {
 public:
  using PropObject<Iface>::PropObject;

  // Default columns of the contents table; callers can replace them through SetColumns.
  HRESULT GetContentsTable(ULONG, IMAPITable** table) override {
    return Guarded([&]() -> HRESULT {
      return NewTable(this->ctx_, std::make_unique<ChildRows>(this->ctx_.node, ChildKind::Messages),
                      {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_SUBJECT_A, PR_MESSAGE_FLAGS}, table);
    });
  }
  HRESULT GetHierarchyTable(ULONG, IMAPITable** table) override {
    return Guarded([&]() -> HRESULT {
      return NewTable(this->ctx_, std::make_unique<ChildRows>(this->ctx_.node, ChildKind::Folders),
                      {PR_ENTRYID, PR_DISPLAY_NAME_A}, table);
    });
  }
  HRESULT OpenEntry(ULONG cb, const BYTE* entryId, LPCIID, ULONG, ULONG* objectType,
                    IUnknown** object) override {
    return Guarded([&]() -> HRESULT {
      // Objects built without a session cannot resolve entry identifiers.
      if (!this->ctx_.session) return MAPI_E_NO_SUPPORT;
      return this->ctx_.session->OpenEntry(cb, entryId, objectType, object);
    });
  }
};

using Folder = ContainerObject<IMAPIFolder>;
using DistList = ContainerObject<IDistList>;
using MailUser = PropObject<IMailUser>;

class Attach final : public PropObject<IAttach> {
 public:
  using PropObject::PropObject;

  HRESULT OpenEmbeddedMessage(ULONG flags, IMessage** message) override;
};

class Message final : public PropObject<IMessage> {
 public:
  using PropObject::PropObject;

  // The attachment table lists the attachment children with these default columns; OpenAttach
  // later matches PR_ATTACH_NUM against the same children.
  HRESULT GetAttachmentTable(ULONG, IMAPITable** table) override {
    return Guarded([&]() -> HRESULT {
      return NewTable(ctx_, std::make_unique<ChildRows>(ctx_.node, ChildKind::Attachments),
                      {PR_ATTACH_NUM, PR_ATTACH_FILENAME_A, PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_METHOD,
                       PR_ATTACH_SIZE},
                      table);
    });
  }

  HRESULT OpenAttach(ULONG attachmentNum, LPCIID, ULONG flags, IAttach** attach) override {
    return Guarded([&]() -> HRESULT {
      if (!attach) return MAPI_E_INVALID_PARAMETER;
      *attach = nullptr;
      if (flags & MAPI_MODIFY) return MAPI_E_NO_ACCESS;
      ULONG n = 0;
      if (HRESULT hr = ctx_.node->ChildCount(ChildKind::Attachments, n); FAILED(hr)) return hr;
      // Linear search by PR_ATTACH_NUM rather than by position; for example, with numbers 0, 1 and
      // 2 at positions 0 to 2, OpenAttach(2) returns the third child, and a child whose number is
      // not PT_LONG never matches.
      for (ULONG i = 0; i < n; ++i) {
        std::shared_ptr<Node> child;
        if (FAILED(ctx_.node->Child(ChildKind::Attachments, i, child)) || !child) continue;
        Prop num;
        if (!child->GetProp(PROP_ID(PR_ATTACH_NUM), num) || num.type != PT_LONG ||
            static_cast<ULONG>(num.number) != attachmentNum)
          continue;
        *attach = new (std::nothrow) Attach(ObjCtx{ctx_.session, ctx_.store, std::move(child)});
        return *attach ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
      }
      return MAPI_E_NOT_FOUND;
    });
  }
};

// The embedded message is child 0 of the Embedded kind; anything else, including an absent child
// or one that is not a MAPI_MESSAGE, gives MAPI_E_NOT_FOUND.
HRESULT Attach::OpenEmbeddedMessage(ULONG flags, IMessage** message) {
  return Guarded([&]() -> HRESULT {
    if (!message) return MAPI_E_INVALID_PARAMETER;
    *message = nullptr;
    if (flags & MAPI_MODIFY) return MAPI_E_NO_ACCESS;
    std::shared_ptr<Node> child;
    if (HRESULT hr = ctx_.node->Child(ChildKind::Embedded, 0, child); FAILED(hr)) return hr;
    if (!child || child->ObjectType() != MAPI_MESSAGE) return MAPI_E_NOT_FOUND;
    *message = new (std::nothrow) Message(ObjCtx{ctx_.session, ctx_.store, std::move(child)});
    return *message ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
  });
}

// The store object answers properties through LookupProp's store branch and passes entry
// identifiers to the session.
class MsgStore final : public PropObject<IMsgStore> {
 public:
  using PropObject::PropObject;
  HRESULT OpenEntry(ULONG cb, const BYTE* entryId, LPCIID, ULONG, ULONG* objectType,
                    IUnknown** object) override {
    return Guarded([&]() -> HRESULT {
      return ctx_.session->OpenEntry(cb, entryId, objectType, object);
    });
  }
};

// A one-off entry identifier: flags, the one-off provider identifier, version,
// flags, then display name, address type and address as terminated strings
// (UTF-16LE with the Unicode flag, 8-bit otherwise).
bool ParseOneOff(std::span<const BYTE> id, std::string fields[3]) {
  // Layout checked here: 4 flag bytes, the 16-byte one-off provider identifier at offset 4, 2
  // version bytes, the 2 flag bytes at 22 and 23, and the strings from 24.
  if (id.size() < 24 || std::memcmp(id.data() + 4, kOneOffUid, 16) != 0) return false;
  const std::uint16_t flags = static_cast<std::uint16_t>(id[22] | (id[23] << 8));
  std::size_t pos = 24;
  for (int f = 0; f < 3; ++f) {
    // Scans whole 16-bit units for a zero pair; without a terminator inside the buffer the
    // identifier is refused. For example, bytes 41 00 00 00 give the field "A" and the next field
    // starts 4 bytes later.
    if (flags & kOneOffUnicode) {
      std::size_t end = pos;
      while (end + 1 < id.size() && (id[end] || id[end + 1])) end += 2;
      if (end + 1 >= id.size()) return false;
      fields[f] = Utf16LeToUtf8(std::string_view(reinterpret_cast<const char*>(id.data() + pos), end - pos));
      pos = end + 2;
    } else {
      std::size_t end = pos;
      while (end < id.size() && id[end]) ++end;
      // A field that runs off the end without a zero byte makes the whole identifier invalid.
      if (end >= id.size()) return false;
      fields[f] = CodePageToUtf8(std::string_view(reinterpret_cast<const char*>(id.data() + pos), end - pos), 1252);
      pos = end + 1;
    }
  }
  return true;
}

class AddrBook final : public PropObject<IAddrBook> {
 public:
  using PropObject::PropObject;

  HRESULT OpenEntry(ULONG cb, const BYTE* entryId, LPCIID, ULONG, ULONG* objectType,
                    IUnknown** object) override {
    return Guarded([&]() -> HRESULT {
      if (!object || (cb && !entryId)) return MAPI_E_INVALID_PARAMETER;
      *object = nullptr;
      std::span<const BYTE> id(entryId, cb);
      std::shared_ptr<Node> node;
      std::string fields[3];
      // One-off identifiers are checked first, so they resolve even without an address-book
      // backend.
      if (ParseOneOff(id, fields)) {
        auto user = std::make_shared<backend::StaticNode>(MAPI_MAILUSER);
        user->Set(PR_DISPLAY_NAME_A, backend::StringProp(fields[0]));
        user->Set(PR_ADDRTYPE_A, backend::StringProp(fields[1]));
        user->Set(PR_EMAIL_ADDRESS_A, backend::StringProp(fields[2]));
        // Only address type SMTP, compared case-sensitively, also gets PR_SMTP_ADDRESS_A.
        if (fields[1] == "SMTP") user->Set(PR_SMTP_ADDRESS_A, backend::StringProp(fields[2]));
        // The identifier is stored as given, so PR_ENTRYID of the result equals the bytes that
        // were opened.
        user->Set(PR_ENTRYID, backend::BinaryProp(std::string(id.begin(), id.end())));
        node = std::move(user);
      } else if (ctx_.session->data->addressBook) {
        HRESULT hr = ctx_.session->data->addressBook->OpenEntry(id, node);
        if (FAILED(hr)) return hr;
      } else {
        return MAPI_E_UNKNOWN_ENTRYID;
      }
      // Address entries have no store in their context, so LookupProp derives no entry identifier
      // for them; it must come from the node.
      return NewObject(ObjCtx{ctx_.session, nullptr, std::move(node)}, objectType, object);
    });
  }
};

class Session final : public RefCounted<IMAPISession> {
 public:
  // SessionState is held by a shared_ptr, which SessionState::OpenEntry relies on through
  // shared_from_this.
  explicit Session(std::shared_ptr<backend::SessionData> data)
      : state_(std::make_shared<SessionState>(std::move(data))) {}

  HRESULT GetMsgStoresTable(ULONG, IMAPITable** table) override {
    return Guarded([&]() -> HRESULT {
      std::vector<std::shared_ptr<Node>> rows;
      for (const auto& s : state_->data->stores) {
        auto row = std::make_shared<backend::StaticNode>();
        row->Set(PR_DISPLAY_NAME_A, backend::StringProp(s.store->DisplayName()));
        // The PR_ENTRYID in each row has the format OpenMsgStore accepts, so a caller can open a
        // store straight from this table.
        row->Set(PR_ENTRYID, backend::BinaryProp(AsBytes(StoreEntryId(s.store->Key()))));
        row->Set(PR_DEFAULT_STORE, backend::BoolProp(s.isDefault));
        const backend::RecordKey key = s.store->Key();
        row->Set(PR_RECORD_KEY, backend::BinaryProp(std::string(key.begin(), key.end())));
        rows.push_back(std::move(row));
      }
      // PR_RECORD_KEY is set on each row but is not a default column; it must be asked for through
      // SetColumns.
      return NewTable(ObjCtx{state_, nullptr, nullptr}, std::make_unique<FixedRows>(std::move(rows)),
                      {PR_DISPLAY_NAME_A, PR_ENTRYID, PR_DEFAULT_STORE}, table);
    });
  }

  HRESULT OpenMsgStore(ULONG_PTR, ULONG cb, const BYTE* entryId, LPCIID, ULONG flags,
                       IMsgStore** store) override {
    return Guarded([&]() -> HRESULT {
      if (!store || (cb && !entryId)) return MAPI_E_INVALID_PARAMETER;
      *store = nullptr;
      // Only 36-byte identifiers of the form StoreEntryId builds are accepted; the first 4 bytes
      // are not checked.
      if (cb != 36 || std::memcmp(entryId + 4, kStoreUid, 16) != 0) return MAPI_E_INVALID_ENTRYID;
      backend::RecordKey key;
      // Bytes 20 to 35 hold the record key that identifies the store within the session.
      std::copy(entryId + 20, entryId + 36, key.begin());
      auto backendStore = state_->StoreByKey(key);
      if (!backendStore) return MAPI_E_NOT_FOUND;
      (void)flags;
      // Open runs on every OpenMsgStore call, so a store whose opening fails can be retried.
      HRESULT hr = backendStore->Open();
      if (FAILED(hr)) return hr;
      auto node = backendStore->StoreNode();
      if (!node) return MAPI_E_CALL_FAILED;
      *store = new (std::nothrow) MsgStore(ObjCtx{state_, backendStore, std::move(node)});
      return *store ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    });
  }

  HRESULT GetStatusTable(ULONG, IMAPITable** table) override {
    return Guarded([&]() -> HRESULT {
      std::vector<std::shared_ptr<Node>> rows;
      // The optional subsystem row, when present, is the first row; then one store-provider row
      // follows per store in session order.
      if (state_->data->subsystemRow) {
        auto row = std::make_shared<backend::StaticNode>();
        row->Set(PR_DISPLAY_NAME_A, backend::StringProp(state_->data->profileName));
        row->Set(PR_RESOURCE_TYPE, backend::LongProp(MAPI_SUBSYSTEM));
        rows.push_back(std::move(row));
      }
      for (const auto& s : state_->data->stores) {
        auto row = std::make_shared<backend::StaticNode>();
        row->Set(PR_DISPLAY_NAME_A, backend::StringProp(s.store->DisplayName()));
        row->Set(PR_RESOURCE_TYPE, backend::LongProp(MAPI_STORE_PROVIDER));
        rows.push_back(std::move(row));
      }
      return NewTable(ObjCtx{state_, nullptr, nullptr}, std::make_unique<FixedRows>(std::move(rows)),
                      {PR_DISPLAY_NAME_A, PR_RESOURCE_TYPE}, table);
    });
  }

  // The address book wraps a StaticNode of type MAPI_ADDRBOOK and is built directly, since
  // NewObject has no case for that type.
  HRESULT OpenAddressBook(ULONG_PTR, LPCIID, ULONG, IAddrBook** book) override {
    return Guarded([&]() -> HRESULT {
      if (!book) return MAPI_E_INVALID_PARAMETER;
      *book = new (std::nothrow)
          AddrBook(ObjCtx{state_, nullptr, std::make_shared<backend::StaticNode>(MAPI_ADDRBOOK)});
      return *book ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    });
  }

  HRESULT OpenEntry(ULONG cb, const BYTE* entryId, LPCIID, ULONG, ULONG* objectType,
                    IUnknown** object) override {
    return Guarded([&]() -> HRESULT {
      return state_->OpenEntry(cb, entryId, objectType, object);
    });
  }

 private:
  std::shared_ptr<SessionState> state_;
};

} // namespace

// Builds the 36-byte layout that OpenMsgStore checks: 4 zero flag bytes, kStoreUid at 4 to 19 and
// the record key at 20 to 35.
std::vector<BYTE> StoreEntryId(const backend::RecordKey& key) {
  std::vector<BYTE> id(36, 0);
  std::copy(std::begin(kStoreUid), std::end(kStoreUid), id.begin() + 4);
  std::copy(key.begin(), key.end(), id.begin() + 20);
  return id;
}

// Linear search that returns the first store whose record key matches, or null.
std::shared_ptr<backend::StoreBackend> SessionState::StoreByKey(const backend::RecordKey& key) const {
  for (const auto& s : data->stores) {
    if (s.store->Key() == key) return s.store;
  }
  return nullptr;
}

HRESULT SessionState::OpenEntry(ULONG cb, const BYTE* entryId, ULONG* objectType, IUnknown** object) {
  return Guarded([&]() -> HRESULT {
    if (!object || (cb && !entryId)) return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    backend::RecordKey key;
    std::uint32_t nid = 0;
    // ParseEntryId splits the identifier into the store's record key and a node identifier within
    // that store.
    if (!backend::ParseEntryId(std::span<const BYTE>(entryId, cb), key, nid)) return MAPI_E_INVALID_ENTRYID;
    auto store = StoreByKey(key);
    if (!store) return MAPI_E_UNKNOWN_ENTRYID;
    std::shared_ptr<Node> node;
    HRESULT hr = store->OpenNode(nid, node);
    if (FAILED(hr)) return hr;
    if (!node) return MAPI_E_NOT_FOUND;
    // shared_from_this requires this SessionState to be owned by a shared_ptr, as Session ensures.
    return NewObject(ObjCtx{shared_from_this(), store, std::move(node)}, objectType, object);
  });
}

// Order matters: properties derived from the store backend come first, then derived folder and
// message entry identifiers, then the node's stored properties, and PR_OBJECT_TYPE last as a
// fallback.
bool LookupProp(const ObjCtx& ctx, ULONG propId, Prop& out) {
  if (!ctx.node) return false;
  const ULONG type = ctx.node->ObjectType();
  // For store nodes, entry identifier, record key and display name always come from the backend
  // store, whatever the node holds.
  if (type == MAPI_STORE && ctx.store) {
    const auto key = ctx.store->Key();
    if (propId == PROP_ID(PR_ENTRYID)) {
      out = backend::BinaryProp(AsBytes(StoreEntryId(key)));
      return true;
    }
    if (propId == PROP_ID(PR_RECORD_KEY)) {
      out = backend::BinaryProp(std::string(key.begin(), key.end()));
      return true;
    }
    if (propId == PROP_ID(PR_DISPLAY_NAME_A)) {
      out = backend::StringProp(ctx.store->DisplayName());
      return true;
    }
    // A stored PR_IPM_SUBTREE_ENTRYID wins; otherwise one is built from IpmSubtreeNid, and a zero
    // node identifier means the property is absent.
    if (propId == PROP_ID(PR_IPM_SUBTREE_ENTRYID)) {
      if (ctx.node->GetProp(propId, out)) return true;
      const std::uint32_t nid = ctx.store->IpmSubtreeNid();
      if (!nid) return false;
      out = backend::BinaryProp(AsBytes(backend::MakeEntryId(key, nid)));
      return true;
    }
  }
  // Folders and messages get an entry identifier only with a store and a non-zero node identifier,
  // and this derived one is returned before any stored PR_ENTRYID.
  if (propId == PROP_ID(PR_ENTRYID) && ctx.store && ctx.node->Nid() &&
      (type == MAPI_FOLDER || type == MAPI_MESSAGE)) {
    out = backend::BinaryProp(AsBytes(backend::MakeEntryId(ctx.store->Key(), ctx.node->Nid())));
    return true;
  }
  if (ctx.node->GetProp(propId, out)) return true;
  // A zero object type yields no PR_OBJECT_TYPE.
  if (propId == PROP_ID(PR_OBJECT_TYPE) && type) {
    out = backend::LongProp(static_cast<std::int32_t>(type));
    return true;
  }
  return false;
}

// Fills one SPropValue for a requested tag, allocating data with MAPIAllocateMore against parent.
// Problems are reported inside the value as PT_ERROR with S_OK returned, so one bad property does
// not fail a whole row.
HRESULT FillValue(ULONG tag, const Prop* prop, void* parent, SPropValue& value) {
  std::memset(&value, 0, sizeof value);
  const ULONG id = PROP_ID(tag);
  ULONG want = PROP_TYPE(tag);
  auto error = [&](SCODE e) {
    value.ulPropTag = PROP_TAG(PT_ERROR, id);
    value.Value.err = e;
    return S_OK;
  };
  // An absent property reads as MAPI_E_NOT_FOUND; a stored PT_ERROR passes its own code through.
  if (!prop) return error(MAPI_E_NOT_FOUND);
  if (prop->type == PT_ERROR) return error(static_cast<SCODE>(prop->number));
  // PT_UNSPECIFIED takes the stored type, which is how AllTags gets every value in its own type.
  if (want == PT_UNSPECIFIED) want = prop->type;
  auto copyBytes = [&](const void* data, std::size_t size, std::size_t extra, void** out) -> bool {
    // Keeps the size plus extra room within the ULONG the allocator takes.
    if (size + extra > 0xFFFFFFF0u) return false;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(size + extra), parent, out))) return false;
    if (size) std::memcpy(*out, data, size);
    return true;
  };
  value.ulPropTag = PROP_TAG(want, id);
  switch (want) {
    case PT_STRING8: {
      if (prop->type != PT_STRING8) return error(MAPI_E_NOT_FOUND);
      void* p = nullptr;
      if (!copyBytes(prop->bytes.data(), prop->bytes.size(), 1, &p)) return error(MAPI_E_NOT_ENOUGH_MEMORY);
      value.Value.lpszA = static_cast<char*>(p);
      return S_OK;
    }
    case PT_UNICODE: {
      // PT_UNICODE is served from UTF-8 PT_STRING8 data by converting to UTF-16; a stored binary
      // value for this tag reads as MAPI_E_NOT_FOUND.
      if (prop->type != PT_STRING8) return error(MAPI_E_NOT_FOUND);
      std::u16string w = Utf8ToUtf16(prop->bytes);
      void* p = nullptr;
      if (!copyBytes(w.data(), w.size() * sizeof(char16_t), sizeof(char16_t), &p))
        return error(MAPI_E_NOT_ENOUGH_MEMORY);
      value.Value.lpszW = static_cast<char16_t*>(p);
      return S_OK;
    }
    case PT_BINARY: {
      if (prop->type != PT_BINARY) return error(MAPI_E_NOT_FOUND);
      void* p = nullptr;
      if (!copyBytes(prop->bytes.data(), prop->bytes.size(), 0, &p)) return error(MAPI_E_NOT_ENOUGH_MEMORY);
      value.Value.bin.cb = static_cast<ULONG>(prop->bytes.size());
      value.Value.bin.lpb = static_cast<LPBYTE>(p);
      return S_OK;
    }
    default: break;
  }
  // Numeric types need an exact type match; for example, PT_LONG asked of a stored PT_I8 gives
  // PT_ERROR rather than a narrowed value.
  if (prop->type != want) return error(MAPI_E_NOT_FOUND);
  switch (want) {
    case PT_I2: value.Value.i = static_cast<std::int16_t>(prop->number); break;
    case PT_LONG: value.Value.l = static_cast<LONG>(prop->number); break;
    // Any non-zero stored number reads as true, stored as 1.
    case PT_BOOLEAN: value.Value.b = prop->number ? 1 : 0; break;
    case PT_I8:
    case PT_CURRENCY: value.Value.li = prop->number; break;
    case PT_SYSTIME:
      // Splits the 64-bit tick count back into the FILETIME halves built by ToProp.
      value.Value.ft.dwLowDateTime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(prop->number));
      value.Value.ft.dwHighDateTime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(prop->number) >> 32);
      break;
    case PT_DOUBLE:
    case PT_APPTIME: std::memcpy(&value.Value.dbl, &prop->number, sizeof(double)); break;
    // The stored number holds a double's bit pattern, which is narrowed to float here.
    case PT_R4: {
      double d;
      std::memcpy(&d, &prop->number, sizeof d);
      value.Value.flt = static_cast<float>(d);
      break;
    }
    default: return error(MAPI_E_NOT_FOUND);
  }
  return S_OK;
}

// Picks the interface from the node's object type; only folders, messages, attachments, mail users
// and distribution lists map, and any other type gives MAPI_E_INVALID_OBJECT.
HRESULT NewObject(ObjCtx ctx, ULONG* objectType, IUnknown** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  *object = nullptr;
  if (!ctx.node) return MAPI_E_NOT_FOUND;
  const ULONG type = ctx.node->ObjectType();
  IUnknown* made = nullptr;
  switch (type) {
    case MAPI_FOLDER: made = new (std::nothrow) Folder(std::move(ctx)); break;
    case MAPI_MESSAGE: made = new (std::nothrow) Message(std::move(ctx)); break;
    case MAPI_ATTACH: made = new (std::nothrow) Attach(std::move(ctx)); break;
    case MAPI_MAILUSER: made = new (std::nothrow) MailUser(std::move(ctx)); break;
    case MAPI_DISTLIST: made = new (std::nothrow) DistList(std::move(ctx)); break;
    default: return MAPI_E_INVALID_OBJECT;
  }
  if (!made) return MAPI_E_NOT_ENOUGH_MEMORY;
  // objectType is optional; it is written only on success.
  if (objectType) *objectType = type;
  *object = made;
  return S_OK;
}

// Returns null when allocation fails; otherwise the caller owns the single initial reference.
IMAPISession* NewSession(std::shared_ptr<backend::SessionData> data) {
  return new (std::nothrow) Session(std::move(data));
}

} // namespace velmora::mapi::detail
