// velmora-cli: lists the folders of a mail store, or extracts the attachments of
// its folders into a destination directory, through the same worker threads and
// core as the wizard.
#include "core/InitialExtensions.h"
#include "cli/Options.h"
#include "cli/Sources.h"
#include "cli/TerminalWindow.h"
#include "cli/Report.h"
#include "core/AttachmentSaver.h"
#include "core/Catalog.h"
#include "core/DateWindow.h"
#include "core/ExtractionThread.h"
#include "core/OLThreadParam.h"
#include "core/FileNameFormat.h"
#include "core/Paths.h"
#include "support/StringUtils.h"
#include "support/Utf8Text.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// Set by OnInterrupt on SIGINT or SIGTERM and never cleared. PumpUntil passes it on to the window,
// and ListFolders and Extract turn it into exit status 130.
std::atomic<bool> interrupted{false};

// The handler only sets the flag; everything else happens on the main thread.
void OnInterrupt(int) { interrupted = true; }

// Status 1 is the one for a store or destination that cannot be used.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "velmora-cli: %s\n", message.c_str());
    return 1;
}

// Pumps the main-thread queue until done() holds; Ctrl-C asks the run to stop at
// its next checkpoint, as closing the wizard's window does.
template <typename Done>
void PumpUntil(TQueueDispatcher& dispatcher, TExtractWindow& window, Done done)
{
    while (!done()) {
        // Each pass handles queued main-thread work, with 50 ms given to each call, and then
        // checks the flag, so a Ctrl-C reaches StopRequested on the next pass.
        dispatcher.WaitAndProcess(std::chrono::milliseconds(50));
        if (interrupted) window.StopRequested = true;
    }
    // Once done() holds, what is still queued is handled, so the last things the worker posted are
    // not dropped.
    dispatcher.ProcessPending();
}

// Fills the window's tree; false when the store could not be opened.
bool FillTree(TCliSource& source, TTerminalWindow& window, TQueueDispatcher& dispatcher)
{
    // The fill thread is owned here. WaitFor after Finished makes sure it has ended before
    // FillSucceeded reads it and before the pointer frees it.
    std::unique_ptr<TExtractionThread> fill = source.MakeTreeFill(window, dispatcher);
    fill->Start();
    PumpUntil(dispatcher, window, [&] { return fill->Finished.load(); });
    fill->WaitFor();
    return source.FillSucceeded(*fill);
}

// The slash-separated path of an item's text and its ancestors' (without the root).
std::string ItemPath(const TMemoryFolderTreeItem* item)
{
    std::string path = item->Text();
    // The loop stops before the parentless root, so a top-level Inbox gives "Inbox" and its child
    // Work gives "Inbox/Work".
    for (const TMemoryFolderTreeItem* p = item->Parent(); p && p->Parent(); p = p->Parent())
        path = p->Text() + "/" + path;
    return path;
}

bool ItemMatches(const TMemoryFolderTreeItem* item, const std::string& wanted)
{
    // The identifier must match exactly; the name and the path are compared with SameText.
    return item->Tag() == wanted || SameText(item->Text(), wanted) || SameText(ItemPath(item), wanted);
}

// Ticks the items named by --folder, or every folder; an empty string when all
// were found, else the first name that matched nothing.
bool IsBelow(const TMemoryFolderTreeItem* item, const TMemoryFolderTreeItem* ancestor)
{
    // The walk starts at the parent, so an item is never below itself.
    for (const TMemoryFolderTreeItem* p = item->Parent(); p; p = p->Parent())
        if (p == ancestor) return true;
    return false;
}

std::string TickFolders(TMemoryFolderTree& tree, const TStringList& wanted, bool withSubfolders)
{
    const std::vector<TMemoryFolderTreeItem*> items = tree.Items();
    // When folders are named, every item after the first is unticked. When none are named, each
    // item that shows a check box is ticked.
    for (std::size_t i = 1; i < items.size(); ++i)
        items[i]->SetChecked(wanted.empty() && items[i]->ShowCheckBox());
    for (const std::string& name : wanted) {
        bool found = false;
        // Every item that matches is ticked, not only the first, so a name shared by two folders
        // takes both.
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (items[i]->ShowCheckBox() && ItemMatches(items[i], name)) {
                items[i]->SetChecked(true);
                found = true;
                // Subfolders are looked for only among the items after the match.
                for (std::size_t j = i + 1; withSubfolders && j < items.size(); ++j)
                    if (items[j]->ShowCheckBox() && IsBelow(items[j], items[i])) items[j]->SetChecked(true);
            }
        }
        // Items already ticked for earlier names stay ticked; the caller fails on the returned
        // name anyway.
        if (!found) return name;
    }
    return {};
}

int ListFolders(TCliSource& source)
{
    TQueueDispatcher dispatcher;
    // Plain lines rather than a bar, with the log on standard output beside the listing.
    TTerminalWindow window(stdout, stderr, false);
    const bool filled = FillTree(source, window, dispatcher);
    // Ctrl-C during the folder scan: a cut tree is no answer, nor a failure to open.
    if (interrupted) return 130;
    if (!filled) return Fail("cannot open " + source.Describe());
    for (const TMemoryFolderTreeItem* item : window.MemoryTree().Items()) {
        // Two spaces per level of depth.
        const std::string indent(static_cast<std::size_t>(item->Level()) * 2, ' ');
        // Folder names come from the store as they are: nothing in them may move
        // the cursor, recolour the terminal or reorder the line.
        const std::string text = EscapeControlChars(item->Text());
        // The identifier in brackets is what --folder accepts as a folder's identifier.
        if (item->HasTag())
            std::printf("%s%s  [%s]\n", indent.c_str(), text.c_str(),
                        EscapeControlChars(item->Tag()).c_str());
        else
            std::printf("%s%s\n", indent.c_str(), text.c_str());
    }
    return 0;
}

// Every regular file below dir, relative to it; the catalog is none of the run's files.
std::set<fs::path> FilesBelow(const fs::path& dir)
{
    std::set<fs::path> files;
    std::error_code ec;
    // An error ends the walk early, and the set then holds what was found so far.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A .velmora entry anywhere in the tree is left out together with everything in it.
        if (it->path().filename() == ".velmora") {
            it.disable_recursion_pending();
            continue;
        }
        // Relative paths, so the sets taken before and after a run compare by name.
        if (it->is_regular_file(ec)) files.insert(fs::relative(it->path(), dir, ec));
    }
    return files;
}

// The destination's catalog for a run: created when missing. A dry run only
// reads one that is there (to name what it would skip) and creates nothing.
// Null with --no-catalog; throws ECatalogError when the catalog cannot be used.
std::shared_ptr<TCatalog> OpenRunCatalog(const TCliOptions& options)
{
    if (options.NoCatalog) return nullptr;
    const std::string path = TCatalog::PathFor(options.Destination);
    if (!options.DryRun) return std::make_shared<TCatalog>(path);
    std::error_code ec;
    // With no catalog there, a dry run goes on without one, so it names nothing as skipped.
    if (!fs::exists(path, ec)) return nullptr;
    return std::make_shared<TCatalog>(path, TCatalog::TOpen::Existing);
}

int Extract(TCliSource& source, const TCliOptions& options)
{
    std::error_code ec;
    // A dry run neither creates DEST nor tests it, since it writes nothing.
    if (!options.DryRun) {
        fs::create_directories(options.Destination, ec);
        // is_directory is checked as well as ec, so a DEST that is not a directory is refused
        // either way.
        if (ec || !fs::is_directory(options.Destination))
            return Fail("cannot create the destination " + options.Destination +
                        (ec ? ": " + ec.message() : ""));
        // Found now rather than as one failure per attachment.
        if (const std::string why = CheckDirectoryWritable(options.Destination); !why.empty())
            return Fail("cannot write to the destination " + options.Destination + ": " + why);
    }
    // A catalog this build cannot use stops the run before anything is written.
    std::shared_ptr<TCatalog> catalog;
    try {
        catalog = OpenRunCatalog(options);
    } catch (const ECatalogError& e) {
        return Fail(e.what());
    }

    TQueueDispatcher dispatcher;
    std::FILE* log = stdout;
    // With --quiet the log is written to /dev/null; if that cannot be opened, the log goes to
    // standard output after all.
    if (options.Quiet) log = std::fopen("/dev/null", "w");
    if (!log) log = stdout;
    // A bar only when standard error is a terminal; a file or a pipe gets plain lines.
    TTerminalWindow window(log, stderr, isatty(STDERR_FILENO) == 1);
    const bool filled = FillTree(source, window, dispatcher);
    // Ctrl-C during the folder scan: a cut tree is no answer, nor a failure to open.
    if (interrupted) return 130;
    if (!filled) return Fail("cannot open " + source.Describe());
    const std::string missing = TickFolders(window.MemoryTree(), options.Folders, options.WithSubfolders);
    // A --folder name that matched nothing stops the run with status 1 before any row is made.
    if (!missing.empty()) return Fail("no folder named \"" + missing + "\" in " + source.Describe());

    const std::vector<TMemoryFolderTreeItem*> items = window.MemoryTree().Items();
    // One status row for each ticked item, in Items() order, made before the run starts.
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i]->Checked()) window.AddFolderRow(items[i]->Text());

    // The run form of the lists (every entry counts as ticked), and the raw lists
    // that link harvesting filters on.
    TStringList include, exclude;
    for (const std::string& e : options.Include) include.push_back(MakeExtensionEntry(e));
    for (const std::string& e : options.Exclude) exclude.push_back(MakeExtensionEntry(e));
    TOLThreadParam job;
    // The job holds pointers to these locals. They stay valid because Extract does not return
    // until the run has ended.
    job.IncludeExtensions = &include;
    job.ExcludeExtensions = &exclude;
    job.ExtractAll = !options.SelectedOnly;
    job.SkipPreviouslyExtracted = options.SkipPrevious;
    job.DestinationDir = options.Destination;
    // A blank --format falls back to [FolderName]\[OriginalFileName]; otherwise the trimmed text
    // is used.
    job.FileNameFormat = Trim(options.Format).empty() ? "[FolderName]\\[OriginalFileName]" : Trim(options.Format);
    job.UseDateWindow = options.From.has_value() || options.To.has_value();
    // Without --from or --to the bounds are the widest dates, and UseDateWindow is false.
    job.DateFrom = options.From.value_or(EncodeDate(1, 1, 1));
    job.DateTo = options.To.value_or(EncodeDate(9999, 12, 31));
    job.DownloadEmbeddedImages = options.DownloadLinked;
    job.LinkFilter.SelectedOnly = options.SelectedOnly;
    // Link filtering gets the bare extensions, not the run form.
    job.LinkFilter.IncludeEntries = options.Include;
    job.LinkFilter.ExcludeEntries = options.Exclude;
    job.PauseMilliseconds = options.PauseMs;
    job.ExtractNestedMessages = !options.NoNested;
    job.FileTimesFromMessage = options.FileTimesFromMessage;
    job.GetEmailAddresses = options.HarvestAddresses;
    job.Download.MaxFileMegabytes = options.MaxDownloadMB;
    job.Download.MaxSeconds = options.MaxDownloadSeconds;
    job.Catalog = catalog;
    // For standard input or a single message file, o.Store is by now the private copy's location,
    // and that is what is recorded.
    job.StoreLocation = options.OutlookFile.empty() ? options.Store : options.OutlookFile;
    job.DryRun = options.DryRun;

    // Files already there, so that --verbose names only those of this run.
    std::set<fs::path> before;
    // Taken only for --verbose, since it walks all of DEST.
    if (options.Verbose) before = FilesBelow(options.Destination);

    bool ended = false;
    int notSaved = 0, notRead = 0;
    TAttachmentSaver::TRunCounts counts;
    // Both flags are set before the thread starts; from then on only PumpUntil sets StopRequested.
    window.StopRequested = false;
    window.Running = true;
    // The thread frees itself, so run must not be used once it has ended; OnTerminate copies the
    // counts out first.
    TExtractionThread* run = source.MakeExtraction(job, window, dispatcher);
    run->FreeOnTerminate = true;
    // It writes locals of Extract by reference, and ended is what PumpUntil waits on.
    run->OnTerminate = [&](TThread& thread) {
        if (auto* extraction = dynamic_cast<TExtractionThread*>(&thread)) {
            notSaved = extraction->AttachmentsNotSaved();
            notRead = extraction->MessagesNotRead();
            // With no saver, counts stays as default-constructed.
            if (const TAttachmentSaver* saver = extraction->Saver()) counts = saver->Counts();
        }
        window.Running = false;
        ended = true;
    };
    run->Start();
    PumpUntil(dispatcher, window, [&] { return ended; });
    // The bar is erased before the summary lines follow it on standard error.
    window.FinishProgress();
    if (options.Verbose) {
        // Only files not there before are named, each escaped, since file names may hold control
        // characters.
        for (const fs::path& file : FilesBelow(options.Destination))
            if (!before.count(file))
                std::fprintf(stderr, "saved %s\n", EscapeControlChars(file.string()).c_str());
    }
    // Closes only the /dev/null handle, never standard output.
    if (log != stdout) std::fclose(log);
    std::fprintf(stderr, "%d messages read\n", window.ReadTotal());
    std::fprintf(stderr, options.DryRun ? "%d files would be saved below %s (dry run: nothing was written)\n"
                                        : "%d files saved below %s\n",
                 window.SavedTotal(), options.Destination.c_str());
    // The skip count is printed only when skipping was asked for.
    if (options.SkipPrevious)
        std::fprintf(stderr, "%d skipped as already extracted\n", counts.Skipped);
    // Refusals are printed only when there were any, split into their three causes.
    if (counts.Refused() > 0)
        std::fprintf(stderr, "%d refused by the rules (%d without an extension, %d not included, %d excluded)\n",
                     counts.Refused(), counts.RefusedNoExtension, counts.RefusedNotIncluded, counts.RefusedExcluded);
    if (job.DownloadEmbeddedImages) std::fprintf(stderr, "%d linked files fetched\n", counts.LinksFetched);
    if (notSaved > 0 || notRead > 0)
        std::fprintf(stderr, "%d attachments not saved, %d messages not read (named in the log)\n", notSaved,
                     notRead);
    // An interruption comes before failures: 130 is returned ahead of 3.
    if (interrupted) return 130;
    // Status 3 when the worker reported any attachment not saved or any message not read.
    return notSaved > 0 || notRead > 0 ? 3 : 0;
}

std::string FormatTokenHelp()
{
    // Descriptions are looked up by token text; a token of FileNameTokens that is missing here is
    // listed with no description.
    static const std::pair<std::string_view, const char*> what[] = {
        {"[OriginalFileName]", "the attachment's own name"},
        {"[FileNameWithoutExtOnly]", "that name without its extension"},
        {"[FileExtensionOnly]", "its extension without the dot"},
        {"[FolderName]", "the folder's own name"},
        {"[FullFolderName]", "the folder's path in the store, levels separated by \\"},
        {"[MessageSubject]", "the message's subject (No Subject when empty)"},
        {"[MessageDateTime]", "its date and time, 2008.03.07 09.05.03"},
        {"[MessageDateOnly]", "its date, 2008.03.07"},
        {"[MessageTimeOnly]", "its time, 09.05.03"},
        {"[FromName]", "the sender's name"},
        {"[FromEmail]", "the sender's address"},
        {"[ToName]", "the first recipient's name"},
        {"[ToEmail]", "the first recipient's address"},
        {"[RandomNumber]", "a number drawn once per second"},
    };
    std::string help;
    for (const TFileNameToken& t : FileNameTokens) {
        const char* text = "";
        for (const auto& [token, description] : what)
            if (token == t.Token) text = description;
        // Pads each token to 26 characters, with at least one space: "[FolderName]" has 12
        // characters and gets 14 spaces.
        help += "  " + std::string(t.Token) + std::string(t.Token.size() < 26 ? 26 - t.Token.size() : 1, ' ') +
                text + "\n";
    }
    return help;
}

void AddJobOptions(CLI::App& cmd, TCliOptions& o, std::vector<std::string>& include,
                   std::vector<std::string>& exclude, std::vector<std::string>& excludeAdd, std::string& from,
                   std::string& to)
{
    // One value per occurrence, so that no option takes STORE or DEST for its own.
    cmd.add_option("--folder", o.Folders,
                   "A folder to extract: its name, its path below the store (Inbox/Work) or its "
                   "identifier as 'folders' prints it. Repeat for more; default: every folder")
        ->allow_extra_args(false);
    cmd.add_flag("--with-subfolders", o.WithSubfolders, "--folder also takes each named folder's subfolders");
    // --include, --exclude and --exclude-add collect raw strings; main checks and splits them with
    // CollectExtensions after parsing.
    auto* inc = cmd.add_option("--include", include,
                               "Save only these extensions (implies --selected). Repeat it or give a comma "
                               "list; pdf, .pdf, *.pdf and PDF are the same entry")
                    ->allow_extra_args(false);
    cmd.add_option("--exclude", exclude,
                   "Never save these extensions; replaces the default list (VBS,VB,JS,COM,BAT,PIF,BIN,"
                   "DLL,EXE,SCR,HTM,HTML,SHTML,PHP,ASP,ASPX,PL,CGI,EML,CFM); \"\" is an empty list")
        ->allow_extra_args(false);
    cmd.add_option("--exclude-add", excludeAdd, "Never save these extensions either; adds to the exclude list")
        ->allow_extra_args(false);
    // Static, so the bool bound to --all outlives this function.
    static bool allFlag = false;
    auto* all = cmd.add_flag("--all", allFlag, "Save files of every extension not excluded (default)");
    auto* selected = cmd.add_flag("--selected", o.SelectedOnly,
                                  "Save only files whose extension is in the include list (default list: "
                                  "BMP,GIF,...,PDF,EML,TXT)");
    // --all cannot be given with --selected, nor with --include, which implies --selected.
    all->excludes(selected);
    all->excludes(inc);
    cmd.add_option("--format", o.Format,
                   "File-name format; \\ separates folder levels "
                   "(default: [FullFolderName]\\[OriginalFileName]). Tokens:\n" + FormatTokenHelp());
    cmd.add_flag("--download-linked", o.DownloadLinked,
                 "Also download the files that message bodies link to (http and https only)");
    cmd.add_flag("--skip-previous", o.SkipPrevious,
                 "Do not write an attachment whose bytes (SHA-256 and size) this run or an earlier one already "
                 "saved into DEST, as long as that file is still there with that size; the log names the file "
                 "(\"Skipped (already extracted as PATH)\"). Needs the catalog");
    cmd.add_flag("--dry-run", o.DryRun,
                 "Plan only: print where each attachment would be written and why each refused one is refused; "
                 "write no file, no catalog row and no history");
    auto* noCatalog = cmd.add_flag("--no-catalog", o.NoCatalog,
                 "Keep no catalog: by default every run records each attachment it meets (and what became of it) "
                 "in DEST/.velmora/catalog.sqlite, which 'velmora-cli report' prints");
    // Skipping needs the catalog, so the two options cannot be combined.
    noCatalog->excludes(cmd.get_option("--skip-previous"));
    cmd.add_option("--from", from, "Take only messages dated on or after this day, YYYY-MM-DD (a time given is "
                   "ignored: whole days count, local time). The date is the store's received time where it "
                   "has one, else the Date field (Outlook: delivery, else submit time); undated messages "
                   "are taken. Each folder's log ends with the number left out");
    cmd.add_option("--to", to, "Take only messages dated on or before this day, YYYY-MM-DD (the whole day "
                   "counts); must not be before --from");
    // Any value other than now means message; the check allows only those two values.
    cmd.add_option_function<std::string>(
           "--file-times", [&o](const std::string& value) { o.FileTimesFromMessage = value != "now"; },
           "Modification time of saved attachments: message (the message's date, as --from/--to read it; "
           "default) or now (the time of writing)")
        ->check(CLI::IsMember({"message", "now"}));
    cmd.add_flag("--harvest-addresses", o.HarvestAddresses, "Gather the e-mail addresses of From, To, CC, "
                 "Reply-To and the message bodies into DEST/Velmora/Emails.txt (sorted, one per line, "
                 "merged with what the file holds)");
    cmd.add_option("--max-download-mb", o.MaxDownloadMB,
                   "Largest linked file downloaded, in MB; a larger one is removed and logged (default 200)")
        ->check(CLI::Range(1, 1000000));
    cmd.add_option("--max-download-seconds", o.MaxDownloadSeconds,
                   "Longest time one linked file may take; a slower one is removed and logged (default 300)")
        ->check(CLI::Range(1, 86400));
    cmd.add_flag("--no-nested", o.NoNested, "Leave attached messages closed: do not save the attachments inside them");
    cmd.add_option("--pause-ms", o.PauseMs, "Pause after each message and before each file, in ms (default 0)")
        ->check(CLI::Range(0, 60000));
    cmd.add_flag("--quiet,-q", o.Quiet, "Leave the run's log out of standard output");
    cmd.add_flag("--verbose,-v", o.Verbose, "Also name every file saved by the run on standard error, at its end");
}

// The entries of the given --include/--exclude values; false with a message for
// the first that is no extension.
bool CollectExtensions(const char* option, const std::vector<std::string>& values, TStringList& entries)
{
    // Each value may be a comma list, and blank pieces are skipped, so --exclude "" yields no
    // entries. Example: "pdf, *.DOC" gives pdf and DOC.
    for (const std::string& value : values) {
        for (const std::string& piece : SplitString(value, ',')) {
            if (Trim(piece).empty()) continue;
            std::string extension;
            if (!ParseExtensionPattern(piece, extension)) {
                std::fprintf(stderr, "velmora-cli: %s: \"%s\" is not an extension; write it as pdf, .pdf, "
                                     "*.pdf or PDF\n", option, piece.c_str());
                // The first bad piece ends the check, and main then exits with 2.
                return false;
            }
            entries.push_back(extension);
        }
    }
    return true;
}

std::string JoinList(const TStringList& list)
{
    std::string text;
    for (const std::string& e : list) text += (text.empty() ? "" : ",") + e;
    // An empty list prints as (none).
    return text.empty() ? "(none)" : text;
}

// A store made for the run in a private directory, removed after it: one message
// or mailbox read from standard input, or one message file given as STORE.
class TPrivateStore {
public:
    // Removes the whole private directory with everything in it and ignores errors; if no
    // directory was made, nothing is removed.
    ~TPrivateStore()
    {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // The store location to read; empty when standard input could not be kept.
    std::string Take(std::FILE* in)
    {
        // Empty when the directory, the file or the copy fails; the destructor still removes
        // whatever was made.
        if (!MakeDir()) return {};
        const fs::path folder = dir_ / "stdin";
        const fs::path file = folder / "message.eml";
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) return {};
        char block[65536];
        bool ok = true;
        // Reading goes on after a failed write, so all of standard input is consumed, and ok keeps
        // the failure.
        for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
            ok = ok && std::fwrite(block, 1, n, out) == n;
        // The result of the close counts too, since buffered data is written at that point.
        ok = std::fclose(out) == 0 && ok && !std::ferror(in);
        if (!ok) return {};
        // A mailbox is read as one; a message as a folder that holds it.
        if (DetectStoreKind(file.string()) == TStoreKind::MboxFile) {
            const fs::path mbox = dir_ / "stdin.mbox";
            fs::rename(file, mbox, ec);
            return ec ? std::string() : mbox.string();
        }
        return folder.string();
    }
    // A folder, named as the file without its extension, that holds a copy of it.
    std::string Hold(const std::string& message)
    {
        if (!MakeDir()) return {};
        // Example: /mail/note.msg is copied to DIR/note/note.msg.eml, while a name already ending
        // in .eml is kept.
        const fs::path folder = dir_ / fs::path(message).stem();
        std::error_code ec;
        fs::create_directories(folder, ec);
        fs::path name = fs::path(message).filename();
        if (name.extension() != ".eml") name += ".eml";
        if (ec || !fs::copy_file(message, folder / name, ec)) return {};
        return folder.string();
    }

private:
    // Each call makes a new unique directory under TMPDIR, or under /tmp when TMPDIR is unset or
    // empty; mkdtemp fills in the XXXXXX in place.
    bool MakeDir()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-cli.XXXXXX";
        if (!::mkdtemp(pattern.data())) return false;
        dir_ = pattern;
        return true;
    }

    fs::path dir_;
};

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"velmora-cli: save the attachments of stored e-mail as ordinary files.\n"
                 "STORE: a folder tree of .eml files, a Maildir (with Maildir++ subfolders), an mbox "
                 "file (with Thunderbird .sbd folders), one message file (.eml), an Outlook data file "
                 "(.pst or .ost, known by its content), or - for one message or mailbox on standard input.\n"
                 "Exit status: 0 when everything that passed the rules was saved; 1 when the store or "
                 "destination cannot be used (found before the run starts); 2 for a bad command line; "
                 "3 when the run finished but some attachments could not be saved or some messages "
                 "could not be read (each is named in the log); 130 when interrupted."};
    // Exactly one of folders, extract and report must be given.
    app.require_subcommand(1);
    app.footer("Tokens of extract --format:\n" + FormatTokenHelp() + "Options of a command: velmora-cli COMMAND --help");
    app.set_version_flag("--version,-V", std::string("velmora-cli ") + VELMORA_VERSION);

    // A mistyped command is named as such rather than as an unexpected argument.
    if (argc > 1 && argv[1][0] != '-' && std::strcmp(argv[1], "folders") != 0 &&
        std::strcmp(argv[1], "extract") != 0 && std::strcmp(argv[1], "report") != 0) {
        std::fprintf(stderr, "velmora-cli: unknown command \"%s\"; the commands are folders, extract and report "
                             "(see velmora-cli --help)\n", argv[1]);
        return 2;
    }

    TCliOptions o;
    std::vector<std::string> positionals;
    std::vector<std::string> include, exclude, excludeAdd;
    std::string from, to;

    CLI::App* folders = app.add_subcommand("folders", "Print the folder tree of a store, with each folder's identifier");
    // Both subcommands collect their positionals into the same vector, and its size is checked
    // against --outlook after parsing.
    folders->add_option("STORE", positionals, "The store (omit with --outlook)")->expected(0, 1);
    folders->add_option("--outlook", o.OutlookFile, "An Outlook data file to read (a .pst or .ost given as STORE is "
                                                    "recognised without it)");
    folders->add_option("--profile", o.Profile, "The profile name under which the Outlook data file is opened");

    CLI::App* extract = app.add_subcommand("extract", "Save the attachments of a store's folders below DEST");
    // One or two values; whether one is enough depends on --outlook.
    extract->add_option("STORE DEST", positionals, "The store and the destination directory "
                                                   "(only DEST with --outlook)")->expected(1, 2)->required();
    extract->add_option("--outlook", o.OutlookFile, "An Outlook data file to read (a .pst or .ost given as STORE "
                                                    "is recognised without it)");
    extract->add_option("--profile", o.Profile, "The profile name under which the Outlook data file is opened");
    AddJobOptions(*extract, o, include, exclude, excludeAdd, from, to);

    TReportRequest reportRequest;
    CLI::App* report = app.add_subcommand("report", "Print the catalog of DEST: one row per attachment or linked "
                                                    "file each run met, with what became of it");
    report->add_option("DEST", reportRequest.Destination, "The destination directory of earlier runs")->required();
    report->add_option("--format", reportRequest.Format, "csv (RFC 4180, the default) or json (JSON Lines: one "
                                                         "object per row)")
        ->check(CLI::IsMember({"csv", "json"}));
    auto* reportRun = report->add_option("--run", reportRequest.Run, "Only the rows of run N (runs count from 1)")
                          ->check(CLI::PositiveNumber);
    // --last and --run exclude each other, and WriteReport checks the run against the catalog.
    report->add_flag("--last", reportRequest.Last, "Only the rows of the latest run")->excludes(reportRun);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end here with 0; every bad argument with 2.
        return app.exit(e) == 0 ? 0 : 2;
    }
    // A report needs none of the store handling below.
    if (report->parsed()) return WriteReport(reportRequest, stdout, stderr);

    bool outlook = !o.OutlookFile.empty();
    // extract wants STORE and DEST and folders wants STORE, each one fewer with --outlook: extract
    // --outlook x.pst DEST wants 1.
    const std::size_t wanted = (extract->parsed() ? 2u : 1u) - (outlook ? 1u : 0u);
    if (positionals.size() != wanted) {
        std::fprintf(stderr, "velmora-cli: %s\n",
                     extract->parsed() ? (outlook ? "extract --outlook FILE.pst takes only DEST"
                                                  : "extract needs STORE and DEST")
                                       : (outlook ? "folders --outlook FILE.pst takes no STORE"
                                                  : "folders needs STORE"));
        return 2;
    }
    if (!outlook) o.Store = positionals[0];
    // DEST is the last positional whether or not STORE comes before it.
    if (extract->parsed()) o.Destination = positionals.back();

    if (extract->parsed()) {
        TStringList includeEntries, excludeEntries, addEntries;
        if (!CollectExtensions("--include", include, includeEntries) ||
            !CollectExtensions("--exclude", exclude, excludeEntries) ||
            !CollectExtensions("--exclude-add", excludeAdd, addEntries))
            return 2;
        // count() tells an explicit empty list from a missing option, so --exclude "" clears the
        // defaults instead of keeping them.
        o.Include = extract->count("--include") ? includeEntries : InitialIncludeExtensions();
        o.Exclude = extract->count("--exclude") ? excludeEntries : InitialExcludeExtensions();
        // --exclude-add appends to whichever list is in force, and duplicates are kept.
        o.Exclude.insert(o.Exclude.end(), addEntries.begin(), addEntries.end());
        // Naming what to include means only that is wanted.
        if (extract->count("--include")) o.SelectedOnly = true;
        // Each pair holds the text and where its value goes; an empty text leaves that option
        // unset.
        for (auto [text, target] : {std::pair{&from, &o.From}, std::pair{&to, &o.To}}) {
            if (text->empty()) continue;
            TDateTime value = 0;
            if (!ParseCliDate(*text, value)) {
                std::fprintf(stderr, "velmora-cli: not a date: %s (use YYYY-MM-DD [HH:MM[:SS]])\n", text->c_str());
                return 2;
            }
            *target = value;
        }
        // The date window is checked as a whole, and the first argument says whether both ends
        // were given.
        if (const std::string error = DateWindowError(o.From.has_value() && o.To.has_value(), o.From.value_or(0),
                                                      o.To.value_or(0));
            !error.empty()) {
            std::fprintf(stderr, "velmora-cli: --from is after --to: %s\n", error.c_str());
            return 2;
        }
        // The run keeps unknown words as text: say so, since a typo is the likely cause.
        for (const std::string& word : UnknownFormatTokens(o.Format))
            std::fprintf(stderr, "velmora-cli: warning: %s in --format is no token and is kept as text "
                                 "(see velmora-cli extract --help)\n", word.c_str());
    }

    // Declared here so that a private copy of standard input or of a message file lasts until main
    // returns.
    TPrivateStore held;
    if (!outlook) {
        if (o.Store == "-") {
            o.Store = held.Take(stdin);
            if (o.Store.empty()) return Fail("cannot keep standard input for reading");
        } else {
            // The kind comes from content, so a .pst or .ost given as STORE switches to the
            // Outlook source.
            switch (DetectStoreKind(o.Store)) {
            case TStoreKind::Missing: return Fail("no such store: " + o.Store);
            case TStoreKind::OutlookFile:
                o.OutlookFile = o.Store;
                o.Store.clear();
                outlook = true;
                break;
            case TStoreKind::MessageFile: {
                const std::string file = o.Store;
                // A single message file is read as a folder that holds a copy of it.
                o.Store = held.Hold(file);
                if (o.Store.empty()) return Fail("cannot read the message file " + file);
                break;
            }
            case TStoreKind::Directory:
            case TStoreKind::MboxFile: break;
            }
        }
        // Checked after detection, so --profile still works with an Outlook file given as STORE.
        if (!outlook && !o.Profile.empty()) {
            std::fprintf(stderr, "velmora-cli: --profile names an Outlook profile; it cannot be used with a "
                                 "mail store\n");
            return 2;
        }
    }

    const std::string location = outlook ? o.OutlookFile : o.Store;
    std::error_code ec;
    // Also checks a file given with --outlook, which DetectStoreKind never looked at.
    if (!fs::exists(location, ec)) return Fail("no such store: " + location);

    if (extract->parsed()) {
        // Without --selected or --include the include list is not applied, so it is not printed.
        std::fprintf(stderr, "Include: %s\n", o.SelectedOnly ? JoinList(o.Include).c_str()
                                                             : "every extension not excluded");
        std::fprintf(stderr, "Exclude: %s\n", JoinList(o.Exclude).c_str());
    }

    // Installed only now; a Ctrl-C before this point ends the process at once, as SIGINT does by
    // default.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // MakeOutlookSource sets up the MAPI profile as it creates the source.
    std::unique_ptr<TCliSource> source = outlook ? MakeOutlookSource(o) : MakeInternetStoreSource(o);
    return extract->parsed() ? Extract(*source, o) : ListFolders(*source);
}
