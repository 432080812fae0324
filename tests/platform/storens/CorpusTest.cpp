// The real mailboxes of the shared corpus: every folder opened, every message read.
#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace storetest;

namespace {

TEST(StoreCorpus, EveryMailboxOpensAndEveryMessageReads)
{
    const std::string location = std::string(VELMORA_CORPUS_DIR) + "/mbox";
    if (!fs::is_directory(location))
        GTEST_SKIP() << "no corpus at " << location;
    auto ns = OpenStore(location);
    auto folders = AllFolders(*ns);
    std::size_t total = 0;
    std::map<std::string, std::size_t> counts;
    std::map<std::string, std::vector<std::string>> texts;
    for (const FolderInfo& f : folders) {
        auto messages = ReadFolder(*ns, f.id);
        EXPECT_EQ(messages.size(), f.count) << f.name;
        for (const MessageInfo& m : messages) {
            EXPECT_EQ(m.readResult, S_OK) << f.name << " #" << m.id;
            EXPECT_FALSE(m.text.empty()) << f.name << " #" << m.id;
            EXPECT_GT(m.received, 0) << f.name << " #" << m.id;
        }
        counts[f.name] = messages.size();
        for (const MessageInfo& m : messages)
            texts[f.name].push_back(m.text);
        total += messages.size();
    }
    // Counts an mbox reader that respects separators must give for these files.
    struct Expect {
        const char* folder;
        std::size_t messages;
    } expected[] = {
        {"mbox.rlug", 5},          {"mbox.src", 45},         {"mbox.win", 45},
        {"simple.mbox.txt", 3},    {"issue1189.mbox.txt", 4}, {"unmunged.mbox.txt", 2},
        {"content-length.mbox.txt", 29},
        {"testdir", 19},           {"cjk", 4},                {"Foo", 3},
        {"bar", 8},                {"wom_bat", 3},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(counts[e.folder], e.messages) << e.folder;

    // The CR LF copy of a mailbox gives the same messages, line ends and the
    // Content-Length fields (which count the CRs) aside.
    auto normalised = [](std::string text) {
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        std::string out;
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t nl = text.find('\n', i);
            std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
            if (text.compare(i, 15, "Content-Length:") != 0)
                out.append(text, i, end - i);
            i = end;
        }
        return out;
    };
    ASSERT_EQ(texts["mbox.win"].size(), texts["mbox.src"].size());
    for (std::size_t i = 0; i < texts["mbox.src"].size(); ++i)
        EXPECT_EQ(normalised(texts["mbox.win"][i]), normalised(texts["mbox.src"][i])) << i;
    EXPECT_GT(total, 170u);
}

} // namespace
