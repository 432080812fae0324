/*
 * Defines the numeric vocabulary of the MAPI layer: property types, the arithmetic that packs and
 * splits tags, the property tags the code reads and writes, object types, status-table resource
 * types, flags and attachment methods. A tag carries an identifier in its high word and a type in
 * its low word. Code that keys properties by identifier, such as the in-memory Props, uses PROP_ID
 * to find a value and CHANGE_PROP_TYPE to keep a value's type consistent. Everything here is a
 * compile-time constant; there is no state.
 */
#pragma once
// Property tags, types and flag values of MAPI that the Outlook source uses.
// A tag is (property identifier << 16) | property type; the numbers are the
// published values of the message-store format.
#include <cstdint>

namespace velmora::mapi {

using ULONG = std::uint32_t;

// Property types (low word of a tag).
inline constexpr ULONG PT_UNSPECIFIED = 0x0000;
inline constexpr ULONG PT_NULL = 0x0001;
inline constexpr ULONG PT_I2 = 0x0002;
inline constexpr ULONG PT_LONG = 0x0003;
inline constexpr ULONG PT_R4 = 0x0004;
inline constexpr ULONG PT_DOUBLE = 0x0005;
inline constexpr ULONG PT_CURRENCY = 0x0006;
inline constexpr ULONG PT_APPTIME = 0x0007;
// A value of this type carries an SCODE in place of data; the in-memory Props stores one with
// SetError.
inline constexpr ULONG PT_ERROR = 0x000A;
inline constexpr ULONG PT_BOOLEAN = 0x000B;
inline constexpr ULONG PT_OBJECT = 0x000D;
inline constexpr ULONG PT_I8 = 0x0014;
// The in-memory backend's ToProp reports PT_UNICODE values under this type, so callers see a
// single string type.
inline constexpr ULONG PT_STRING8 = 0x001E;
inline constexpr ULONG PT_UNICODE = 0x001F;
inline constexpr ULONG PT_SYSTIME = 0x0040;
inline constexpr ULONG PT_CLSID = 0x0048;
// The in-memory SetBinary forces this type onto whatever tag it is given.
inline constexpr ULONG PT_BINARY = 0x0102;

// Only the type is masked to 16 bits; for example, PROP_TAG(PT_BINARY, 0x0FFF) gives 0x0FFF0102,
// which is PR_ENTRYID.
constexpr ULONG PROP_TAG(ULONG type, ULONG id) { return (id << 16) | (type & 0xFFFF); }
// For example, PR_SUBJECT_A (0x0037001E) gives type 0x001E, which is PT_STRING8.
constexpr ULONG PROP_TYPE(ULONG tag) { return tag & 0xFFFF; }
// For example, PR_SUBJECT_A gives identifier 0x0037; the type bits are shifted out.
constexpr ULONG PROP_ID(ULONG tag) { return tag >> 16; }
// Keeps the identifier and replaces the type; for example, CHANGE_PROP_TYPE(PR_DISPLAY_NAME_A,
// PT_UNICODE) gives 0x3001001F, which is PR_DISPLAY_NAME_W.
constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) { return (tag & 0xFFFF0000u) | (type & 0xFFFF); }

// Entry identifiers and common properties.
inline constexpr ULONG PR_ENTRYID = 0x0FFF0102;
inline constexpr ULONG PR_RECORD_KEY = 0x0FF90102;
inline constexpr ULONG PR_OBJECT_TYPE = 0x0FFE0003;
// Shares identifier 0x3001 with PR_DISPLAY_NAME_W, so a property set keyed by identifier holds
// only one of the two at a time.
inline constexpr ULONG PR_DISPLAY_NAME_A = 0x3001001E;
inline constexpr ULONG PR_DISPLAY_NAME_W = 0x3001001F;
inline constexpr ULONG PR_ADDRTYPE_A = 0x3002001E;
inline constexpr ULONG PR_EMAIL_ADDRESS_A = 0x3003001E;
inline constexpr ULONG PR_SMTP_ADDRESS_A = 0x39FE001E;

// Stores and the status table.
inline constexpr ULONG PR_DEFAULT_STORE = 0x3400000B;
inline constexpr ULONG PR_IPM_SUBTREE_ENTRYID = 0x35E00102;
inline constexpr ULONG PR_RESOURCE_TYPE = 0x3E030003;

// Folders.
inline constexpr ULONG PR_CONTENT_COUNT = 0x36020003;
inline constexpr ULONG PR_SUBFOLDERS = 0x360A000B;

// Messages.
inline constexpr ULONG PR_MESSAGE_CLASS_A = 0x001A001E;
inline constexpr ULONG PR_SUBJECT_A = 0x0037001E;
// The low word 0x0040 is PT_SYSTIME, so the value is a FILETIME.
inline constexpr ULONG PR_CLIENT_SUBMIT_TIME = 0x00390040;
inline constexpr ULONG PR_REPLY_RECIPIENT_NAMES_A = 0x0050001E;
inline constexpr ULONG PR_DISPLAY_BCC_A = 0x0E02001E;
inline constexpr ULONG PR_DISPLAY_CC_A = 0x0E03001E;
inline constexpr ULONG PR_DISPLAY_TO_A = 0x0E04001E;
inline constexpr ULONG PR_MESSAGE_DELIVERY_TIME = 0x0E060040;
inline constexpr ULONG PR_MESSAGE_FLAGS = 0x0E070003;
inline constexpr ULONG PR_MESSAGE_SIZE = 0x0E080003;
inline constexpr ULONG PR_HASATTACH = 0x0E1B000B;
inline constexpr ULONG PR_SENDER_ENTRYID = 0x0C190102;
inline constexpr ULONG PR_SENDER_NAME_A = 0x0C1A001E;
inline constexpr ULONG PR_SENDER_ADDRTYPE_A = 0x0C1E001E;
inline constexpr ULONG PR_SENDER_EMAIL_ADDRESS_A = 0x0C1F001E;
inline constexpr ULONG PR_BODY_A = 0x1000001E;
// A binary property that holds the compressed RTF body.
inline constexpr ULONG PR_RTF_COMPRESSED = 0x10090102;

// Attachments.
inline constexpr ULONG PR_ATTACH_NUM = 0x0E210003;
inline constexpr ULONG PR_ATTACH_DATA_BIN = 0x37010102;
// Same identifier as PR_ATTACH_DATA_BIN (0x3701); the two differ only in type, PT_OBJECT against
// PT_BINARY.
inline constexpr ULONG PR_ATTACH_DATA_OBJ = 0x3701000D;
inline constexpr ULONG PR_ATTACH_FILENAME_A = 0x3704001E;
inline constexpr ULONG PR_ATTACH_METHOD = 0x37050003;
inline constexpr ULONG PR_ATTACH_LONG_FILENAME_A = 0x3707001E;
inline constexpr ULONG PR_ATTACH_SIZE = 0x0E200003;

// Object types (PR_OBJECT_TYPE and the object type OpenEntry reports).
inline constexpr ULONG MAPI_STORE = 1;
inline constexpr ULONG MAPI_ADDRBOOK = 2;
inline constexpr ULONG MAPI_FOLDER = 3;
inline constexpr ULONG MAPI_ABCONT = 4;
inline constexpr ULONG MAPI_MESSAGE = 5;
inline constexpr ULONG MAPI_MAILUSER = 6;
inline constexpr ULONG MAPI_ATTACH = 7;
inline constexpr ULONG MAPI_DISTLIST = 8;
inline constexpr ULONG MAPI_STATUS = 10;
inline constexpr ULONG MAPI_SESSION = 11;

// PR_RESOURCE_TYPE values of status-table rows.
inline constexpr ULONG MAPI_STORE_PROVIDER = 33;
inline constexpr ULONG MAPI_AB = 34;
inline constexpr ULONG MAPI_SUBSYSTEM = 39;

// Flags.
inline constexpr ULONG MAPI_INIT_VERSION = 0;
// Several flags of different sets share a value (MAPI_LOGON_UI, MAPI_MODIFY, MDB_NO_DIALOG and
// others are all 1), so a flag's meaning depends on the call that receives it.
inline constexpr ULONG MAPI_MULTITHREAD_NOTIFICATIONS = 0x00000001;
inline constexpr ULONG MAPI_LOGON_UI = 0x00000001;
inline constexpr ULONG MAPI_NEW_SESSION = 0x00000002;
inline constexpr ULONG MAPI_EXTENDED = 0x00000020;
inline constexpr ULONG MAPI_USE_DEFAULT = 0x00000040;
inline constexpr ULONG MAPI_MODIFY = 0x00000001;
inline constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
inline constexpr ULONG MAPI_NO_CACHE = 0x00000200;
inline constexpr ULONG MAPI_UNICODE = 0x80000000;
inline constexpr ULONG MDB_NO_DIALOG = 0x00000001;
inline constexpr ULONG AB_NO_DIALOG = 0x00000001;
inline constexpr ULONG KEEP_OPEN_READONLY = 0x00000001;
inline constexpr ULONG KEEP_OPEN_READWRITE = 0x00000002;
inline constexpr ULONG MSGFLAG_READ = 0x00000001;

// PR_ATTACH_METHOD values.
inline constexpr ULONG NO_ATTACHMENT = 0;
inline constexpr ULONG ATTACH_BY_VALUE = 1;
inline constexpr ULONG ATTACH_BY_REFERENCE = 2;
// Attachment::Embed sets this method on the attachment it turns into an embedded message.
inline constexpr ULONG ATTACH_EMBEDDED_MSG = 5;
inline constexpr ULONG ATTACH_OLE = 6;

} // namespace velmora::mapi
