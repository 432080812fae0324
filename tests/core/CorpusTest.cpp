// The saving path over the shared real-world messages: no crash, no lost
// attachment, nothing written outside the destination.
#include "core/AttachmentSaver.h"
#include "core/LinkHarvest.h"
#include "core/Paths.h"
#include "mime/TnefReader.h"
#include "mime/ZepMsg.h"
#include "support/StringUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the saver should write for a message: attached files whose names are not
// blank and have an extension (the job below takes every extension), and the same
// of every attached message.
int Expected(const std::string& raw, int depth = 0) {
    TZepMsg m;
    m.ClearRawMail();
    m.GetRawMail() = SplitLines(raw);
    try {
        m.ParseMsg();
    } catch (...) {
    }
    int n = 0;
    for (std::size_t i = 0; i < m.AttachedFiles.Count(); ++i) {
        const std::string& name = m.AttachedFiles[i].FileName;
        const std::size_t dot = name.find_last_of(".\\:");
        if (!Trim(name).empty() && dot != std::string::npos && name[dot] == '.' &&
            !Trim(name.substr(dot)).empty() && m.AttachedFiles[i].BodyBin)
            ++n;
        if (IsTnefName(name)) {
            try {
                for (const TTnefFile& f : ReadTnef(m.AttachedFiles[i].GetBodyBin().Bytes()).Files)
                    if (!ExtractFileExt(f.Name).empty())
                        ++n;
            } catch (...) {
            }
            continue;
        }
        if (SameText(ExtractFileExt(Trim(name)), ".eml") &&
            depth < TAttachmentSaver::MaxNestedMessageDepth) {
            try {
                n += Expected(m.AttachedFiles[i].GetBodyBin().Bytes(), depth + 1);
            } catch (...) {
            }
        }
    }
    return n;
}

TEST(CorpusTest, EveryMessageSavesEveryAttachmentBelowTheDestination) {
    const fs::path corpus = fs::path(VELMORA_CORPUS_DIR) / "mime";
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    test::TempDir dir;
    TOLThreadParam job;
    job.DestinationDir = dir / "dest";
    job.FileNameFormat = "[FolderName]\\[MessageSubject]\\[OriginalFileName]";
    job.PauseMilliseconds = 0;
    int messages = 0, saved = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        const std::string ext = LowerCase(entry.path().extension().string());
        if (!entry.is_regular_file() || (ext != ".eml" && ext != ".msg" && ext != ".raw" && ext != ".txt"))
            continue;
        const std::string raw = Slurp(entry.path());
        TAttachmentSaver saver(job, WindowsMailDirName);
        std::vector<std::string> log;
        saver.LogLine = [&](const std::string& line) { log.push_back(line); };
        int folderSaved = 0, savedCount = 0;
        saver.SaveMessageAttachments(folderSaved, entry.path().parent_path().filename().string(), raw,
                                     savedCount);
        EXPECT_EQ(savedCount, Expected(raw)) << entry.path();
        // The only line allowed: a winmail.dat the library cannot read to its end.
        std::erase_if(log, [](const std::string& line) { return line.starts_with("Damaged winmail.dat - "); });
        EXPECT_TRUE(log.empty()) << entry.path() << ": " << (log.empty() ? "" : log[0]);
        TStringList links;
        CollectLinks(raw, {}, links);
        ++messages;
        saved += savedCount;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
        if (!e.is_directory()) {
            EXPECT_TRUE(e.path().string().starts_with(dir.Path() + "/dest/WindowsMail/")) << e.path();
        }
    }
    std::cout << "[ corpus   ] " << messages << " messages, " << saved << " files saved\n";
    RecordProperty("messages", messages);
    RecordProperty("saved", saved);
    EXPECT_GT(saved, 0);
}

} // namespace
} // namespace velmora
