#pragma once
// The extraction history of the Internet-message source: an INI file in the user's
// application-data folder that records when each run started.
#include "support/IniFile.h"

#include <memory>
#include <string>

namespace velmora {

// The application-data folder, "/", "Velmora/OE/OEMailData.ini"; "" when the user
// has no application-data folder.
std::string OEHistoryFileName();

// Opens the history file for a run that starts now: creates its folder with every
// missing parent, loads the file and sets "LastStarted" in section "Program" to the
// current local date and time. ready tells whether that worked; the object is
// returned either way when it could be created (nullptr otherwise). The file is
// written back when the object is destroyed.
std::unique_ptr<TBiggerIniFile> OpenOEHistory(bool& ready);

} // namespace velmora
