/*
 * Gives each test its own freshly created directory under the system temp directory and deletes
 * it, with everything inside, when the object goes out of scope. Touch and operator/ build files
 * and paths inside it, and ReadFile returns a file's bytes.
 */
#pragma once
// A fresh directory per test, removed afterwards.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace velmora::test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-core-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        // mkdtemp fills in the XXXXXX in tmpl's buffer in place; if it fails, path_ keeps the
        // unfilled template and no directory exists.
        path_ = made ? made : tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    void Touch(const std::string& name, const std::string& content = "x") const {
        // Parent directories are created first, so nested names such as "sub/x.doc" can be touched
        // directly.
        std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
        std::ofstream(*this / name, std::ios::binary) << content;
    }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, because the iterator starts at end.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace velmora::test
