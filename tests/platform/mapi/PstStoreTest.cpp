/*
 * Tests the PST-backed MAPI store against a corpus of real files, skipping when the corpus is
 * absent. OpenPst logs on to a one-file profile and opens the default store's top folder. Walk
 * then runs WalkFolder and WalkMessage over every folder, message, body, attachment and embedded
 * message, gathering counts, digests, subjects and problem strings into WalkStats. Tests compare
 * those stats with fixed expectations, with pffexport output, or between two walks of one file
 * under different settings. Each test brackets its MAPI use with a MapiRun.
 */
#include "platform/mapi/Mapi.h"
#include "platform/mapi/PstStore.h"
#include "platform/mapi/Rtf.h"
#include "support/Md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

// libpff (20180714) loses one column definition when it meets a damaged table
// context; that is its own leak, not one of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpff_column_definition_initialize\n"; }

namespace velmora::mapi {
namespace {

namespace fs = std::filesystem;

// Every corpus file path below is built from this directory.
const fs::path kPstCorpus = fs::path(VELMORA_CORPUS_DIR) / "pst";

// Collects every .pst file below the corpus directory, including subdirectories, and sorts the
// paths so files are walked in the same order on each run. A missing directory gives an empty
// list, which callers turn into a skip.
std::vector<fs::path> CorpusPstFiles() {
  std::vector<fs::path> files;
  if (!fs::exists(kPstCorpus)) return files;
  for (const auto& e : fs::recursive_directory_iterator(kPstCorpus)) {
    if (e.is_regular_file() && e.path().extension() == ".pst") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Initialises MAPI for the life of the object and uninitialises when it leaves scope, so a test
// that exits early on a failed ASSERT still shuts MAPI down.
class MapiRun {
 public:
  MapiRun() { EXPECT_EQ(MAPIInitialize(nullptr), S_OK); }
  ~MapiRun() { MAPIUninitialize(); }
};

// Reads one property. The buffer is wrapped before the checks so it is freed on every path. A
// failed call or a count other than one gives a null result, while a warning with one PT_ERROR
// value still comes back as a value.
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
    // The lead byte gives the sequence length: below 0x80 is one byte, 110xxxxx two, 1110xxxx
    // three, 11110xxx four, and anything else is invalid. For C3 AB: 0xC3 >> 5 is 6, so two bytes,
    // and 0xAB & 0xC0 is 0x80, a valid continuation byte.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence that runs past the end of the string also fails.
    if (!len || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Reads until a read fails or returns nothing. On a failure part way, the bytes read so far are
// kept.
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

// Counters and lists gathered over one walk. messagesByFolder is keyed by the last name in
// folderNames when each message is opened. unreadableAttachmentLists holds the PR_MESSAGE_FLAGS
// value, or 0, of each message whose attachment table would not read.
struct WalkStats {
  int folders = 0;
  int messages = 0;
  int unopenedMessages = 0;
  int attachments = 0;
  int rtfBodies = 0;
  int plainBodies = 0;
  std::vector<std::string> subjects;
  std::vector<std::string> folderNames;
  std::map<std::string, int> messagesByFolder;
  std::vector<ULONG> unreadableAttachmentLists;
  int embeddedMessages = 0;  // messages attached to messages, at any depth
  int dataCutShort = 0;  // attachments whose data the file lost  // the message flags of each such message  // by the name of the folder last entered
  std::vector<std::string> attachmentDigests;  // "size md5" of by-value attachment data
  std::vector<std::string> problems;
};

void WalkMessage(IMessage* msg, WalkStats& st) {
  ++st.messages;
  // Each of the four text properties must come back as PT_STRING8 or as a PT_ERROR value. Any
  // other type, a failed read, or text that is not UTF-8 is logged as a problem.
  for (ULONG tag : {PR_SENDER_NAME_A, PR_SENDER_EMAIL_ADDRESS_A, PR_SUBJECT_A, PR_DISPLAY_TO_A}) {
    auto v = Prop(msg, tag);
    if (!v) {
      st.problems.push_back("GetProps failed");
      continue;
    }
    if (PROP_TYPE(v->ulPropTag) == PT_STRING8) {
      if (!IsValidUtf8(v->Value.lpszA)) st.problems.push_back("not UTF-8");
      if (tag == PR_SUBJECT_A) {
        st.subjects.push_back(v->Value.lpszA);
        // A subject whose first byte is 0x01 counts as a problem: the reader must not pass that
        // leading byte through.
        if (!st.subjects.back().empty() && st.subjects.back()[0] == '\x01') st.problems.push_back("subject marker kept");
      }
    } else if (PROP_TYPE(v->ulPropTag) != PT_ERROR) {
      st.problems.push_back("wrong type");
    }
  }
  MapiPtr<IStream> body;
  // Only S_OK counts as a body; a missing body opens with an error and is not counted.
  if (msg->OpenProperty(PR_BODY_A, &IID_IStream, 0, 0, body.put()) == S_OK) {
    ++st.plainBodies;
    if (!IsValidUtf8(ReadStream(body.get()))) st.problems.push_back("body not UTF-8");
  }
  MapiPtr<IStream> raw;
  if (msg->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, raw.put()) == S_OK) {
    // The compressed body is decoded twice, once directly with DecompressRtf and once through
    // WrapCompressedRTFStream. The two results must agree and must start with {\rtf.
    const std::string packed = ReadStream(raw.get());
    std::string direct;
    const RtfResult r =
        DecompressRtf(std::span(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size()), direct);
    if (r != RtfResult::Ok) st.problems.push_back("RTF body does not decode cleanly");
    // A second stream is opened because the first has already been read to its end.
    MapiPtr<IStream> again, rtf;
    ASSERT_EQ(msg->OpenProperty(PR_RTF_COMPRESSED, &IID_IStream, 0, 0, again.put()), S_OK);
    if (WrapCompressedRTFStream(again.get(), 0, rtf.put()) == S_OK) {
      const std::string text = ReadStream(rtf.get());
      if (text.rfind("{\\rtf", 0) == 0 && text == direct) ++st.rtfBodies;
      else st.problems.push_back("RTF body does not start as RTF");
    } else {
      st.problems.push_back("RTF body not decompressed");
    }
  }
  MapiPtr<IMAPITable> table;
  // Without an attachment table, the rest of the message is skipped.
  if (FAILED(msg->GetAttachmentTable(0, table.put()))) {
    st.problems.push_back("no attachment table");
    return;
  }
  const ULONG cols[] = {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_FILENAME_A};
  SPropTagArray columns{3, cols};
  ASSERT_EQ(table->SetColumns(&columns, 0), S_OK);
  LPSRowSet rows = nullptr;
  // Up to 1000 attachments are read in one call. A failed read records the message's flags, or 0
  // when they are not a PT_LONG, so a test can name which message had the unreadable list.
  if (FAILED(table->QueryRows(1000, 0, &rows))) {
    auto flags = Prop(msg, PR_MESSAGE_FLAGS);
    st.unreadableAttachmentLists.push_back(flags && PROP_TYPE(flags->ulPropTag) == PT_LONG ? flags->Value.ul : 0);
    return;
  }
  RowSetPtr owned(rows);
  // Column 0 is PR_ATTACH_NUM, per the SetColumns above. The two name columns are requested but
  // not checked here.
  for (ULONG r = 0; r < rows->cRows; ++r) {
    ++st.attachments;
    const SPropValue& num = rows->aRow[r].lpProps[0];
    ASSERT_EQ(num.ulPropTag, PR_ATTACH_NUM);
    MapiPtr<IAttach> att;
    if (FAILED(msg->OpenAttach(num.Value.ul, nullptr, 0, att.put()))) {
      st.problems.push_back("attachment not opened");
      continue;
    }
    // An attached message opens as a message of its own and is walked like the
    // others; an attachment of any other method holds none.
    auto method = Prop(att.get(), PR_ATTACH_METHOD);
    const bool holdsMessage =
        method && method->ulPropTag == PR_ATTACH_METHOD && method->Value.l == static_cast<LONG>(ATTACH_EMBEDDED_MSG);
    MapiPtr<IMessage> inner;
    const HRESULT embedded = att->OpenEmbeddedMessage(0, inner.put());
    // With the method set to embedded message, opening the inner message must succeed. With any
    // other method, or none, it must fail with exactly MAPI_E_NOT_FOUND.
    if (holdsMessage ? embedded != S_OK : embedded != MAPI_E_NOT_FOUND)
      st.problems.push_back("attached message and attach method disagree");
    if (embedded == S_OK) {
      ++st.embeddedMessages;
      // The recursion counts the inner message in st.messages as well as in embeddedMessages, and
      // walks its attachments too.
      WalkMessage(inner.get(), st);
    }
    MapiPtr<IStream> data;
    const HRESULT opened = att->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, data.put());
    // Data the file lost opens as MAPI_E_CORRUPT_DATA and is counted. Any other failure just skips
    // the attachment.
    if (opened == MAPI_E_CORRUPT_DATA) ++st.dataCutShort;
    if (opened != S_OK) continue;
    const std::string bytes = ReadStream(data.get());
    // Builds a "size md5" string in the same form that AttachmentBytesMatchPffexport builds from
    // exported files, so the two lists compare directly.
    st.attachmentDigests.push_back(std::to_string(bytes.size()) + " " + MD5DigestToStr(MD5String(bytes)));
    // The data read as a whole property must equal the stream's bytes exactly.
    auto whole = Prop(att.get(), PR_ATTACH_DATA_BIN);
    if (!whole || PROP_TYPE(whole->ulPropTag) != PT_BINARY ||
        std::string(reinterpret_cast<char*>(whole->Value.bin.lpb), whole->Value.bin.cb) != bytes)
      st.problems.push_back("stream and property of attachment data differ");
  }
}

// Counts the folder, walks its messages (opened through the session), then walks its subfolders
// (opened through the folder itself), depth first. Rows are fetched one at a time, and a failed
// QueryRows ends that list without failing the test.
void WalkFolder(IMAPISession* session, IMAPIFolder* folder, int depth, WalkStats& st) {
  ++st.folders;
  // Depths over 64 stop the recursion, bounding the walk whatever the file claims; the folder
  // itself is still counted.
  if (depth > 64) {
    st.problems.push_back("folders nested too deep");
    return;
  }
  MapiPtr<IMAPITable> contents;
  if (SUCCEEDED(folder->GetContentsTable(0, contents.put()))) {
    ULONG listed = 0;
    // The row count is read only to see whether the list is readable; a damaged list shows up here
    // as a problem.
    if (FAILED(contents->GetRowCount(0, &listed))) st.problems.push_back("message list not readable");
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
        // The row has already been consumed, so continuing moves on to the next one.
        continue;
      }
      ULONG type = 0;
      MapiPtr<IUnknown> obj;
      if (FAILED(session->OpenEntry(eid.Value.bin.cb, eid.Value.bin.lpb, nullptr, MAPI_BEST_ACCESS, &type,
                                    obj.put()))) {
        // A message that is listed but cannot be opened is counted, not logged as a problem; the
        // corpus test expects zero.
        ++st.unopenedMessages;
        continue;
      }
      ASSERT_EQ(type, MAPI_MESSAGE);
      // Contents are walked before subfolders, so the last pushed name is this folder's own when
      // it has a string name. For the top folder, nothing has been pushed yet, so the key is the
      // empty string.
      ++st.messagesByFolder[st.folderNames.empty() ? std::string() : st.folderNames.back()];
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
    // A row without an entry identifier, or one that fails to open, is logged and skipped.
    if (eid.ulPropTag != PR_ENTRYID ||
        FAILED(folder->OpenEntry(eid.Value.bin.cb, eid.Value.bin.lpb, nullptr, MAPI_MODIFY, &type, obj.put()))) {
      st.problems.push_back("subfolder not opened");
      continue;
    }
    ASSERT_EQ(type, MAPI_FOLDER);
    // Names are pushed and never popped, so folderNames lists every named folder in walk order,
    // which the ANSI and Unicode comparison relies on.
    if (PROP_TYPE(rows->aRow[0].lpProps[0].ulPropTag) == PT_STRING8)
      st.folderNames.push_back(rows->aRow[0].lpProps[0].Value.lpszA);
    WalkFolder(session, dynamic_cast<IMAPIFolder*>(obj.get()), depth + 1, st);
  }
}

// Opens the default store of a one-file profile and its top folder.
struct OpenPst {
  MapiPtr<IMAPISession> session;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> top;
  HRESULT hr = S_OK;

  // Logs on with the file as the default profile, then requires exactly one store row flagged as
  // default. It opens that store, reads its IPM subtree identifier and opens that as a folder.
  // Each step stops at the first failure with the code left in hr; members already set stay set,
  // as the missing-file test checks on session.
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
    // Any row count other than one, or a store not flagged as default, is reported as
    // MAPI_E_NOT_FOUND.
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
    // Anything other than a folder at the subtree identifier is reported as MAPI_E_INVALID_OBJECT.
    if (type != MAPI_FOLDER) {
      hr = MAPI_E_INVALID_OBJECT;
      return;
    }
    top.reset(dynamic_cast<IMAPIFolder*>(obj.release()));
  }
};

// A failure to open is reported as a test failure, but the empty stats are still returned, so the
// caller's checks run on zeros.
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
    // The text after << is built only when the expectation fails, so front() is reached only on a
    // non-empty list.
    EXPECT_TRUE(st.problems.empty()) << st.problems.front();
    // One message of one file says it has attachments, but its attachment list
    // is damaged (pffexport exports nothing of it either).
    const bool damaged = file.filename() == "2003_outlook-high-encryption_cheechNchong.pst";
    // The expected list holds that one message's flags, as WalkMessage records them.
    EXPECT_EQ(st.unreadableAttachmentLists, damaged ? std::vector<ULONG>{0x19} : std::vector<ULONG>{});
    EXPECT_EQ(st.dataCutShort, 0);
    // pffexport finds attached items in these files alone (in dist-list.pst two
    // appointments attached to an appointment).
    const std::map<std::string, int> embedded = {
        {"four_nesting_levels.pst", 2}, {"msgInMsg.pst", 1}, {"submessage.pst", 1}, {"dist-list.pst", 2}};
    const auto it = embedded.find(file.filename().string());
    // Files not in the map must have no embedded messages at all.
    EXPECT_EQ(st.embeddedMessages, it == embedded.end() ? 0 : it->second);
    messages += st.messages;
    attachments += st.attachments;
    // Prints a per-file summary to stdout; it is not checked.
    std::printf("%-60s folders %3d messages %4d attachments %3d rtf %3d plain %3d\n",
                file.lexically_relative(kPstCorpus).c_str(), st.folders, st.messages, st.attachments,
                st.rtfBodies, st.plainBodies);
  }
  EXPECT_GT(messages, 0);
  EXPECT_GT(attachments, 0);
}

// In this file libpff takes four folders, reopened by identifier, for plain items
// whose messages it cannot list; the folders its walk hands out list them.
TEST(PstCorpus, FoldersReopenedByIdentifierListTheirMessages) {
  const fs::path file = kPstCorpus / "hughbe-PstReader/DFRWS 2009 Rodeo/DFRWS2009-Outlook-Email.pst";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  const WalkStats st = Walk(file);
  EXPECT_TRUE(st.problems.empty()) << st.problems.front();
  const std::map<std::string, int> expected = {
      {"Deleted Items", 4}, {"Inbox", 2}, {"Outbox", 1}, {"Sent Items", 6}};  // as pffexport finds them
  // Folders enter messagesByFolder only when a message in them opens, so these four entries are
  // the whole map.
  EXPECT_EQ(st.messagesByFolder, expected);
}

// A file cut short still opens; the folders whose message lists were in the
// lost half fail to list them rather than calling them empty, and an attachment
// whose data was in the lost half fails to open rather than reading empty.
TEST(PstCorpus, FileCutShortReportsFoldersItCannotList) {
  const fs::path file = kPstCorpus / "hughbe-PstReader/DFRWS 2009 Rodeo/DFRWS2009-Outlook-Email.pst";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  // The process id in the name keeps concurrent runs from writing the same temporary file.
  const fs::path cut = fs::temp_directory_path() / ("velmora_cut_" + std::to_string(::getpid()) + ".pst");
  {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only the first half of the bytes is written, cutting the file in the middle.
    std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
  }
  MapiRun mapi;
  const WalkStats st = Walk(cut);
  fs::remove(cut);
  EXPECT_NE(std::find(st.problems.begin(), st.problems.end(), "message list not readable"), st.problems.end());
  // Exactly one attachment in this file had its data in the lost half.
  EXPECT_EQ(st.dataCutShort, 1);
}

// Attachment bytes agree with what libpff's own export tool writes.
TEST(PstCorpus, AttachmentBytesMatchPffexport) {
  const std::vector<fs::path> files = {kPstCorpus / "ruby-msg/attachAndInline.pst", kPstCorpus / "pstsdk/sample1.pst",
                                       kPstCorpus / "hughbe-PstReader/simiden/pst2john/2k_outlook_qwerty1234.pst",
                                       kPstCorpus / "hughbe-PstReader/aranetic/process-pst/four_nesting_levels.pst"};
  if (!fs::exists(files[0])) GTEST_SKIP() << "no corpus";
  // command -v exits non-zero when pffexport is not on the PATH, and the test then skips.
  if (std::system("command -v pffexport >/dev/null 2>&1") != 0) GTEST_SKIP() << "pffexport not installed";
  MapiRun mapi;
  const fs::path work = fs::temp_directory_path() / ("velmora-pffexport-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path target = work / file.stem();
    // pffexport writes its export under the target path with ".export" appended, which is the
    // directory read below.
    const std::string cmd = "pffexport -q -m items -t '" + target.string() + "' '" + file.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<std::string> theirs;
    for (const auto& e : fs::recursive_directory_iterator(target.string() + ".export")) {
      // Only files whose parent directory is named Attachments hold attachment data.
      if (!e.is_regular_file() || e.path().parent_path().filename() != "Attachments") continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      theirs.push_back(std::to_string(bytes.size()) + " " + MD5DigestToStr(MD5String(bytes)));
    }
    WalkStats ours = Walk(file);
    // Both lists are sorted so that only the set of digests is compared, not the order of the
    // walks.
    std::sort(theirs.begin(), theirs.end());
    std::sort(ours.attachmentDigests.begin(), ours.attachmentDigests.end());
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(ours.attachmentDigests, theirs);
  }
  fs::remove_all(work);
}

// Files under the simple ciphers and with a password: the text reads as plain.
struct ProtectedCase {
  const char* file;
  const char* subject;
};
void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << c.file; }
class ProtectedFiles : public testing::TestWithParam<ProtectedCase> {};

TEST_P(ProtectedFiles, SubjectsReadAsPlainText) {
  const fs::path file = kPstCorpus / GetParam().file;
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  WalkStats st = Walk(file);
  // Each file needs just one message with the expected subject; its other subjects are not
  // checked.
  EXPECT_NE(std::find(st.subjects.begin(), st.subjects.end(), GetParam().subject), st.subjects.end());
}

INSTANTIATE_TEST_SUITE_P(
    PstCorpus, ProtectedFiles,
    testing::Values(
        ProtectedCase{"hughbe-PstReader/simiden/pst2john/2003_high-encryption_quickquick 2.pst",
                      "FW: Welcome to Microsoft Outlook 2000!"},
        ProtectedCase{"hughbe-PstReader/simiden/pst2john/2003_compressable-encryption_quickbrownfox.pst",
                      "FW: Welcome to Microsoft Outlook 2000!"},
        ProtectedCase{"hughbe-PstReader/simiden/pst2john/2k_outlook_qwerty1234.pst",
                      "Welcome to Microsoft Outlook 2000!"}));

// The 97-2002 and the 2003+ format read alike.
TEST(PstCorpus, AnsiAndUnicodeFilesGiveTheSameText) {
  const fs::path ansi = kPstCorpus / "pstsdk/test_ansi.pst", unicode = kPstCorpus / "pstsdk/test_unicode.pst";
  if (!fs::exists(ansi)) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  WalkStats a = Walk(ansi), u = Walk(unicode);
  ASSERT_FALSE(a.folderNames.empty());
  // Folder names must come through identical in both formats.
  EXPECT_EQ(a.folderNames, u.folderNames);
  // The two files differ in content (one message in the ANSI file, two in the Unicode file), so
  // subjects are checked against separate lists.
  EXPECT_EQ(a.subjects, std::vector<std::string>{"Post"});
  EXPECT_EQ(u.subjects, (std::vector<std::string>{"Test", "Post"}));
}

// Depth-first search for the first message row: the folder's own contents first, then each
// subfolder in turn, opened through the session. Returns an empty vector when nothing is found or
// a table read fails, and stops descending past depth 8.
std::vector<BYTE> FirstMessageEntryId(IMAPIFolder* top, IMAPISession* session, int depth = 0) {
  MapiPtr<IMAPITable> contents;
  if (SUCCEEDED(top->GetContentsTable(0, contents.put()))) {
    LPSRowSet rows = nullptr;
    const ULONG cols[] = {PR_ENTRYID};
    SPropTagArray columns{1, cols};
    contents->SetColumns(&columns, 0);
    if (SUCCEEDED(contents->QueryRows(1, 0, &rows))) {
      RowSetPtr owned(rows);
      if (rows->cRows == 1) {
        const SBinary& b = rows->aRow[0].lpProps[0].Value.bin;
        return std::vector<BYTE>(b.lpb, b.lpb + b.cb);
      }
    }
  }
  MapiPtr<IMAPITable> hierarchy;
  if (depth > 8 || FAILED(top->GetHierarchyTable(0, hierarchy.put()))) return {};
  const ULONG cols[] = {PR_ENTRYID};
  SPropTagArray columns{1, cols};
  hierarchy->SetColumns(&columns, 0);
  for (;;) {
    LPSRowSet rows = nullptr;
    if (FAILED(hierarchy->QueryRows(1, 0, &rows))) return {};
    RowSetPtr owned(rows);
    if (rows->cRows == 0) return {};
    const SBinary& b = rows->aRow[0].lpProps[0].Value.bin;
    ULONG type = 0;
    MapiPtr<IUnknown> obj;
    // A subfolder that fails to open is skipped, and the search goes on with the next row.
    if (FAILED(session->OpenEntry(b.cb, b.lpb, nullptr, 0, &type, obj.put()))) continue;
    auto id = FirstMessageEntryId(dynamic_cast<IMAPIFolder*>(obj.get()), session, depth + 1);
    if (!id.empty()) return id;
  }
}

TEST(PstCorpus, EntryIdentifiersStayTheSameAcrossLogons) {
  const fs::path file = kPstCorpus / "ruby-msg/attachAndInline.pst";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  std::vector<BYTE> first, second;
  {
    // This OpenPst and its session are destroyed at the end of the block, so the second identifier
    // comes from a separate logon.
    OpenPst pst(file);
    ASSERT_EQ(pst.hr, S_OK);
    first = FirstMessageEntryId(pst.top.get(), pst.session.get());
  }
  OpenPst pst(file);
  ASSERT_EQ(pst.hr, S_OK);
  second = FirstMessageEntryId(pst.top.get(), pst.session.get());
  // Entry identifiers from this store are 24 bytes long.
  ASSERT_EQ(first.size(), 24u);
  EXPECT_EQ(first, second);
  // The identifier reopens the message through the session.
  ULONG type = 0;
  MapiPtr<IUnknown> obj;
  ASSERT_EQ(pst.session->OpenEntry(24, first.data(), nullptr, MAPI_BEST_ACCESS, &type, obj.put()), S_OK);
  EXPECT_EQ(type, MAPI_MESSAGE);
  // An identifier of another kind of node, or of no node, opens nothing.
  std::vector<BYTE> wrong = first;
  wrong[20] = 0x05;  // an attachment's node type
  EXPECT_TRUE(FAILED(pst.session->OpenEntry(24, wrong.data(), nullptr, 0, &type, obj.put())));
  wrong[21] = wrong[22] = 0x7F;
  wrong[20] = 0x04;
  EXPECT_TRUE(FAILED(pst.session->OpenEntry(24, wrong.data(), nullptr, 0, &type, obj.put())));
  // Three bytes are too short to be any identifier and are refused as invalid rather than as
  // unknown.
  EXPECT_EQ(pst.session->OpenEntry(3, first.data(), nullptr, 0, &type, obj.put()), MAPI_E_INVALID_ENTRYID);
}

// Every property of an object as comparable text.
std::vector<std::string> AllProps(IMAPIProp* obj) {
  std::vector<std::string> out;
  ULONG n = 0;
  LPSPropValue v = nullptr;
  if (FAILED(obj->GetProps(nullptr, 0, &n, &v))) return out;
  MapiBuffer<SPropValue[]> values(v);
  for (ULONG i = 0; i < n; ++i) {
    const SPropValue& p = v[i];
    // Each value becomes "tag=value", so two objects compare as string lists. Binary values are
    // appended raw; types not listed print their 32-bit long member.
    std::string text = std::to_string(p.ulPropTag) + "=";
    switch (PROP_TYPE(p.ulPropTag)) {
      case PT_STRING8: text += p.Value.lpszA; break;
      case PT_BINARY: text.append(reinterpret_cast<const char*>(p.Value.bin.lpb), p.Value.bin.cb); break;
      case PT_I2: text += std::to_string(p.Value.i); break;
      case PT_BOOLEAN: text += std::to_string(p.Value.b); break;
      // A time prints as high:low of its two 32-bit halves.
      case PT_SYSTIME: text += std::to_string(p.Value.ft.dwHighDateTime) + ":" + std::to_string(p.Value.ft.dwLowDateTime); break;
      case PT_I8:
      case PT_CURRENCY: text += std::to_string(p.Value.li); break;
      case PT_DOUBLE:
      case PT_APPTIME: text += std::to_string(p.Value.dbl); break;
      case PT_ERROR: text += std::to_string(p.Value.err); break;
      default: text += std::to_string(p.Value.l); break;
    }
    out.push_back(std::move(text));
  }
  return out;
}

// The message of a folder tree with at least two attachments that comes after
// `skip` others, and its entry identifier, opened right after its row as a
// folder walk does.
std::vector<BYTE> MessageWithAttachments(IMAPISession* session, IMAPIFolder* folder, MapiPtr<IMessage>& found,
                                         int& skip, int depth = 0) {
  MapiPtr<IMAPITable> contents;
  if (SUCCEEDED(folder->GetContentsTable(0, contents.put()))) {
    const ULONG cols[] = {PR_ENTRYID};
    SPropTagArray columns{1, cols};
    contents->SetColumns(&columns, 0);
    for (;;) {
      LPSRowSet rows = nullptr;
      if (FAILED(contents->QueryRows(1, 0, &rows))) break;
      RowSetPtr owned(rows);
      if (rows->cRows == 0) break;
      const SBinary& b = rows->aRow[0].lpProps[0].Value.bin;
      ULONG type = 0;
      MapiPtr<IUnknown> obj;
      if (FAILED(session->OpenEntry(b.cb, b.lpb, nullptr, 0, &type, obj.put()))) continue;
      MapiPtr<IMAPITable> attachments;
      ULONG count = 0;
      auto* msg = dynamic_cast<IMessage*>(obj.get());
      // The && chain stops early for messages with fewer than two attachments, so skip is
      // decremented only for qualifying messages. With skip = 1, the first qualifying message
      // takes it to 0 and is passed over; the second matches.
      if (msg && SUCCEEDED(msg->GetAttachmentTable(0, attachments.put())) &&
          SUCCEEDED(attachments->GetRowCount(0, &count)) && count >= 2 && skip-- == 0) {
        // obj's reference moves to found, so the message stays open after this function returns.
        obj.release();
        found.reset(msg);
        return std::vector<BYTE>(b.lpb, b.lpb + b.cb);
      }
    }
  }
  MapiPtr<IMAPITable> hierarchy;
  if (depth > 8 || FAILED(folder->GetHierarchyTable(0, hierarchy.put()))) return {};
  const ULONG cols[] = {PR_ENTRYID};
  SPropTagArray columns{1, cols};
  hierarchy->SetColumns(&columns, 0);
  for (;;) {
    LPSRowSet rows = nullptr;
    if (FAILED(hierarchy->QueryRows(1, 0, &rows))) return {};
    RowSetPtr owned(rows);
    if (rows->cRows == 0) return {};
    const SBinary& b = rows->aRow[0].lpProps[0].Value.bin;
    ULONG type = 0;
    MapiPtr<IUnknown> obj;
    if (FAILED(session->OpenEntry(b.cb, b.lpb, nullptr, 0, &type, obj.put()))) continue;
    // skip is shared by reference across the recursion, so messages passed over in one folder
    // count toward the whole tree.
    auto id = MessageWithAttachments(session, dynamic_cast<IMAPIFolder*>(obj.get()), found, skip, depth + 1);
    if (!id.empty()) return id;
  }
}

// Sets how much attachment data messages keep, until the end of the scope.
class KeepLimits {
 public:
  // Sets the limits on construction and restores the default {} on destruction, so one test's
  // limits do not reach later tests.
  explicit KeepLimits(pst::AttachmentKeepLimits limits) { pst::SetAttachmentKeepLimits(limits); }
  ~KeepLimits() { pst::SetAttachmentKeepLimits({}); }
};

// Attachments kept with their message, and those read again from the file when
// opened, as both happen depending on their size.
struct KeepCase {
  const char* name;
  pst::AttachmentKeepLimits limits;
};
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }
class AttachmentKeeping : public testing::TestWithParam<KeepCase> {};
// AllKept uses the default limits, NoneKept zero for both, and SomeKept two non-zero limits. The
// lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(PstCorpus, AttachmentKeeping,
                         testing::Values(KeepCase{"AllKept", {}}, KeepCase{"NoneKept", {0, 0}},
                                         KeepCase{"SomeKept", {100000, 10000}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every attachment reads the same whether its item was kept or read again.
TEST_P(AttachmentKeeping, AttachmentsReadTheSame) {
  const std::vector<fs::path> files = {kPstCorpus / "hughbe-PstReader/simiden/pst2john/2k_outlook_qwerty1234.pst",
                                       kPstCorpus / "pstsdk/sample1.pst", kPstCorpus / "ruby-msg/msgInMsg.pst"};
  if (!fs::exists(files[0])) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    // This walk runs before KeepLimits is constructed, so it uses the default limits and serves as
    // the reference for the walk under the case's limits.
    const WalkStats kept = Walk(file);
    KeepLimits limits(GetParam().limits);
    const WalkStats walked = Walk(file);
    EXPECT_TRUE(walked.problems.empty()) << walked.problems.front();
    EXPECT_EQ(walked.attachments, kept.attachments);
    EXPECT_EQ(walked.attachmentDigests, kept.attachmentDigests);
    EXPECT_EQ(walked.subjects, kept.subjects);
  }
}

// A message opened right after its table row, and its attachments, give what a
// later opening by identifier gives; attachments and their streams stay readable
// after the message, its tables and the folders are released, and two streams
// on one attachment read independently.
TEST_P(AttachmentKeeping, ObjectsOpenedAgainAgreeAndOutliveWhatOpenedThem) {
  const fs::path file = kPstCorpus / "hughbe-PstReader/simiden/pst2john/2k_outlook_qwerty1234.pst";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  // The limits are set before the store opens, so both openings of the message below use them.
  KeepLimits limits(GetParam().limits);
  OpenPst pst(file);
  ASSERT_EQ(pst.hr, S_OK);
  MapiPtr<IMessage> first, second;
  // Asks for the second message in the tree with two or more attachments, not the first.
  int skip = 1;
  const std::vector<BYTE> id = MessageWithAttachments(pst.session.get(), pst.top.get(), first, skip);
  ASSERT_EQ(id.size(), 24u);
  ASSERT_TRUE(first);
  // With another message listed last, the identifier still opens this one.
  ASSERT_NE(FirstMessageEntryId(pst.top.get(), pst.session.get()), id);
  ULONG type = 0;
  MapiPtr<IUnknown> obj;
  ASSERT_EQ(pst.session->OpenEntry(24, id.data(), nullptr, 0, &type, obj.put()), S_OK);
  second.reset(dynamic_cast<IMessage*>(obj.release()));
  ASSERT_TRUE(second);
  // Every property of the message opened during the walk must equal that of the message reopened
  // by identifier, in the same order; more than 10 properties are required so the comparison has
  // substance.
  const auto props = AllProps(first.get());
  EXPECT_GT(props.size(), 10u);
  EXPECT_EQ(props, AllProps(second.get()));

  MapiPtr<IMAPITable> table;
  ASSERT_EQ(first->GetAttachmentTable(0, table.put()), S_OK);
  const ULONG cols[] = {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_A, PR_ATTACH_FILENAME_A, PR_ATTACH_METHOD};
  SPropTagArray columns{4, cols};
  ASSERT_EQ(table->SetColumns(&columns, 0), S_OK);
  LPSRowSet raw = nullptr;
  ASSERT_EQ(table->QueryRows(100, 0, &raw), S_OK);
  RowSetPtr rows(raw);
  ASSERT_GE(rows->cRows, 2u);
  std::vector<MapiPtr<IAttach>> kept;
  std::vector<std::string> expected;
  // For each attachment row, both messages open the same number. The reference bytes come from the
  // second message's attachment, and the first message's attachments are kept for the later pass.
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SRow& row = rows->aRow[r];
    MapiPtr<IAttach> a, b;
    ASSERT_EQ(first->OpenAttach(row.lpProps[0].Value.ul, nullptr, 0, a.put()), S_OK);
    ASSERT_EQ(second->OpenAttach(row.lpProps[0].Value.ul, nullptr, 0, b.put()), S_OK);
    EXPECT_EQ(AllProps(a.get()), AllProps(b.get()));
    // The row shows what the object holds.
    for (ULONG c = 1; c < 4; ++c) {
      // Columns that the row reports as errors are not compared.
      if (PROP_TYPE(row.lpProps[c].ulPropTag) == PT_ERROR) continue;
      auto value = Prop(a.get(), row.lpProps[c].ulPropTag);
      ASSERT_TRUE(value);
      EXPECT_EQ(value->ulPropTag, row.lpProps[c].ulPropTag);
      if (PROP_TYPE(value->ulPropTag) == PT_STRING8)
        EXPECT_STREQ(value->Value.lpszA, row.lpProps[c].Value.lpszA);
      else
        EXPECT_EQ(value->Value.l, row.lpProps[c].Value.l);
    }
    MapiPtr<IStream> data;
    // "(none)" marks an attachment without readable data, so the later pass expects its stream to
    // fail as well.
    expected.push_back(b->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, data.put()) == S_OK
                           ? ReadStream(data.get())
                           : std::string("(none)"));
    kept.push_back(std::move(a));
  }
  // Everything that led to the attachments is released, leaving only the kept attachments, the
  // session and the store.
  rows.reset();
  table.reset();
  first.reset();
  pst.top.reset();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(i);
    MapiPtr<IStream> one, two;
    if (kept[i]->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, one.put()) != S_OK) {
      EXPECT_EQ(expected[i], "(none)");
      continue;
    }
    // Reads 7 bytes from the first stream, reads a second stream whole, then reads the rest of the
    // first. If the two shared a position, the joined result would not match. resize covers data
    // shorter than 7 bytes.
    std::string head(7, '\0');
    ULONG got = 0;
    ASSERT_EQ(one->Read(head.data(), 7, &got), S_OK);
    head.resize(got);
    ASSERT_EQ(kept[i]->OpenProperty(PR_ATTACH_DATA_BIN, &IID_IStream, 0, 0, two.put()), S_OK);
    EXPECT_EQ(ReadStream(two.get()), expected[i]);
    EXPECT_EQ(head + ReadStream(one.get()), expected[i]);
  }
}

TEST(PstCorpus, FileStoresAreReadOnly) {
  const fs::path file = kPstCorpus / "ruby-msg/attachAndInline.pst";
  if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  OpenPst pst(file);
  ASSERT_EQ(pst.hr, S_OK);
  SPropValue v{};
  v.ulPropTag = PR_MESSAGE_FLAGS;
  v.Value.l = 1;
  // SetProps succeeds on the open folder; only saving the change to the file is refused.
  EXPECT_EQ(pst.top->SetProps(1, &v), S_OK);
  EXPECT_EQ(pst.top->SaveChanges(KEEP_OPEN_READWRITE), MAPI_E_NO_ACCESS);
}

TEST(PstProfile, MissingFileFailsAtOpenAndAnEmptyProfileAtLogon) {
  MapiRun mapi;
  OpenPst missing("/nonexistent/velmora.pst");
  EXPECT_TRUE(FAILED(missing.hr));
  // Logon succeeds with a missing file; the failure comes when the store is opened.
  EXPECT_TRUE(missing.session);
  EXPECT_FALSE(missing.store);
  // A profile with no files is refused at logon, the same as an unknown name.
  SetPstProfile("empty", PstProfile{});
  MapiPtr<IMAPISession> session;
  EXPECT_EQ(MAPILogonEx(0, "empty", nullptr, MAPI_EXTENDED, session.put()), MAPI_E_LOGON_FAILED);
  EXPECT_EQ(MAPILogonEx(0, "no such profile", nullptr, MAPI_EXTENDED, session.put()), MAPI_E_LOGON_FAILED);
  RemoveProfile("empty");
}

TEST(PstProfile, SeveralFilesWithOneDefault) {
  const fs::path a = kPstCorpus / "pstsdk/sample1.pst", b = kPstCorpus / "ruby-msg/attachAndInline.pst";
  if (!fs::exists(a)) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  // Two files with default index 1. Row 1 carrying the default flag shows the index counts from 0
  // in file order.
  SetPstProfile("two", PstProfile{{a, b}, 1});
  MapiPtr<IMAPISession> session;
  ASSERT_EQ(MAPILogonEx(0, "two", nullptr, MAPI_EXTENDED, session.put()), S_OK);
  MapiPtr<IMAPITable> stores;
  ASSERT_EQ(session->GetMsgStoresTable(0, stores.put()), S_OK);
  ULONG count = 0;
  EXPECT_EQ(stores->GetRowCount(0, &count), S_OK);
  EXPECT_EQ(count, 2u);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(stores->QueryRows(5, 0, &rows), S_OK);  // default columns: name, entry id, default flag
  RowSetPtr owned(rows);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_EQ(rows->aRow[0].lpProps[2].ulPropTag, PR_DEFAULT_STORE);
  EXPECT_EQ(rows->aRow[0].lpProps[2].Value.b, 0);
  EXPECT_NE(rows->aRow[1].lpProps[2].Value.b, 0);
  // Different files give different store names.
  EXPECT_NE(std::string(rows->aRow[0].lpProps[0].Value.lpszA), std::string(rows->aRow[1].lpProps[0].Value.lpszA));
  RemoveProfile("two");
}

// A copy of a file carries the same record key; both stay in the profile with
// entry identifiers of their own.
TEST(PstProfile, CopiesOfOneFileAreTwoStores) {
  const fs::path a = kPstCorpus / "pstsdk/sample1.pst";
  if (!fs::exists(a)) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  const fs::path copy = fs::temp_directory_path() / ("velmora-copy-" + std::to_string(::getpid()) + ".pst");
  fs::copy_file(a, copy, fs::copy_options::overwrite_existing);
  // Three entries, with a listed twice and index 2 naming the second a. The table shows only two
  // rows, and the first carries the default flag.
  SetPstProfile("copies", PstProfile{{a, copy, a}, 2});
  MapiPtr<IMAPISession> session;
  ASSERT_EQ(MAPILogonEx(0, "copies", nullptr, MAPI_EXTENDED, session.put()), S_OK);
  MapiPtr<IMAPITable> stores;
  ASSERT_EQ(session->GetMsgStoresTable(0, stores.put()), S_OK);
  LPSRowSet rows = nullptr;
  ASSERT_EQ(stores->QueryRows(5, 0, &rows), S_OK);
  RowSetPtr owned(rows);
  ASSERT_EQ(rows->cRows, 2u);
  EXPECT_NE(rows->aRow[0].lpProps[2].Value.b, 0);  // the default, listed again at the end
  const SBinary& id0 = rows->aRow[0].lpProps[1].Value.bin;
  const SBinary& id1 = rows->aRow[1].lpProps[1].Value.bin;
  // The copy has the same record key as the original, yet its entry identifier differs.
  EXPECT_NE(std::string(reinterpret_cast<char*>(id0.lpb), id0.cb), std::string(reinterpret_cast<char*>(id1.lpb), id1.cb));
  for (const SBinary* id : {&id0, &id1}) {
    MapiPtr<IMsgStore> store;
    ASSERT_EQ(session->OpenMsgStore(0, id->cb, id->lpb, nullptr, 0x11, store.put()), S_OK);
    auto ipm = Prop(store.get(), PR_IPM_SUBTREE_ENTRYID);
    ULONG type = 0;
    MapiPtr<IUnknown> top;
    ASSERT_EQ(session->OpenEntry(ipm->Value.bin.cb, ipm->Value.bin.lpb, nullptr, 0, &type, top.put()), S_OK);
    // The folder belongs to this store: its identifier carries this store's key.
    auto eid = Prop(dynamic_cast<IMAPIProp*>(top.get()), PR_ENTRYID);
    auto key = Prop(store.get(), PR_RECORD_KEY);
    ASSERT_EQ(eid->Value.bin.cb, 24u);
    // Bytes 4 to 19 of the 24-byte folder identifier hold the store's 16-byte record key. The
    // folder's identifier also equals the subtree identifier the store handed out.
    EXPECT_EQ(std::memcmp(eid->Value.bin.lpb + 4, key->Value.bin.lpb, 16), 0);
    EXPECT_EQ(std::memcmp(eid->Value.bin.lpb, ipm->Value.bin.lpb, 24), 0);
  }
  RemoveProfile("copies");
  fs::remove(copy);
}

// Damaged files: cut short or with bytes overwritten, reading must neither
// crash nor hang, whatever libpff still finds.
TEST(PstDamaged, TruncatedAndOverwrittenFilesAreReadSafely) {
  const auto files = CorpusPstFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  MapiRun mapi;
  const fs::path damaged = fs::temp_directory_path() / ("velmora-damaged-" + std::to_string(::getpid()) + ".pst");
  // Writes content to the temporary file, truncating the previous round, and closes it at the end
  // of the inner scope so the reader sees every byte. It then walks the file and returns only the
  // open result; problems found during the walk are ignored, since the walk only has to finish.
  auto walkBytes = [&](const std::string& content) {
    {
      std::ofstream out(damaged, std::ios::binary | std::ios::trunc);
      out << content;
    }
    WalkStats st;
    OpenPst pst(damaged);
    if (pst.top) WalkFolder(pst.session.get(), pst.top.get(), 0, st);
    return pst.hr;
  };
  // A fixed seed makes the overwritten positions and bytes the same on every run.
  std::uint32_t seed = 12345;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 4096u);
    // Sizes 0, 100 and 511 lack a full 512-byte header and must fail to open. A third of the file
    // and all but the last byte only have to be walked without crashing or hanging.
    for (std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(511), bytes.size() / 3, bytes.size() - 1}) {
      const HRESULT hr = walkBytes(bytes.substr(0, size));
      if (size < 512) {
        EXPECT_TRUE(FAILED(hr)) << size;  // no header, no store
      }
    }
    for (int round = 0; round < 4; ++round) {
      std::string copy = bytes;
      for (int k = 0; k < 8; ++k) {
        // A linear congruential step advances the seed.
        seed = seed * 1103515245u + 12345u;
        // Positions start at 512, past the header, and reach at most size - 89, so all 16 written
        // bytes stay inside the file; the ASSERT on the size keeps size - 600 positive. For a
        // 10000-byte file, at lies in 512..9911.
        const std::size_t at = 512 + (seed >> 4) % (copy.size() - 600);
        // Each of the 16 bytes takes the low byte of the seed shifted right by j, 0 to 15 bits.
        for (int j = 0; j < 16; ++j) copy[at + j] = static_cast<char>(seed >> (j % 24));
      }
      walkBytes(copy);
    }
  }
  fs::remove(damaged);
}

} // namespace
} // namespace velmora::mapi
