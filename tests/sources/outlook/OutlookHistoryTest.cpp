/*
 * Tests the per-message history kept in an INI file. A message key becomes its section name as
 * upper-case MD5 hex, and the file path sits below a given application-data folder.
 * TOutlookHistoryFile writes a Program section with the start time, rewrites a message's section
 * each time Record sees it, and keeps sections it did not write. A file that cannot be opened
 * leaves the object not Ready, and its Record calls then leave the path untouched.
 */
#include "sources/outlook/OutlookHistory.h"

#include "support/FormatSettings.h"
#include "support/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, named by process id and test name so tests do not
// collide. SetUp removes leftovers but does not create the folder, so the history object must
// create the folders it needs.
class OutlookHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("velmora_olhist_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
};

TEST(OutlookHistorySection, IsUpperCaseMd5OfTheKey)
{
    EXPECT_EQ(OutlookHistorySection(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(OutlookHistorySection("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // The section depends only on the concatenated key text, so a key built from pieces maps to
    // the same section as the whole string.
    EXPECT_EQ(OutlookHistorySection("Bob; Ann01/02/2009 12:30:00 PMEve"),
              OutlookHistorySection(std::string("Bob; Ann") + "01/02/2009 12:30:00 PM" + "Eve"));
}

TEST(OutlookHistoryPath, IsBelowTheApplicationDataFolder)
{
    // A trailing separator on the base folder does not double the slash.
    EXPECT_EQ(OutlookHistoryPath("/home/u/.local/share"), "/home/u/.local/share/Velmora/Outlook/OLMailData.ini");
    EXPECT_EQ(OutlookHistoryPath("/data/"), "/data/Velmora/Outlook/OLMailData.ini");
}

TEST_F(OutlookHistoryTest, FirstRunCreatesFolderAndProgramSection)
{
    const std::string path = OutlookHistoryPath(dir_.string());
    // LastStarted is compared through DateTimeToStr, the same formatter the history uses for it.
    const TDateTime started = EncodeDate(2009, 1, 2) + EncodeTime(12, 30, 0, 0);
    {
        TOutlookHistoryFile history(path, started);
        EXPECT_TRUE(history.Ready());
    }
    TBiggerIniFile ini(path);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Program"}));
    EXPECT_EQ(ini.ReadSection("Program"), (std::vector<std::string>{"LastStarted"}));
    EXPECT_EQ(ini.ReadString("Program", "LastStarted", ""), DateTimeToStr(started));
}

TEST_F(OutlookHistoryTest, SecondRunRewritesSectionsAndKeepsOthers)
{
    const std::string path = OutlookHistoryPath(dir_.string());
    fs::create_directories(fs::path(path).parent_path());
    // Seeds a foreign section and an old start time with CRLF line ends; both must survive or be
    // replaced as shown below.
    std::ofstream(path) << "[Mine]\r\nx=1\r\n[Program]\r\nLastStarted=old\r\n";
    const std::string key = "Bob01/02/2009 12:30:00 PMEve";
    const std::string section = OutlookHistorySection(key);
    {
        TOutlookHistoryFile history(path, EncodeDate(2009, 1, 2));
        history.Record(key, "01/02/2009 12:30:00", 3);
        // Records reach the disk during the run, at most one write interval late,
        // not only at its end.
        std::this_thread::sleep_for(TOutlookHistoryFile::WriteInterval);
        history.Record("another message", "01/02/2009", 0);
        // The second Record comes a full write interval after the first, so both records are on
        // disk while the history is still open.
        TBiggerIniFile now(path);
        EXPECT_EQ(now.ReadString(section, "Attachments", ""), "3");
        EXPECT_TRUE(now.SectionExists(OutlookHistorySection("another message")));
    }
    {
        TOutlookHistoryFile history(path, EncodeDate(2009, 1, 3));
        history.Record(key, "01/03/2009", 1);
    }
    TBiggerIniFile ini(path);
    EXPECT_EQ(ini.ReadString("Mine", "x", ""), "1");
    EXPECT_EQ(ini.ReadString("Program", "LastStarted", ""), DateTimeToStr(EncodeDate(2009, 1, 3)));
    EXPECT_EQ(ini.ReadSections().size(), 4u); // one section per message, however often it is seen
    // Keys keep the order Saved, Date, Attachments, and the second run overwrote the first run's
    // date and count.
    EXPECT_EQ(ini.ReadSection(section), (std::vector<std::string>{"Saved", "Date", "Attachments"}));
    EXPECT_EQ(ini.ReadString(section, "Saved", ""), "0");
    EXPECT_EQ(ini.ReadString(section, "Date", ""), "01/03/2009");
    EXPECT_EQ(ini.ReadString(section, "Attachments", ""), "1");
}

TEST_F(OutlookHistoryTest, UnwritableFileIsNotReadyAndRecordsNothing)
{
    // A directory where the file should be: nothing can be written there.
    const std::string path = OutlookHistoryPath(dir_.string());
    fs::create_directories(path);
    TOutlookHistoryFile history(path, EncodeDate(2009, 1, 2));
    EXPECT_FALSE(history.Ready());
    history.Record("k", "d", 1); // absorbed
    EXPECT_TRUE(fs::is_directory(path));
}

} // namespace
