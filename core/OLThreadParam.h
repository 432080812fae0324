#pragma once
// The job of one extraction run, filled by the window from its option pages and
// handed to the constructor of a source's thread, which copies what it needs.
#include "core/DownloadSettings.h"
#include "support/DateTime.h"
#include "support/Lines.h"

#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class TCatalog;

// What link harvesting filters on: the option page's selection radio button and
// every entry of both extension check lists, ticked or not, as the lists show them
// (e.g. "pdf", not ".PDF"). Carried by value so the worker never reads a control.
struct TLinkFilterOptions {
    bool SelectedOnly = false;  // "Extract ONLY Selected extensions." (rbSelectedDoc) chosen
    TStringList IncludeEntries; // all entries of the include list (lbIncludeExtensions)
    TStringList ExcludeEntries; // all entries of the exclude list (lbExcludeExtensions)
};

struct TOLThreadParam {
    // The ticked entries of the include / exclude lists in run form (".PDF", see
    // MakeExtensionEntry). The lists belong to the window, which fills them before
    // the thread is built and clears them only in its end-of-run handler; a null
    // pointer stands for an empty list.
    const TStringList* IncludeExtensions = nullptr;
    const TStringList* ExcludeExtensions = nullptr;
    bool ExtractAll = true;
    bool SkipPreviouslyExtracted = false;
    bool GetEmailAddresses = false; // gather the messages' addresses, see TAddressHarvest
    std::string DestinationDir;     // as the directory field shows it (untrimmed)
    std::string FileNameFormat;     // never empty for a run, see DefaultRunFileNameFormat
    bool UseDateWindow = false;
    TDateTime DateFrom = 0;
    TDateTime DateTo = 0;
    bool DownloadEmbeddedImages = false;
    // "Extract attachments of attached messages": an attached message is opened
    // and its own attachments saved like the stored message's.
    bool ExtractNestedMessages = true;
    // Saved attachments carry their message's date as modification time; off:
    // the time they were written.
    bool FileTimesFromMessage = true;

    // Link harvesting's view of the option page (see TLinkFilterOptions).
    TLinkFilterOptions LinkFilter;
    // The pause after parsing each message and before each file write, which keeps
    // a run from saturating the disk on the desktop; the command line sets 0.
    int PauseMilliseconds = 100;
    // Time-outs of linked-file downloads and the place of the URL list.
    TDownloadSettings Download;

    // The destination's catalog, opened by the front end before the run, so that
    // one it cannot use stops the run before it starts. The run adds its rows to
    // it and, with SkipPreviouslyExtracted, looks files up in it. Null: nothing
    // is recorded and nothing skipped. In a dry run it is only read.
    std::shared_ptr<TCatalog> Catalog;
    // The store as the user named it (a path), for the catalog's runs table.
    std::string StoreLocation;
    // Plan only: log what would be written where and why each refused file is
    // refused; no file, directory, catalog row or history entry is written.
    bool DryRun = false;
};

// The run form of an extension list entry: "." followed by the entry trimmed and
// upper-cased (" pdf " gives ".PDF").
std::string MakeExtensionEntry(std::string_view entry);

} // namespace velmora
