#include "platform/os/AppData.h"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace velmora {

namespace {

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // getpwuid_r rather than getpwuid: the worker threads may ask at the same time.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string ApplicationDataDir()
{
    // The XDG rules ignore a relative value: it would depend on the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return WithoutTrailingSlashes(xdg);
    std::string home = HomeDir();
    if (home.empty())
        return {};
    return WithoutTrailingSlashes(home) + "/.local/share";
}

std::string ConfigurationDir()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return WithoutTrailingSlashes(xdg);
    std::string home = HomeDir();
    if (home.empty())
        return {};
    return WithoutTrailingSlashes(home) + "/.config";
}

} // namespace velmora
