// The in-memory backend: the model's plain values seen as MAPI stores.
#include "platform/mapi/MemoryMapi.h"

#include "platform/mapi/Backend.h"

#include <cstring>

namespace velmora::mapi::memory {

using backend::ChildKind;
using backend::Node;
using backend::Prop;

// Values are keyed by identifier, so this replaces any earlier value with the same identifier
// whatever its type; the tag's own type is kept, so a PT_UNICODE tag stays PT_UNICODE.
Props& Props::SetString(ULONG tag, std::string text) {
  values_[PROP_ID(tag)] = Value{tag, 0, std::move(text)};
  return *this;
}
Props& Props::SetBinary(ULONG tag, std::string bytes) {
  // The type is forced to PT_BINARY; for example, SetBinary(PR_ATTACH_DATA_OBJ, …) stores under
  // 0x37010102.
  values_[PROP_ID(tag)] = Value{CHANGE_PROP_TYPE(tag, PT_BINARY), 0, std::move(bytes)};
  return *this;
}
Props& Props::SetBinary(ULONG tag, const std::vector<std::uint8_t>& bytes) {
  return SetBinary(tag, std::string(bytes.begin(), bytes.end()));
}
Props& Props::SetLong(ULONG tag, std::int32_t value) {
  values_[PROP_ID(tag)] = Value{CHANGE_PROP_TYPE(tag, PT_LONG), value, {}};
  return *this;
}
Props& Props::SetBool(ULONG tag, bool value) {
  // Stored as the number 1 or 0; PropsNode::Save turns any non-zero number back into true.
  values_[PROP_ID(tag)] = Value{CHANGE_PROP_TYPE(tag, PT_BOOLEAN), value ? 1 : 0, {}};
  return *this;
}
Props& Props::SetTime(ULONG tag, FILETIME value) {
  // Packs high:low into one 64-bit tick count; for example, high 1 and low 2 give 0x100000002.
  // PropsNode::Save splits it back the same way.
  const std::uint64_t ticks = (std::uint64_t(value.dwHighDateTime) << 32) | value.dwLowDateTime;
  values_[PROP_ID(tag)] = Value{CHANGE_PROP_TYPE(tag, PT_SYSTIME), static_cast<std::int64_t>(ticks), {}};
  return *this;
}
Props& Props::SetError(ULONG tag, SCODE error) {
  values_[PROP_ID(tag)] = Value{CHANGE_PROP_TYPE(tag, PT_ERROR), error, {}};
  return *this;
}
Props& Props::Remove(ULONG tag) {
  // Removing an identifier that is not present changes nothing.
  values_.erase(PROP_ID(tag));
  return *this;
}
// Looks up by identifier only, so the type in `tag` is ignored and the stored value comes back
// whatever its type.
const Value* Props::Find(ULONG tag) const {
  auto it = values_.find(PROP_ID(tag));
  return it == values_.end() ? nullptr : &it->second;
}

Message& Attachment::Embed() {
  // Replaces any earlier embedded message with a new, empty one. Setting the method makes the
  // attachment read as embedded, and AttachNode::Child serves the message.
  embedded = std::make_shared<Message>();
  props.SetLong(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG);
  return *embedded;
}

Attachment& Message::AddAttachment() {
  // The attachment's position in this list becomes its PR_ATTACH_NUM through AttachNode.
  attachments.emplace_back();
  return attachments.back();
}

Folder& Folder::AddFolder(const std::string& name) {
  auto f = std::make_unique<Folder>();
  // The child shares its parent's counter pointer, so every folder and message below a store draws
  // identifiers from the model's single sequence. Without a counter the identifier is 0.
  f->nextId = nextId;
  f->id = nextId ? (*nextId)++ : 0;
  f->props.SetString(PR_DISPLAY_NAME_A, name);
  folders.push_back(std::move(f));
  return *folders.back();
}

Message& Folder::AddMessage() {
  auto m = std::make_unique<Message>();
  m->id = nextId ? (*nextId)++ : 0;
  messages.push_back(std::move(m));
  return *messages.back();
}

Model::Model() = default;

Store& Model::AddStore(const std::string& name, bool isDefault) {
  auto s = std::make_unique<Store>();
  s->name = name;
  s->isDefault = isDefault;
  s->subtree.nextId = &nextId_;
  // The subtree takes the next model-wide identifier and becomes the root that FindNode searches.
  s->subtree.id = nextId_++;
  s->subtree.props.SetString(PR_DISPLAY_NAME_A, "Top of Personal Folders");
  std::memcpy(s->recordKey, "Velmora memory  ", 16);
  const std::uint32_t index = static_cast<std::uint32_t>(stores.size());
  // Overwrites bytes 12 to 15 of the 16-byte key with the store's index, low byte first; for
  // example, index 2 gives 02 00 00 00.
  for (int i = 0; i < 4; ++i) s->recordKey[12 + i] = static_cast<BYTE>(index >> (8 * i));
  stores.push_back(std::move(s));
  return *stores.back();
}

std::vector<BYTE> Model::AddAddressEntry(AddressEntry entry) {
  // The identifier is 24 bytes: four zero bytes, 16 bytes of fixed text, and the entry's 1-based
  // position, low byte first. The first entry therefore ends in 01 00 00 00.
  std::vector<BYTE> id(4, 0);
  const char uid[] = "Velmora memab   ";
  id.insert(id.end(), uid, uid + 16);
  const std::uint32_t n = static_cast<std::uint32_t>(addressBook.size() + 1);
  for (int i = 0; i < 4; ++i) id.push_back(static_cast<BYTE>(n >> (8 * i)));
  addressBook.emplace_back(id, std::move(entry));
  return id;
}

namespace {

backend::RecordKey KeyOf(const Store& s) {
  backend::RecordKey k;
  std::memcpy(k.data(), s.recordKey, 16);
  return k;
}

// Never fails, so GetProp succeeds whenever Find does. The bytes are copied into the Prop, and
// PT_UNICODE is reported as PT_STRING8.
bool ToProp(const Value& v, Prop& out) {
  out = Prop{};
  out.type = PROP_TYPE(v.tag);
  out.number = v.number;
  out.bytes = v.bytes;
  if (out.type == PT_UNICODE) out.type = PT_STRING8;
  return true;
}

// A node over one Props reached through a raw pointer; the shared model pointer keeps the model,
// and with it those Props, alive for as long as the node lives.
class PropsNode : public Node {
 public:
  PropsNode(std::shared_ptr<Model> model, Props* props, ULONG type, std::uint32_t nid)
      : model_(std::move(model)), props_(props), type_(type), nid_(nid) {}
  ULONG ObjectType() const override { return type_; }
  std::uint32_t Nid() const override { return nid_; }
  bool GetProp(ULONG propId, Prop& out) override {
    // PT_UNSPECIFIED is only a placeholder, since Find matches on the identifier alone.
    const Value* v = props_->Find(PROP_TAG(PT_UNSPECIFIED, propId));
    return v && ToProp(*v, out);
  }
  std::vector<ULONG> PropIds() override {
    std::vector<ULONG> ids;
    for (const auto& kv : props_->All()) ids.push_back(kv.first);
    return ids;
  }
  // Applies changes in identifier order and stops at the first unsupported type with
  // MAPI_E_NO_SUPPORT. Changes applied before that point stay written; PT_UNICODE, for example, is
  // not supported.
  HRESULT Save(const std::map<ULONG, Prop>& changes) override {
    for (const auto& [id, p] : changes) {
      const ULONG tag = PROP_TAG(p.type, id);
      switch (p.type) {
        case PT_STRING8: props_->SetString(tag, p.bytes); break;
        case PT_BINARY: props_->SetBinary(tag, p.bytes); break;
        case PT_ERROR: props_->SetError(tag, static_cast<SCODE>(p.number)); break;
        case PT_LONG: props_->SetLong(tag, static_cast<std::int32_t>(p.number)); break;
        case PT_BOOLEAN: props_->SetBool(tag, p.number != 0); break;
        case PT_SYSTIME: {
          const auto ticks = static_cast<std::uint64_t>(p.number);
          props_->SetTime(tag, FILETIME{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)});
          break;
        }
        default: return MAPI_E_NO_SUPPORT;
      }
    }
    return S_OK;
  }

 protected:
  std::shared_ptr<Model> model_;
  Props* props_;
  ULONG type_;
  std::uint32_t nid_;
};

class AttachNode final : public PropsNode {
 public:
  // The node number is 0; `index` is the attachment's position in its message's list.
  AttachNode(std::shared_ptr<Model> model, Attachment* a, ULONG index)
      : PropsNode(std::move(model), &a->props, MAPI_ATTACH, 0), attachment_(a), index_(index) {}
  bool GetProp(ULONG propId, Prop& out) override {
    // A PR_ATTACH_NUM stored in the props takes precedence over the position.
    if (PropsNode::GetProp(propId, out)) return true;
    if (propId == PROP_ID(PR_ATTACH_NUM)) {
      out = backend::LongProp(static_cast<std::int32_t>(index_));
      return true;
    }
    return false;
  }
  HRESULT Child(ChildKind kind, ULONG index, std::shared_ptr<Node>& out) override;

 private:
  Attachment* attachment_;
  ULONG index_;
};

class MessageNode final : public PropsNode {
 public:
  MessageNode(std::shared_ptr<Model> model, Message* m)
      : PropsNode(std::move(model), &m->props, MAPI_MESSAGE, m->id), message_(m) {}
  HRESULT ChildCount(ChildKind kind, ULONG& count) override {
    count = 0;
    if (kind != ChildKind::Attachments) return S_OK;
    // When the message's flag is set, counting attachments fails with MAPI_E_CORRUPT_DATA while
    // the count stays 0.
    if (message_->failAttachmentList) return MAPI_E_CORRUPT_DATA;
    count = static_cast<ULONG>(message_->attachments.size());
    return S_OK;
  }
  HRESULT Child(ChildKind kind, ULONG index, std::shared_ptr<Node>& out) override {
    out.reset();
    // Only an attachment inside the list can be opened; any other kind or index gives
    // MAPI_E_NOT_FOUND with `out` empty.
    if (kind != ChildKind::Attachments || index >= message_->attachments.size()) return MAPI_E_NOT_FOUND;
    Attachment& a = message_->attachments[index];
    out = std::make_shared<AttachNode>(model_, &a, index);
    return S_OK;
  }
  Message* Get() const { return message_; }

 private:
  Message* message_;
};

HRESULT AttachNode::Child(ChildKind kind, ULONG index, std::shared_ptr<Node>& out) {
  out.reset();
  // Only index 0 of the Embedded kind, and only when an embedded message exists.
  if (kind != ChildKind::Embedded || index != 0 || !attachment_->embedded) return MAPI_E_NOT_FOUND;
  out = std::make_shared<MessageNode>(model_, attachment_->embedded.get());
  return S_OK;
}

class FolderNode final : public PropsNode {
 public:
  FolderNode(std::shared_ptr<Model> model, Folder* f)
      : PropsNode(std::move(model), &f->props, MAPI_FOLDER, f->id), folder_(f) {}
  HRESULT ChildCount(ChildKind kind, ULONG& count) override {
    count = 0;
    // Counting subfolders never fails; only the message count can be made to fail.
    if (kind == ChildKind::Folders) count = static_cast<ULONG>(folder_->folders.size());
    if (kind == ChildKind::Messages) {
      if (folder_->failMessageList) return MAPI_E_CORRUPT_DATA;
      count = static_cast<ULONG>(folder_->messages.size());
    }
    return S_OK;
  }
  HRESULT Child(ChildKind kind, ULONG index, std::shared_ptr<Node>& out) override {
    out.reset();
    if (kind == ChildKind::Folders && index < folder_->folders.size())
      out = std::make_shared<FolderNode>(model_, folder_->folders[index].get());
    else if (kind == ChildKind::Messages && index < folder_->messages.size())
      out = std::make_shared<MessageNode>(model_, folder_->messages[index].get());
    // `out` is still empty when the kind did not match or the index was out of range.
    return out ? S_OK : MAPI_E_NOT_FOUND;
  }

 private:
  Folder* folder_;
};

// Finds the folder or message with this identifier below `f`; depth is bounded
// by the model a test built.
std::shared_ptr<Node> FindNode(const std::shared_ptr<Model>& model, Folder& f, std::uint32_t nid, bool& blocked) {
  // Searches depth-first: this folder, then its own messages, then each subfolder in order.
  // Messages inside attachments are not searched, and `blocked` is written only on a hit.
  if (f.id == nid) {
    blocked = f.failOpen;
    return std::make_shared<FolderNode>(model, &f);
  }
  for (auto& m : f.messages) {
    if (m->id == nid) {
      blocked = m->failOpen;
      return std::make_shared<MessageNode>(model, m.get());
    }
  }
  for (auto& sub : f.folders) {
    if (auto n = FindNode(model, *sub, nid, blocked)) return n;
  }
  return nullptr;
}

class MemoryStore final : public backend::StoreBackend {
 public:
  MemoryStore(std::shared_ptr<Model> model, Store* store) : model_(std::move(model)), store_(store) {}
  std::string DisplayName() override { return store_->name; }
  backend::RecordKey Key() override { return KeyOf(*store_); }
  // A store whose failOpen flag is set cannot be opened.
  HRESULT Open() override { return store_->failOpen ? MAPI_E_CALL_FAILED : S_OK; }
  std::shared_ptr<Node> StoreNode() override {
    // The store's own node has node number 0.
    return std::make_shared<PropsNode>(model_, &store_->props, MAPI_STORE, 0);
  }
  std::uint32_t IpmSubtreeNid() override { return store_->subtree.id; }
  HRESULT OpenNode(std::uint32_t nid, std::shared_ptr<Node>& out) override {
    bool blocked = false;
    out = FindNode(model_, store_->subtree, nid, blocked);
    if (!out) return MAPI_E_NOT_FOUND;
    // A blocked folder or message is reported exactly like a missing one.
    if (blocked) {
      out.reset();
      return MAPI_E_NOT_FOUND;
    }
    return S_OK;
  }

 private:
  std::shared_ptr<Model> model_;
  Store* store_;
};

class MemoryAddressBook final : public backend::AddressBookBackend {
 public:
  explicit MemoryAddressBook(std::shared_ptr<Model> model) : model_(std::move(model)) {}
  HRESULT OpenEntry(std::span<const BYTE> entryId, std::shared_ptr<Node>& out) override {
    // Searches linearly for an identifier of the same length and the same bytes, such as one
    // returned by AddAddressEntry.
    for (auto& [id, entry] : model_->addressBook) {
      if (id.size() == entryId.size() && std::equal(id.begin(), id.end(), entryId.begin())) {
        out = std::make_shared<PropsNode>(model_, &entry.props, entry.objectType, 0);
        return S_OK;
      }
    }
    return MAPI_E_UNKNOWN_ENTRYID;
  }

 private:
  std::shared_ptr<Model> model_;
};

} // namespace

std::vector<BYTE> Model::EntryIdOf(const Store& store, const Folder& folder) const {
  return backend::MakeEntryId(KeyOf(store), folder.id);
}

std::vector<BYTE> Model::EntryIdOf(const Store& store, const Message& message) const {
  return backend::MakeEntryId(KeyOf(store), message.id);
}

void RegisterMemoryProfile(const std::string& name, std::shared_ptr<Model> model, bool makeDefault) {
  // Each logon runs this factory and builds new backend objects over the same captured model.
  // Changes saved in one session are therefore seen by later ones, and every store keeps the
  // isDefault flag it was added with.
  backend::RegisterProfile(name, [model](std::shared_ptr<backend::SessionData>& out) {
    auto data = std::make_shared<backend::SessionData>();
    data->profileName = model->profileName;
    data->subsystemRow = model->subsystemRow;
    for (auto& s : model->stores) data->stores.push_back({std::make_shared<MemoryStore>(model, s.get()), s->isDefault});
    data->addressBook = std::make_shared<MemoryAddressBook>(model);
    out = std::move(data);
    return S_OK;
  });
  if (makeDefault) SetDefaultProfile(name);
}

} // namespace velmora::mapi::memory
