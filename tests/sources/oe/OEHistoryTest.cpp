/*
 * Checks where the run-history INI file goes and what a first open leaves in it. Under a fresh
 * XDG_DATA_HOME, opening creates the Velmora/OE folder chain and a file holding only
 * Program/LastStarted. With no application-data folder, the open gives null and clears the ready
 * flag.
 */
#include "OeFixture.h"

#include "sources/oe/OEHistory.h"

#include <gtest/gtest.h>

using namespace oetest;

TEST(OEHistory, FirstOpenCreatesTheFolderAndHoldsOnlyLastStarted)
{
    TempDir dir;
    ScopedEnv appData("XDG_DATA_HOME", dir / "deep/appdata");
    bool ready = false;
    {
        auto ini = OpenOEHistory(ready);
        ASSERT_NE(ini, nullptr);
        EXPECT_TRUE(ready);
        EXPECT_TRUE(fs::is_directory(dir / "deep/appdata/Velmora/OE"));
    }
    // The file is read only after the inner scope has dropped the handle, so this sees what was
    // written back, not what the handle holds in memory.
    TBiggerIniFile written(dir / "deep/appdata/Velmora/OE/OEMailData.ini");
    EXPECT_EQ(written.ReadSections(), (std::vector<std::string>{"Program"}));
    EXPECT_EQ(written.ReadSection("Program"), (std::vector<std::string>{"LastStarted"}));
}

TEST(OEHistory, NoApplicationDataFolderMeansNoFile)
{
    ScopedEnv xdg("XDG_DATA_HOME", "");
    ScopedEnv home("HOME", "");
    // The account database still knows a home here, so only the empty answer of
    // ApplicationDataDir is tested through the name.
    if (!OEHistoryFileName().empty())
        GTEST_SKIP() << "this account has a home directory";
    bool ready = true;
    EXPECT_EQ(OpenOEHistory(ready), nullptr);
    EXPECT_FALSE(ready);
}
