/*
 * Tests how ApplicationDataDir picks its directory. An absolute XDG_DATA_HOME comes first, then
 * HOME plus "/.local/share", then the account database; trailing slashes are removed.
 */
#include "platform/os/AppData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace velmora;

namespace {

// Sets or removes an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // Records the current value before changing it; a null value removes the variable. name_ keeps
    // only the pointer, so the name must outlive the object.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // Puts back the recorded value, or removes the variable if it was unset before.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(AppData, XdgDataHomeWinsWhenAbsolute)
{
    // The two trailing slashes are dropped from the result.
    ScopedEnv xdg("XDG_DATA_HOME", "/tmp/velmora-xdg//");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(ApplicationDataDir(), "/tmp/velmora-xdg");
}

TEST(AppData, RelativeOrEmptyXdgDataHomeFallsBackToHome)
{
    // The trailing slash of HOME is not doubled before ".local/share".
    ScopedEnv home("HOME", "/home/someone/");
    for (const char* value : {"relative/data", ""}) {
        ScopedEnv xdg("XDG_DATA_HOME", value);
        EXPECT_EQ(ApplicationDataDir(), "/home/someone/.local/share") << value;
    }
    // Created after the loop's guards are destroyed, so it records, and later restores, the value
    // the test started with.
    ScopedEnv unset("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(ApplicationDataDir(), "/home/someone/.local/share");
}

TEST(AppData, WithoutHomeTheAccountDatabaseAnswers)
{
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    std::string dir = ApplicationDataDir();
    // Every account in the build containers has a home directory entry.
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_NE(dir.find("/.local/share"), std::string::npos);
}
