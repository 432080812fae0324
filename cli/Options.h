#pragma once
// What the command line was asked to do, as parsed from its arguments.
#include "support/DateTime.h"
#include "support/Lines.h"

#include <optional>
#include <string>

namespace velmora {

struct TCliOptions {
    std::string Store;       // the store location (a folder of .eml files, a Maildir, mbox)
    std::string OutlookFile; // a .pst file instead of a store location
    std::string Profile;     // the MAPI profile name for the .pst file
    std::string Destination;
    TStringList Folders;     // names, paths or identifiers; empty: every folder
    TStringList Include;
    TStringList Exclude;
    bool SelectedOnly = false;
    std::string Format = "[FullFolderName]\\[OriginalFileName]";
    bool DownloadLinked = false;
    bool NoNested = false; // leave attached messages closed
    bool SkipPrevious = false;
    bool DryRun = false;    // plan only: write nothing, record nothing
    bool NoCatalog = false; // keep no catalog in the destination
    std::optional<TDateTime> From;
    std::optional<TDateTime> To;
    bool FileTimesFromMessage = true; // --file-times message (default) or now
    bool HarvestAddresses = false;
    int PauseMs = 0;
    int MaxDownloadMB = 200;       // a linked file larger than this is given up
    int MaxDownloadSeconds = 300;  // and one that takes longer
    bool WithSubfolders = false;   // --folder also takes the folder's subfolders
    bool Quiet = false;            // no run log on standard output
    bool Verbose = false;          // one line per saved file
};

// Reads a date for --from/--to: "YYYY-MM-DD" with an optional " HH:MM[:SS]" (or a
// "T" before the time), else a date and time in the user's locale format.
bool ParseCliDate(const std::string& text, TDateTime& value);

// Splits a comma-separated extension list; "" is the empty list. Blank entries
// are dropped and a leading "." is removed (".pdf" and "pdf" are the same entry).
TStringList ParseExtensionList(const std::string& text);

} // namespace velmora

namespace velmora {

// One --include/--exclude entry as a bare extension: "pdf", ".pdf", "*.pdf" and
// "PDF" all give the extension; anything else (a path, a wildcard elsewhere, a
// second dot) is no extension, and false is returned.
bool ParseExtensionPattern(const std::string& pattern, std::string& extension);

// The bracketed words of a file-name format that are no token, in order of appearance.
TStringList UnknownFormatTokens(const std::string& format);

// What a STORE argument names, from the file's first bytes rather than its name.
enum class TStoreKind { Directory, OutlookFile, MboxFile, MessageFile, Missing };
TStoreKind DetectStoreKind(const std::string& path);

} // namespace velmora
