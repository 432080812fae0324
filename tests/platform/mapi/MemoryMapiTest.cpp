/*
 * Tests the in-memory MAPI implementation. Each test fills a memory::Model with stores, folders,
 * messages, attachments or address entries, then logs on and drives the session, tables, property
 * calls and streams as a client would. The fixture initialises MAPI before every test, and
 * afterwards removes the profile and uninitialises. Logon registers the model under the profile
 * name "memory" and logs on with the default profile. Rows, Open, Get and ReadAll wrap the column,
 * open, property and stream calls and return owning buffers or pointers.
 */
#include "platform/mapi/MemoryMapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace velmora::mapi {
namespace {

using memory::Model;

// The wide form of the sender name tag has the same property identifier with the type switched to
// PT_UNICODE. A test can then store a Unicode value and ask for it in both widths.
constexpr ULONG PR_SENDER_NAME_W = CHANGE_PROP_TYPE(PR_SENDER_NAME_A, PT_UNICODE);

class MemoryMapi : public testing::Test {
 protected:
  void SetUp() override {
    // The ASSERT stops the test if MAPI cannot start. The Model is held by shared pointer, so the
    // registered profile and the test see the same objects.
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    model = std::make_shared<Model>();
  }
  void TearDown() override {
    // The profile is removed before uninitialising, so the next test's Logon, which registers the
    // same name, does not meet this test's model.
    RemoveProfile("memory");
    MAPIUninitialize();
  }

  // Registration happens on every call, so a test that logs on twice, as the status table test
  // does, registers the same model again. With a null profile name, MAPI_USE_DEFAULT is what lets
  // the logon find a profile.
  MapiPtr<IMAPISession> Logon() {
    memory::RegisterMemoryProfile("memory", model);
    MapiPtr<IMAPISession> session;
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_USE_DEFAULT, session.put()),
              S_OK);
    return session;
  }

  // Sets the columns, then reads up to count rows from the table's current position. Successive
  // calls on one table continue where the last one stopped, which the paged contents reads rely
  // on. The returned RowSetPtr owns the rows.
  static RowSetPtr Rows(IMAPITable* table, std::initializer_list<ULONG> cols, LONG count) {
    std::vector<ULONG> tags(cols);
    SPropTagArray columns{static_cast<ULONG>(tags.size()), tags.data()};
    EXPECT_EQ(table->SetColumns(&columns, 0), S_OK);
    LPSRowSet rows = nullptr;
    EXPECT_EQ(table->QueryRows(count, 0, &rows), S_OK);
    return RowSetPtr(rows);
  }

  // Opens an entry through the session and casts it to T. When result is given it receives the
  // OpenEntry code; on failure an empty pointer comes back and the type is not checked.
  template <class T>
  static MapiPtr<T> Open(IMAPISession* s, const std::vector<BYTE>& id, ULONG expectedType, HRESULT* result = nullptr) {
    ULONG type = 0;
    MapiPtr<IUnknown> obj;
    HRESULT hr = s->OpenEntry(static_cast<ULONG>(id.size()), id.data(), nullptr, MAPI_BEST_ACCESS, &type, obj.put());
    if (result) *result = hr;
    if (FAILED(hr)) return MapiPtr<T>();
    EXPECT_EQ(type, expectedType);
    // release hands obj's reference to the returned pointer, so the object is not dropped when obj
    // goes out of scope.
    return MapiPtr<T>(dynamic_cast<T*>(obj.release()));
  }

  // GetProps can return a warning with every slot filled, so the count is checked against the
  // request even when the result is not S_OK. Values come back in request order, one per tag.
  static MapiBuffer<SPropValue[]> Get(IMAPIProp* obj, std::initializer_list<ULONG> tags, HRESULT* result = nullptr) {
    std::vector<ULONG> list(tags);
    SPropTagArray arr{static_cast<ULONG>(list.size()), list.data()};
    ULONG n = 0;
    LPSPropValue v = nullptr;
    HRESULT hr = obj->GetProps(&arr, 0, &n, &v);
    if (result) *result = hr;
    EXPECT_EQ(n, list.size());
    return MapiBuffer<SPropValue[]>(v);
  }

  static std::string ReadAll(IStream* s) {
    std::string out;
    // A three-byte buffer makes even short data take several reads. Reading ends on a failed read
    // or on a read of zero bytes.
    char buf[3];
    ULONG got = 0;
    while (SUCCEEDED(s->Read(buf, sizeof buf, &got)) && got) out.append(buf, got);
    return out;
  }

  std::shared_ptr<Model> model;
};

TEST_F(MemoryMapi, LogonNeedsInitialisationAndAKnownProfile) {
  memory::RegisterMemoryProfile("memory", model);
  MapiPtr<IMAPISession> session;
  // Uninitialising here checks that logon refuses before initialisation. MAPI is initialised again
  // below so that TearDown still has a live subsystem to shut down.
  MAPIUninitialize();
  EXPECT_EQ(MAPILogonEx(0, "memory", nullptr, MAPI_EXTENDED, session.put()), MAPI_E_NOT_INITIALIZED);
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  EXPECT_EQ(MAPILogonEx(0, "other", nullptr, MAPI_EXTENDED, session.put()), MAPI_E_LOGON_FAILED);
  // Without a name and without MAPI_USE_DEFAULT there is nobody to ask.
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED, session.put()), MAPI_E_LOGON_FAILED);
  EXPECT_EQ(MAPILogonEx(0, "memory", nullptr, MAPI_EXTENDED, session.put()), S_OK);
  EXPECT_EQ(DefaultProfileName(), "memory");
  // An init structure carrying a version the code rejects must fail rather than initialise.
  MAPIINIT_0 wrongVersion{7, 0};
  EXPECT_EQ(MAPIInitialize(&wrongVersion), MAPI_E_INVALID_PARAMETER);
}

TEST_F(MemoryMapi, StatusTableNamesTheProfileInItsSubsystemRow) {
  model->profileName = "Outlook";
  model->AddStore("Personal Folders", true);
  // Logs on twice with the same model, once with the subsystem row and once without. The row count
  // follows model->subsystemRow: 2 with the row, 1 without, since one other row stays either way.
  for (bool subsystem : {true, false}) {
    model->subsystemRow = subsystem;
    auto session = Logon();
    MapiPtr<IMAPITable> status;
    ASSERT_EQ(session->GetStatusTable(0, status.put()), S_OK);
    auto rows = Rows(status.get(), {PR_DISPLAY_NAME_A, PR_RESOURCE_TYPE}, 10);
    std::string subsystemName;
    for (ULONG i = 0; i < rows->cRows; ++i) {
      // Column 1 is PR_RESOURCE_TYPE and column 0 the name, in the order passed to Rows. Only the
      // subsystem row's name is kept.
      if (rows->aRow[i].lpProps[1].Value.ul == MAPI_SUBSYSTEM) subsystemName = rows->aRow[i].lpProps[0].Value.lpszA;
    }
    EXPECT_EQ(rows->cRows, subsystem ? 2u : 1u);
    EXPECT_EQ(subsystemName, subsystem ? "Outlook" : "");
  }
}

TEST_F(MemoryMapi, StoresTableMarksTheDefaultStoreAndOpensIt) {
  model->AddStore("Archive", false);
  // The table and the opened store both show the name passed to AddStore, not the
  // PR_DISPLAY_NAME_A set in the store's props.
  model->AddStore("Mailbox - Some User", true).props.SetString(PR_DISPLAY_NAME_A, "ignored");
  // failOpen keeps the row in the table while opening the store fails with MAPI_E_CALL_FAILED,
  // which the loop expects for index 2.
  model->AddStore("Broken", false).failOpen = true;
  auto session = Logon();
  MapiPtr<IMAPITable> stores;
  ASSERT_EQ(session->GetMsgStoresTable(0, stores.put()), S_OK);
  auto rows = Rows(stores.get(), {PR_DISPLAY_NAME_A, PR_ENTRYID, PR_DEFAULT_STORE}, 10);
  ASSERT_EQ(rows->cRows, 3u);
  EXPECT_STREQ(rows->aRow[1].lpProps[0].Value.lpszA, "Mailbox - Some User");
  EXPECT_EQ(rows->aRow[0].lpProps[2].Value.b, 0);
  EXPECT_NE(rows->aRow[1].lpProps[2].Value.b, 0);
  for (ULONG i = 0; i < 3; ++i) {
    const SBinary& id = rows->aRow[i].lpProps[1].Value.bin;
    MapiPtr<IMsgStore> store;
    HRESULT hr = session->OpenMsgStore(0, id.cb, id.lpb, nullptr, MDB_NO_DIALOG | MAPI_BEST_ACCESS, store.put());
    EXPECT_EQ(hr, i == 2 ? MAPI_E_CALL_FAILED : S_OK) << i;
    if (store) {
      auto name = Get(store.get(), {PR_DISPLAY_NAME_A});
      EXPECT_STREQ(name[0].Value.lpszA, rows->aRow[i].lpProps[0].Value.lpszA);
    }
  }
  // A second query at the end of the table returns no rows; reading went forward only.
  LPSRowSet more = nullptr;
  ASSERT_EQ(stores->QueryRows(1, 0, &more), S_OK);
  EXPECT_EQ(more->cRows, 0u);
  FreeProws(more);
  MapiPtr<IMsgStore> none;
  const BYTE junk[36] = {};
  // An identifier that names no store is rejected as invalid rather than as a failed open.
  EXPECT_EQ(session->OpenMsgStore(0, sizeof junk, junk, nullptr, 0, none.put()), MAPI_E_INVALID_ENTRYID);
}

// Missing properties, properties holding an error and type mismatches all come
// back as PT_ERROR values with a warning result, never as text.
TEST_F(MemoryMapi, GetPropsAnswersEveryTagAndMarksWhatIsMissing) {
  auto& store = model->AddStore("S", true);
  auto& msg = store.subtree.AddFolder("Inbox").AddMessage();
  // Each setter returns the property list, so the calls chain. The sender name is stored only as
  // Unicode and the sender address only as an error.
  msg.props.SetString(PR_SUBJECT_A, "Hello")
      .SetString(PR_SENDER_NAME_W, "Zoë")
      .SetError(PR_SENDER_EMAIL_ADDRESS_A, MAPI_E_NOT_ENOUGH_MEMORY)
      .SetLong(PR_MESSAGE_FLAGS, MSGFLAG_READ)
      .SetTime(PR_MESSAGE_DELIVERY_TIME, FILETIME{0x89ABCDEF, 0x01D00000})
      .SetBool(PR_HASATTACH, true);
  auto session = Logon();
  auto m = Open<IMessage>(session.get(), model->EntryIdOf(store, msg), MAPI_MESSAGE);
  ASSERT_TRUE(m);
  HRESULT hr = S_OK;
  auto v = Get(m.get(),
               {PR_SUBJECT_A, PR_SENDER_NAME_A, PR_SENDER_EMAIL_ADDRESS_A, PR_BODY_A, PR_MESSAGE_FLAGS,
                PR_MESSAGE_DELIVERY_TIME, PR_HASATTACH, CHANGE_PROP_TYPE(PR_SUBJECT_A, PT_LONG), PR_SENDER_NAME_W},
               &hr);
  // A single tag that is missing or in error is enough for MAPI_W_ERRORS_RETURNED. The values stay
  // in request order, so v[i] answers tag i.
  EXPECT_EQ(hr, MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(v[0].ulPropTag, PR_SUBJECT_A);
  EXPECT_STREQ(v[0].Value.lpszA, "Hello");
  EXPECT_EQ(v[1].ulPropTag, PR_SENDER_NAME_A);  // a Unicode value asked for in 8 bits: UTF-8
  // U+00EB encodes as the two bytes C3 AB in UTF-8, which is what an 8-bit request for this
  // Unicode value returns.
  EXPECT_STREQ(v[1].Value.lpszA, "Zo\xC3\xAB");
  EXPECT_EQ(v[2].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_SENDER_EMAIL_ADDRESS_A)));
  EXPECT_EQ(v[2].Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(v[3].ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_BODY_A)));
  EXPECT_EQ(v[3].Value.err, MAPI_E_NOT_FOUND);
  EXPECT_EQ(v[4].Value.l, static_cast<LONG>(MSGFLAG_READ));
  EXPECT_EQ(v[5].Value.ft.dwLowDateTime, 0x89ABCDEFu);
  EXPECT_EQ(v[5].Value.ft.dwHighDateTime, 0x01D00000u);
  EXPECT_NE(v[6].Value.b, 0);
  // The subject asked for as PT_LONG is a type mismatch, so it comes back as an error value, not a
  // converted number.
  EXPECT_EQ(PROP_TYPE(v[7].ulPropTag), PT_ERROR);
  ASSERT_EQ(v[8].ulPropTag, PR_SENDER_NAME_W);
  EXPECT_EQ(std::u16string(v[8].Value.lpszW), u"Zoë");

  hr = S_OK;
  auto ok = Get(m.get(), {PR_SUBJECT_A}, &hr);
  // With every requested tag present, the result is plain S_OK.
  EXPECT_EQ(hr, S_OK);
  // Entry identifier and object type come with every message.
  auto id = Get(m.get(), {PR_ENTRYID, PR_OBJECT_TYPE});
  EXPECT_EQ(std::vector<BYTE>(id[0].Value.bin.lpb, id[0].Value.bin.lpb + id[0].Value.bin.cb),
            model->EntryIdOf(store, msg));
  EXPECT_EQ(id[1].Value.ul, MAPI_MESSAGE);

  // Without a tag list: every property the message has, with their own types.
  ULONG n = 0;
  LPSPropValue all = nullptr;
  hr = m->GetProps(nullptr, 0, &n, &all);
  // Wrapping the raw buffer frees it when the test ends, whatever the checks do.
  MapiBuffer<SPropValue[]> owned(all);
  EXPECT_EQ(hr, MAPI_W_ERRORS_RETURNED);  // the sender address holds an error
  std::vector<ULONG> tags;
  for (ULONG i = 0; i < n; ++i) tags.push_back(all[i].ulPropTag);
  for (ULONG tag : {PR_SUBJECT_A, PR_MESSAGE_FLAGS, PR_ENTRYID, PR_OBJECT_TYPE, PR_HASATTACH,
                    CHANGE_PROP_TYPE(PR_SENDER_EMAIL_ADDRESS_A, PT_ERROR)})
    EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << std::hex << tag;
}

TEST_F(MemoryMapi, FoldersOpenThroughTheStoreAndListSubfoldersAndMessages) {
  auto& store = model->AddStore("S", true);
  auto& inbox = store.subtree.AddFolder("Inbox");
  // failOpen on a folder keeps its hierarchy row. Opening it fails with MAPI_E_NOT_FOUND, not the
  // MAPI_E_CALL_FAILED that a failing store gives.
  store.subtree.AddFolder("Locked").failOpen = true;
  store.subtree.AddFolder("Sent Items");
  // Nested is a child of Inbox, so the top folder's hierarchy still counts 3 rows, in insertion
  // order.
  inbox.AddFolder("Nested");
  // PR_MESSAGE_FLAGS values 0, 1 and 2 record insertion order, so the paged reads below can be
  // checked.
  for (int i = 0; i < 3; ++i) inbox.AddMessage().props.SetLong(PR_MESSAGE_FLAGS, i);
  auto session = Logon();

  MapiPtr<IMAPITable> stores;
  ASSERT_EQ(session->GetMsgStoresTable(0, stores.put()), S_OK);
  auto srows = Rows(stores.get(), {PR_ENTRYID}, 1);
  MapiPtr<IMsgStore> ms;
  ASSERT_EQ(session->OpenMsgStore(0, srows->aRow[0].lpProps[0].Value.bin.cb, srows->aRow[0].lpProps[0].Value.bin.lpb,
                                  nullptr, 0x11, ms.put()),
            S_OK);
  auto ipm = Get(ms.get(), {PR_IPM_SUBTREE_ENTRYID});
  ASSERT_EQ(ipm[0].ulPropTag, PR_IPM_SUBTREE_ENTRYID);
  ULONG type = 0;
  MapiPtr<IUnknown> obj;
  // The store's IPM subtree identifier opens as the top folder.
  ASSERT_EQ(ms->OpenEntry(ipm[0].Value.bin.cb, ipm[0].Value.bin.lpb, nullptr, MAPI_MODIFY | MAPI_NO_CACHE, &type, obj.put()),
            S_OK);
  ASSERT_EQ(type, MAPI_FOLDER);
  MapiPtr<IMAPIFolder> top(dynamic_cast<IMAPIFolder*>(obj.release()));

  MapiPtr<IMAPITable> hierarchy;
  ASSERT_EQ(top->GetHierarchyTable(0, hierarchy.put()), S_OK);
  ULONG count = 0;
  EXPECT_EQ(hierarchy->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 3u);
  auto rows = Rows(hierarchy.get(), {PR_DISPLAY_NAME_A, PR_ENTRYID}, 10);
  ASSERT_EQ(rows->cRows, 3u);
  EXPECT_STREQ(rows->aRow[1].lpProps[0].Value.lpszA, "Locked");
  std::vector<HRESULT> opened;
  for (ULONG i = 0; i < 3; ++i) {
    const SBinary& id = rows->aRow[i].lpProps[1].Value.bin;
    MapiPtr<IUnknown> sub;
    opened.push_back(top->OpenEntry(id.cb, id.lpb, nullptr, MAPI_MODIFY, &type, sub.put()));
  }
  EXPECT_EQ(opened, (std::vector<HRESULT>{S_OK, MAPI_E_NOT_FOUND, S_OK}));

  auto in = Open<IMAPIFolder>(session.get(), model->EntryIdOf(store, inbox), MAPI_FOLDER);
  ASSERT_TRUE(in);
  MapiPtr<IMAPITable> contents;
  ASSERT_EQ(in->GetContentsTable(0, contents.put()), S_OK);
  EXPECT_EQ(contents->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 3u);
  // Paging by 2 gives flags 0 and 1 on the first read, only 2 on the second and nothing on the
  // third, because each QueryRows advances one cursor. The SetColumns call inside each Rows does
  // not reset that position.
  auto first = Rows(contents.get(), {PR_MESSAGE_FLAGS, PR_ENTRYID}, 2);
  ASSERT_EQ(first->cRows, 2u);
  EXPECT_EQ(first->aRow[1].lpProps[0].Value.l, 1);
  auto rest = Rows(contents.get(), {PR_MESSAGE_FLAGS, PR_ENTRYID}, 2);
  ASSERT_EQ(rest->cRows, 1u);
  EXPECT_EQ(rest->aRow[0].lpProps[0].Value.l, 2);
  EXPECT_EQ(Rows(contents.get(), {PR_ENTRYID}, 1)->cRows, 0u);
  LPSRowSet back = nullptr;
  // A negative count asks for rows backwards, which this table refuses.
  EXPECT_EQ(contents->QueryRows(-1, 0, &back), MAPI_E_NO_SUPPORT);
}

TEST_F(MemoryMapi, AttachmentsAreListedOpenedByNumberAndReadAsStreams) {
  auto& store = model->AddStore("S", true);
  auto& msg = store.subtree.AddMessage();
  msg.props.SetBool(PR_HASATTACH, false);  // rows exist all the same
  // The data holds a zero byte in the middle, so the stream must count bytes rather than stop at
  // the first NUL.
  msg.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "SHORT.TXT").SetBinary(PR_ATTACH_DATA_BIN, std::string("a\0b", 3));
  msg.AddAttachment().props.SetLong(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG);
  msg.AddAttachment().failOpen = true;
  auto session = Logon();
  auto m = Open<IMessage>(session.get(), model->EntryIdOf(store, msg), MAPI_MESSAGE);
  ASSERT_TRUE(m);
  MapiPtr<IMAPITable> table;
  ASSERT_EQ(m->GetAttachmentTable(0, table.put()), S_OK);
  auto rows = Rows(table.get(), {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_FILENAME_A}, 10);
  ASSERT_EQ(rows->cRows, 3u);
  // Only the short file name was set, so the long name column comes back as a PT_ERROR value.
  EXPECT_EQ(PROP_TYPE(rows->aRow[0].lpProps[1].ulPropTag), PT_ERROR);
  EXPECT_STREQ(rows->aRow[0].lpProps[2].Value.lpszA, "SHORT.TXT");

  MapiPtr<IAttach> att;
  ASSERT_EQ(m->OpenAttach(rows->aRow[0].lpProps[0].Value.ul, nullptr, 0, att.put()), S_OK);
  MapiPtr<IStream> data;
  ASSERT_EQ(att->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, data.put()), S_OK);
  EXPECT_EQ(ReadAll(data.get()), std::string("a\0b", 3));
  // Asking for no interface is refused, and so is MAPI_MODIFY: these streams open for reading
  // only.
  EXPECT_EQ(att->OpenProperty(PR_ATTACH_DATA_BIN, nullptr, 0, 0, data.put()), MAPI_E_INTERFACE_NOT_SUPPORTED);
  EXPECT_EQ(att->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, MAPI_MODIFY, data.put()), MAPI_E_NO_ACCESS);

  MapiPtr<IAttach> embedded;
  ASSERT_EQ(m->OpenAttach(1, nullptr, 0, embedded.put()), S_OK);
  // An embedded-message attachment has no data property, so it gives MAPI_E_NOT_FOUND and the out
  // pointer is left empty.
  EXPECT_EQ(embedded->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, data.put()), MAPI_E_NOT_FOUND);
  EXPECT_FALSE(data);
  // Attachment numbers run from 0 to 2 here, so 7 names none.
  EXPECT_EQ(m->OpenAttach(7, nullptr, 0, att.put()), MAPI_E_NOT_FOUND);
}

TEST_F(MemoryMapi, StringStreamsStopBeforeTheTerminatorAndErrorsStayErrors) {
  auto& store = model->AddStore("S", true);
  auto& msg = store.subtree.AddMessage();
  // 40000 bytes need more than two 16384-byte reads. The error property must surface as its own
  // code when opened as a stream.
  msg.props.SetString(PR_BODY_A, std::string(40000, 'x'))
      .SetError(PR_RTF_COMPRESSED, MAPI_E_NOT_ENOUGH_MEMORY);
  auto session = Logon();
  auto m = Open<IMessage>(session.get(), model->EntryIdOf(store, msg), MAPI_MESSAGE);
  MapiPtr<IStream> body;
  ASSERT_EQ(m->OpenProperty(PR_BODY_A, &IID_IStream, 0, 0, body.put()), S_OK);
  std::string text;
  char buf[16384];
  ULONG got = 0;
  std::vector<ULONG> reads;
  do {
    ASSERT_EQ(body->Read(buf, sizeof buf, &got), S_OK);
    reads.push_back(got);
    text.append(buf, got);
  } while (got == sizeof buf);
  // 40000 = 16384 + 16384 + 7232. The short last read ends the loop, and no terminator byte is
  // counted in the total.
  EXPECT_EQ(reads, (std::vector<ULONG>{16384, 16384, 7232}));
  EXPECT_EQ(text, std::string(40000, 'x'));
  MapiPtr<IStream> rtf;
  EXPECT_EQ(m->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, rtf.put()), MAPI_E_NOT_ENOUGH_MEMORY);
  // A property that was never set opens as MAPI_E_NOT_FOUND.
  EXPECT_EQ(m->OpenProperty(PR_SUBJECT_A, &IID_IStream, 0, 0, rtf.put()), MAPI_E_NOT_FOUND);
}

TEST_F(MemoryMapi, SetPropsChangesTheObjectAndSaveChangesKeepsIt) {
  auto& store = model->AddStore("S", true);
  auto& msg = store.subtree.AddMessage();
  auto session = Logon();
  auto m = Open<IMessage>(session.get(), model->EntryIdOf(store, msg), MAPI_MESSAGE);
  SPropValue v[2] = {};
  v[0].ulPropTag = PR_MESSAGE_FLAGS;
  v[0].Value.l = 5;
  v[1].ulPropTag = PR_SUBJECT_A;
  v[1].Value.lpszA = const_cast<char*>("Changed");
  // SetProps changes only the open object. The model keeps its old values until SaveChanges, as
  // the checks on msg.props show.
  ASSERT_EQ(m->SetProps(2, v), S_OK);
  EXPECT_EQ(Get(m.get(), {PR_MESSAGE_FLAGS})[0].Value.l, 5);
  EXPECT_EQ(msg.props.Find(PR_MESSAGE_FLAGS), nullptr);
  ASSERT_EQ(m->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  ASSERT_NE(msg.props.Find(PR_SUBJECT_A), nullptr);
  EXPECT_EQ(msg.props.Find(PR_SUBJECT_A)->bytes, "Changed");
  EXPECT_EQ(msg.props.Find(PR_MESSAGE_FLAGS)->number, 5);
}

// Builds a one-off entry identifier: four zero bytes, a fixed 16-byte block, four flag bytes whose
// last is 0x80 for Unicode, then name, address type and address, each ending in a zero. In Unicode
// each ASCII character is followed by a zero byte, and each terminator takes two bytes. For
// OneOff("Ann", "SMTP", a 15-character address, false) the size is 4 + 16 + 4 + 4 + 5 + 16 = 49
// bytes.
std::vector<BYTE> OneOff(const std::string& name, const std::string& type, const std::string& address, bool unicode) {
  std::vector<BYTE> id(4, 0);
  const BYTE uid[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19, 0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
  id.insert(id.end(), uid, uid + 16);
  id.insert(id.end(), {0, 0, 0, static_cast<BYTE>(unicode ? 0x80 : 0)});
  for (const std::string* s : {&name, &type, &address}) {
    for (char c : *s) {
      id.push_back(static_cast<BYTE>(c));
      if (unicode) id.push_back(0);
    }
    id.push_back(0);
    if (unicode) id.push_back(0);
  }
  return id;
}

// One address book case. entry builds the identifier, possibly adding an entry to the model first.
// openResult is what OpenEntry must return; type, smtp and email are checked only when it
// succeeds.
struct AddressCase {
  const char* name;
  std::function<std::vector<BYTE>(Model&)> entry;
  HRESULT openResult;
  ULONG type;
  std::string smtp;   // empty: PR_SMTP_ADDRESS_A missing
  std::string email;  // PR_EMAIL_ADDRESS_A
};
// Names the case by its label in test output.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressBook : public MemoryMapi, public testing::WithParamInterface<AddressCase> {};

TEST_P(AddressBook, OpensEntriesAndGivesTheirAddresses) {
  model->AddStore("S", true);
  // The entry is built before Logon, so the session's address book can find it.
  const std::vector<BYTE> id = GetParam().entry(*model);
  auto session = Logon();
  MapiPtr<IAddrBook> book;
  ASSERT_EQ(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()), S_OK);
  ULONG type = 0;
  MapiPtr<IUnknown> obj;
  ASSERT_EQ(book->OpenEntry(static_cast<ULONG>(id.size()), id.data(), nullptr, MAPI_BEST_ACCESS, &type, obj.put()),
            GetParam().openResult);
  // A case expected to fail stops here, and its type and addresses are not checked.
  if (FAILED(GetParam().openResult)) return;
  EXPECT_EQ(type, GetParam().type);
  auto* prop = dynamic_cast<IMAPIProp*>(obj.get());
  ASSERT_NE(prop, nullptr);
  // Only entries opened as MAPI_MAILUSER expose IMailUser; a distribution list opens as a property
  // object of another kind.
  EXPECT_EQ(dynamic_cast<IMailUser*>(obj.get()) != nullptr, type == MAPI_MAILUSER);
  auto v = Get(prop, {PR_SMTP_ADDRESS_A, PR_EMAIL_ADDRESS_A});
  // A missing or error value compares as the empty string, which is how the cases write an absent
  // address.
  EXPECT_EQ(PROP_TYPE(v[0].ulPropTag) == PT_STRING8 ? v[0].Value.lpszA : "", GetParam().smtp);
  EXPECT_EQ(PROP_TYPE(v[1].ulPropTag) == PT_STRING8 ? v[1].Value.lpszA : "", GetParam().email);
}

INSTANTIATE_TEST_SUITE_P(
    MemoryMapi, AddressBook,
    testing::Values(
        AddressCase{"OneOffSmtp", [](Model&) { return OneOff("Ann", "SMTP", "ann@example.com", false); }, S_OK,
                    MAPI_MAILUSER, "ann@example.com", "ann@example.com"},
        AddressCase{"OneOffUnicode", [](Model&) { return OneOff("Ann", "SMTP", "ann@example.com", true); }, S_OK,
                    MAPI_MAILUSER, "ann@example.com", "ann@example.com"},
        AddressCase{"OneOffFax", [](Model&) { return OneOff("Bob", "FAX", "12345", false); }, S_OK, MAPI_MAILUSER,
                    "", "12345"},
        AddressCase{"OneOffCutShort",
                    [](Model&) {
                      // Dropping the final terminator leaves the last string unended, and the
                      // identifier is refused as unknown.
                      auto id = OneOff("Ann", "SMTP", "ann@example.com", false);
                      id.pop_back();
                      return id;
                    },
                    MAPI_E_UNKNOWN_ENTRYID, 0, "", ""},
        AddressCase{"ExchangeUserWithSmtp",
                    [](Model& m) {
                      memory::AddressEntry e;
                      e.props.SetString(PR_SMTP_ADDRESS_A, "carol@example.com")
                          .SetString(PR_EMAIL_ADDRESS_A, "/O=ORG/CN=CAROL");
                      return m.AddAddressEntry(e);
                    },
                    S_OK, MAPI_MAILUSER, "carol@example.com", "/O=ORG/CN=CAROL"},
        AddressCase{"ExchangeUserWithoutSmtp",
                    [](Model& m) {
                      memory::AddressEntry e;
                      e.props.SetString(PR_EMAIL_ADDRESS_A, "/O=ORG/CN=DAVE");
                      return m.AddAddressEntry(e);
                    },
                    S_OK, MAPI_MAILUSER, "", "/O=ORG/CN=DAVE"},
        AddressCase{"DistributionList",
                    [](Model& m) {
                      memory::AddressEntry e;
                      // A distribution list entry with no addresses set, so both properties come
                      // back empty.
                      e.objectType = MAPI_DISTLIST;
                      return m.AddAddressEntry(e);
                    },
                    S_OK, MAPI_DISTLIST, "", ""},
        AddressCase{"Unknown", [](Model&) { return std::vector<BYTE>(28, 7); }, MAPI_E_UNKNOWN_ENTRYID, 0, "", ""}));

TEST_F(MemoryMapi, ObjectsOutliveTheirSession) {
  auto& store = model->AddStore("S", true);
  store.subtree.AddFolder("A");
  // The table is declared outside the block so that it outlives both the session and the folder
  // that produced it.
  MapiPtr<IMAPITable> hierarchy;
  {
    auto session = Logon();
    auto top = Open<IMAPIFolder>(session.get(), model->EntryIdOf(store, store.subtree), MAPI_FOLDER);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->GetHierarchyTable(0, hierarchy.put()), S_OK);
  }
  // Only folder A sits under the subtree, so one row comes back after the session and the folder
  // are released.
  EXPECT_EQ(Rows(hierarchy.get(), {PR_DISPLAY_NAME_A}, 5)->cRows, 1u);
}

} // namespace
} // namespace velmora::mapi
