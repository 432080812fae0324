/*
 * Tests IsWindowsVersion6OrLater on given version records and on the running system, and the store
 * name InternetStoreName gives for each answer.
 */
#include "platform/os/WindowsVersion.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora;

TEST(WindowsVersion, StoreNameFollowsFamilyAndMajorVersion)
{
    struct Case {
        std::uint32_t platform, major;
        bool windowsMail;
    } cases[] = {
        {TOSVersionInfo::VER_PLATFORM_WIN32_NT, 5, false},
        {TOSVersionInfo::VER_PLATFORM_WIN32_NT, 6, true},
        {TOSVersionInfo::VER_PLATFORM_WIN32_NT, 10, true},
        {TOSVersionInfo::VER_PLATFORM_WIN32_WINDOWS, 6, false},
    };
    for (const Case& c : cases) {
        TOSVersionInfo info;
        info.dwPlatformId = c.platform;
        info.dwMajorVersion = c.major;
        // Only the NT family at major version 6 or above counts; the 9x family is false even at 6.
        EXPECT_EQ(IsWindowsVersion6OrLater(info), c.windowsMail) << c.platform << "/" << c.major;
    }
    EXPECT_STREQ(InternetStoreName(true), "Windows Mail");
    EXPECT_STREQ(InternetStoreName(false), "Outlook Express");
}

TEST(WindowsVersion, ThisSystemReadsFolderStoresAsWindowsMail)
{
    // The overload without an argument reports on the system the test runs on, which is expected
    // to count as version 6 or later.
    EXPECT_TRUE(IsWindowsVersion6OrLater());
    EXPECT_STREQ(InternetStoreName(IsWindowsVersion6OrLater()), "Windows Mail");
}
