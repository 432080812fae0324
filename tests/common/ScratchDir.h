#pragma once
// A fresh directory per test, removed with everything in it afterwards (also
// what a test made unreadable), and files written into it.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

namespace velmora::test {

namespace fs = std::filesystem;

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "velmora-test")
    {
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~ScratchDir()
    {
        std::error_code ec;
        // Give back permissions a test took away, so that everything can be removed.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return (path_ / relative).string(); }

    // Writes bytes to a file below the directory, creating the directories on the way.
    std::string Write(const std::string& relative, const std::string& bytes) const
    {
        fs::path p = path_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string Mkdir(const std::string& relative) const
    {
        fs::path p = path_ / relative;
        fs::create_directories(p);
        return p.string();
    }

private:
    fs::path path_;
};

} // namespace velmora::test
