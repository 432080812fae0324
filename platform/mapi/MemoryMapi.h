#pragma once
// An in-memory MAPI backend for tests (library velmora_mapi_memory): a test
// builds stores, folders, messages, attachments and address-book entries as
// plain values, registers them as a profile and then logs on through MAPILogonEx
// like with .pst files. Objects can be marked so that opening them fails, and
// properties can hold PT_ERROR values, so the edge cases of callers can be shown
// without a file.
#include "platform/mapi/Mapi.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::mapi::memory {

// One property value as stored. Strings are UTF-8 whatever the tag's string type.
struct Value {
  ULONG tag = 0;
  std::int64_t number = 0;  // PT_LONG, PT_BOOLEAN, PT_I8, PT_SYSTIME (as 64-bit ticks), PT_ERROR
  std::string bytes;        // PT_STRING8, PT_UNICODE, PT_BINARY
};

// The properties of one object, keyed by property identifier (one type per identifier).
class Props {
 public:
  Props& SetString(ULONG tag, std::string text);
  Props& SetBinary(ULONG tag, std::string bytes);
  Props& SetBinary(ULONG tag, const std::vector<std::uint8_t>& bytes);
  Props& SetLong(ULONG tag, std::int32_t value);
  Props& SetBool(ULONG tag, bool value);
  Props& SetTime(ULONG tag, FILETIME value);
  // The property is present with type PT_ERROR and this error as its value.
  Props& SetError(ULONG tag, SCODE error);
  Props& Remove(ULONG tag);
  // The value with this property identifier, or null.
  const Value* Find(ULONG tag) const;
  const std::map<ULONG, Value>& All() const { return values_; }

 private:
  std::map<ULONG, Value> values_;  // by property identifier
};

struct Message;

struct Attachment {
  Props props;  // PR_ATTACH_NUM defaults to the attachment's index
  bool failOpen = false;  // OpenAttach fails with MAPI_E_NOT_FOUND
  // The message an attachment of method ATTACH_EMBEDDED_MSG holds; null for others.
  std::shared_ptr<Message> embedded;

  // Makes this an ATTACH_EMBEDDED_MSG attachment holding a new message.
  Message& Embed();
};

struct Message {
  std::uint32_t id = 0;  // set by Folder::AddMessage
  Props props;
  std::vector<Attachment> attachments;
  bool failOpen = false;  // opening by entry identifier fails with MAPI_E_NOT_FOUND
  bool failAttachmentList = false;  // its attachment table cannot be read (MAPI_E_CORRUPT_DATA)

  Attachment& AddAttachment();
};

struct Folder {
  std::uint32_t id = 0;  // set by Store / AddFolder
  Props props;           // AddFolder sets PR_DISPLAY_NAME_A
  std::vector<std::unique_ptr<Folder>> folders;
  std::vector<std::unique_ptr<Message>> messages;
  bool failOpen = false;  // opening by entry identifier fails with MAPI_E_NOT_FOUND
  bool failMessageList = false;  // its contents table cannot be read (MAPI_E_CORRUPT_DATA)

  Folder& AddFolder(const std::string& name);
  Message& AddMessage();

  // Hands out identifiers; set by the model.
  std::uint32_t* nextId = nullptr;
};

struct Store {
  std::string name;
  bool isDefault = false;
  bool failOpen = false;  // OpenMsgStore fails with MAPI_E_CALL_FAILED
  Props props;            // PR_IPM_SUBTREE_ENTRYID is filled in unless set here
  Folder subtree;         // the top of the visible folder tree
  BYTE recordKey[16] = {};
};

struct AddressEntry {
  ULONG objectType = MAPI_MAILUSER;
  Props props;
};

class Model {
 public:
  Model();
  Store& AddStore(const std::string& name, bool isDefault);
  // Adds an address-book entry and returns its entry identifier.
  std::vector<BYTE> AddAddressEntry(AddressEntry entry);

  // The entry identifier the session uses for an object of this model.
  std::vector<BYTE> EntryIdOf(const Store& store, const Folder& folder) const;
  std::vector<BYTE> EntryIdOf(const Store& store, const Message& message) const;

  // The status table: the MAPI_SUBSYSTEM row carries the profile name; without it
  // the table holds only a store-provider row.
  std::string profileName = "Velmora Test";
  bool subsystemRow = true;

  std::vector<std::unique_ptr<Store>> stores;
  std::vector<std::pair<std::vector<BYTE>, AddressEntry>> addressBook;

 private:
  std::uint32_t nextId_ = 1;
};

// Registers `model` as the profile `name` (replacing one of that name); with
// makeDefault it becomes the default profile. The model must not change while a
// session on it is open.
void RegisterMemoryProfile(const std::string& name, std::shared_ptr<Model> model,
                           bool makeDefault = true);

} // namespace velmora::mapi::memory
