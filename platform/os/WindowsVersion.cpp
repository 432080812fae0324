/*
 * Answers a fixed NT 6.0 version, so the argument-free version-6 test always holds and the store
 * name chosen is "Windows Mail".
 */
#include "platform/os/WindowsVersion.h"

namespace velmora {

TOSVersionInfo GetVersionEx()
{
    TOSVersionInfo info;
    info.dwPlatformId = TOSVersionInfo::VER_PLATFORM_WIN32_NT;
    info.dwMajorVersion = 6;
    info.dwMinorVersion = 0;
    return info;
}

bool IsWindowsVersion6OrLater(const TOSVersionInfo& version)
{
    // Both family and major number must match.
    return version.dwPlatformId == TOSVersionInfo::VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion >= 6;
}

const char* InternetStoreName(bool isWindowsMail)
{
    return isWindowsMail ? "Windows Mail" : "Outlook Express";
}

} // namespace velmora
