// Parses every file of the shared real-world corpus (mime/) under the sanitizers.
// Skips when the corpus is not there.
#include "mime/ZepMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

using namespace velmora;
namespace fs = std::filesystem;

// Reads each regular file under the corpus's mime directory as lines, parses it, and tallies
// messages, attached files and parser errors.
TEST(Corpus, EveryMessageParsesWithinTheParserErrors)
{
    const fs::path root = fs::path(VELMORA_CORPUS_DIR) / "mime";
    if (!fs::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;

    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Sorting fixes the order, since directory iteration order is unspecified.
    std::sort(files.begin(), files.end());

    std::size_t messages = 0, attachments = 0, errors = 0;
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const TStringList lines = SplitLines(buffer.str());
        std::size_t size = 0;
        // Each line counts two extra bytes, so GetSizeInBytes must report the size of the lines
        // with a CR LF after each one.
        for (const auto& line : lines) size += line.size() + 2;

        TZepMsg msg;
        msg.ClearRawMail();
        msg.GetRawMail() = lines;
        try {
            msg.ParseMsg();
            // A successful parse must have consumed all of RawMail.
            EXPECT_TRUE(msg.RawMail.empty()) << path;
            EXPECT_EQ(msg.GetSizeInBytes(), size) << path;
        } catch (const EMimeError&) {
            ++errors;
        } catch (const std::exception& e) {
            ADD_FAILURE() << path << ": unexpected " << e.what();
        }
        ++messages;
        // Attachments collected before an error still count, and each must have a body.
        for (std::size_t i = 0; i < msg.AttachedFiles.GetCount(); ++i) {
            EXPECT_NE(msg.AttachedFiles[i].BodyBin, nullptr) << path;
            ++attachments;
        }
    }
    std::cout << "corpus: " << messages << " messages, " << attachments << " attached files, " << errors
              << " parser errors\n";
    // errors * 100 <= messages keeps errors at 1% or less: 3 errors need at least 300 messages.
    EXPECT_LE(errors * 100, messages) << "more than 1% of the corpus ends in a parser error";
    // Measured when the parser was written; fewer means attachments got lost.
    EXPECT_GE(attachments, 815u);
}
