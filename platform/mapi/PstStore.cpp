// A .pst file as a MAPI store: folders, messages and attachments are libpff
// items, properties come from an item's first record set by property identifier.
#include "platform/mapi/PstStore.h"

#include "platform/mapi/Text.h"

#include <libpff.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>

namespace velmora::mapi::pst {

using backend::ChildKind;
using backend::Node;
using backend::Prop;

namespace {

// libpff reports failures through an error object that the caller frees.
class Err {
 public:
  Err() = default;
  Err(const Err&) = delete;
  Err& operator=(const Err&) = delete;
  ~Err() {
    if (e_) libpff_error_free(&e_);
  }
  libpff_error_t** operator&() {
    if (e_) libpff_error_free(&e_);
    return &e_;
  }

 private:
  libpff_error_t* e_ = nullptr;
};

class PstFile {
 public:
  PstFile() = default;
  PstFile(const PstFile&) = delete;
  PstFile& operator=(const PstFile&) = delete;
  ~PstFile() {
    Err err;
    if (file_) {
      if (open_) libpff_file_close(file_, &err);
      libpff_file_free(&file_, &err);
    }
  }

  bool Open(const std::filesystem::path& path) {
    Err err;
    if (libpff_file_initialize(&file_, &err) != 1) return false;
    if (libpff_file_open(file_, path.c_str(), LIBPFF_OPEN_READ, &err) != 1) return false;
    open_ = true;
    int cp = 0;
    if (libpff_file_get_ascii_codepage(file_, &cp, &err) == 1 && cp > 0) codePage_ = cp;
    return true;
  }
  libpff_file_t* get() const { return file_; }
  int CodePage() const { return codePage_; }

 private:
  libpff_file_t* file_ = nullptr;
  bool open_ = false;
  int codePage_ = 1252;
};

// Node-identifier types (the low five bits of an item identifier).
constexpr std::uint32_t kNidTypeMask = 0x1F;
constexpr std::uint32_t kNidNormalFolder = 0x02;
constexpr std::uint32_t kNidNormalMessage = 0x04;
constexpr std::uint32_t kNidAssocMessage = 0x08;

constexpr std::uint32_t kMsgFlagHasAttach = 0x10;
constexpr ULONG kPropMessageCodePage = 0x3FFD;
constexpr ULONG kPropInternetCpid = 0x3FDE;

std::int64_t LittleEndian(const std::string& b, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size && i < b.size(); ++i) v |= std::uint64_t(static_cast<unsigned char>(b[i])) << (8 * i);
  return static_cast<std::int64_t>(v);
}

// One libpff item. libpff reads all of an item's values (an attachment's data
// included) when the first is asked for and holds them until the item is freed,
// so items live only as long as the nodes that use them; what was read is kept
// apart in a ReadCache.
class Item {
 public:
  explicit Item(libpff_item_t* item) : item_(item) {}
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item() {
    Err err;
    if (records_) libpff_record_set_free(&records_, &err);
    if (item_) libpff_item_free(&item_, &err);
  }

  libpff_item_t* get() const { return item_; }

  // A property as the file keeps it (8-bit and UTF-16 strings undecoded); false
  // when the item has none or it cannot be read.
  bool Read(ULONG propId, Prop& out) { return ReadEntry(propId, out); }

  // The bytes the item's properties other than `except` take in the file.
  std::uint64_t SizeOfOthers(ULONG except) {
    std::uint64_t total = 0;
    ForEachEntry([&](std::uint32_t id, libpff_record_entry_t* entry) {
      Err err;
      std::size_t size = 0;
      if (id != except && libpff_record_entry_get_data_size(entry, &size, &err) == 1) total += size;
    });
    return total;
  }

  // The identifiers of every property of the item, in the file's order.
  std::vector<ULONG> Ids() {
    std::vector<ULONG> ids;
    ForEachEntry([&](std::uint32_t id, libpff_record_entry_t*) { ids.push_back(id); });
    return ids;
  }

 private:
  // Calls visit(identifier, entry) for each property entry the file lets us read.
  template <class Visit>
  void ForEachEntry(Visit visit) {
    libpff_record_set_t* rs = Records();
    if (!rs) return;
    Err err;
    int n = 0;
    if (libpff_record_set_get_number_of_entries(rs, &n, &err) != 1) return;
    for (int i = 0; i < n; ++i) {
      libpff_record_entry_t* entry = nullptr;
      if (libpff_record_set_get_entry_by_index(rs, i, &entry, &err) != 1) continue;
      std::uint32_t id = 0;
      if (libpff_record_entry_get_entry_type(entry, &id, &err) == 1) visit(id, entry);
      libpff_record_entry_free(&entry, &err);
    }
  }

  libpff_record_set_t* Records() {
    if (records_ || recordsTried_) return records_;
    recordsTried_ = true;
    Err err;
    int sets = 0;
    if (libpff_item_get_number_of_record_sets(item_, &sets, &err) != 1 || sets < 1) return nullptr;
    if (libpff_item_get_record_set_by_index(item_, 0, &records_, &err) != 1) records_ = nullptr;
    return records_;
  }

  bool ReadEntry(ULONG propId, Prop& out) {
    libpff_record_set_t* rs = Records();
    if (!rs) return false;
    Err err;
    libpff_record_entry_t* entry = nullptr;
    if (libpff_record_set_get_entry_by_type(rs, propId, 0, &entry,
                                            LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE |
                                                LIBPFF_ENTRY_VALUE_FLAG_IGNORE_NAME_TO_ID_MAP,
                                            &err) != 1 ||
        !entry)
      return false;
    bool ok = false;
    std::uint32_t valueType = 0;
    std::size_t size = 0;
    if (libpff_record_entry_get_value_type(entry, &valueType, &err) == 1) {
      out = Prop{};
      out.type = valueType;
      if (valueType == PT_OBJECT) {
        ok = true;  // an embedded item: no bytes to hand out
      } else if (libpff_record_entry_get_data_size(entry, &size, &err) == 1) {
        std::string bytes(size, '\0');
        if (size == 0 || libpff_record_entry_get_data(entry, reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                      size, &err) == 1) {
          ok = Decode(valueType, std::move(bytes), out);
        }
      }
    }
    libpff_record_entry_free(&entry, &err);
    return ok;
  }

  static bool Decode(std::uint32_t valueType, std::string bytes, Prop& out) {
    switch (valueType) {
      case PT_I2: out.number = static_cast<std::int16_t>(LittleEndian(bytes, 2)); return true;
      case PT_LONG:
      case PT_ERROR: out.number = static_cast<std::int32_t>(LittleEndian(bytes, 4)); return true;
      case PT_BOOLEAN: out.number = LittleEndian(bytes, 1) & 0xFF ? 1 : 0; return true;
      case PT_I8:
      case PT_CURRENCY:
      case PT_SYSTIME:
      case PT_DOUBLE:
      case PT_APPTIME:
        if (bytes.size() < 8) return false;
        out.number = LittleEndian(bytes, 8);
        return true;
      case PT_R4: {
        if (bytes.size() < 4) return false;
        std::uint32_t bits = static_cast<std::uint32_t>(LittleEndian(bytes, 4));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        double d = f;
        std::memcpy(&out.number, &d, sizeof d);
        out.type = PT_DOUBLE;
        return true;
      }
      default:
        out.bytes = std::move(bytes);
        return true;
    }
  }

  libpff_item_t* item_;
  libpff_record_set_t* records_ = nullptr;
  bool recordsTried_ = false;
};

// What has been read of one folder, message or attachment, kept for as long as
// a node of it or of its message exists: a message's attachment table is read
// again and again (once per attachment by some callers), and each row and the
// object later opened on it then cost no further reading of the file.
struct ReadCache {
  // Properties as the node hands them out, by identifier (empty: the item has
  // none). Larger values are read again when asked for rather than kept.
  std::map<ULONG, std::optional<Prop>> values;
  static constexpr std::size_t kMostBytesKept = 64 * 1024;
  std::optional<std::vector<ULONG>> ids;
  std::optional<int> codePage;
  std::optional<std::optional<Prop>> attachSize;  // derived from the data when the item has none
  // A message's attachments by index; null until the attachment's item was
  // first read successfully.
  std::vector<std::shared_ptr<ReadCache>> attachments;
  // An attachment's item kept with its message, so that the attachment opened
  // after its row is not read again; only small ones, and only up to a total
  // per message (keptBytes), as each holds the attachment's data.
  std::shared_ptr<Item> item;
  size64_t keptBytes = 0;
};

std::atomic<std::uint64_t> keepPerItem{AttachmentKeepLimits{}.perItem};
std::atomic<std::uint64_t> keepPerMessage{AttachmentKeepLimits{}.perMessage};

// Takes ownership of a libpff item; null (with the item freed) when memory runs out.
std::shared_ptr<Item> Adopt(libpff_item_t* raw) {
  Item* item = new (std::nothrow) Item(raw);
  if (!item) {
    Err err;
    if (raw) libpff_item_free(&raw, &err);
    return nullptr;
  }
  try {
    return std::shared_ptr<Item>(item);  // deletes the item itself when this throws
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

class PstNode;

// What the folder walks handed out. Opening a message usually follows its table
// row, so the store gives out the message listed last again instead of reading
// the item a second time. Folders are kept as the walk found them: reopened by
// identifier, libpff takes some folders of real files for plain items whose
// messages it cannot list, while the item its parent handed out is a folder.
// Owned by the store; nodes only point to it, so nothing kept here keeps itself
// alive.
struct Listed {
  std::shared_ptr<PstNode> node;
  std::map<std::uint32_t, std::shared_ptr<PstNode>> folders;
};

class PstNode final : public Node, public std::enable_shared_from_this<PstNode> {
 public:
  // `item` may be null for an attachment whose item was read before: it is read
  // again from the message only when something beyond the kept values is asked for.
  PstNode(std::shared_ptr<PstFile> file, std::shared_ptr<pst::Item> item, std::shared_ptr<ReadCache> cache,
          ULONG type, std::uint32_t nid, std::shared_ptr<PstNode> parent, ULONG attachNum = 0)
      : file_(std::move(file)), item_(std::move(item)), cache_(std::move(cache)), type_(type), nid_(nid),
        parent_(std::move(parent)), attachNum_(attachNum) {
    if (!cache_) cache_ = std::make_shared<ReadCache>();
  }

  ULONG ObjectType() const override { return type_; }
  std::uint32_t Nid() const override { return nid_; }
  // The node's libpff item, read on demand; null when it cannot be read.
  libpff_item_t* Item() {
    pst::Item* item = Loaded();
    return item ? item->get() : nullptr;
  }
  // Lets the store read the file's own entry identifiers while it sets up.
  void SetRawStoreIds(bool raw) { rawStoreIds_ = raw; }
  // Where this node and the nodes below it note the messages they list.
  void SetListedSlot(std::weak_ptr<Listed> slot) { listed_ = std::move(slot); }

  bool GetProp(ULONG propId, Prop& out) override {
    if (type_ == MAPI_ATTACH && propId == PROP_ID(PR_ATTACH_NUM)) {
      out = backend::LongProp(static_cast<std::int32_t>(attachNum_));
      return true;
    }
    // The store's own copy names the file's record key; the shared layer builds
    // it from the key this session gives the store.
    if (type_ == MAPI_STORE && propId == PROP_ID(PR_IPM_SUBTREE_ENTRYID) && !rawStoreIds_) return false;
    if (ReadRecord(propId, out)) return true;
    if (type_ == MAPI_MESSAGE && propId == PROP_ID(PR_HASATTACH)) {
      // Derived from the message flags, as the store computes it.
      Prop flags;
      if (!ReadRecord(PROP_ID(PR_MESSAGE_FLAGS), flags) || flags.type != PT_LONG) return false;
      out = backend::BoolProp((flags.number & kMsgFlagHasAttach) != 0);
      return true;
    }
    if (type_ == MAPI_ATTACH && propId == PROP_ID(PR_ATTACH_SIZE)) {
      if (!cache_->attachSize) {
        libpff_item_t* item = Item();
        if (!item) return false;
        Err err;
        size64_t size = 0;
        cache_->attachSize.emplace();
        if (libpff_attachment_get_data_size(item, &size, &err) == 1)
          *cache_->attachSize = backend::LongProp(static_cast<std::int32_t>(std::min<size64_t>(size, 0x7FFFFFFF)));
      }
      if (!*cache_->attachSize) return false;
      out = **cache_->attachSize;
      return true;
    }
    return false;
  }

  std::vector<ULONG> PropIds() override {
    if (!cache_->ids) {
      pst::Item* item = Loaded();
      if (!item) return type_ == MAPI_ATTACH ? std::vector<ULONG>{PROP_ID(PR_ATTACH_NUM)} : std::vector<ULONG>{};
      cache_->ids = item->Ids();
    }
    std::vector<ULONG> ids = *cache_->ids;
    if (type_ == MAPI_ATTACH) ids.push_back(PROP_ID(PR_ATTACH_NUM));
    return ids;
  }

  HRESULT OpenStream(ULONG propTag, IStream** stream) override;

  HRESULT ChildCount(ChildKind kind, ULONG& count) override {
    count = 0;
    const bool folderChildren = type_ == MAPI_FOLDER && (kind == ChildKind::Folders || kind == ChildKind::Messages);
    const bool attachments = type_ == MAPI_MESSAGE && kind == ChildKind::Attachments;
    if (!folderChildren && !attachments) return S_OK;
    libpff_item_t* item = Item();
    if (!item) return MAPI_E_CORRUPT_DATA;
    Err err;
    int n = 0;
    int rc = -1;
    if (kind == ChildKind::Folders)
      rc = libpff_folder_get_number_of_sub_folders(item, &n, &err);
    else if (kind == ChildKind::Messages)
      rc = libpff_folder_get_number_of_sub_messages(item, &n, &err);
    else
      rc = libpff_message_get_number_of_attachments(item, &n, &err);
    if (rc != 1) return MAPI_E_CORRUPT_DATA;
    count = n > 0 ? static_cast<ULONG>(n) : 0;
    return S_OK;
  }

  HRESULT Child(ChildKind kind, ULONG index, std::shared_ptr<Node>& out) override {
    out.reset();
    if (index > 0x7FFFFFFF) return MAPI_E_NOT_FOUND;
    if (type_ == MAPI_ATTACH && kind == ChildKind::Embedded) return EmbeddedMessage(index, out);
    if (type_ == MAPI_MESSAGE && kind == ChildKind::Attachments) {
      ULONG count = 0;
      if (FAILED(ChildCount(ChildKind::Attachments, count)) || index >= count) return MAPI_E_NOT_FOUND;
      auto& kept = cache_->attachments;
      if (kept.size() < count) kept.resize(count);
      std::shared_ptr<pst::Item> child;
      if (!kept[index]) {
        // The first time, the item is read so that one the file cannot give is
        // reported as missing, as every later time.
        HRESULT hr = NewAttachmentItem(index, child);
        if (FAILED(hr)) return hr;
        kept[index] = std::make_shared<ReadCache>();
        KeepAttachmentItem(child, *kept[index]);
      } else {
        child = kept[index]->item;
      }
      return MakeChild(std::move(child), kept[index], MAPI_ATTACH, 0, index, out);
    }
    Err err;
    libpff_item_t* child = nullptr;
    int rc = -1;
    ULONG type = 0;
    if (type_ == MAPI_FOLDER && kind == ChildKind::Folders) {
      rc = libpff_folder_get_sub_folder(Item(), static_cast<int>(index), &child, &err);
      type = MAPI_FOLDER;
    } else if (type_ == MAPI_FOLDER && kind == ChildKind::Messages) {
      rc = libpff_folder_get_sub_message(Item(), static_cast<int>(index), &child, &err);
      type = MAPI_MESSAGE;
    }
    if (rc != 1 || !child) return MAPI_E_NOT_FOUND;
    std::uint32_t nid = 0;
    if (libpff_item_get_identifier(child, &nid, &err) != 1) nid = 0;
    std::shared_ptr<pst::Item> item = Adopt(child);
    if (!item) return MAPI_E_NOT_ENOUGH_MEMORY;
    return MakeChild(std::move(item), nullptr, type, nid, index, out);
  }

 private:
  HRESULT MakeChild(std::shared_ptr<pst::Item> item, std::shared_ptr<ReadCache> cache, ULONG type,
                    std::uint32_t nid, ULONG index, std::shared_ptr<Node>& out) {
    auto node = std::shared_ptr<PstNode>(new (std::nothrow) PstNode(file_, std::move(item), std::move(cache), type,
                                                                    nid, shared_from_this(), index));
    if (!node) return MAPI_E_NOT_ENOUGH_MEMORY;
    node->listed_ = listed_;
    if (nid) {
      if (auto slot = listed_.lock()) {
        if (type == MAPI_MESSAGE) slot->node = node;
        else if (type == MAPI_FOLDER) slot->folders[nid] = node;
      }
    }
    out = std::move(node);
    return S_OK;
  }

  // The message this attachment holds when it is of type item. Its libpff item
  // relies on this attachment's, which the new node keeps through its parent.
  HRESULT EmbeddedMessage(ULONG index, std::shared_ptr<Node>& out) {
    libpff_item_t* attachment = Item();
    if (index != 0 || !attachment) return MAPI_E_NOT_FOUND;
    Err err;
    int attachmentType = 0;
    if (libpff_attachment_get_type(attachment, &attachmentType, &err) != 1 ||
        attachmentType != LIBPFF_ATTACHMENT_TYPE_ITEM)
      return MAPI_E_NOT_FOUND;
    libpff_item_t* child = nullptr;
    if (libpff_attachment_get_item(attachment, &child, &err) != 1 || !child) return MAPI_E_CORRUPT_DATA;
    std::shared_ptr<pst::Item> item = Adopt(child);
    if (!item) return MAPI_E_NOT_ENOUGH_MEMORY;
    return MakeChild(std::move(item), nullptr, MAPI_MESSAGE, 0, 0, out);
  }

  // Reads the item of the attachment at `index` from this message.
  HRESULT NewAttachmentItem(ULONG index, std::shared_ptr<pst::Item>& out) {
    out.reset();
    if (index > 0x7FFFFFFF) return MAPI_E_NOT_FOUND;
    Err err;
    libpff_item_t* child = nullptr;
    if (libpff_message_get_attachment(Item(), static_cast<int>(index), &child, &err) != 1 || !child)
      return MAPI_E_NOT_FOUND;
    out = Adopt(child);
    return out ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
  }

  // Keeps a small attachment's item with this message while the budget allows.
  void KeepAttachmentItem(const std::shared_ptr<pst::Item>& item, ReadCache& attachment) {
    Err err;
    size64_t size = 0;
    if (!item || attachment.item || libpff_attachment_get_data_size(item->get(), &size, &err) != 1) return;
    if (size > keepPerItem.load() || cache_->keptBytes + size > keepPerMessage.load()) return;
    cache_->keptBytes += size;
    attachment.item = item;
  }

  // The node's item; an attachment's is read from its message when first needed.
  pst::Item* Loaded() {
    if (!item_ && type_ == MAPI_ATTACH && parent_) {
      parent_->NewAttachmentItem(attachNum_, item_);
      parent_->KeepAttachmentItem(item_, *cache_);
    }
    return item_.get();
  }

  // Whether an attachment's data (of `size` bytes as libpff finds it) is shorter
  // than its recorded size says: the file lost part of it. The recorded size is
  // the sum of the attachment's property values (exactly so in every file of our
  // corpus); libpff hands out what it can read of a damaged file without a word.
  bool DataCutShort(size64_t size) {
    constexpr std::int64_t kSlack = 512;
    Prop recorded;
    if (!ReadRaw(PROP_ID(PR_ATTACH_SIZE), recorded) || recorded.type != PT_LONG) return false;
    const std::int64_t others = static_cast<std::int64_t>(Loaded()->SizeOfOthers(PROP_ID(PR_ATTACH_DATA_BIN)));
    return recorded.number - others - static_cast<std::int64_t>(size) > kSlack;
  }

  // A property as the file keeps it.
  bool ReadRaw(ULONG propId, Prop& out) {
    pst::Item* item = Loaded();
    return item && item->Read(propId, out);
  }

  // The code page of this item's 8-bit strings: its own, its message's, the file's.
  int CodePage() {
    if (cache_->codePage) return *cache_->codePage;
    int cp = 0;
    for (ULONG id : {kPropMessageCodePage, kPropInternetCpid}) {
      Prop p;
      if (ReadRaw(id, p) && p.type == PT_LONG && p.number > 0 && p.number != 1200 && p.number != 1201) {
        cp = static_cast<int>(p.number);
        break;
      }
    }
    // An attachment, and a message held by one, write as the message around them.
    const bool inherits = parent_ && (type_ == MAPI_ATTACH || (type_ == MAPI_MESSAGE && parent_->type_ == MAPI_ATTACH));
    if (!cp) cp = inherits ? parent_->CodePage() : file_->CodePage();
    cache_->codePage = cp;
    return cp;
  }

  bool ReadRecord(ULONG propId, Prop& out) {
    auto& kept = cache_->values;
    if (auto it = kept.find(propId); it != kept.end()) {
      if (!it->second) return false;
      out = *it->second;
      return true;
    }
    if (!Loaded()) return false;  // not remembered: the item may be read next time
    const bool found = DecodeRecord(propId, out);
    if (!found)
      kept.emplace(propId, std::nullopt);
    else if (out.bytes.size() <= ReadCache::kMostBytesKept)
      kept.emplace(propId, out);
    return found;
  }

  bool DecodeRecord(ULONG propId, Prop& out) {
    if (!ReadRaw(propId, out)) return false;
    if (out.type == PT_STRING8) {
      out.bytes = CodePageToUtf8(out.bytes, CodePage());
    } else if (out.type == PT_UNICODE) {
      out.bytes = Utf16LeToUtf8(out.bytes);
      out.type = PT_STRING8;
    }
    // The file keeps a subject behind a marker (0x01 and the length of its
    // prefix such as "RE: "); MAPI hands out the subject without it.
    if (propId == PROP_ID(PR_SUBJECT_A) && out.type == PT_STRING8 && out.bytes.size() >= 2 && out.bytes[0] == 0x01)
      out.bytes.erase(0, 2);
    return true;
  }

  std::shared_ptr<PstFile> file_;
  std::shared_ptr<pst::Item> item_;
  std::shared_ptr<ReadCache> cache_;
  ULONG type_;
  std::uint32_t nid_;
  std::shared_ptr<PstNode> parent_;  // libpff items of children rely on their parent
  ULONG attachNum_;
  bool rawStoreIds_ = false;
  std::weak_ptr<Listed> listed_;
};

// The data of a by-value attachment, read from the file as the caller asks.
class AttachmentStream final : public IStream {
 public:
  explicit AttachmentStream(std::shared_ptr<PstNode> node) : node_(std::move(node)) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT Read(void* buffer, ULONG cb, ULONG* read) override {
    if (read) *read = 0;
    if (!buffer && cb) return MAPI_E_INVALID_PARAMETER;
    if (cb == 0) return S_OK;
    Err err;
    if (libpff_attachment_data_seek_offset(node_->Item(), offset_, SEEK_SET, &err) < 0) return MAPI_E_CORRUPT_DATA;
    ssize_t n = libpff_attachment_data_read_buffer(node_->Item(), static_cast<std::uint8_t*>(buffer), cb, &err);
    if (n < 0) return MAPI_E_CORRUPT_DATA;
    offset_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }

 private:
  std::shared_ptr<PstNode> node_;
  off64_t offset_ = 0;
  std::atomic<ULONG> refs_{1};
};

HRESULT PstNode::OpenStream(ULONG propTag, IStream** stream) {
  if (!stream) return MAPI_E_INVALID_PARAMETER;
  *stream = nullptr;
  if (type_ == MAPI_ATTACH && PROP_ID(propTag) == PROP_ID(PR_ATTACH_DATA_BIN) &&
      (PROP_TYPE(propTag) == PT_BINARY || PROP_TYPE(propTag) == PT_UNSPECIFIED)) {
    Err err;
    int attachmentType = 0;
    if (libpff_attachment_get_type(Item(), &attachmentType, &err) != 1 ||
        attachmentType != LIBPFF_ATTACHMENT_TYPE_DATA)
      return MAPI_E_NOT_FOUND;
    size64_t size = 0;
    if (libpff_attachment_get_data_size(Item(), &size, &err) != 1) return MAPI_E_NOT_FOUND;
    if (DataCutShort(size)) return MAPI_E_CORRUPT_DATA;
    *stream = new (std::nothrow) AttachmentStream(shared_from_this());
    return *stream ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
  }
  return Node::OpenStream(propTag, stream);
}

backend::RecordKey KeyFromPath(const std::filesystem::path& path) {
  // FNV-1a over the path, spread over 16 bytes: a stable key when the file has none.
  backend::RecordKey key{};
  std::uint64_t h1 = 0xcbf29ce484222325ull, h2 = 0x84222325cbf29ce4ull;
  for (unsigned char c : path.string()) {
    h1 = (h1 ^ c) * 0x100000001b3ull;
    h2 = (h2 ^ c) * 0x100000001b3ull + 1;
  }
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<BYTE>(h1 >> (8 * i));
    key[8 + i] = static_cast<BYTE>(h2 >> (8 * i));
  }
  return key;
}

class PstStore final : public backend::StoreBackend {
 public:
  PstStore(std::filesystem::path path, bool keyFromPath) : path_(std::move(path)) {
    name_ = path_.stem().string();
    key_ = KeyFromPath(std::filesystem::absolute(path_));
    auto file = std::make_shared<PstFile>();
    if (!file->Open(path_)) return;
    Err err;
    libpff_item_t* store = nullptr;
    if (libpff_file_get_message_store(file->get(), &store, &err) == 1 && store) {
      storeNode_ = std::make_shared<PstNode>(file, Adopt(store), nullptr, MAPI_STORE, 0, nullptr);
      Prop p;
      if (storeNode_->GetProp(PROP_ID(PR_DISPLAY_NAME_A), p) && p.type == PT_STRING8 && !p.bytes.empty())
        name_ = p.bytes;
      if (!keyFromPath && storeNode_->GetProp(PROP_ID(PR_RECORD_KEY), p) && p.type == PT_BINARY &&
          p.bytes.size() == 16)
        std::memcpy(key_.data(), p.bytes.data(), 16);
      storeNode_->SetRawStoreIds(true);
      if (storeNode_->GetProp(PROP_ID(PR_IPM_SUBTREE_ENTRYID), p) && p.type == PT_BINARY && p.bytes.size() >= 24)
        ipmNid_ = static_cast<std::uint32_t>(LittleEndian(p.bytes.substr(p.bytes.size() - 4), 4));
      storeNode_->SetRawStoreIds(false);
    }
    if (!ipmNid_) {
      libpff_item_t* root = nullptr;
      if (libpff_file_get_root_folder(file->get(), &root, &err) == 1 && root) {
        std::uint32_t nid = 0;
        if (libpff_item_get_identifier(root, &nid, &err) == 1) ipmNid_ = nid;
        libpff_item_free(&root, &err);
      }
    }
    if (!storeNode_) storeNode_ = std::make_shared<PstNode>(file, nullptr, nullptr, MAPI_STORE, 0, nullptr);
    storeNode_->SetListedSlot(listed_);
    file_ = std::move(file);
  }

  std::string DisplayName() override { return name_; }
  backend::RecordKey Key() override { return key_; }
  HRESULT Open() override { return file_ ? S_OK : MAPI_E_CORRUPT_DATA; }
  std::shared_ptr<Node> StoreNode() override { return storeNode_; }
  std::uint32_t IpmSubtreeNid() override { return ipmNid_; }

  HRESULT OpenNode(std::uint32_t nid, std::shared_ptr<Node>& out) override {
    out.reset();
    if (!file_) return MAPI_E_CORRUPT_DATA;
    const std::uint32_t kind = nid & kNidTypeMask;
    ULONG type = 0;
    if (kind == kNidNormalFolder) type = MAPI_FOLDER;
    else if (kind == kNidNormalMessage || kind == kNidAssocMessage) type = MAPI_MESSAGE;
    else return MAPI_E_NOT_FOUND;
    if (listed_->node && listed_->node->Nid() == nid && listed_->node->ObjectType() == type) {
      out = std::move(listed_->node);
      listed_->node.reset();
      return S_OK;
    }
    Err err;
    libpff_item_t* item = nullptr;
    if (libpff_file_get_item_by_identifier(file_->get(), nid, &item, &err) != 1 || !item)
      return type == MAPI_FOLDER ? WalkedFolder(nid, out) : MAPI_E_NOT_FOUND;
    std::shared_ptr<Item> kept = Adopt(item);
    if (!kept) return MAPI_E_NOT_ENOUGH_MEMORY;
    if (type == MAPI_FOLDER && !IsFolderItem(kept->get())) return WalkedFolder(nid, out);
    auto node = std::make_shared<PstNode>(file_, std::move(kept), nullptr, type, nid, nullptr);
    node->SetListedSlot(listed_);
    out = std::move(node);
    return S_OK;
  }

 private:
  static bool IsFolderItem(libpff_item_t* item) {
    Err err;
    std::uint8_t itemType = 0;
    return libpff_item_get_type(item, &itemType, &err) == 1 && itemType == LIBPFF_ITEM_TYPE_FOLDER;
  }

  // The folder as a walk from the root folder finds it: the one a walk handed out
  // already, else the folders are walked until it turns up.
  HRESULT WalkedFolder(std::uint32_t nid, std::shared_ptr<Node>& out) {
    if (listed_->folders.find(nid) == listed_->folders.end()) {
      Err err;
      libpff_item_t* raw = nullptr;
      if (libpff_file_get_root_folder(file_->get(), &raw, &err) != 1 || !raw) return MAPI_E_NOT_FOUND;
      std::shared_ptr<Item> rootItem = Adopt(raw);
      if (!rootItem) return MAPI_E_NOT_ENOUGH_MEMORY;
      auto root = std::make_shared<PstNode>(file_, std::move(rootItem), nullptr, MAPI_FOLDER, 0, nullptr);
      root->SetListedSlot(listed_);
      std::set<std::uint32_t> seen;
      WalkFoldersFor(nid, *root, 0, seen);
    }
    auto it = listed_->folders.find(nid);
    if (it == listed_->folders.end()) return MAPI_E_NOT_FOUND;
    out = it->second;
    return S_OK;
  }

  // Depth first below `folder` until `nid` is listed; every folder passed is kept
  // (Child does that). A damaged file cannot send the walk round in circles.
  bool WalkFoldersFor(std::uint32_t nid, PstNode& folder, int depth, std::set<std::uint32_t>& seen) {
    constexpr int kDeepestWalk = 100;
    ULONG count = 0;
    if (depth > kDeepestWalk || FAILED(folder.ChildCount(ChildKind::Folders, count))) return false;
    for (ULONG i = 0; i < count; ++i) {
      std::shared_ptr<Node> child;
      if (FAILED(folder.Child(ChildKind::Folders, i, child)) || !child) continue;
      if (child->Nid() == nid) return true;
      if (!child->Nid() || !seen.insert(child->Nid()).second) continue;
      if (WalkFoldersFor(nid, static_cast<PstNode&>(*child), depth + 1, seen)) return true;
    }
    return false;
  }

 private:
  std::filesystem::path path_;
  std::string name_;
  backend::RecordKey key_{};
  std::shared_ptr<PstFile> file_;
  std::shared_ptr<PstNode> storeNode_;
  std::shared_ptr<Listed> listed_ = std::make_shared<Listed>();
  std::uint32_t ipmNid_ = 0;
};

} // namespace

void SetAttachmentKeepLimits(AttachmentKeepLimits limits) {
  keepPerItem.store(limits.perItem);
  keepPerMessage.store(limits.perMessage);
}

std::shared_ptr<backend::StoreBackend> OpenPstStore(const std::filesystem::path& file, bool keyFromPath) {
  return std::make_shared<PstStore>(file, keyFromPath);
}

} // namespace velmora::mapi::pst
