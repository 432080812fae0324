#pragma once
// Real file-system paths of a run. Inside the file-name format "\\" separates
// levels; on disk the native "/" does.
#include <string>
#include <string_view>
#include <unordered_set>

namespace velmora {

inline constexpr char PathDelim = '/';

// The path with exactly one trailing "/" (an empty path stays empty).
std::string IncludeTrailingPathDelimiter(std::string_view path);

// A store kind's base directory: the destination trimmed, one "/", the subdirectory
// ("WindowsMail", "OutlookExpress" or "outlook").
std::string MakeBaseDir(std::string_view destinationDir, std::string_view storeDirName);
// BaseDir, "/", "Internet".
std::string MakeInternetDir(std::string_view baseDir);

// Turns an expanded file-name format into a relative path that stays below the
// directory it is put under: every "\\" becomes "/", runs of "/" and a leading "/"
// collapse, a "." or ".." component becomes "_", and a NUL byte becomes "_" (it
// would cut the name short). A trailing "/" is kept (the name is then empty).
std::string RelativeFormatPath(std::string_view expanded);

// BaseDir, "/", RelativeFormatPath(expanded).
std::string JoinTargetPath(std::string_view baseDir, std::string_view expanded);

// Parts of a real path: the directory with its trailing "/" ("" when none), the
// last component, and its extension (from the last "." of the last component,
// dot included; "" when none).
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);

// Creates the directory and every missing parent; true when it exists afterwards.
// Never throws.
bool ForceDirectories(const std::string& dir);

// True when anything, even a dangling symbolic link, has this name.
bool PathTaken(const std::string& path);

// Opens the directory root + "/" + relative ("" is root itself), creating the
// missing levels when create is set, without following a symbolic link at any
// level below root (root itself may be one: it is the user's). Returns a
// descriptor to close, or -1 with errno set (ELOOP for a link in the way).
int OpenDirectoryBelow(const std::string& root, std::string_view relative, bool create);
// The same for a writer that makes many files: levels named in made (relative
// paths, "/" after each, as "Inbox/2024/") are taken to exist and not made again
// (one that has gone since is made anew); every level passed is added to it.
int OpenDirectoryBelow(const std::string& root, std::string_view relative, bool create,
                       std::unordered_set<std::string>& made);

// The system's words for an errno value ("No space left on device"); a link in
// the way of a no-follow open gets words of its own.
std::string ErrorText(int error);

// "" when a file can be created in dir (tried with a temporary file, removed at
// once), else why not. Permissions alone do not answer: root ignores them.
std::string CheckDirectoryWritable(const std::string& dir);

// Writes data to a new file at path. Refuses a path that is taken (or becomes
// taken meanwhile) instead of replacing or writing through it; a file left half
// written by a failed write is removed. False on any failure; never throws.
bool WriteNewFile(const std::string& path, std::string_view data);

} // namespace velmora
