#include "platform/mapi/Mapi.h"
#include "platform/mapi/Rtf.h"
#include "support/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velmora::mapi {
namespace {

namespace fs = std::filesystem;

const fs::path kPstCorpus = fs::path(VELMORA_CORPUS_DIR) / "pst";

std::vector<fs::path> CorpusPstFiles() {
  std::vector<fs::path> files;
  if (!fs::exists(kPstCorpus)) return files;
  for (const auto& e : fs::recursive_directory_iterator(kPstCorpus)) {
    if (e.is_regular_file() && e.path().extension() == ".pst") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class MapiRun {
 public:
  MapiRun() { EXPECT_EQ(MAPIInitialize(nullptr), S_OK); }
  ~MapiRun() { MAPIUninitialize(); }
};

MapiBuffer<SPropValue> Prop(IMAPIProp* obj, ULONG tag) {
  const ULONG tags[] = {tag};
  SPropTagArray list{1, tags};
  ULONG n = 0;
  LPSPropValue v = nullptr;
  HRESULT hr = obj->GetProps(&list, 0, &n, &v);
  MapiBuffer<SPropValue> value(v);
  if (FAILED(hr) || n != 1) return nullptr;
  return value;
}

bool IsValidUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::string ReadStream(IStream* s) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    ULONG got = 0;
    if (FAILED(s->Read(buf, sizeof buf, &got)) || got == 0) break;
    bytes.append(buf, got);
  }
  return bytes;
}

struct WalkStats {
  int folders = 0;
  int messages = 0;
  int unopenedMessages = 0;
  int attachments = 0;
  int rtfBodies = 0;
  int plainBodies = 0;
  std::vector<std::string> subjects;
  std::vector<std::string> attachmentDigests;  // "size md5" of by-value attachment data
  std::vector<std::string> problems;
};

void WalkMessage(IMessage* msg, WalkStats& st) {
  ++st.messages;
  for (ULONG tag : {PR_SENDER_NAME_A, PR_SENDER_EMAIL_ADDRESS_A, PR_SUBJECT_A, PR_DISPLAY_TO_A}) {
    auto v = Prop(msg, tag);
    if (!v) {
      st.problems.push_back("GetProps failed");
      continue;
    }
    if (PROP_TYPE(v->ulPropTag) == PT_STRING8) {
      if (!IsValidUtf8(v->Value.lpszA)) st.problems.push_back("not UTF-8");
      if (tag == PR_SUBJECT_A) st.subjects.push_back(v->Value.lpszA);
    } else if (PROP_TYPE(v->ulPropTag) != PT_ERROR) {
      st.problems.push_back("wrong type");
    }
  }
  MapiPtr<IStream> body;
  if (msg->OpenProperty(PR_BODY_A, &IID_IStream, 0, 0, body.put()) == S_OK) {
    ++st.plainBodies;
    if (!IsValidUtf8(ReadStream(body.get()))) st.problems.push_back("body not UTF-8");
  }
  MapiPtr<IStream> raw;
  if (msg->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, raw.put()) == S_OK) {
    MapiPtr<IStream> rtf;
    if (WrapCompressedRTFStream(raw.get(), 0, rtf.put()) == S_OK) {
      if (ReadStream(rtf.get()).rfind("{\\rtf", 0) == 0) ++st.rtfBodies;
      else st.problems.push_back("RTF body does not start as RTF");
    } else {
      st.problems.push_back("RTF body not decompressed");
    }
  }
  MapiPtr<IMAPITable> table;
  if (FAILED(msg->GetAttachmentTable(0, table.put()))) {
    st.problems.push_back("no attachment table");
    return;
  }
  const ULONG cols[] = {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_FILENAME_A};
  SPropTagArray columns{3, cols};
  ASSERT_EQ(table->SetColumns(&columns, 0), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(table->QueryRows(1000, 0, &rows), S_OK);
  RowSetPtr owned(rows);
  for (ULONG r = 0; r < rows->cRows; ++r) {
    ++st.attachments;
    const SPropValue& num = rows->aRow[r].lpProps[0];
    ASSERT_EQ(num.ulPropTag, PR_ATTACH_NUM);
    MapiPtr<IAttach> att;
    if (FAILED(msg->OpenAttach(num.Value.ul, nullptr, 0, att.put()))) {
      st.problems.push_back("attachment not opened");
      continue;
    }
    MapiPtr<IStream> data;
    if (att->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, data.put()) != S_OK) continue;
    const std::string bytes = ReadStream(data.get());
    st.attachmentDigests.push_back(std::to_string(bytes.size()) + " " + MD5DigestToStr(MD5String(bytes)));
    auto whole = Prop(att.get(), PR_ATTACH_DATA_BIN);
    if (!whole || PROP_TYPE(whole->ulPropTag) != PT_BINARY ||
        std::string(reinterpret_cast<char*>(whole->Value.bin.lpb), whole->Value.bin.cb) != bytes)
      st.problems.push_back("stream and property of attachment data differ");
  }
}

void WalkFolder(IMAPISession* session, IMAPIFolder* folder, int depth, WalkStats& st) {
  ++st.folders;
  if (depth > 64) {
    st.problems.push_back("folders nested too deep");
    return;
  }
  MapiPtr<IMAPITable> contents;
  if (SUCCEEDED(folder->GetContentsTable(0, contents.put()))) {
    const ULONG cols[] = {PR_MESSAGE_FLAGS, PR_ENTRYID};
    SPropTagArray columns{2, cols};
    EXPECT_EQ(contents->SetColumns(&columns, 0), S_OK);
    for (;;) {
      LPSRowSet rows = nullptr;
      if (FAILED(contents->QueryRows(1, 0, &rows))) break;
      RowSetPtr owned(rows);
      if (rows->cRows == 0) break;
      const SPropValue& eid = rows->aRow[0].lpProps[1];
      if (eid.ulPropTag != PR_ENTRYID) {
        st.problems.push_back("message row without entry identifier");
        continue;
      }
      ULONG type = 0;
      MapiPtr<IUnknown> obj;
      if (FAILED(session->OpenEntry(eid.Value.bin.cb, eid.Value.bin.lpb, nullptr, MAPI_BEST_ACCESS, &type,
                                    obj.put()))) {
        ++st.unopenedMessages;
        continue;
      }
      ASSERT_EQ(type, MAPI_MESSAGE);
      WalkMessage(dynamic_cast<IMessage*>(obj.get()), st);
    }
  }
  MapiPtr<IMAPITable> hierarchy;
  if (FAILED(folder->GetHierarchyTable(0, hierarchy.put()))) return;
  const ULONG cols[] = {PR_DISPLAY_NAME_A, PR_ENTRYID};
  SPropTagArray columns{2, cols};
  EXPECT_EQ(hierarchy->SetColumns(&columns, 0), S_OK);
  for (;;) {
    LPSRowSet rows = nullptr;
    if (FAILED(hierarchy->QueryRows(1, 0, &rows))) break;
    RowSetPtr owned(rows);
    if (rows->cRows == 0) break;
    const SPropValue& eid = rows->aRow[0].lpProps[1];
    ULONG type = 0;
    MapiPtr<IUnknown> obj;
    if (eid.ulPropTag != PR_ENTRYID ||
        FAILED(folder->OpenEntry(eid.Value.bin.cb, eid.Value.bin.lpb, nullptr, MAPI_MODIFY, &type, obj.put()))) {
      st.problems.push_back("subfolder not opened");
      continue;
    }
    ASSERT_EQ(type, MAPI_FOLDER);
    WalkFolder(session, dynamic_cast<IMAPIFolder*>(obj.get()), depth + 1, st);
  }
}

// Opens the default store of a one-file profile and its top folder.
struct OpenPst {
  MapiPtr<IMAPISession> session;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> top;
  HRESULT hr = S_OK;

  explicit OpenPst(const fs::path& file) {
    UsePstFileAsDefaultProfile(file);
    hr = MAPILogonEx(0, nullptr, nullptr, MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_USE_DEFAULT, session.put());
    if (FAILED(hr)) return;
    MapiPtr<IMAPITable> stores;
    hr = session->GetMsgStoresTable(0, stores.put());
    if (FAILED(hr)) return;
    const ULONG cols[] = {PR_DISPLAY_NAME_A, PR_ENTRYID, PR_DEFAULT_STORE};
    SPropTagArray columns{3, cols};
    stores->SetColumns(&columns, 0);
    LPSRowSet rows = nullptr;
    hr = stores->QueryRows(10, 0, &rows);
    if (FAILED(hr)) return;
    RowSetPtr owned(rows);
    if (rows->cRows != 1 || rows->aRow[0].lpProps[2].Value.b == 0) {
      hr = MAPI_E_NOT_FOUND;
      return;
    }
    const SBinary& eid = rows->aRow[0].lpProps[1].Value.bin;
    hr = session->OpenMsgStore(0, eid.cb, eid.lpb, nullptr, MDB_NO_DIALOG | MAPI_BEST_ACCESS, store.put());
    if (FAILED(hr)) return;
    auto ipm = Prop(store.get(), PR_IPM_SUBTREE_ENTRYID);
    if (!ipm || ipm->ulPropTag != PR_IPM_SUBTREE_ENTRYID) {
      hr = MAPI_E_NOT_FOUND;
      return;
    }
    ULONG type = 0;
    MapiPtr<IUnknown> obj;
    hr = store->OpenEntry(ipm->Value.bin.cb, ipm->Value.bin.lpb, nullptr, MAPI_MODIFY | MAPI_NO_CACHE, &type,
                          obj.put());
    if (FAILED(hr)) return;
    if (type != MAPI_FOLDER) {
      hr = MAPI_E_INVALID_OBJECT;
      return;
    }
    top.reset(dynamic_cast<IMAPIFolder*>(obj.release()));
  }
};

WalkStats Walk(const fs::path& file) {
  WalkStats st;
  OpenPst pst(file);
  EXPECT_EQ(pst.hr, S_OK) << file;
  if (pst.top) WalkFolder(pst.session.get(), pst.top.get(), 0, st);
  return st;
}

TEST(PstCorpus, EveryFileOpensAndEveryMessageAndAttachmentReads) {
  const auto files = CorpusPstFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  int messages = 0, attachments = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    WalkStats st = Walk(file);
    EXPECT_GE(st.folders, 1);
    EXPECT_EQ(st.unopenedMessages, 0);
    EXPECT_TRUE(st.problems.empty()) << st.problems.front();
    messages += st.messages;
    attachments += st.attachments;
    std::printf("%-60s folders %3d messages %4d attachments %3d rtf %3d plain %3d\n",
                file.lexically_relative(kPstCorpus).c_str(), st.folders, st.messages, st.attachments,
                st.rtfBodies, st.plainBodies);
  }
  EXPECT_GT(messages, 0);
  EXPECT_GT(attachments, 0);
}

} // namespace
} // namespace velmora::mapi
