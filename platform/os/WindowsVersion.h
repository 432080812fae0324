#pragma once
// The platform version probe that picks the name of the Internet-message store.
#include <cstdint>

namespace velmora {

// The platform family and version as the store-kind choice reads them.
struct TOSVersionInfo {
    static constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
    static constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;
    std::uint32_t dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::uint32_t dwMajorVersion = 0;
    std::uint32_t dwMinorVersion = 0;
};

// The version this process runs on. Builds for other systems answer as version
// 6.0 of the NT family: the stores read there are folder stores of Internet
// messages like the one that came with that version.
TOSVersionInfo GetVersionEx();

// True for the NT family at version 6 or later.
bool IsWindowsVersion6OrLater(const TOSVersionInfo& version);
inline bool IsWindowsVersion6OrLater() { return IsWindowsVersion6OrLater(GetVersionEx()); }

// "Windows Mail" from version 6 on, else "Outlook Express".
const char* InternetStoreName(bool isWindowsMail);

} // namespace velmora
