#include "sources/oe/OEHistory.h"

#include "core/Paths.h"
#include "platform/os/AppData.h"
#include "support/DateTime.h"

namespace velmora {

std::string OEHistoryFileName()
{
    std::string appData = ApplicationDataDir();
    if (appData.empty())
        return {};
    return appData + PathDelim + "Velmora" + PathDelim + "OE" + PathDelim +
           "OEMailData.ini";
}

std::unique_ptr<TBiggerIniFile> OpenOEHistory(bool& ready)
{
    ready = false;
    std::unique_ptr<TBiggerIniFile> ini;
    try {
        std::string path = OEHistoryFileName();
        if (path.empty())
            return ini; // no home to keep it in
        // A directory that cannot be made is no reason not to try the file itself.
        ForceDirectories(ExtractFilePath(path));
        ini = std::make_unique<TBiggerIniFile>(path);
        ini->WriteDateTime("Program", "LastStarted", Now());
        ready = true;
    } catch (...) {
        ready = false;
    }
    return ini;
}

} // namespace velmora
