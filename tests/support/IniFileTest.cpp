/*
 * Checks the INI reader and writer against files in a per-process temporary folder. It covers
 * lookup that ignores case, kept order, rewriting with CR LF ends and a blank line after each
 * section, and the error on saving into a missing folder.
 */
#include "support/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

class IniFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs of the test binary out of each other's folder.
        dir_ = fs::temp_directory_path() / ("velmora-ini-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "a.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Contents()
    {
        // Binary mode hands the CR LF ends to the comparison unchanged.
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
    std::string path_;
};

TEST_F(IniFile, KeepsOrderAndReplacesOnlyWhatIsWritten)
{
    {
        std::ofstream out(path_);
        out << "[Zeta]\nb=2\na=1\n[Program]\nLastStarted=old\nOther = kept value\n";
    }
    {
        TBiggerIniFile ini(path_);
        EXPECT_EQ(ini.ReadString("program", "otheR", ""), "kept value");
        ini.WriteString("Program", "LastStarted", "new");
        ini.WriteString("Alpha", "x", "y");
    }
    // Spaces around '=' are dropped and the new section goes last; the write happens once the
    // object leaves its scope.
    EXPECT_EQ(Contents(), "[Zeta]\r\nb=2\r\na=1\r\n\r\n[Program]\r\nLastStarted=new\r\nOther=kept value\r\n\r\n"
                          "[Alpha]\r\nx=y\r\n\r\n");
}

TEST_F(IniFile, UnchangedFileIsNotRewritten)
{
    {
        std::ofstream out(path_);
        out << "[A]\nk=v\n";
    }
    { TBiggerIniFile ini(path_); }
    // Without a write the LF ends stay, so nothing was saved.
    EXPECT_EQ(Contents(), "[A]\nk=v\n");
}

TEST_F(IniFile, ValuesCannotInjectLines)
{
    {
        TBiggerIniFile ini(path_);
        ini.WriteString("S", "k", "one\r\n[Evil]\r\nx=1");
    }
    TBiggerIniFile again(path_);
    EXPECT_FALSE(again.SectionExists("Evil"));
    EXPECT_EQ(again.ReadInteger("S", "missing", 7), 7);
}

TEST_F(IniFile, UpdateFileReportsAnUnwritableFolder)
{
    TBiggerIniFile ini((dir_ / "no" / "such" / "x.ini").string());
    ini.WriteString("A", "b", "c");
    // Construction and WriteString do not throw; only saving into the missing folders does.
    EXPECT_THROW(ini.UpdateFile(), std::runtime_error);
}

} // namespace
