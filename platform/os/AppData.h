#pragma once
// Where per-user application data lives. The history files of both sources are
// kept below this folder.
#include <string>

namespace velmora {

// The user's application-data folder, without a trailing delimiter:
// $XDG_DATA_HOME when it is set to an absolute path, else $HOME/.local/share,
// else the home directory from the password database plus /.local/share.
// Empty when no home directory can be found at all. Nothing is created.
std::string ApplicationDataDir();

} // namespace velmora
