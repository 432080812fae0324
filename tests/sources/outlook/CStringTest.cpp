/*
 * Unit tests for the CString helper and the CFile wrapper. The CString tests check building,
 * searching and Format, which replaces the text only when the formatted result is non-empty and
 * never cuts it short. The CFile tests decode open flags into a CFileMode, then open real files in
 * a per-test temporary directory. They check that failed opens leave the object closed, that
 * create-new refuses taken names and links, that read-only files are not overwritten, and that a
 * file opened with no sharing blocks a second open until it is closed.
 */
#include "sources/outlook/CFile.h"
#include "sources/outlook/CString.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

TEST(CString, BuildsAndFinds)
{
    CString s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ(s.c_str(), "");
    // Assigning replaces the contents and += appends, so s holds "abcdefabc" (9 characters) for
    // the searches below.
    s = "abc";
    s += "defabc";
    EXPECT_EQ(s.Length(), 9u);
    EXPECT_EQ(s.Find("abc"), 0);
    // Starting at 1 skips the match at 0, and the next "abc" begins at index 6.
    EXPECT_EQ(s.Find("abc", 1), 6);
    EXPECT_EQ(s.Find("abX", 0, 2), 0); // only the given length of the needle counts
    EXPECT_EQ(s.Find("ABC"), -1);       // case-sensitive
    // From index 7 only "bc" is left, which is too short for a match.
    EXPECT_EQ(s.Find("abc", 7), -1);
    // A start past the end gives -1.
    EXPECT_EQ(s.Find("abc", 100), -1);
    // A null C string builds an empty CString.
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)).Length(), 0u);
    const CString longText(std::string(100, 'x'));
    EXPECT_EQ(longText.Length(), 100u);
}

TEST(CString, FormatReplacesOnlyWithAResult)
{
    CString s("keep");
    // The formatted result is empty, so the old text "keep" stays.
    s.Format("%s", "");
    EXPECT_EQ(s, "keep");
    s.Format("%s/%s", "dir", "a.txt");
    EXPECT_EQ(s, "dir/a.txt");
    const std::string big(5000, 'p');
    // 5000 'p' characters, a slash and "f" give 5002 characters, so the tail from 4999 reads
    // "p/f".
    s.Format("%s/%s", big.c_str(), "f");
    EXPECT_EQ(s.Length(), 5002u); // a long path is never cut
    EXPECT_EQ(s.View().substr(4999), "p/f");
}

class CFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name give each test its own directory, so parallel runs and
        // other tests never share files.
        dir_ = fs::temp_directory_path() /
               ("velmora_cfile_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier run are cleared before the directory is made again.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        // ro.txt gets its owner permissions back before removal; the error_code overloads keep
        // teardown from throwing when the file or directory does not exist.
        fs::permissions(dir_ / "ro.txt", fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }
    // Reads the whole file in binary mode so its bytes can be compared exactly.
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
};

TEST(CFileFlags, DecodeTable)
{
    // Per these expectations, 0x1001 decodes to write access, no sharing, an inheritable handle
    // and create-always.
    const CFileMode w = DecodeFileFlags(0x1001);
    EXPECT_EQ(w.access, CFileMode::Access::Write);
    EXPECT_EQ(w.share, CFileMode::Share::None);
    EXPECT_TRUE(w.inheritable);
    EXPECT_EQ(w.disposition, CFileMode::Disposition::CreateAlways);

    EXPECT_EQ(DecodeFileFlags(0).access, CFileMode::Access::Read);
    EXPECT_EQ(DecodeFileFlags(2).access, CFileMode::Access::ReadWrite);
    // Access comes from the low two bits: 0 is Read, 1 is Write, 2 is ReadWrite and 3 is None.
    EXPECT_EQ(DecodeFileFlags(3).access, CFileMode::Access::None);
    EXPECT_EQ(DecodeFileFlags(0x20).share, CFileMode::Share::Read);
    EXPECT_EQ(DecodeFileFlags(0x30).share, CFileMode::Share::Write);
    EXPECT_EQ(DecodeFileFlags(0x40).share, CFileMode::Share::ReadWrite);
    // Share comes from 0x10 to 0x40; a value outside 0x20 to 0x40, such as 0x50, falls back to
    // None.
    EXPECT_EQ(DecodeFileFlags(0x10).share, CFileMode::Share::None);
    EXPECT_EQ(DecodeFileFlags(0x50).share, CFileMode::Share::None);
    EXPECT_FALSE(DecodeFileFlags(0x80).inheritable);
    EXPECT_EQ(DecodeFileFlags(0x2000).disposition, CFileMode::Disposition::OpenExisting);
    EXPECT_EQ(DecodeFileFlags(0x3000).disposition, CFileMode::Disposition::OpenAlways);
    // Adding 0x8000 leaves the disposition the same.
    EXPECT_EQ(DecodeFileFlags(0x9001).disposition, DecodeFileFlags(0x1001).disposition); // 0x8000 ignored
    EXPECT_EQ(DecodeFileFlags(CFile::CreateNewForWriting).disposition, CFileMode::Disposition::CreateNew);
    // 0x4000 without 0x1000 does not give CreateNew, and the disposition stays OpenExisting.
    EXPECT_EQ(DecodeFileFlags(0x4001).disposition, CFileMode::Disposition::OpenExisting); // needs 0x1000
}

TEST_F(CFileTest, CreateNewNeverOpensATakenName)
{
    const fs::path p = dir_ / "new.bin";
    std::ofstream(dir_ / "taken.bin") << "keep";
    // The link points at a target that does not exist yet, so following it would create
    // elsewhere.bin.
    fs::create_symlink(dir_ / "elsewhere.bin", dir_ / "link.bin");
    CFile f;
    EXPECT_FALSE(f.OpenFile((dir_ / "taken.bin").c_str(), CFile::CreateNewForWriting));
    EXPECT_EQ(Read(dir_ / "taken.bin"), "keep");
    EXPECT_FALSE(f.OpenFile((dir_ / "link.bin").c_str(), CFile::CreateNewForWriting));
    // Create-new must not follow the link, so its target is never created.
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere.bin"));
    ASSERT_TRUE(f.OpenFile(p.c_str(), CFile::CreateNewForWriting));
    EXPECT_TRUE(f.WriteBytes("n", 1));
    f.CloseFile();
    EXPECT_EQ(Read(p), "n");
}

TEST_F(CFileTest, CreateForWritingMakesOrTruncates)
{
    const fs::path p = dir_ / "a.bin";
    {
        CFile f;
        ASSERT_TRUE(f.OpenFile(p.c_str(), CFile::CreateForWriting));
        EXPECT_TRUE(f.WriteBytes("hello world", 11));
        // Writing zero bytes counts as success.
        EXPECT_TRUE(f.WriteBytes("", 0));
    }
    EXPECT_EQ(Read(p), "hello world");
    CFile f;
    // Opening with CreateForWriting again truncates, so "hello world" becomes "x".
    ASSERT_TRUE(f.OpenFile(p.c_str(), CFile::CreateForWriting));
    EXPECT_TRUE(f.WriteBytes("x", 1));
    f.CloseFile();
    // Closing twice is harmless, and afterwards writes fail and the name is cleared.
    f.CloseFile();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.WriteBytes("y", 1));
    EXPECT_EQ(Read(p), "x");
    EXPECT_TRUE(f.Name().IsEmpty());
}

TEST_F(CFileTest, FailuresLeaveTheObjectClosed)
{
    CFile f;
    // Flags 0 mean read and open-existing, so a missing file fails.
    EXPECT_FALSE(f.OpenFile((dir_ / "missing.txt").c_str(), 0x0000)); // open existing only
    EXPECT_FALSE(f.OpenFile((dir_ / "no" / "dir" / "a.txt").c_str(), CFile::CreateForWriting));
    // A directory cannot be opened as a file for writing.
    EXPECT_FALSE(f.OpenFile(dir_.c_str(), CFile::CreateForWriting));
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(CFileTest, ReadOnlyFileIsNotOverwritten)
{
    const fs::path p = dir_ / "ro.txt";
    std::ofstream(p) << "keep";
    // All write bits are removed, so CreateForWriting must fail without truncating the file.
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    CFile f;
    EXPECT_FALSE(f.OpenFile(p.c_str(), CFile::CreateForWriting));
    EXPECT_EQ(Read(p), "keep");
    EXPECT_TRUE(f.OpenFile(p.c_str(), 0x0000)); // reading is fine
}

TEST_F(CFileTest, NoSharingExcludesASecondOpen)
{
    const fs::path p = dir_ / "s.txt";
    CFile first, second;
    ASSERT_TRUE(first.OpenFile(p.c_str(), CFile::CreateForWriting));
    EXPECT_FALSE(second.OpenFile(p.c_str(), CFile::CreateForWriting));
    first.CloseFile();
    EXPECT_TRUE(second.OpenFile(p.c_str(), CFile::CreateForWriting));
    CFile reader1, reader2;
    second.CloseFile();
    // 0x0020 decodes to read access with read sharing, so two readers may hold the file at once.
    EXPECT_TRUE(reader1.OpenFile(p.c_str(), 0x0020)); // read, others may read
    EXPECT_TRUE(reader2.OpenFile(p.c_str(), 0x0020));
}

} // namespace
