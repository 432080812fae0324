// mime-dump: parses each message file given (directories recursively, in name order)
// and prints the attached files found, one per line as "<tab>name<tab>size", with
// totals at the end. A parser error is printed after the files it left behind.
#include "mime/ZepMsg.h"
#include "support/Lines.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace velmora;

namespace {

struct Totals {
    std::size_t messages = 0, attachments = 0, errors = 0;
};

// Reads the whole file, splits it into lines and parses it. Any std::exception is kept as text, so
// the attached files found before it are still printed, followed by the error line.
void DumpFile(const fs::path& path, Totals& totals)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    TZepMsg msg;
    msg.ClearRawMail();
    msg.GetRawMail() = SplitLines(buffer.str());
    std::string error;
    try {
        msg.ParseMsg();
    } catch (const std::exception& e) {
        error = e.what();
    }
    ++totals.messages;
    std::cout << path.string() << '\n';
    for (std::size_t i = 0; i < msg.AttachedFiles.GetCount(); ++i) {
        // Each line shows the attachment's FileName and the Size of its BodyBin, tab-separated.
        const TAttachedFile& file = msg.AttachedFiles.GetItem(i);
        std::cout << '\t' << file.FileName << '\t' << file.BodyBin->Size() << '\n';
        ++totals.attachments;
    }
    if (!error.empty()) {
        std::cout << "\terror: " << error << '\n';
        ++totals.errors;
    }
}

} // namespace

// Each argument is a file or a directory. A directory is walked recursively and sorted within that
// argument only, so arguments are handled in the order given.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: mime-dump FILE|DIR...\n";
        // Exit status 2 means no arguments; otherwise 0 is returned whether or not parser errors
        // occurred.
        return 2;
    }
    Totals totals;
    for (int a = 1; a < argc; ++a) {
        const fs::path root(argv[a]);
        std::vector<fs::path> files;
        if (fs::is_directory(root)) {
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
        } else {
            // A non-directory argument is used as is, without checking that it exists.
            files.push_back(root);
        }
        for (const fs::path& file : files) DumpFile(file, totals);
    }
    std::cout << "messages: " << totals.messages << "  attachments: " << totals.attachments
              << "  errors: " << totals.errors << '\n';
    return 0;
}
