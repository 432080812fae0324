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

// The user's home directory ($HOME when absolute, else the password database's),
// without changes; empty when none is known.
std::string HomeDir();

// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else
// $HOME/.config; empty without a home directory. Nothing is created.
std::string ConfigurationDir();

} // namespace velmora
