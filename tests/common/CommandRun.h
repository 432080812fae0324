#pragma once
// Running a program the way a user's shell does, for the tests of the command
// line: its standard output and exit status, and the files it left.
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include <sys/wait.h>

namespace velmora::test {

struct CommandOutput {
    int status = -1;  // exit status; -1 when it did not exit (a signal) or did not start
    std::string out;  // standard output
};

// command through the shell (redirections allowed), to its end.
inline CommandOutput RunCommand(const std::string& command)
{
    CommandOutput r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf{};
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe)) r.out.append(buf.data(), n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Paths of every regular file below dir, relative to it; the destination's
// catalog (.velmora) is not among the files a run extracts.
inline std::set<std::string> ExtractedFilesBelow(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    std::set<std::string> files;
    if (!fs::exists(dir)) return files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == ".velmora") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.insert(fs::relative(it->path(), dir).string());
    }
    return files;
}

} // namespace velmora::test
