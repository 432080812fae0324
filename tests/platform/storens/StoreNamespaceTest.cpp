/*
 * Tests of the store namespace against disk layouts built in temporary directories: trees of .eml
 * files, Maildir++ with dot-named subfolders, and mbox files with .sbd child directories, alone or
 * side by side. Writer helpers lay out each layout. The tests then compare the tree given by
 * TreeText, the messages given by ReadFolder, and the HRESULTs of each call. Further cases cover
 * stable folder identifiers, locations without a store, files that change or vanish after
 * counting, calls made out of order, reading that leaves the disk untouched, symbolic links, and
 * cancellation while scanning, counting and indexing.
 */
#include "platform/storens/StoreNamespace.h"

#include "StoreFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

using namespace velmora::storens;
using namespace storetest;

namespace {

std::string Msg(const std::string& subject, const std::string& eol = "\n")
{
    return "From: a@example.com" + eol + "Subject: " + subject + eol + eol + "body of " + subject +
           eol;
}

// The epoch of the filesystem clock is not fixed, so the target is reached as an offset from now.
// The wanted Unix seconds minus time(nullptr) are added to the clock's current time.
void SetMtime(const std::string& path, std::int64_t seconds)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() +
                                  std::chrono::seconds(seconds - std::time(nullptr)));
}

// A folder tree of .eml files with a nested folder, an empty folder, messages in the
// store's top directory and files that are not messages.
void WriteEmlTree(const TempDir& dir)
{
    // EmlTree expects Inbox to count 3: notes.txt and .hidden.eml are left out. The upper-case
    // .EML in Work counts, top.eml makes the store's own folder count 1, and .git yields no
    // folder.
    SetMtime(dir.Write("store/Inbox/010.eml", Msg("ten")), 1600000010);
    SetMtime(dir.Write("store/Inbox/001.eml", Msg("one")), 1600000001);
    dir.Write("store/Inbox/002.eml", Msg("two", "\r\n"));
    dir.Write("store/Inbox/notes.txt", "not a message");
    dir.Write("store/Inbox/.hidden.eml", Msg("hidden"));
    dir.Write("store/Inbox/Work/003.EML", Msg("three"));
    dir.Mkdir("store/Drafts");
    dir.Write("store/Archive/2009/004.eml", Msg("four"));
    dir.Write("store/top.eml", Msg("top"));
    dir.Write("store/.git/HEAD.eml", Msg("not a folder"));
}

void WriteMaildir(const TempDir& dir)
{
    // The expected Inbox count is 2, from cur/ and new/. The tmp/ file, the hidden file, the stray
    // directory and the top-level files are left out.
    dir.Write("md/cur/1220863042.12663_1.host!2,S", Msg("inbox one"));
    dir.Write("md/new/1220863087.12663_2.host", Msg("inbox two"));
    dir.Write("md/tmp/1220863099.3.host", Msg("being delivered"));
    dir.Write("md/cur/.hidden", "x");
    dir.Mkdir("md/cur/stray-directory");
    dir.Write("md/dovecot-uidlist", "3 V1 N4\n");
    dir.Write("md/From-looking-file", "From x Tue Mar 04 03:33:20 2003\n\n");
    dir.Mkdir("md/courierimapkeywords");
    // Dot-separated names nest: .Sent.2024 lands under Sent. .Lists.Debian creates a Lists folder
    // with count 0 even though no .Lists directory exists.
    dir.Write("md/.Sent/cur/1300000000.1.host!2,S", Msg("sent"));
    dir.Mkdir("md/.Sent/new");
    dir.Mkdir("md/.Sent/tmp");
    dir.Write("md/.Sent.2024/cur/1300000001.1.host!2,S", Msg("sent 2024"));
    dir.Write("md/.Lists.Debian/cur/b", Msg("debian b"));
    dir.Write("md/.Lists.Debian/new/a", Msg("debian a"));
    dir.Mkdir("md/.Lists.Debian/tmp");
    dir.Mkdir("md/.Entw&APw-rfe/cur");
    dir.Mkdir("md/.Entw&APw-rfe/new");
    dir.Mkdir("md/.NotAMaildir"); // no cur/new: passed over
}

// Two messages. MboxWithSbdSubfolders expects the "From here on" body line inside the first
// message, the ">From" line with one ">" removed, and the blank line before the next separator
// left out of the text.
const std::string kInbox = "From alice@example.com Tue Mar 04 03:33:20 2003\n"
                           "Subject: first\n"
                           "\n"
                           "From here on, the body.\n"
                           ">From the quoted line\n"
                           "\n"
                           "From bob@example.com Wed Mar 05 03:33:20 2003\n"
                           "Subject: second\n"
                           "\n"
                           "second body\n"
                           "\n";

// Thunderbird's layout: mbox files, their .msf summaries, and Name.sbd directories.
void WriteThunderbird(const TempDir& dir)
{
    // Expected: .msf files, notes.txt and filterlog.html give no folder. The empty Trash file is a
    // folder with 0 messages. Archives.sbd with no Archives file still yields an Archives folder
    // with 0.
    dir.Write("tb/Inbox", kInbox);
    dir.Write("tb/Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->");
    dir.Write("tb/Trash", "");
    // A separator with "-" and CRLF endings; the expected text drops the final blank CRLF line.
    dir.Write("tb/Trash.sbd/Old", "From - Mon Jun  3 12:50:27 1996\r\nSubject: old\r\n\r\nold\r\n\r\n");
    dir.Write("tb/Trash.sbd/Old.msf", "");
    dir.Write("tb/Archives.sbd/2020", "From x Tue Mar 04 03:33:20 2020\nSubject: a\n\na\n");
    dir.Write("tb/notes.txt", "hello");
    dir.Write("tb/filterlog.html", "<html>");
}

TEST(StoreNamespace, EmlTree)
{
    TempDir dir;
    WriteEmlTree(dir);
    // The store's top-level messages form a folder named after the store, listed first and beside
    // its subdirectories rather than above them.
    auto ns = OpenStore(dir / "store");
    EXPECT_EQ(TreeText(*ns), "store 1\n"
                             "Archive 0\n"
                             "  2009 1\n"
                             "Drafts 0\n"
                             "Inbox 3\n"
                             "  Work 1\n");
    auto folders = AllFolders(*ns);
    // Messages come in file-name order: 001, 002, 010. 002 has no mtime set, so its received time
    // is not checked.
    auto inbox = ReadFolder(*ns, FindFolder(folders, "Inbox")->id);
    ASSERT_EQ(inbox.size(), 3u);
    EXPECT_EQ(inbox[0].text, Msg("one"));
    EXPECT_EQ(inbox[0].received, 1600000001);
    EXPECT_EQ(inbox[1].text, Msg("two", "\r\n"));
    EXPECT_EQ(inbox[2].text, Msg("ten"));
    EXPECT_EQ(inbox[2].received, 1600000010);
    EXPECT_TRUE(ReadFolder(*ns, FindFolder(folders, "Drafts")->id).empty());
    EXPECT_EQ(ReadFolder(*ns, FindFolder(folders, "Work")->id).at(0).text, Msg("three"));

    // The same store named with a trailing delimiter or through "..".
    for (const std::string& other : {dir / "store/", dir / "store/Inbox/.."}) {
        auto again = OpenStore(other);
        EXPECT_EQ(TreeText(*again), TreeText(*ns)) << other;
        EXPECT_EQ(AllFolders(*again)[0].id, folders[0].id) << other;
    }
}

TEST(StoreNamespace, MaildirPlusPlus)
{
    TempDir dir;
    WriteMaildir(dir);
    auto ns = OpenStore(dir / "md");
    // The .Entw&APw-rfe directory is expected under a different byte form of its name.
    EXPECT_EQ(TreeText(*ns), "Inbox 2\n"
                             "Entw\xC3\xBCrfe 0\n"
                             "Lists 0\n"
                             "  Debian 2\n"
                             "Sent 1\n"
                             "  2024 1\n");
    auto folders = AllFolders(*ns);
    auto inbox = ReadFolder(*ns, FindFolder(folders, "Inbox")->id);
    ASSERT_EQ(inbox.size(), 2u);
    EXPECT_EQ(inbox[0].text, Msg("inbox one"));
    EXPECT_EQ(inbox[0].received, 1220863042); // from the file name
    EXPECT_EQ(inbox[1].received, 1220863087);
    auto debian = ReadFolder(*ns, FindFolder(folders, "Debian")->id);
    ASSERT_EQ(debian.size(), 2u);
    EXPECT_EQ(debian[0].text, Msg("debian a")); // name order across new/ and cur/
    EXPECT_EQ(debian[1].text, Msg("debian b"));
}

TEST(StoreNamespace, MboxWithSbdSubfolders)
{
    TempDir dir;
    WriteThunderbird(dir);
    auto ns = OpenStore(dir / "tb");
    EXPECT_EQ(TreeText(*ns), "Archives 0\n"
                             "  2020 1\n"
                             "Inbox 2\n"
                             "Trash 0\n"
                             "  Old 1\n");
    auto folders = AllFolders(*ns);
    auto inbox = ReadFolder(*ns, FindFolder(folders, "Inbox")->id);
    ASSERT_EQ(inbox.size(), 2u);
    // The text starts after the separator line, and the ">From" line has lost one ">".
    EXPECT_EQ(inbox[0].text, "Subject: first\n\nFrom here on, the body.\nFrom the quoted line\n");
    EXPECT_EQ(inbox[0].received, 1046748800);
    EXPECT_EQ(inbox[1].text, "Subject: second\n\nsecond body\n");
    auto old = ReadFolder(*ns, FindFolder(folders, "Old")->id);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].text, "Subject: old\r\n\r\nold\r\n");

    // A single mbox file is a store of one folder, with its .sbd below it.
    auto single = OpenStore(dir / "tb/Trash");
    EXPECT_EQ(TreeText(*single), "Trash 0\n  Old 1\n");
}

TEST(StoreNamespace, FoldersListedWithoutCounts)
{
    TempDir dir;
    WriteThunderbird(dir);
    std::unique_ptr<IStoreNamespace> ns;
    ASSERT_EQ(CreateStoreNamespace(ns), S_OK);
    StoreSettings settings{dir / "tb"};
    // With countMessages off, every folder reports 0, yet opening a folder still enumerates its
    // messages.
    settings.countMessages = false;
    ASSERT_EQ(ns->Initialize(settings), S_OK);
    EXPECT_EQ(TreeText(*ns), "Archives 0\n"
                             "  2020 0\n"
                             "Inbox 0\n"
                             "Trash 0\n"
                             "  Old 0\n");
    // The messages are still there for whoever opens the folder.
    EXPECT_EQ(ReadFolder(*ns, FindFolder(AllFolders(*ns), "Inbox")->id).size(), 2u);
}

TEST(StoreNamespace, MixedDirectory)
{
    TempDir dir;
    WriteThunderbird(dir);
    WriteMaildir(dir);
    dir.Write("loose/m.eml", Msg("loose"));
    // Each sub-store shows as a folder named after its directory. md's own Inbox messages count on
    // "md 2"; tb has none of its own, so "tb 0".
    auto ns = OpenStore(dir.Path().string());
    EXPECT_EQ(TreeText(*ns), "loose 1\n"
                             "md 2\n"
                             "  Entw\xC3\xBCrfe 0\n"
                             "  Lists 0\n"
                             "    Debian 2\n"
                             "  Sent 1\n"
                             "    2024 1\n"
                             "tb 0\n"
                             "  Archives 0\n"
                             "    2020 1\n"
                             "  Inbox 2\n"
                             "  Trash 0\n"
                             "    Old 1\n");
}

// Builds path keys from the depth-first list by cutting path to the folder's depth, then appending
// its name. Inbox at depth 0 gives "/Inbox", then Work at depth 1 gives "/Inbox/Work".
std::map<std::string, STOREFOLDERID> IdsByPath(IStoreNamespace& ns)
{
    std::map<std::string, STOREFOLDERID> ids;
    std::vector<std::string> path;
    for (const FolderInfo& f : AllFolders(ns)) {
        path.resize(static_cast<std::size_t>(f.depth));
        path.push_back(f.name);
        std::string key;
        for (const std::string& p : path)
            key += "/" + p;
        ids[key] = f.id;
    }
    return ids;
}

TEST(StoreNamespace, IdentifiersAreStableAndIndependentOfListingOrder)
{
    // Stores a and b hold the same files, written in the opposite order.
    TempDir a, b;
    WriteEmlTree(a);
    WriteMaildir(a);
    WriteThunderbird(a);
    // The same folders created in another order (directory listings follow it).
    WriteThunderbird(b);
    WriteMaildir(b);
    WriteEmlTree(b);

    auto first = IdsByPath(*OpenStore(a.Path().string()));
    auto again = IdsByPath(*OpenStore(a.Path().string()));
    auto other = IdsByPath(*OpenStore(b.Path().string()));
    EXPECT_EQ(first.size(), 18u); // six folders in each of the three stores
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, other);

    std::set<STOREFOLDERID> distinct;
    for (const auto& [path, id] : first) {
        EXPECT_NE(id, FOLDERID_ROOT) << path;
        // Every identifier must differ from FOLDERID_ROOT, lie below 0x80000000, and be unique.
        EXPECT_LT(id, 0x80000000u) << path;
        distinct.insert(id);
    }
    EXPECT_EQ(distinct.size(), first.size());

    // A new folder leaves the others' identifiers alone.
    a.Write("store/Zeta/z.eml", Msg("z"));
    auto grown = IdsByPath(*OpenStore(a.Path().string()));
    EXPECT_EQ(grown.size(), first.size() + 1);
    for (const auto& [path, id] : first)
        EXPECT_EQ(grown[path], id) << path;
}

TEST(StoreNamespace, LocationsThatHoldNoStore)
{
    TempDir dir;
    dir.Mkdir("empty");
    dir.Write("junk/readme.txt", "hello");
    dir.Write("text.txt", "Subject: not an mbox\n");
    struct Case {
        std::string location;
        HRESULT expected;
    } cases[] = {
        {"", STG_E_PATHNOTFOUND},
        {dir / "missing", STG_E_PATHNOTFOUND},
        {dir / "empty", STORE_E_NOSTORE},
        {dir / "junk", STORE_E_NOSTORE},
        {dir / "text.txt", STORE_E_NOSTORE},
        {"/dev/null", STORE_E_NOSTORE},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        auto ns = OpenStore(c.location, &hr);
        EXPECT_EQ(hr, c.expected) << c.location;
        FOLDERPROPS props = NewFolderProps();
        // handle starts at 7 so the test sees the failed call reset it to 0.
        HENUMSTORE handle = 7;
        EXPECT_EQ(ns->GetFirstSubFolder(FOLDERID_ROOT, props, handle), E_UNEXPECTED);
        EXPECT_EQ(handle, 0u);
    }
}

TEST(StoreNamespace, FolderThatCannotBeRead)
{
    TempDir dir;
    WriteEmlTree(dir);
    dir.Write("store/Locked/x.eml", Msg("x"));
    auto ns = OpenStore(dir / "store");
    auto folders = AllFolders(*ns);
    STOREFOLDERID inbox = FindFolder(folders, "Inbox")->id;
    STOREFOLDERID locked = FindFolder(folders, "Locked")->id;

    // Gone since the store was opened: counted 0, and opening it fails.
    fs::remove_all(dir / "store/Inbox");
    FOLDERPROPS props = NewFolderProps();
    // A vanished folder still answers GetFolderProps with S_OK and a count of 0; only OpenFolder
    // fails.
    EXPECT_EQ(ns->GetFolderProps(inbox, 0, props), S_OK);
    EXPECT_EQ(props.cMessage, 0u);
    std::unique_ptr<IStoreFolder> folder;
    EXPECT_EQ(ns->OpenFolder(inbox, 0, folder), STG_E_FILENOTFOUND);
    EXPECT_EQ(folder, nullptr);

    // chmod 0 does not stop the superuser, so the test would not hold for it.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    ::chmod((dir / "store/Locked").c_str(), 0);
    EXPECT_EQ(ns->OpenFolder(locked, 0, folder), STG_E_ACCESSDENIED);
}

TEST(StoreNamespace, MessageFileVanishingBetweenCountingAndReading)
{
    TempDir dir;
    WriteEmlTree(dir);
    auto ns = OpenStore(dir / "store");
    STOREFOLDERID inbox = FindFolder(AllFolders(*ns), "Inbox")->id;
    std::unique_ptr<IStoreFolder> folder;
    ASSERT_EQ(ns->OpenFolder(inbox, 0, folder), S_OK);
    MESSAGEPROPS props = NewMessageProps();
    HENUMSTORE handle = 0;
    // GetFirstMessage has already handed out 001 at this point. Per the comments below, 001 must
    // stay readable once removed, while 002 is passed over, so the next message is 010.
    ASSERT_EQ(folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, props, handle), S_OK);
    // Delivered, then removed: still readable.
    fs::remove(dir / "store/Inbox/001.eml");
    // Not yet delivered, then removed: no longer in the folder.
    fs::remove(dir / "store/Inbox/002.eml");
    std::unique_ptr<IStream> stream;
    ASSERT_EQ(folder->OpenMessage(props.dwMessageId, stream), S_OK);
    std::string text;
    EXPECT_EQ(ReadAll(*stream, text), S_OK);
    EXPECT_EQ(text, Msg("one"));
    EXPECT_EQ(folder->FreeMessageProps(props), S_OK);
    ASSERT_EQ(folder->GetNextMessage(handle, 0, props), S_OK);
    ASSERT_EQ(folder->OpenMessage(props.dwMessageId, stream), S_OK);
    EXPECT_EQ(ReadAll(*stream, text), S_OK);
    EXPECT_EQ(text, Msg("ten"));
    EXPECT_EQ(folder->GetNextMessage(handle, 0, props), S_FALSE);
    EXPECT_EQ(folder->GetMessageClose(handle), S_OK);
}

TEST(StoreNamespace, MboxChangedAfterCounting)
{
    TempDir dir;
    WriteThunderbird(dir);
    auto ns = OpenStore(dir / "tb");
    STOREFOLDERID inbox = FindFolder(AllFolders(*ns), "Inbox")->id;

    // A message appended after the count is found when the folder is opened.
    std::string appended = "\nFrom carol@example.com Thu Mar 06 03:33:20 2003\nSubject: third\n\n3\n";
    // The same folder identifier now reads 3 messages, so the appended message is picked up when
    // the folder is opened, not frozen at counting time.
    dir.Write("tb/Inbox", kInbox + appended);
    EXPECT_EQ(ReadFolder(*ns, inbox).size(), 3u);

    // Cut short while the folder is open: the message that is no longer whole fails
    // to read, the others read.
    std::unique_ptr<IStoreFolder> folder;
    ASSERT_EQ(ns->OpenFolder(inbox, 0, folder), S_OK);
    ::truncate((dir / "tb/Inbox").c_str(), static_cast<off_t>(kInbox.size() - 5));
    MESSAGEPROPS props = NewMessageProps();
    HENUMSTORE handle = 0;
    std::vector<HRESULT> results;
    for (HRESULT hr = folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, props, handle); hr == S_OK;
         hr = folder->GetNextMessage(handle, 0, props)) {
        std::unique_ptr<IStream> stream;
        ASSERT_EQ(folder->OpenMessage(props.dwMessageId, stream), S_OK);
        std::string text;
        results.push_back(ReadAll(*stream, text));
        folder->FreeMessageProps(props);
    }
    folder->GetMessageClose(handle);
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, STG_E_READFAULT, STG_E_READFAULT}));
}

TEST(StoreNamespace, DamagedMessagesAreHandedOverAsTheyAre)
{
    TempDir dir;
    std::string garbage;
    // Bytes are filled with (i * 7919) & 0xFF, so the content is not a valid message. It must
    // still come back byte for byte, and so must the empty file.
    for (int i = 0; i < 5000; ++i)
        garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
    dir.Write("s/f/bad.eml", garbage);
    dir.Write("s/f/empty.eml", "");
    auto ns = OpenStore(dir / "s");
    auto messages = ReadFolder(*ns, FindFolder(AllFolders(*ns), "f")->id);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, garbage);
    EXPECT_EQ(messages[1].text, "");
}

TEST(StoreNamespace, CallsOutOfPlaceFailCleanly)
{
    TempDir dir;
    WriteEmlTree(dir);
    std::unique_ptr<IStoreNamespace> ns;
    ASSERT_EQ(CreateStoreNamespace(ns), S_OK);
    FOLDERPROPS props = NewFolderProps();
    HENUMSTORE handle = 0;
    std::unique_ptr<IStoreFolder> folder;
    // Before Initialize, calls answer E_UNEXPECTED; a second Initialize answers the same.
    EXPECT_EQ(ns->GetFirstSubFolder(FOLDERID_ROOT, props, handle), E_UNEXPECTED);
    ASSERT_EQ(ns->Initialize(StoreSettings{dir / "store"}), S_OK);
    EXPECT_EQ(ns->Initialize(StoreSettings{dir / "store"}), E_UNEXPECTED);

    FOLDERPROPS wrongSize;
    wrongSize.cbSize = 12;
    EXPECT_EQ(ns->GetFirstSubFolder(FOLDERID_ROOT, wrongSize, handle), E_INVALIDARG);
    // An unknown folder id and unknown handles give E_INVALIDARG. So does FOLDERID_ROOT for
    // GetFolderProps and OpenFolder.
    EXPECT_EQ(ns->GetFirstSubFolder(12345, props, handle), E_INVALIDARG);
    EXPECT_EQ(ns->GetNextSubFolder(99, props), E_INVALIDARG);
    EXPECT_EQ(ns->GetSubFolderClose(99), E_INVALIDARG);
    EXPECT_EQ(ns->GetFolderProps(FOLDERID_ROOT, 0, props), E_INVALIDARG);
    EXPECT_EQ(ns->OpenFolder(FOLDERID_ROOT, 0, folder), E_INVALIDARG);

    // A folder without children ends its enumeration at once, with no handle.
    STOREFOLDERID drafts = FindFolder(AllFolders(*ns), "Drafts")->id;
    EXPECT_EQ(ns->GetFirstSubFolder(drafts, props, handle), S_FALSE);
    EXPECT_EQ(handle, 0u);

    ASSERT_EQ(ns->OpenFolder(drafts, 0, folder), S_OK);
    MESSAGEPROPS mprops = NewMessageProps();
    EXPECT_EQ(folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, mprops, handle), S_FALSE);
    EXPECT_EQ(handle, 0u);
    std::unique_ptr<IStream> stream;
    // In the empty Drafts folder, message id 1 and handle 5 are both unknown. After Release, the
    // folder object answers E_UNEXPECTED.
    EXPECT_EQ(folder->OpenMessage(1, stream), E_INVALIDARG);
    EXPECT_EQ(folder->GetNextMessage(5, 0, mprops), E_INVALIDARG);
    folder->Release();
    EXPECT_EQ(folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, mprops, handle), E_UNEXPECTED);

    STOREFOLDERID inbox = FindFolder(AllFolders(*ns), "Inbox")->id;
    ASSERT_EQ(ns->OpenFolder(inbox, 0, folder), S_OK);
    MESSAGEPROPS wrongMessageSize;
    EXPECT_EQ(folder->GetFirstMessage(0, 0, MESSAGEID_FIRST, wrongMessageSize, handle),
              E_INVALIDARG);
    // Starting at a given message.
    EXPECT_EQ(folder->GetFirstMessage(0, 0, 2, mprops, handle), S_OK);
    EXPECT_EQ(mprops.dwMessageId, 2u);
    folder->FreeMessageProps(mprops);
    EXPECT_EQ(folder->GetMessageClose(handle), S_OK);

    // After Release, namespace calls answer E_UNEXPECTED.
    ns->Release();
    EXPECT_EQ(ns->GetFolderProps(inbox, 0, props), E_UNEXPECTED);
    EXPECT_EQ(ns->OpenFolder(inbox, 0, folder), E_UNEXPECTED);
}

// Every path below root with its size and modification time, and the directories'.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(const fs::path& root)
{
    // Directories record size 0; only size and modification time are compared, not access times.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    return out;
}

TEST(StoreNamespace, ReadingWritesNothing)
{
    TempDir dir;
    WriteEmlTree(dir);
    WriteMaildir(dir);
    WriteThunderbird(dir);
    auto before = Snapshot(dir.Path());
    auto ns = OpenStore(dir.Path().string());
    std::size_t messages = 0;
    for (const FolderInfo& f : AllFolders(*ns))
        messages += ReadFolder(*ns, f.id).size();
    // 16 = 6 in the .eml tree (1+1+3+1), 6 in the maildir (2+2+1+1), and 4 in the mbox tree
    // (2+1+1).
    EXPECT_EQ(messages, 16u);
    ns->Release();
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

TEST(StoreNamespace, LinkLoopsAreWalkedOnce)
{
    TempDir dir;
    dir.Write("s/a/m.eml", Msg("m"));
    // s/a/back leads back to s, and s/again leads to s/a. Each directory must be walked once, and
    // neither link may add a folder.
    fs::create_directory_symlink(dir / "s", dir / "s/a/back");
    fs::create_directory_symlink(dir / "s/a", dir / "s/again");
    auto ns = OpenStore(dir / "s");
    EXPECT_EQ(TreeText(*ns), "a 1\n");
}

TEST(StoreNamespace, LongFolderNamesAreCutAtACharacterBoundary)
{
    TempDir dir;
    std::string name;
    // Each é is 2 bytes, so the loop stops at 250 bytes and the x makes 251. The name must come
    // back whole.
    while (name.size() < 250)
        name += "\xC3\xA9"; // é
    name += "x";             // 251 bytes: fits
    dir.Write("s/" + name + "/m.eml", Msg("m"));
    auto ns = OpenStore(dir / "s");
    auto folders = AllFolders(*ns);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, name);
}

} // namespace

// A store at dir/s holding folder a (one message), and outside it a directory and
// an mbox file that links may point at.
struct LinkCase {
    // name labels the case, plant adds links after the base layout, location is the store to open,
    // and tree is the expected TreeText.
    const char* name;
    std::function<void(const TempDir&)> plant;
    const char* location; // below dir
    const char* tree;
};

// Lets gtest print a case by its name.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SymbolicLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(SymbolicLinkTest, FollowedOnlyInsideTheStoreAndOnce)
{
    const LinkCase& c = GetParam();
    TempDir dir;
    // The base layout: a store at s, and an .eml directory and an mbox file under out, outside the
    // store.
    dir.Write("s/a/m.eml", Msg("m"));
    dir.Write("out/x/o.eml", Msg("outside"));
    dir.Write("out/box", kInbox);
    c.plant(dir);
    auto ns = OpenStore(dir / c.location);
    EXPECT_EQ(TreeText(*ns), c.tree);
}

void Link(const TempDir& dir, const std::string& target, const std::string& link)
{
    // A relative target resolves against the link's own directory: "../out/x" placed at s/ext
    // names dir/out/x.
    fs::create_symlink(target, dir / link);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SymbolicLinkTest,
    testing::Values(
        LinkCase{"DirectoryOutside", [](const TempDir& d) { Link(d, "../out/x", "s/ext"); }, "s",
                 "a 1\n"},
        LinkCase{"MboxOutside", [](const TempDir& d) { Link(d, d / "out/box", "s/box"); }, "s",
                 "a 1\n"},
        LinkCase{"ChainLeadingOut",
                 [](const TempDir& d) {
                     // A two-link chain: s/first leads to s/a/hop, which leads to dir/out, outside
                     // the store. Neither is listed, not even hop inside a.
                     Link(d, "a/hop", "s/first");
                     Link(d, "../../out", "s/a/hop");
                 },
                 "s", "a 1\n"},
        LinkCase{"ProcSelf", [](const TempDir& d) { Link(d, "/proc/self", "s/proc"); }, "s",
                 "a 1\n"},
        LinkCase{"OutOfAnSbdDirectory",
                 [](const TempDir& d) {
                     // The store here is the mbox file s/inbox. The link in its .sbd points
                     // outside and is not followed.
                     d.Write("s/inbox", kInbox);
                     d.Write("s/inbox.sbd/in/m.eml", Msg("in"));
                     Link(d, "../../out/x", "s/inbox.sbd/ext");
                 },
                 "s/inbox", "inbox 2\n  in 1\n"},
        LinkCase{"TwoLinksToOneDirectory",
                 [](const TempDir& d) {
                     // One relative and one absolute link to a; only a itself is listed.
                     Link(d, "a", "s/b1");
                     Link(d, d / "s/a", "s/b2");
                 },
                 "s", "a 1\n"},
        LinkCase{"LinkNamedBeforeItsTarget",
                 [](const TempDir& d) {
                     // 0-alias sorts before a, yet the folder shows as "a". The link up, met
                     // inside a/inner, does not list b there; b shows once at the top under its
                     // own name.
                     Link(d, "a", "s/0-alias");
                     // and one met deep in the walk before the walk reaches its target
                     d.Write("s/b/n.eml", Msg("n"));
                     d.Mkdir("s/a/inner");
                     Link(d, "../../b", "s/a/inner/up");
                 },
                 "s", "a 1\n  inner 0\nb 1\n"},
                LinkCase{"TwoLinksToOneMbox",
                 [](const TempDir& d) {
                     // Two links to box; box is listed once, with its 2 messages.
                     d.Write("s/box", kInbox);
                     Link(d, "box", "s/box1");
                     Link(d, "../s/box", "s/box2");
                 },
                 "s", "a 1\nbox 2\n"},
        LinkCase{"ToAPlaceInsideOtherwiseHidden",
                 [](const TempDir& d) {
                     // .archive is hidden, but a link to a place inside it is listed under the
                     // link's name.
                     d.Write("s/.archive/old/n.eml", Msg("n"));
                     Link(d, ".archive/old", "s/old");
                 },
                 "s", "a 1\nold 1\n"},
        LinkCase{"StoreNamedThroughALink",
                 [](const TempDir& d) {
                     // The store is opened through a link. s/again resolves into the store's own
                     // a, so a is listed once.
                     Link(d, "s", "s-link");
                     Link(d, "../s-link/a", "s/again");
                 },
                 "s-link", "a 1\n"}),
    [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST(StoreNamespace, CancelledScanGivesUp)
{
    TempDir dir;
    // Five folders, each with a sub folder, make 10 in all.
    for (const char* name : {"a", "b", "c", "d", "e"})
        dir.Write(std::string("s/") + name + "/sub/m.eml", Msg(name));
    // Asked again and again while the folders are found; the answer turns at the
    // n-th question (0: never).
    for (int n : {1, 4, 0}) {
        int asked = 0;
        std::unique_ptr<IStoreNamespace> ns;
        ASSERT_EQ(CreateStoreNamespace(ns), S_OK);
        StoreSettings settings{dir / "s"};
        // The callback answers true from its n-th call on: n=1 aborts at the first question, n=4
        // at the fourth, and n=0 never aborts.
        settings.cancel = [&] { return n > 0 && ++asked >= n; };
        const HRESULT hr = ns->Initialize(settings);
        if (n == 0) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(AllFolders(*ns).size(), 10u);
            continue;
        }
        EXPECT_EQ(hr, E_ABORT) << n;
        FOLDERPROPS props = NewFolderProps();
        HENUMSTORE handle = 0;
        // An aborted Initialize leaves the namespace unusable.
        EXPECT_EQ(ns->GetFirstSubFolder(FOLDERID_ROOT, props, handle), E_UNEXPECTED) << n;
    }
}

TEST(StoreNamespace, CancelWhileCountingAndIndexing)
{
    TempDir dir;
    dir.Write("s/a/m.eml", Msg("m"));
    dir.Write("s/box", kInbox);
    bool cancel = false;
    std::unique_ptr<IStoreNamespace> ns;
    ASSERT_EQ(CreateStoreNamespace(ns), S_OK);
    StoreSettings settings{dir / "s"};
    // cancel is read through a reference, so later changes reach counting and indexing after
    // Initialize.
    settings.cancel = [&] { return cancel; };
    ASSERT_EQ(ns->Initialize(settings), S_OK);

    cancel = true;
    // While cancelled, counts come back 0 and opening the mbox folder gives E_ABORT.
    EXPECT_EQ(TreeText(*ns), "a 0\nbox 0\n");
    const STOREFOLDERID box = FindFolder(AllFolders(*ns), "box")->id;
    std::unique_ptr<IStoreFolder> folder;
    EXPECT_EQ(ns->OpenFolder(box, 0, folder), E_ABORT);
    // What was given up is not remembered as the folder's index.
    cancel = false;
    // Once cancel is cleared, counts are computed afresh, so the abandoned work was not stored.
    EXPECT_EQ(TreeText(*ns), "a 1\nbox 2\n");
    EXPECT_EQ(ReadFolder(*ns, box).size(), 2u);
}
