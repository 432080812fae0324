// The Outlook source on every real .pst of the shared corpus, checked against an
// independent reader: pffexport's export of the same file. The folder tree must
// list the folders pffexport finds below the store's top folder, with their keys,
// and a run over all of them must write exactly the attachment bytes pffexport
// writes for the messages of those folders and the messages attached to them.
// Empty files are left out on both sides: a named attachment whose data is not a
// byte stream (an attached message) leaves an empty file behind by design, where
// pffexport writes a folder.
#include "core/RecordingWindow.h"
#include "core/Thread.h"
#include "platform/mapi/Mapi.h"
#include "sources/outlook/MAPIEx.h"
#include "platform/mapi/Deencapsulate.h"
#include "sources/outlook/MAPIFolder.h"
#include "sources/outlook/MAPIMessage.h"
#include "sources/outlook/OutlookTreeFill.h"
#include "support/Md5.h"
#include "support/StringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> CorpusPstFiles()
{
    std::vector<fs::path> files;
    const fs::path dir = fs::path(VELMORA_CORPUS_DIR) / "pst";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".pst") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool HavePffexport()
{
    const char* path = std::getenv("PATH");
    for (const std::string& dir : SplitString(path ? path : "/usr/bin", ':'))
        if (!dir.empty() && ::access((dir + "/pffexport").c_str(), X_OK) == 0) return true;
    return false;
}

// Runs pffexport on the file with the given target base name; true on exit code 0.
bool RunPffexport(const fs::path& pst, const fs::path& target)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string a0 = "pffexport", a1 = "-q", a2 = "-t", a3 = target.string(), a4 = pst.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "pffexport", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string FileMd5(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return MD5DigestToStr(MD5String(ss.str()));
}

// pffexport writes a directory per folder and per item ("Message00001",
// "Appointment00002", ...); an item's directory holds files.
bool IsItemDirectory(const fs::path& dir)
{
    const std::string name = dir.filename().string();
    if (name.size() < 6) return false;
    const std::size_t letters = name.size() - 5;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i < letters ? !std::isalpha(c) : !std::isdigit(c)) return false;
    }
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) return true;
    return false;
}

struct Exported {
    std::vector<std::string> folders; // "level|name|key"
    std::vector<std::string> attachments; // MD5 of each attachment file of each item
};

// The attachment files of an item, and those of the items attached to it, which
// pffexport writes below "Attachments/Attachment00001/" as items of their own.
void ReadExportedAttachments(const fs::path& item, Exported& out)
{
    const fs::path attachments = item / "Attachments";
    if (!fs::is_directory(attachments)) return;
    for (const auto& a : fs::directory_iterator(attachments)) {
        if (a.is_regular_file() && fs::file_size(a.path()) > 0) out.attachments.push_back(FileMd5(a.path()));
        if (!a.is_directory()) continue;
        for (const auto& inner : fs::directory_iterator(a.path()))
            if (inner.is_directory() && IsItemDirectory(inner.path())) ReadExportedAttachments(inner.path(), out);
    }
}

void ReadExportedFolder(const fs::path& dir, int level, const std::string& name, Exported& out)
{
    std::vector<fs::path> children;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory()) children.push_back(e.path());
    for (const fs::path& child : children) {
        if (IsItemDirectory(child)) {
            // Items of the top folder itself: the tree offers no item for that
            // folder, so no run ever reads them.
            if (level == 0) continue;
            ReadExportedAttachments(child, out);
            continue;
        }
        const std::string childName = child.filename().string();
        const std::string key = level == 0 ? childName : name + "\\" + childName;
        out.folders.push_back(std::to_string(level + 1) + "|" + childName + "|" + key);
        ReadExportedFolder(child, level + 1, childName, out);
    }
}

// The display name of the store's top folder, which names pffexport's directory of it.
std::string TopFolderName()
{
    CMAPIEx mapi;
    if (!CMAPIEx::MapiStartUp()) return {};
    std::string name;
    if (mapi.LogOnSession(nullptr) && mapi.SelectStore(nullptr, CMAPIEx::DefaultStoreFlags)) {
        if (auto top = mapi.OpenStoreFolderByTag(mapi::PR_IPM_SUBTREE_ENTRYID)) {
            CString text;
            top->ReadStringProperty(mapi::PR_DISPLAY_NAME_A, text);
            name = text.Str();
        }
    }
    mapi.EndSession();
    CMAPIEx::MapiShutDown();
    return name;
}

class OutlookCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = fs::temp_directory_path() / ("velmora_olcorpus_" + std::to_string(::getpid()));
        fs::remove_all(work);
        fs::create_directories(work / "appdata");
        setenv("XDG_DATA_HOME", (work / "appdata").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    fs::path work;
};

TEST_F(OutlookCorpus, TreeAndAttachmentsMatchPffexport)
{
    const auto files = CorpusPstFiles();
    if (files.empty()) GTEST_SKIP() << "no .pst files in the corpus";
    if (!HavePffexport()) GTEST_SKIP() << "pffexport is not installed";

    int compared = 0;
    std::size_t attachmentsSeen = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& pst = files[i];
        SCOPED_TRACE(pst.string());
        const fs::path run = work / std::to_string(i);
        fs::create_directories(run);
        mapi::UsePstFileAsDefaultProfile(pst);

        TQueueDispatcher dispatcher;
        TRecordingWindow window;
        {
            TOutlookTreeFill fill(dispatcher, true, nullptr, window);
            fill.Start();
            fill.WaitFor();
            ASSERT_TRUE(fill.IsFinished());
            if (!fill.IsInitOk()) {
                ADD_FAILURE() << "the store could not be opened";
                continue;
            }
        }
        Exported ours;
        for (auto* item : window.Tree().Items()) {
            if (item->Level() == 0) continue;
            ours.folders.push_back(std::to_string(item->Level()) + "|" + item->Text() + "|" + item->Tag());
            item->SetChecked(true);
        }

        ASSERT_TRUE(RunPffexport(pst, run / "x"));
        const std::string top = TopFolderName();
        ASSERT_FALSE(top.empty());
        Exported theirs;
        ASSERT_TRUE(fs::is_directory(run / "x.export" / top));
        ReadExportedFolder(run / "x.export" / top, 0, top, theirs);

        std::sort(ours.folders.begin(), ours.folders.end());
        std::sort(theirs.folders.begin(), theirs.folders.end());
        EXPECT_EQ(ours.folders, theirs.folders);

        TOLThreadParam job;
        job.DestinationDir = (run / "dest").string();
        job.FileNameFormat = "[FullFolderName]\\[OriginalFileName]";
        job.PauseMilliseconds = 0;
        {
            TOutlookTreeFill extraction(dispatcher, false, &job, window);
            extraction.Start();
            extraction.WaitFor();
            ASSERT_TRUE(extraction.IsInitOk());
        }
        const fs::path out = run / "dest" / "outlook";
        if (fs::exists(out))
            for (const auto& e : fs::recursive_directory_iterator(out))
                if (e.is_regular_file() && e.file_size() > 0) ours.attachments.push_back(FileMd5(e.path()));
        std::sort(ours.attachments.begin(), ours.attachments.end());
        std::sort(theirs.attachments.begin(), theirs.attachments.end());
        EXPECT_EQ(ours.attachments, theirs.attachments);
        attachmentsSeen += theirs.attachments.size();
        ++compared;
        fs::remove_all(run);
    }
    EXPECT_EQ(compared, static_cast<int>(files.size()));
    EXPECT_GT(attachmentsSeen, 0u);
    RecordProperty("attachments", static_cast<int>(attachmentsSeen));
}

// Every message of every corpus file read through the wrappers: sender, history
// key, bodies and attachment names, under the sanitizers. An HTML body rebuilt
// from its RTF must hold markup and no RTF-only run.
struct SweepCounts {
    int messages = 0, html = 0, text = 0, attachments = 0;
};

void SweepFolder(CMAPIFolder& folder, int depth, SweepCounts& counts)
{
    if (depth > TOutlookTreeFill::MaxFolderDepth) return;
    if (folder.OpenMessageTable()) {
        for (;;) {
            CMAPIMessage message;
            if (!folder.FetchNextMessage(message, false)) break;
            ++counts.messages;
            OutlookHistoryKey(message);
            message.PlainBody();
            message.LoadRtfText();
            const RtfEncapsulation mode = EncapsulationOf(message.RtfText().View());
            const std::string decoded = message.DecodedRtfBody();
            if (mode == RtfEncapsulation::Html) {
                ++counts.html;
                EXPECT_NE(decoded.find('<'), std::string::npos);
                EXPECT_EQ(decoded.find("\\htmlrtf"), std::string::npos);
            } else if (mode == RtfEncapsulation::Text) {
                ++counts.text;
            }
            for (int j = 0; j < message.AttachmentCount(); ++j) {
                CString name;
                if (message.AttachmentFileName(name, j)) ++counts.attachments;
            }
        }
    }
    if (!folder.OpenSubfolderTable()) return;
    for (;;) {
        CMAPIFolder sub;
        CString name;
        if (!folder.FetchNextSubfolder(sub, name)) break;
        SweepFolder(sub, depth + 1, counts);
    }
}

TEST(OutlookCorpusMessages, EveryMessageReadsCleanly)
{
    const auto files = CorpusPstFiles();
    if (files.empty()) GTEST_SKIP() << "no .pst files in the corpus";
    SweepCounts counts;
    for (const fs::path& pst : files) {
        SCOPED_TRACE(pst.string());
        mapi::UsePstFileAsDefaultProfile(pst);
        ASSERT_TRUE(CMAPIEx::MapiStartUp());
        {
            CMAPIEx mapi;
            if (mapi.LogOnSession(nullptr) && mapi.SelectStore(nullptr, CMAPIEx::DefaultStoreFlags)) {
                if (auto top = mapi.OpenStoreFolderByTag(mapi::PR_IPM_SUBTREE_ENTRYID)) SweepFolder(*top, 1, counts);
            } else {
                ADD_FAILURE() << "the store could not be opened";
            }
        }
        CMAPIEx::MapiShutDown();
    }
    EXPECT_GT(counts.messages, 0);
    EXPECT_GT(counts.html, 0);
    RecordProperty("messages", counts.messages);
    RecordProperty("html", counts.html);
    RecordProperty("text", counts.text);
    RecordProperty("attachments", counts.attachments);
}

} // namespace
