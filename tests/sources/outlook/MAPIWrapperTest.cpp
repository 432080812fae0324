/*
 * Tests for the MAPI session, folder and message wrappers, run against a store model that
 * MapiFixture builds before LogOn. The session opens the first default store, lists the root
 * subfolders of the IPM subtree and reads the profile name. Folders bind to one subfolder at a
 * time, open a message table and fetch messages in order; a row that cannot be opened ends the
 * listing. Messages read properties as text, resolve Exchange senders through the address book,
 * decode compressed RTF and save attachments, with AppendStreamText as the shared reader for
 * streamed bodies. Each test builds its model first, then calls LogOn, then opens the subtree and
 * tables in that order.
 */
#include "MapiFixture.h"

#include "sources/outlook/MAPIFolder.h"
#include "sources/outlook/MAPIMessage.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace velmora;
using namespace velmora::mapi;
using velmora::testing::FileTimeOfUnix;
using velmora::testing::MapiFixture;
using velmora::testing::UncompressedRtfValue;
namespace fs = std::filesystem;

namespace {

class Session : public MapiFixture {};

TEST_F(Session, OpensTheFirstDefaultStore)
{
    model->AddStore("Archive", false).subtree.AddFolder("Old");
    model->AddStore("Mailbox - Some User", true).subtree.AddFolder("Inbox");
    // A second default store is never used: the listing below shows only "Inbox" from the first
    // default store.
    model->AddStore("Second default", true).subtree.AddFolder("Other");
    ASSERT_TRUE(LogOn());
    ASSERT_NE(mapi.OpenIpmSubtree(), nullptr);
    ASSERT_NE(mapi.RootSubfolderTable(), nullptr);
    CMAPIFolder folder;
    CString name;
    ASSERT_TRUE(mapi.NextRootSubfolder(folder, name));
    EXPECT_EQ(name, "Inbox");
    EXPECT_STREQ(folder.FolderName(), "Inbox");
    EXPECT_GT(folder.EntryIdSize(), 0u);
    // Only one subfolder exists, so the second call reports the end.
    EXPECT_FALSE(mapi.NextRootSubfolder(folder, name));
}

TEST_F(Session, WithoutADefaultStoreSelectionFails)
{
    model->AddStore("Archive", false);
    EXPECT_FALSE(LogOn());
    EXPECT_EQ(mapi.Store(), nullptr);
    EXPECT_EQ(mapi.OpenIpmSubtree(), nullptr);
    EXPECT_EQ(mapi.RootSubfolderTable(), nullptr);
    CMAPIFolder folder;
    CString name;
    EXPECT_FALSE(mapi.NextRootSubfolder(folder, name));
}

TEST_F(Session, StoreThatCannotBeOpenedFailsTheStart)
{
    model->AddStore("Broken", true).failOpen = true;
    EXPECT_FALSE(LogOn());
}

TEST_F(Session, StoreNamesMatchBySubstringWithCase)
{
    model->AddStore("Mailbox - Some User", false);
    model->AddStore("Default", true);
    ASSERT_TRUE(LogOn());
    // Names match as case-sensitive substrings: "Mailbox" finds "Mailbox - Some User", but
    // "mailbox" does not.
    EXPECT_TRUE(mapi.SelectStore("Mailbox", CMAPIEx::DefaultStoreFlags));
    EXPECT_FALSE(mapi.SelectStore("mailbox", CMAPIEx::DefaultStoreFlags));
    EXPECT_NE(mapi.Store(), nullptr); // a failed selection keeps the open store
}

TEST_F(Session, ProfileName)
{
    model->AddStore("S", true);
    model->profileName = "Work Profile";
    ASSERT_TRUE(LogOn());
    CString name("old");
    EXPECT_TRUE(mapi.QueryProfileName(name));
    // A successful query replaces the old text.
    EXPECT_EQ(name, "Work Profile");
}

TEST_F(Session, ProfileWithoutSubsystemRowHasNoName)
{
    model->AddStore("S", true);
    model->subsystemRow = false;
    ASSERT_TRUE(LogOn());
    CString name;
    EXPECT_FALSE(mapi.QueryProfileName(name));
    // A failed query clears the name rather than keeping it.
    EXPECT_TRUE(name.IsEmpty());
}

TEST_F(Session, NothingWorksBeforeLogon)
{
    CString text("keep");
    EXPECT_FALSE(mapi.QueryProfileName(text));
    EXPECT_FALSE(mapi.SelectStore(nullptr, 0));
    EXPECT_FALSE(mapi.ResolveSmtpAddress(0, nullptr, text));
    // Every call fails before LogOn and leaves the output text untouched.
    EXPECT_EQ(text, "keep");
    mapi.EndSession();
    // Ending a session that never began, twice, must do nothing harmful.
    mapi.EndSession();
}

class Folders : public MapiFixture {};

TEST_F(Folders, SubfolderThatCannotBeOpenedEndsTheListing)
{
    auto& top = model->AddStore("S", true).subtree;
    top.AddFolder("A");
    top.AddFolder("Broken").failOpen = true;
    top.AddFolder("C");
    ASSERT_TRUE(LogOn());
    ASSERT_NE(mapi.OpenIpmSubtree(), nullptr);
    ASSERT_NE(mapi.RootSubfolderTable(), nullptr);
    CMAPIFolder folder;
    CString name;
    ASSERT_TRUE(mapi.NextRootSubfolder(folder, name));
    EXPECT_EQ(name, "A");
    EXPECT_FALSE(mapi.NextRootSubfolder(folder, name)); // "C" is never reached
}

TEST_F(Folders, EmptyFolderAndTableCursor)
{
    auto& top = model->AddStore("S", true).subtree;
    top.AddFolder("Empty");
    auto& full = top.AddFolder("Full");
    full.AddMessage().props.SetString(PR_SUBJECT_A, "one");
    full.AddMessage().props.SetString(PR_SUBJECT_A, "two");
    ASSERT_TRUE(LogOn());
    ASSERT_NE(mapi.OpenIpmSubtree(), nullptr);
    ASSERT_NE(mapi.RootSubfolderTable(), nullptr);
    CMAPIFolder folder;
    CString name;
    ASSERT_TRUE(mapi.NextRootSubfolder(folder, name));
    // MessageCount is -1 until a message table is open.
    EXPECT_EQ(folder.MessageCount(), -1); // no table opened yet
    ASSERT_NE(folder.OpenMessageTable(), nullptr);
    EXPECT_EQ(folder.MessageCount(), 0);
    CMAPIMessage message;
    EXPECT_FALSE(folder.FetchNextMessage(message, false));

    // Binding the wrapper to the next subfolder resets its count to -1.
    ASSERT_TRUE(mapi.NextRootSubfolder(folder, name)); // the same wrapper, bound anew
    EXPECT_STREQ(folder.FolderName(), "Full");
    EXPECT_EQ(folder.MessageCount(), -1);
    ASSERT_NE(folder.OpenMessageTable(), nullptr);
    EXPECT_EQ(folder.MessageCount(), 2);
    ASSERT_TRUE(folder.FetchNextMessage(message, false));
    EXPECT_STREQ(message.Subject(), "one");
    ASSERT_TRUE(folder.FetchNextMessage(message, false));
    EXPECT_STREQ(message.Subject(), "two");
    EXPECT_FALSE(folder.FetchNextMessage(message, false));
    // Opening the table again moves the cursor back to the first row.
    ASSERT_NE(folder.OpenMessageTable(), nullptr); // reopening starts over
    ASSERT_TRUE(folder.FetchNextMessage(message, false));
    EXPECT_STREQ(message.Subject(), "one");
}

TEST_F(Folders, MessageThatCannotBeOpenedEndsTheFolder)
{
    auto& inbox = model->AddStore("S", true).subtree.AddFolder("Inbox");
    inbox.AddMessage().props.SetString(PR_SUBJECT_A, "one");
    inbox.AddMessage().failOpen = true;
    inbox.AddMessage().props.SetString(PR_SUBJECT_A, "three");
    ASSERT_TRUE(LogOn());
    auto folder = mapi.OpenStoreFolderByTag(PR_IPM_SUBTREE_ENTRYID);
    ASSERT_NE(folder, nullptr);
    // A folder opened by a store property tag has no name from a table row, so its name is empty.
    EXPECT_STREQ(folder->FolderName(), ""); // opened through a store property
    ASSERT_NE(folder->OpenSubfolderTable(), nullptr);
    CMAPIFolder sub;
    CString name;
    ASSERT_TRUE(folder->FetchNextSubfolder(sub, name));
    ASSERT_NE(sub.OpenMessageTable(), nullptr);
    CMAPIMessage message;
    ASSERT_TRUE(sub.FetchNextMessage(message, false));
    // The second row cannot be opened, so fetching stops there and message three is never reached.
    EXPECT_FALSE(sub.FetchNextMessage(message, false));
    // A failed fetch leaves the message wrapper closed.
    EXPECT_FALSE(message.IsOpen());
}

TEST_F(Folders, UnreadOnlyPassesOverReadMessages)
{
    auto& inbox = model->AddStore("S", true).subtree.AddFolder("Inbox");
    inbox.AddMessage().props.SetString(PR_SUBJECT_A, "read").SetLong(PR_MESSAGE_FLAGS, MSGFLAG_READ);
    inbox.AddMessage().props.SetString(PR_SUBJECT_A, "new").SetLong(PR_MESSAGE_FLAGS, 0);
    ASSERT_TRUE(LogOn());
    ASSERT_NE(mapi.OpenIpmSubtree(), nullptr);
    ASSERT_NE(mapi.RootSubfolderTable(), nullptr);
    CMAPIFolder folder;
    CString name;
    ASSERT_TRUE(mapi.NextRootSubfolder(folder, name));
    ASSERT_NE(folder.OpenMessageTable(), nullptr);
    CMAPIMessage message;
    // Passing true skips rows with MSGFLAG_READ set.
    ASSERT_TRUE(folder.FetchNextMessage(message, true));
    EXPECT_STREQ(message.Subject(), "new");
}

// A store with one folder "Inbox" whose messages a test fills; Open() gives the
// first message opened.
class Messages : public MapiFixture {
protected:
    void SetUp() override
    {
        MapiFixture::SetUp();
        // Each test fills this Inbox before calling Open(); the pointer stays valid because the
        // model owns the folder.
        inbox = &model->AddStore("S", true).subtree.AddFolder("Inbox");
        // The process id and test name give each test its own directory for saved attachments.
        dir = fs::temp_directory_path() /
              ("velmora_olmsg_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Message and folder are released before the base fixture's teardown, message first.
        message.ReleaseItem();
        folder.ReleaseItem();
        std::error_code ec;
        fs::remove_all(dir, ec);
        MapiFixture::TearDown();
    }
    // Runs the whole chain from LogOn to the first message and stops with false at the first step
    // that fails.
    bool Open()
    {
        if (!LogOn() || !mapi.OpenIpmSubtree() || !mapi.RootSubfolderTable()) return false;
        CString name;
        return mapi.NextRootSubfolder(folder, name) && folder.OpenMessageTable() &&
               folder.FetchNextMessage(message, false);
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    mapi::memory::Folder* inbox = nullptr;
    CMAPIFolder folder;
    CMAPIMessage message;
    fs::path dir;
};

TEST_F(Messages, MissingAndErrorPropertiesReadAsEmpty)
{
    // Properties holding an error value read the same as missing ones.
    inbox->AddMessage().props.SetError(PR_SUBJECT_A, MAPI_E_NOT_ENOUGH_MEMORY).SetError(PR_SENDER_NAME_A, MAPI_E_NOT_FOUND);
    ASSERT_TRUE(Open());
    EXPECT_STREQ(message.SenderName(), "");
    EXPECT_STREQ(message.SenderAddress(), "");
    EXPECT_STREQ(message.Subject(), "");
    EXPECT_STREQ(message.PlainBody(), "");
    EXPECT_STREQ(message.DecodedRtfBody(), "");
    CString text("keep");
    EXPECT_FALSE(message.DisplayTo(text));
    EXPECT_FALSE(message.DisplayCc(text));
    EXPECT_FALSE(message.DisplayBcc(text));
    EXPECT_FALSE(message.DeliveryTimeText(text));
    // Every failed getter left "keep" in place.
    EXPECT_EQ(text, "keep");
    DateParts when;
    EXPECT_FALSE(message.DeliveryTime(when));
    EXPECT_EQ(message.AttachmentCount(), 0);
    EXPECT_FALSE(message.AttachmentFileName(text, 0));
    // Unlike the other getters, AttachmentFileName clears the text when it fails.
    EXPECT_TRUE(text.IsEmpty());
}

TEST_F(Messages, SenderSubjectDisplayListsAndDeliveryTime)
{
    inbox->AddMessage()
        .props.SetString(PR_SENDER_NAME_A, "Ann Example")
        .SetString(PR_SENDER_ADDRTYPE_A, "SMTP")
        .SetString(PR_SENDER_EMAIL_ADDRESS_A, "ann@example.com")
        .SetString(PR_SUBJECT_A, "Report \xC3\xA9t\xC3\xA9")
        .SetString(PR_DISPLAY_TO_A, "Bob; Carl")
        .SetString(PR_DISPLAY_CC_A, "")
        .SetTime(PR_MESSAGE_DELIVERY_TIME, FileTimeOfUnix(1230743229)); // 2008-12-31 17:07:09 UTC
    ASSERT_TRUE(Open());
    EXPECT_STREQ(message.SenderName(), "Ann Example");
    EXPECT_STREQ(message.SenderAddress(), "ann@example.com");
    EXPECT_STREQ(message.Subject(), "Report \xC3\xA9t\xC3\xA9");
    CString text;
    EXPECT_TRUE(message.DisplayTo(text));
    EXPECT_EQ(text, "Bob; Carl");
    EXPECT_TRUE(message.DisplayCc(text));
    // A present but empty property succeeds with empty text, unlike a missing one.
    EXPECT_EQ(text, "");
    ASSERT_TRUE(message.DeliveryTimeText(text));
    // The default format matches the picture "MM/dd/yyyy hh:mm:ss tt".
    EXPECT_EQ(text, "12/31/2008 05:07:09 PM");
    ASSERT_TRUE(message.DeliveryTimeText(text, "yyyy-MM-dd HH:mm"));
    EXPECT_EQ(text, "2008-12-31 17:07");
    DateParts when;
    ASSERT_TRUE(message.DeliveryTime(when));
    EXPECT_EQ(when.dayOfWeek, 4); // a Wednesday
}

TEST_F(Messages, DeliveryTimeBefore1970AndOutOfRange)
{
    // -86400 * 365 - 1 seconds is one second before a point 365 days earlier than the Unix epoch,
    // so times before 1970 must convert.
    inbox->AddMessage().props.SetTime(PR_MESSAGE_DELIVERY_TIME, FileTimeOfUnix(-86400 * 365 - 1));
    // The largest FILETIME value cannot be converted, so the text conversion fails.
    inbox->AddMessage().props.SetTime(PR_MESSAGE_DELIVERY_TIME, FILETIME{0xFFFFFFFFu, 0xFFFFFFFFu});
    ASSERT_TRUE(Open());
    CString text;
    ASSERT_TRUE(message.DeliveryTimeText(text, "yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(text, "1968-12-31 23:59:59");
    ASSERT_TRUE(folder.FetchNextMessage(message, false));
    EXPECT_FALSE(message.DeliveryTimeText(text));
}

struct SenderCase {
    const char* name;
    const char* addrType;
    int entry; // 0 none, 1 SMTP user, 2 user without SMTP, 3 distribution list, 4 unknown id
    const char* expected;
};

void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

class ExchangeSender : public Messages, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(ExchangeSender, ResolvesOrKeepsTheExchangeAddress)
{
    const SenderCase& c = GetParam();
    std::vector<BYTE> id;
    if (c.entry == 1 || c.entry == 2) {
        mapi::memory::AddressEntry user;
        user.props.SetString(PR_DISPLAY_NAME_A, "Ann").SetString(PR_EMAIL_ADDRESS_A, "/o=Org/cn=ann");
        if (c.entry == 1) user.props.SetString(PR_SMTP_ADDRESS_A, "ann@example.com");
        id = model->AddAddressEntry(user);
    } else if (c.entry == 3) {
        mapi::memory::AddressEntry list;
        list.objectType = MAPI_DISTLIST;
        list.props.SetString(PR_DISPLAY_NAME_A, "Team").SetString(PR_EMAIL_ADDRESS_A, "team@example.com");
        id = model->AddAddressEntry(list);
    } else if (c.entry == 4) {
        // An id the model never issued, so the lookup fails.
        id = {1, 2, 3, 4, 5};
    }
    auto& props = inbox->AddMessage().props;
    // The message always carries the Exchange-form address; the expectations show it kept unless
    // the sender resolves.
    props.SetString(PR_SENDER_ADDRTYPE_A, c.addrType).SetString(PR_SENDER_EMAIL_ADDRESS_A, "/o=Org/cn=ann");
    // Case 0 leaves PR_SENDER_ENTRYID unset.
    if (!id.empty()) props.SetBinary(PR_SENDER_ENTRYID, id);
    ASSERT_TRUE(Open());
    EXPECT_STREQ(message.SenderAddress(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, ExchangeSender,
    ::testing::Values(SenderCase{"SmtpAddress", "EX", 1, "ann@example.com"},
                      SenderCase{"EmailAddressWithoutSmtp", "EX", 2, "/o=Org/cn=ann"},
                      SenderCase{"DistributionListIsNotResolved", "EX", 3, "/o=Org/cn=ann"},
                      SenderCase{"UnknownEntryKeepsExchangeAddress", "EX", 4, "/o=Org/cn=ann"},
                      SenderCase{"NoEntryId", "EX", 0, "/o=Org/cn=ann"},
                      SenderCase{"OnlyExactTypeEX", "ex", 1, "/o=Org/cn=ann"},
                      SenderCase{"SmtpTypeIsNotResolved", "SMTP", 1, "/o=Org/cn=ann"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Messages, ExchangeSenderWithSmtpAddressOnlyInEmailField)
{
    mapi::memory::AddressEntry user;
    user.props.SetString(PR_EMAIL_ADDRESS_A, "ann@corp.example");
    const auto id = model->AddAddressEntry(user);
    // The message has no PR_SENDER_EMAIL_ADDRESS_A at all.
    inbox->AddMessage().props.SetString(PR_SENDER_ADDRTYPE_A, "EX").SetBinary(PR_SENDER_ENTRYID, id);
    ASSERT_TRUE(Open());
    EXPECT_STREQ(message.SenderAddress(), "ann@corp.example"); // resolved although the message had none
}

TEST_F(Messages, PlainBodyIsReadInPieces)
{
    // 16384 * 2 + 100 bytes span several reads; the exact 16384-byte body checks that a full last
    // piece is not lost.
    const std::string big(16384 * 2 + 100, 'a');
    std::string exact(16384, 'b');
    inbox->AddMessage().props.SetString(PR_BODY_A, big);
    inbox->AddMessage().props.SetString(PR_BODY_A, exact);
    ASSERT_TRUE(Open());
    EXPECT_EQ(std::string(message.PlainBody()), big);
    ASSERT_TRUE(folder.FetchNextMessage(message, false));
    EXPECT_EQ(std::string(message.PlainBody()), exact);
}

// A stream over fixed bytes that can fail its n-th read.
class BytesStream final : public IStream {
public:
    BytesStream(std::string bytes, int failingRead = -1) : bytes_(std::move(bytes)), failing_(failingRead) {}
    // Reference counts are fixed at 1 because each stream lives on the test's stack.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* buffer, ULONG cb, ULONG* read) override
    {
        // The count includes the failing read, so failingRead 2 fails the second call; the default
        // -1 never matches.
        ++reads;
        if (reads == failing_) return E_FAIL;
        // At the end of the bytes n is 0, giving an empty successful read.
        const std::size_t n = std::min<std::size_t>(cb, bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        if (read) *read = static_cast<ULONG>(n);
        return S_OK;
    }
    int reads = 0;

private:
    std::string bytes_;
    std::size_t pos_ = 0;
    int failing_;
};

TEST(AppendStreamText, CutsEachPieceAtItsNul)
{
    std::string bytes(16384, 'c');
    bytes[10] = '\0';
    bytes += "tail";
    BytesStream stream(bytes);
    CString text;
    AppendStreamText(stream, CMAPIMessage::BodyChunk, text);
    // The first piece is cut at its NUL, keeping 10 characters, and the next piece is still
    // appended.
    EXPECT_EQ(text, std::string(10, 'c') + "tail");
    EXPECT_EQ(stream.reads, 2);
}

TEST(AppendStreamText, ExactPieceTakesAnEmptyReadAndAFailedReadEnds)
{
    BytesStream exact(std::string(16384, 'x'));
    CString text;
    AppendStreamText(exact, CMAPIMessage::BodyChunk, text);
    EXPECT_EQ(text.Length(), 16384u);
    // A full 16384-byte piece is followed by one more read, which returns nothing and ends the
    // loop.
    EXPECT_EQ(exact.reads, 2);

    BytesStream failing(std::string(40000, 'y'), 2);
    CString partial;
    AppendStreamText(failing, CMAPIMessage::BodyChunk, partial);
    // The second read fails, so only the first piece remains.
    EXPECT_EQ(partial.Length(), 16384u); // what came before the failure stays
}

TEST_F(Messages, DecodedRtfBodyFromCompressedRtf)
{
    const std::string html = "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}<a href=\"http://x/a.png\">\\par}";
    inbox->AddMessage().props.SetBinary(PR_RTF_COMPRESSED, UncompressedRtfValue(html));
    // Bytes that are not compressed RTF decode to an empty body.
    inbox->AddMessage().props.SetBinary(PR_RTF_COMPRESSED, std::string("garbage"));
    inbox->AddMessage().props.SetBinary(PR_RTF_COMPRESSED, UncompressedRtfValue("{\\rtf1 plain}"));
    ASSERT_TRUE(Open());
    EXPECT_STREQ(message.DecodedRtfBody(), "<html><a href=\"http://x/a.png\">\r\n");
    EXPECT_STREQ(message.DecodedRtfBody(), "<html><a href=\"http://x/a.png\">\r\n"); // no marker left
    ASSERT_TRUE(folder.FetchNextMessage(message, false));
    EXPECT_STREQ(message.DecodedRtfBody(), "");
    ASSERT_TRUE(folder.FetchNextMessage(message, false));
    // RTF without a marker is returned raw.
    EXPECT_STREQ(message.DecodedRtfBody(), "{\\rtf1 plain}");
}

TEST_F(Messages, AttachmentNames)
{
    auto& m = inbox->AddMessage();
    m.props.SetBool(PR_HASATTACH, true);
    m.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "SHORT.TXT");
    m.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "LONGNA~1.DOC").SetString(PR_ATTACH_LONG_FILENAME_A, "long name.doc");
    // An attachment row without any name property.
    m.AddAttachment(); // an embedded message has no file name
    ASSERT_TRUE(Open());
    ASSERT_EQ(message.AttachmentCount(), 3);
    CString name;
    EXPECT_TRUE(message.AttachmentFileName(name, 0));
    EXPECT_EQ(name, "SHORT.TXT");
    EXPECT_TRUE(message.AttachmentFileName(name, 1));
    EXPECT_EQ(name, "long name.doc");
    // No name gives false and an empty text.
    EXPECT_FALSE(message.AttachmentFileName(name, 2));
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(message.AttachmentFileName(name, 3));
    // Indexes past the end and negative indexes fail.
    EXPECT_FALSE(message.AttachmentFileName(name, -1));
}

TEST_F(Messages, HasAttachFalseHidesTheRows)
{
    auto& m = inbox->AddMessage();
    // With PR_HASATTACH false, no attachment rows are reported even though one exists.
    m.props.SetBool(PR_HASATTACH, false);
    m.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "a.txt").SetBinary(PR_ATTACH_DATA_BIN, std::string("x"));
    ASSERT_TRUE(Open());
    EXPECT_EQ(message.AttachmentCount(), 0);
    CString name;
    EXPECT_FALSE(message.AttachmentFileName(name, 0));
}

TEST_F(Messages, SaveAttachmentsByIndexAndName)
{
    auto& m = inbox->AddMessage();
    m.props.SetBool(PR_HASATTACH, true);
    std::string big(4096 * 3, '\0');
    // Multiplying the index by 7 makes each byte depend on its position, so swapped or dropped
    // blocks show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    m.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "one.txt").SetBinary(PR_ATTACH_DATA_BIN, std::string("1"));
    m.AddAttachment().props.SetString(PR_ATTACH_LONG_FILENAME_A, "two.bin").SetBinary(PR_ATTACH_DATA_BIN, big);
    m.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "three.txt").SetBinary(PR_ATTACH_DATA_BIN, std::string("3"));
    m.AddAttachment().props.SetBinary(PR_ATTACH_DATA_BIN, std::string("4"));
    m.AddAttachment().props.SetString(PR_ATTACH_LONG_FILENAME_A, "..\\..\\evil.txt").SetBinary(PR_ATTACH_DATA_BIN, std::string("5"));
    ASSERT_TRUE(Open());

    EXPECT_TRUE(message.SaveAttachmentsTo(dir.c_str(), 2));
    EXPECT_EQ(Read(dir / "three.txt"), "3");
    EXPECT_FALSE(fs::exists(dir / "one.txt"));
    // Saving by index writes exactly one file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    // A name passed in replaces the attachment's own name.
    EXPECT_TRUE(message.SaveAttachmentsTo(dir.c_str(), 1, "renamed.bin"));
    EXPECT_EQ(Read(dir / "renamed.bin"), big);

    const fs::path all = dir / "all";
    fs::create_directories(all);
    EXPECT_TRUE(message.SaveAttachmentsTo(all.c_str()));
    EXPECT_EQ(Read(all / "one.txt"), "1");
    EXPECT_EQ(Read(all / "two.bin"), big);
    // An attachment without a name is saved as "Attachment.dat".
    EXPECT_EQ(Read(all / "Attachment.dat"), "4");
    EXPECT_EQ(Read(all / "evil.txt"), "5"); // the name's own directories never count
    // Index 9 is past the last attachment, so saving fails.
    EXPECT_FALSE(message.SaveAttachmentsTo(dir.c_str(), 9));
}

TEST_F(Messages, AttachmentFailures)
{
    auto& m = inbox->AddMessage();
    m.props.SetBool(PR_HASATTACH, true);
    m.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "nodata.txt");
    m.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "ok.txt").SetBinary(PR_ATTACH_DATA_BIN, std::string("ok"));
    ASSERT_TRUE(Open());
    // Data that cannot be read is a failure that leaves no file behind.
    EXPECT_FALSE(message.SaveAttachmentsTo(dir.c_str(), 0, "a.txt"));
    // Per the comment above, nothing is left under the given name when the data cannot be read.
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    // A name already taken, by a file or by a link, is never written over or through.
    std::ofstream(dir / "taken.txt") << "keep";
    // The link's target does not exist, so writing through it would create elsewhere.txt.
    fs::create_symlink(dir / "elsewhere.txt", dir / "link.txt");
    EXPECT_FALSE(message.SaveAttachmentsTo(dir.c_str(), 1, "taken.txt"));
    EXPECT_EQ(Read(dir / "taken.txt"), "keep");
    EXPECT_FALSE(message.SaveAttachmentsTo(dir.c_str(), 1, "link.txt"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.txt"));
    // A directory that does not exist: the file cannot be created.
    EXPECT_FALSE(message.SaveAttachmentsTo((dir / "missing").c_str(), 1, "c.txt"));
    // Saving everything stops at the first write failure.
    EXPECT_FALSE(message.SaveAttachmentsTo(dir.c_str()));
    // The first attachment has no data, so saving stops before ok.txt is written.
    EXPECT_FALSE(fs::exists(dir / "ok.txt"));
}

TEST_F(Messages, CommitKeepsOrClosesTheItem)
{
    inbox->AddMessage().props.SetString(PR_SUBJECT_A, "s");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(message.WriteLongProperty(PR_MESSAGE_FLAGS, MSGFLAG_READ));
    // Committing with false keeps the message open; true closes it and clears its entry id.
    message.CommitItem(false);
    EXPECT_TRUE(message.IsOpen());
    message.CommitItem(true);
    EXPECT_FALSE(message.IsOpen());
    EXPECT_EQ(message.EntryIdSize(), 0u);
    EXPECT_FALSE(message.CommitItem(true));
    EXPECT_FALSE(message.WriteLongProperty(PR_MESSAGE_FLAGS, 0));
    MapiBuffer<SPropValue> value;
    // Reading from a closed message returns E_INVALIDARG.
    EXPECT_EQ(message.ReadProperty(PR_SUBJECT_A, value), E_INVALIDARG);
}

} // namespace
