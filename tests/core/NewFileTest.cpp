/*
 * Tests TNewFileWriter, which writes content to a path relative to its destination directory and
 * returns a TNewFileResult with Path, Error and DirectoryFailed. A TUniqueFileNamer passed to each
 * Write supplies names. When the name is already taken by a file or a link, the writer moves to
 * the next numbered one, as a.txt gives a1.txt. The tests plant links and files, inject write
 * failures through WriteCall and name races through BeforeCreate, and run four writers at once.
 * They also fill a small tmpfs and check that the optional time argument sets only the written
 * file's mtime.
 */
#include "core/NewFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Files (not links) below dir, relative to it.
std::set<std::string> FilesBelow(const std::string& dir) {
    // symlink_status keeps links from counting as the files they point to. substr removes dir and
    // one separator, so dir must not end in a slash.
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.symlink_status().type() == fs::file_type::regular)
            files.insert(e.path().string().substr(dir.size() + 1));
    return files;
}

struct PlantedCase {
    const char* name;
    // Made below the destination before the write: "link:PATH" (a link from PATH
    // to the outside directory, or to outside/target for a file-level link),
    // "file:PATH", "dir:PATH".
    std::vector<std::string> planted;
    const char* relative;
    const char* error;    // "" when the write succeeds
    const char* written;  // the file that must exist afterwards ("" for none)
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedTest : public testing::TestWithParam<PlantedCase> {
protected:
    // Each planted entry is split at its first ':' into a kind and a path below dest. Parent
    // directories are created first so that deep entries can be planted. A link whose path ends in
    // ".txt" points at outside/target, which is never created, so the link dangles.
    void SetUp() override {
        fs::create_directories(dir / "dest");
        fs::create_directories(dir / "outside");
        for (const std::string& p : GetParam().planted) {
            const std::string what = p.substr(0, p.find(':'));
            const std::string path = dir / ("dest/" + p.substr(p.find(':') + 1));
            fs::create_directories(fs::path(path).parent_path());
            if (what == "link")
                fs::create_symlink(path.ends_with(".txt") ? dir / "outside/target" : dir / "outside", path);
            if (what == "file")
                std::ofstream(path) << "planted";
            if (what == "dir")
                fs::create_directories(path);
        }
    }
    test::TempDir dir;
};

TEST_P(PlantedTest, NeverWritesThroughALinkOrOverAFile) {
    const PlantedCase& c = GetParam();
    TNewFileWriter writer(dir / "dest");
    TUniqueFileNamer namer;
    // The string overload of Write takes the whole content at once.
    const TNewFileResult r = writer.Write(c.relative, "data", namer);
    EXPECT_EQ(r.Error, c.error) << r.Path;
    // An empty written string means no file is expected, so the path and content checks are
    // skipped.
    if (*c.written) {
        EXPECT_EQ(r.Path, dir / ("dest/" + std::string(c.written)));
        EXPECT_EQ(test::ReadFile(r.Path), "data");
    }
    // Nothing ever lands outside, and a planted file keeps its content.
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    for (const std::string& p : c.planted)
        if (p.starts_with("file:"))
            EXPECT_EQ(test::ReadFile(dir / ("dest/" + p.substr(5))), "planted");
}

// A link at a directory level gives an error instead of a new name. A link or file at the file
// name itself is left alone, and a1.txt is used instead. A file where a directory is needed gives
// "Not a directory". An over-long directory name gives "File name too long".
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedTest,
    testing::Values(
        PlantedCase{"Plain", {}, "WindowsMail/Inbox/a.txt", "", "WindowsMail/Inbox/a.txt"},
        PlantedCase{"LinkAtStoreLevel", {"link:WindowsMail"}, "WindowsMail/Inbox/a.txt", "Symbolic link not followed", ""},
        PlantedCase{"LinkAtFolderLevel", {"dir:WindowsMail", "link:WindowsMail/Inbox"}, "WindowsMail/Inbox/a.txt",
                    "Symbolic link not followed", ""},
        PlantedCase{"LinkAtFileName", {"link:WindowsMail/Inbox/a.txt"}, "WindowsMail/Inbox/a.txt", "",
                    "WindowsMail/Inbox/a1.txt"},
        PlantedCase{"FileAtFileName", {"file:WindowsMail/Inbox/a.txt"}, "WindowsMail/Inbox/a.txt", "",
                    "WindowsMail/Inbox/a1.txt"},
        PlantedCase{"FileAtFolderLevel", {"file:WindowsMail/Inbox"}, "WindowsMail/Inbox/a.txt", "Not a directory", ""},
        PlantedCase{"FolderNameTooLong", {}, "WindowsMail/" "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn/a.txt",
                    "File name too long", "",}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    int writeErrno;        // 0: writes succeed
    std::size_t failAfter; // bytes written before the failure
    const char* readError; // what the content reports
    const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, HalfWrittenFileIsRemoved) {
    const FailureCase& c = GetParam();
    test::TempDir dir;
    TNewFileWriter writer(dir.Path());
    std::size_t written = 0;
    // Replaces the raw write. Once a call would pass failAfter bytes, it first writes only what is
    // left up to failAfter, a short write, and the next call fails with writeErrno. For failAfter
    // 2500, the call that would cross 2500 writes up to that byte, and the following call returns
    // -1.
    writer.WriteCall = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (c.writeErrno != 0 && written + size > c.failAfter) {
            if (written < c.failAfter) { // a short write first, as a filling disk gives
                const std::size_t n = c.failAfter - written;
                written += n;
                return ::write(fd, data, n);
            }
            errno = c.writeErrno;
            return -1;
        }
        written += size;
        return ::write(fd, data, size);
    };
    TUniqueFileNamer namer;
    // The content gets an out function and stops when out returns false. Otherwise it returns
    // readError, where an empty string means success. Error ends up holding either the errno text
    // or the content's own message.
    const TNewFileResult r = writer.Write("sub/big.bin", [&](const TBytesOut& out) {
        const std::string piece(1000, 'x');
        for (int i = 0; i < 5; ++i)
            if (!out(piece))
                return std::string();
        return std::string(c.readError);
    }, namer);
    EXPECT_EQ(r.Error, c.error);
    // Path still names the intended file even though it was removed. DirectoryFailed stays false
    // because sub/ itself was made, and an empty sub/ proves that the partial file is gone.
    EXPECT_EQ(r.Path, dir / "sub/big.bin");
    EXPECT_FALSE(r.DirectoryFailed);
    EXPECT_TRUE(fs::is_empty(dir / "sub")) << "a cut-short file stayed behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    testing::Values(FailureCase{"DiskFullMidway", ENOSPC, 2500, "", "No space left on device"},
                    FailureCase{"DiskFullAtOnce", ENOSPC, 0, "", "No space left on device"},
                    FailureCase{"IoError", EIO, 1000, "", "Input/output error"},
                    FailureCase{"ContentUnreadable", 0, 0, "the attachment's data cannot be read",
                                "the attachment's data cannot be read"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// What the content throws becomes Error through what(), and the "part" already written must not
// remain.
TEST(NewFileWriter, ThrowingContentIsReportedAndRemoved) {
    test::TempDir dir;
    TNewFileWriter writer(dir.Path());
    TUniqueFileNamer namer;
    const TNewFileResult r = writer.Write("a.txt", [](const TBytesOut& out) -> std::string {
        out("part");
        throw std::runtime_error("bad base64");
    }, namer);
    EXPECT_EQ(r.Error, "bad base64");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// Writers with their own memory of names share one folder, as runs into
// one destination do: each one's choice may be taken by the other between its
// look and its create. Nothing may be lost or overwritten.
TEST(NewFileWriter, ConcurrentWritersLoseNothing) {
    test::TempDir dir;
    constexpr int writers = 4, perWriter = 250;
    std::vector<std::vector<TNewFileResult>> results(writers);
    // Each thread has its own writer and namer, so only the filesystem keeps their names apart.
    // Every content "w-i" is unique, so the count of distinct contents shows that none was
    // overwritten.
    auto work = [&](int w) {
        TNewFileWriter writer(dir.Path());
        TUniqueFileNamer namer;
        for (int i = 0; i < perWriter; ++i)
            results[static_cast<std::size_t>(w)].push_back(
                writer.Write("Inbox/scan.pdf", std::to_string(w) + "-" + std::to_string(i), namer));
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back(work, w);
    for (std::thread& t : threads)
        t.join();
    std::set<std::string> contents;
    for (const auto& r : results)
        for (const TNewFileResult& one : r) {
            EXPECT_TRUE(one.Ok()) << one.Error;
            contents.insert(test::ReadFile(one.Path));
        }
    // 4 × 250 = 1000 regular files means no write was lost.
    EXPECT_EQ(FilesBelow(dir.Path()).size(), std::size_t{writers} * perWriter);
    EXPECT_EQ(contents.size(), std::size_t{writers} * perWriter) << "a file was overwritten";
}

// The name chosen is taken by someone else just before the create, again and
// again: the writer moves on each time and never opens the other's file.
TEST(NewFileWriter, NameTakenBeforeTheCreateMovesOn) {
    test::TempDir dir;
    TNewFileWriter writer(dir.Path());
    int stolen = 0;
    // Runs just before each create. The first three calls take the chosen name themselves, so
    // scan.pdf, scan1.pdf and scan2.pdf hold "other run" and the writer ends on scan3.pdf.
    writer.BeforeCreate = [&](const std::string& path) {
        if (stolen++ < 3)
            std::ofstream(path) << "other run";
    };
    TUniqueFileNamer namer;
    const TNewFileResult r = writer.Write("scan.pdf", "ours", namer);
    EXPECT_TRUE(r.Ok()) << r.Error;
    EXPECT_EQ(r.Path, dir / "scan3.pdf");
    EXPECT_EQ(test::ReadFile(r.Path), "ours");
    for (const char* other : {"scan.pdf", "scan1.pdf", "scan2.pdf"})
        EXPECT_EQ(test::ReadFile(dir / other), "other run") << other;
}

// A real full disk where this process may mount a small tmpfs.
TEST(NewFileWriter, FullTmpfsLeavesOnlyWholeFiles) {
    test::TempDir dir;
    const std::string mnt = dir / "small";
    fs::create_directories(mnt);
    // Mounting needs privileges the test process may lack; in that case the test is skipped.
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Declared after dir, so it is destroyed first: the tmpfs is detached before TempDir removes
    // the directory, even when an assertion returns early.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mnt};

    TNewFileWriter writer(mnt);
    TUniqueFileNamer namer;
    // Four 24 KiB files cannot all fit in 64 KiB. Only "at least one saved, at least one full" is
    // asserted, because how many fit depends on tmpfs overhead.
    const std::string data(24 * 1024, 'd');
    int saved = 0, full = 0;
    for (int i = 0; i < 4; ++i) {
        const TNewFileResult r = writer.Write("f.bin", data, namer);
        if (r.Ok())
            ++saved;
        else if (r.Error == "No space left on device")
            ++full;
        else
            ADD_FAILURE() << r.Error;
    }
    EXPECT_GE(saved, 1);
    EXPECT_GE(full, 1);
    int whole = 0;
    // Every file left behind is full size, and their count equals the saves, so a failed write
    // left nothing partial.
    for (const auto& e : fs::directory_iterator(mnt)) {
        EXPECT_EQ(fs::file_size(e.path()), data.size()) << e.path();
        ++whole;
    }
    EXPECT_EQ(whole, saved);
}


TEST(NewFileTimes, TheMessageDateLandsOnTheFileWrittenOnly) {
    test::TempDir dir;
    dir.Touch("outside/target", "theirs");
    // lstat reads a link's own times without following it, so the target's mtime is read only
    // through its own path.
    const auto mtime = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return static_cast<long long>(st.st_mtime);
    };
    const long long targetBefore = mtime(dir / "outside/target");
    fs::create_directories(dir / "dest/d");
    fs::create_symlink(dir / "outside/target", dir / "dest/d/a.txt");

    TNewFileWriter writer(dir / "dest");
    TUniqueFileNamer namer;
    // The name is a link: the file goes to the next name, and so does the time.
    const TNewFileResult r = writer.Write("d/a.txt", "data", namer, 1000000000);
    ASSERT_TRUE(r.Ok()) << r.Error;
    EXPECT_EQ(r.Path, dir / "dest/d/a1.txt");
    EXPECT_EQ(mtime(r.Path), 1000000000);
    // An unchanged target mtime shows that the time was not set through the link.
    EXPECT_EQ(mtime(dir / "outside/target"), targetBefore);
    // Dates before 1970 too.
    EXPECT_EQ(mtime(writer.Write("d/old.txt", "data", namer, -86400).Path), -86400);
    // Without a time: the time of writing.
    EXPECT_GT(mtime(writer.Write("d/now.txt", "data", namer).Path), 1000000000);
}

} // namespace
} // namespace velmora
