// velmora-cli: lists the folders of a mail store, or extracts the attachments of
// its folders into a destination directory, through the same worker threads and
// core as the wizard.
#include "cli/ExtensionLists.h"
#include "cli/Options.h"
#include "cli/Sources.h"
#include "cli/TerminalWindow.h"
#include "core/ExtractionThread.h"
#include "core/OLThreadParam.h"
#include "core/Paths.h"
#include "support/StringUtils.h"
#include "support/Utf8Text.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace velmora;

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted = true; }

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
        dispatcher.WaitAndProcess(std::chrono::milliseconds(50));
        if (interrupted) window.StopRequested = true;
    }
    dispatcher.ProcessPending();
}

// Fills the window's tree; false when the store could not be opened.
bool FillTree(TCliSource& source, TTerminalWindow& window, TQueueDispatcher& dispatcher)
{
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
    for (const TMemoryFolderTreeItem* p = item->Parent(); p && p->Parent(); p = p->Parent())
        path = p->Text() + "/" + path;
    return path;
}

bool ItemMatches(const TMemoryFolderTreeItem* item, const std::string& wanted)
{
    return item->Tag() == wanted || SameText(item->Text(), wanted) || SameText(ItemPath(item), wanted);
}

// Ticks the items named by --folder, or every folder; an empty string when all
// were found, else the first name that matched nothing.
std::string TickFolders(TMemoryFolderTree& tree, const TStringList& wanted)
{
    const std::vector<TMemoryFolderTreeItem*> items = tree.Items();
    for (std::size_t i = 1; i < items.size(); ++i)
        items[i]->SetChecked(wanted.empty() && items[i]->ShowCheckBox());
    for (const std::string& name : wanted) {
        bool found = false;
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (items[i]->ShowCheckBox() && ItemMatches(items[i], name)) {
                items[i]->SetChecked(true);
                found = true;
            }
        }
        if (!found) return name;
    }
    return {};
}

int ListFolders(TCliSource& source)
{
    TQueueDispatcher dispatcher;
    TTerminalWindow window(stdout, stderr, false);
    const bool filled = FillTree(source, window, dispatcher);
    // Ctrl-C during the folder scan: a cut tree is no answer, nor a failure to open.
    if (interrupted) return 130;
    if (!filled) return Fail("cannot open " + source.Describe());
    for (const TMemoryFolderTreeItem* item : window.MemoryTree().Items()) {
        const std::string indent(static_cast<std::size_t>(item->Level()) * 2, ' ');
        // Folder names come from the store as they are: nothing in them may move
        // the cursor, recolour the terminal or reorder the line.
        const std::string text = EscapeControlChars(item->Text());
        if (item->HasTag())
            std::printf("%s%s  [%s]\n", indent.c_str(), text.c_str(),
                        EscapeControlChars(item->Tag()).c_str());
        else
            std::printf("%s%s\n", indent.c_str(), text.c_str());
    }
    return 0;
}

int Extract(TCliSource& source, const TCliOptions& options)
{
    std::error_code ec;
    fs::create_directories(options.Destination, ec);
    if (ec || !fs::is_directory(options.Destination))
        return Fail("cannot create the destination " + options.Destination +
                    (ec ? ": " + ec.message() : ""));
    // Found now rather than as one failure per attachment.
    if (const std::string why = CheckDirectoryWritable(options.Destination); !why.empty())
        return Fail("cannot write to the destination " + options.Destination + ": " + why);

    TQueueDispatcher dispatcher;
    TTerminalWindow window(stdout, stderr, isatty(STDERR_FILENO) == 1);
    const bool filled = FillTree(source, window, dispatcher);
    // Ctrl-C during the folder scan: a cut tree is no answer, nor a failure to open.
    if (interrupted) return 130;
    if (!filled) return Fail("cannot open " + source.Describe());
    const std::string missing = TickFolders(window.MemoryTree(), options.Folders);
    if (!missing.empty()) return Fail("no folder named \"" + missing + "\" in " + source.Describe());

    const std::vector<TMemoryFolderTreeItem*> items = window.MemoryTree().Items();
    for (std::size_t i = 1; i < items.size(); ++i)
        if (items[i]->Checked()) window.AddFolderRow(items[i]->Text());

    // The run form of the lists (every entry counts as ticked), and the raw lists
    // that link harvesting filters on.
    TStringList include, exclude;
    for (const std::string& e : options.Include) include.push_back(MakeExtensionEntry(e));
    for (const std::string& e : options.Exclude) exclude.push_back(MakeExtensionEntry(e));
    TOLThreadParam job;
    job.IncludeExtensions = &include;
    job.ExcludeExtensions = &exclude;
    job.ExtractAll = !options.SelectedOnly;
    job.SkipPreviouslyExtracted = options.SkipPrevious;
    job.DestinationDir = options.Destination;
    job.FileNameFormat = Trim(options.Format).empty() ? "[FolderName]\\[OriginalFileName]" : Trim(options.Format);
    job.UseDateWindow = options.From.has_value() || options.To.has_value();
    job.DateFrom = options.From.value_or(EncodeDate(1, 1, 1));
    job.DateTo = options.To.value_or(EncodeDate(9999, 12, 31));
    job.DownloadEmbeddedImages = options.DownloadLinked;
    job.LinkFilter.SelectedOnly = options.SelectedOnly;
    job.LinkFilter.IncludeEntries = options.Include;
    job.LinkFilter.ExcludeEntries = options.Exclude;
    job.PauseMilliseconds = options.PauseMs;
    job.Download.MaxFileMegabytes = options.MaxDownloadMB;
    job.Download.MaxSeconds = options.MaxDownloadSeconds;

    bool ended = false;
    int notSaved = 0, notRead = 0;
    window.StopRequested = false;
    window.Running = true;
    TExtractionThread* run = source.MakeExtraction(job, window, dispatcher);
    run->FreeOnTerminate = true;
    run->OnTerminate = [&](TThread& thread) {
        if (auto* extraction = dynamic_cast<TExtractionThread*>(&thread)) {
            notSaved = extraction->AttachmentsNotSaved();
            notRead = extraction->MessagesNotRead();
        }
        window.Running = false;
        ended = true;
    };
    run->Start();
    PumpUntil(dispatcher, window, [&] { return ended; });
    window.FinishProgress();
    std::fprintf(stderr, "%d files saved below %s\n", window.SavedTotal(), options.Destination.c_str());
    if (notSaved > 0 || notRead > 0)
        std::fprintf(stderr, "%d attachments not saved, %d messages not read (named in the log)\n", notSaved,
                     notRead);
    if (interrupted) return 130;
    return notSaved > 0 || notRead > 0 ? 3 : 0;
}

void AddJobOptions(CLI::App& cmd, TCliOptions& o, std::string& include, std::string& exclude,
                   std::string& from, std::string& to)
{
    cmd.add_option("--folder", o.Folders,
                   "A folder to extract: its name, its path below the store (Inbox/Work) or its "
                   "identifier as 'folders' prints it. Repeatable; default: every folder");
    cmd.add_option("--include", include,
                   "Comma-separated extensions of the include list (default: the wizard's "
                   "initial list: BMP,GIF,...,PDF,EML,TXT); \"\" is an empty list");
    cmd.add_option("--exclude", exclude,
                   "Comma-separated extensions never saved (default: VBS,VB,JS,COM,BAT,PIF,BIN,"
                   "DLL,EXE,SCR,HTM,HTML,SHTML,PHP,ASP,ASPX,PL,CGI,EML,CFM); \"\" is an empty list");
    static bool allFlag = false;
    auto* all = cmd.add_flag("--all", allFlag, "Save files of every extension not excluded (default)");
    auto* selected = cmd.add_flag("--selected", o.SelectedOnly,
                                  "Save only files whose extension is in the include list");
    all->excludes(selected);
    cmd.add_option("--format", o.Format,
                   "File-name format; \\ separates folder levels "
                   "(default: [FullFolderName]\\[OriginalFileName])");
    cmd.add_flag("--download-linked", o.DownloadLinked,
                 "Also download the files that message bodies link to (http and https only)");
    cmd.add_flag("--skip-previous", o.SkipPrevious, "Ask to skip attachments saved by an earlier run (today this is noted in the run's log header; "
                 "every message is still processed)");
    cmd.add_option("--from", from, "Start of the date window, YYYY-MM-DD [HH:MM[:SS]] (noted in the run's log header; "
                   "messages are not yet filtered by it)");
    cmd.add_option("--to", to, "End of the date window, YYYY-MM-DD [HH:MM[:SS]]");
    cmd.add_option("--max-download-mb", o.MaxDownloadMB,
                   "Largest linked file downloaded, in MB; a larger one is removed and logged (default 200)")
        ->check(CLI::Range(1, 1000000));
    cmd.add_option("--max-download-seconds", o.MaxDownloadSeconds,
                   "Longest time one linked file may take; a slower one is removed and logged (default 300)")
        ->check(CLI::Range(1, 86400));
    cmd.add_option("--pause-ms", o.PauseMs, "Pause after each message and before each file, in ms (default 0)")
        ->check(CLI::Range(0, 60000));
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"velmora-cli: save the attachments of stored e-mail as ordinary files.\n"
                 "Stores: a folder tree of .eml files, a Maildir (with Maildir++ subfolders), "
                 "mbox files (with Thunderbird .sbd folders), or an Outlook .pst file (--outlook).\n"
                 "Exit status: 0 when everything that passed the rules was saved; 1 when the store or "
                 "destination cannot be used (found before the run starts); 2 for a bad command line; "
                 "3 when the run finished but some attachments could not be saved or some messages "
                 "could not be read (each is named in the log); 130 when interrupted."};
    app.require_subcommand(1);

    TCliOptions o;
    std::vector<std::string> positionals;
    std::string include, exclude, from, to;

    CLI::App* folders = app.add_subcommand("folders", "Print the folder tree of a store, with each folder's identifier");
    folders->add_option("STORE", positionals, "The store location (omit with --outlook)")->expected(0, 1);
    folders->add_option("--outlook", o.OutlookFile, "An Outlook data file (.pst) to read instead");
    folders->add_option("--profile", o.Profile, "The profile name under which the .pst file is opened");

    CLI::App* extract = app.add_subcommand("extract", "Save the attachments of a store's folders below DEST");
    extract->add_option("STORE DEST", positionals, "The store location and the destination directory "
                                                   "(only DEST with --outlook)")->expected(1, 2)->required();
    extract->add_option("--outlook", o.OutlookFile, "An Outlook data file (.pst) to read instead");
    extract->add_option("--profile", o.Profile, "The profile name under which the .pst file is opened");
    AddJobOptions(*extract, o, include, exclude, from, to);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help ends here with 0; every bad argument with 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

    const bool outlook = !o.OutlookFile.empty();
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
    if (extract->parsed()) o.Destination = positionals.back();

    if (extract->parsed()) {
        o.Include = extract->count("--include") ? ParseExtensionList(include) : InitialIncludeExtensions();
        o.Exclude = extract->count("--exclude") ? ParseExtensionList(exclude) : InitialExcludeExtensions();
        for (auto [text, target] : {std::pair{&from, &o.From}, std::pair{&to, &o.To}}) {
            if (text->empty()) continue;
            TDateTime value = 0;
            if (!ParseCliDate(*text, value)) {
                std::fprintf(stderr, "velmora-cli: not a date: %s (use YYYY-MM-DD [HH:MM[:SS]])\n", text->c_str());
                return 2;
            }
            *target = value;
        }
    }

    const std::string location = outlook ? o.OutlookFile : o.Store;
    std::error_code ec;
    if (!fs::exists(location, ec)) return Fail("no such store: " + location);

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::unique_ptr<TCliSource> source = outlook ? MakeOutlookSource(o) : MakeInternetStoreSource(o);
    return extract->parsed() ? Extract(*source, o) : ListFolders(*source);
}
