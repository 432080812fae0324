#pragma once
// Saving what one message holds: its attached files under names built from the
// job's file-name format, and (when the job asks) the files its bodies link to.
// One object per run, owned by the source's worker thread; it keeps the run's
// copies of the job values and the run's memory of names already taken.
#include "core/CatalogRecorder.h"
#include "core/LinkDownload.h"
#include "core/NewFile.h"
#include "core/OLThreadParam.h"
#include "core/UniqueFileName.h"
#include "support/DateTime.h"
#include "support/Lines.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora {

class TZepMsg;
class TAttachedFile;

// Work on a message that the thread parsing it can do for the thread saving it,
// so that the saving thread only names and writes files.
struct TParseAhead {
    // Digest the attached files the catalog will record (Wanted: by name; all
    // when empty).
    bool Digests = false;
    std::function<bool(std::string_view name)> Wanted;
    // Open the attached messages (".eml") the saving would open.
    bool NestedMessages = false;
};

// The digest of an attached file's decoded bytes.
struct TFileDigest {
    std::uint64_t Size = 0;
    std::string Sha256; // lower-case hex
};

// A stored message parsed and ready for TAttachmentSaver::SaveParsedMessage.
// Parsing depends on the message's text alone, so it may be done on another
// thread, ahead of the saving.
struct TParsedMessage {
    TParsedMessage();
    ~TParsedMessage();
    TParsedMessage(TParsedMessage&&) noexcept;
    TParsedMessage& operator=(TParsedMessage&&) noexcept;

    // What the parser found, also before an error; null only when there was no
    // message to parse into: nothing is saved.
    std::unique_ptr<TZepMsg> Message;

    // What TParseAhead asked for, by attached file (of Message or of a message
    // inside it). A file missing here is digested or opened by the saving.
    struct TFileAhead {
        std::optional<TFileDigest> Digest;
        std::unique_ptr<TZepMsg> Message; // the attached message, parsed
    };
    std::unordered_map<const TAttachedFile*, TFileAhead> Ahead;
    TFileAhead* AheadOf(const TAttachedFile& file);
};

// Store kinds' directories below the destination.
inline constexpr std::string_view WindowsMailDirName = "WindowsMail";
inline constexpr std::string_view OutlookExpressDirName = "OutlookExpress";
inline constexpr std::string_view OutlookDirName = "outlook";

class TAttachmentSaver {
public:
    // Copies what it needs from job (the extension lists included); storeDirName
    // is one of the names above.
    TAttachmentSaver(const TOLThreadParam& job, std::string_view storeDirName);

    // The job's destination trimmed, "/", the store's directory name.
    std::string BaseDir;
    // BaseDir, "/", "Internet".
    std::string InternetDir;
    std::string FileNameFormat;
    TStringList IncludeExtensions; // run form, ".PDF"
    TStringList ExcludeExtensions;
    bool ExtractAll = true;
    bool DownloadEmbeddedImages = false;
    bool ExtractNestedMessages = true;
    // Saved attachments get MessageTime, the date of the message in hand (seconds
    // since the Unix epoch, set by the source per message), as modification time.
    bool FileTimesFromMessage = true;
    std::optional<std::int64_t> MessageTime;
    // The modification time a file saved now gets: MessageTime, or none (the time
    // of writing) when FileTimesFromMessage is off.
    std::optional<std::int64_t> FileTime() const {
        return FileTimesFromMessage ? MessageTime : std::nullopt;
    }
    TLinkFilterOptions LinkFilter;
    int PauseMilliseconds = 100;
    TDownloadSettings Download;
    // Receives the run's log lines (the worker's PostLogLine); may be empty.
    std::function<void(const std::string&)> LogLine;
    // Told of every attachment that is not on disk, with the path tried and the
    // reason (the worker counts and logs it). Without it the saver logs
    // "Unable to save attachment - PATH: REASON" itself.
    std::function<void(const std::string& path, const std::string& reason)> AttachmentNotSaved;
    // Told of every attachment not written because the destination holds its
    // bytes already (SkipPreviouslyExtracted), with that file's path; the worker
    // counts it for the folder row apart from the saved files.
    std::function<void(const std::string& existing)> AttachmentSkipped;
    bool SkipPreviouslyExtracted = false;
    bool DryRun = false;

    // The catalog's side of a run (null without a catalog, and in a dry run).
    // The message whose files follow is named once per message: BeginMessage,
    // then the files, then EndMessage, which writes the message's rows in one
    // transaction. SaveMessageAttachments does this itself; a source that saves
    // files through SaveFile calls them. EndRun closes the run's row.
    void BeginMessage(TMessageContext context);
    void EndMessage();
    void EndRun(bool stopped);
    TCatalogRecorder* Recorder() const { return recorder_.get(); }
    // Shown each stored message once parsed (the run's address harvest); may be empty.
    std::function<void(const TZepMsg& message)> MessageParsed;

    // Handles one message of a folder: parses rawText, downloads the files its
    // bodies link to (with DownloadEmbeddedImages), saves every attached file the
    // extension rule lets through. folderSavedCount (the folder's "Extracted"
    // counter) grows by every file written; SavedCount is set to this message's
    // files. True when the message had attached files or downloaded images. Every
    // attached file that passes the rules and is not written is reported through
    // AttachmentNotSaved.
    bool SaveMessageAttachments(int& folderSavedCount, const std::string& folderName,
                                std::string_view rawText, int& SavedCount);
    // The two halves of SaveMessageAttachments: the parse (what the parser found
    // before an error is kept) and the rest, with the same results.
    static TParsedMessage ParseMessage(std::string_view rawText, const TParseAhead& ahead = {});
    // The work ParseMessage can do ahead for this run: digests when the catalog
    // records the files as they are written, the attached messages when they are
    // opened. Holds copies only, for use on another thread.
    TParseAhead ParseAhead() const;
    bool SaveParsedMessage(int& folderSavedCount, const std::string& folderName,
                           TParsedMessage& parsed, int& SavedCount);

    // The path in the store of the folder in hand, levels separated by "\\", for
    // [FullFolderName]; empty: the folder's own name stands for it.
    std::string FullFolderName;

    // BaseDir and the expansion of the format for one attached file of message,
    // with folderName as the folder name and FullFolderName (else folderName) as
    // the full folder name.
    std::string BuildTargetPath(const TZepMsg& message, const std::string& folderName,
                                const std::string& attachmentName) const;

    // BaseDir and the expansion of the format for one attachment (the recipient
    // tokens stay empty), as a real path below BaseDir. When the expansion's last
    // level is empty (a format ending in "\\", or in a token that is empty) or
    // names an existing directory, the attachment's own name, cleaned as a value,
    // goes below it.
    std::string TargetPathFor(std::string_view attachmentName, std::string_view folderName,
                              std::string_view fullFolderName, std::string_view subject,
                              TDateTime messageDate, std::string_view fromName,
                              std::string_view fromAddress) const;

    // The extension rule of this source: no extension is refused; with ExtractAll
    // off the extension must be in IncludeExtensions; one in ExcludeExtensions is
    // refused. Comparisons ignore case.
    bool AttachmentPassesFilter(std::string_view attachmentName) const {
        return ExtensionPasses(attachmentName, false);
    }
    // The same rule, saying what a name without extension gets (Outlook saves them).
    bool ExtensionPasses(std::string_view attachmentName, bool withoutExtensionPasses) const {
        return Refusal(attachmentName, withoutExtensionPasses) == TRefusal::None;
    }
    // Why the rule refuses a name, None when it lets it through.
    enum class TRefusal { None, NoExtension, NotIncluded, Excluded };
    TRefusal Refusal(std::string_view attachmentName, bool withoutExtensionPasses) const;
    // The rule with the given lists.
    static TRefusal RefusalByRules(std::string_view attachmentName, bool withoutExtensionPasses,
                                   bool extractAll, const TStringList& include, const TStringList& exclude);
    // The rule as a run applies it: a refusal is counted by its reason.
    bool Admit(std::string_view attachmentName, bool withoutExtensionPasses);

    // What the run's rule refused so far, by reason, and the linked files fetched.
    struct TRunCounts {
        int RefusedNoExtension = 0;
        int RefusedNotIncluded = 0;
        int RefusedExcluded = 0;
        int LinksFetched = 0;
        int Skipped = 0; // not written: the destination holds the bytes already
        int Refused() const { return RefusedNoExtension + RefusedNotIncluded + RefusedExcluded; }
    };
    const TRunCounts& Counts() const { return counts_; }

    // The number of links of text that link harvesting accepts.
    int CountLinks(std::string_view text) const;
    // InternetDir, "/", the folder's name made safe as one level, "/".
    std::string ImageDirectory(std::string_view folderName) const;
    // Downloads the files text links to into directory (created beforehand by the
    // caller); returns how many were written. Files given up for a limit or a
    // stop are named through LogLine.
    int DownloadLinks(const std::string& directory, std::string_view text);
    // Creates the image directory of the folder, then downloads what the two
    // bodies link to, first then second; returns how many files were written.
    int DownloadFolderImages(std::string_view folderName, std::string_view firstBody,
                             std::string_view secondBody);

    // Writes a new file for target (a path below the destination, as TargetPathFor
    // gives) from content, under the next unique name when the name is taken.
    // False when it is not on disk whole: then "Unable to Create Directory - DIR"
    // is logged when the directory was the trouble, and the file is reported
    // through AttachmentNotSaved. name: the attachment's original name, for the
    // catalog. With SkipPreviouslyExtracted a file whose bytes the destination
    // holds already is not written (false, told to AttachmentSkipped); in a dry
    // run nothing is written and the plan is logged (true for a file that would be).
    bool SaveFile(const std::string& target, const TFileContent& content, std::string_view name = {});
    // The same for bytes in memory, written (and digested) where they are;
    // known: their digest when it was taken already (the writer then need not).
    bool SaveFile(const std::string& target, std::string_view bytes, std::string_view name = {},
                  const TFileDigest* known = nullptr);
    TNewFileWriter& Writer() { return writer_; }

    // MakeUniqueFileName with the run's memory of taken names.
    std::string MakeUniqueFileName(std::string_view path) { return namer_.MakeUniqueFileName(path); }
    TUniqueFileNamer& Namer() { return namer_; }

    // Saves the files inside the winmail.dat `stream` (wrapperName names it in the
    // log) that the extension rule admits (withoutExtensionPasses as for Admit),
    // each under targetFor(its name); with DownloadEmbeddedImages also the files
    // its RTF body links to, below folderName's image directory. Returns how many
    // files were written. A damaged stream saves what was read before the damage
    // and logs "Damaged winmail.dat - NAME: saved N of M file(s) read before the
    // damage", with the decoder's complaint. The files of messages attached inside
    // the stream are saved only with ExtractNestedMessages.
    int SaveTnefFiles(std::string_view stream, const std::string& wrapperName, const std::string& folderName,
                      bool withoutExtensionPasses,
                      const std::function<std::string(const std::string&)>& targetFor);

    // The pause after parsing a message and before each file write.
    void Pause() const;

    // Attached messages deeper than this are not opened (the parser's own cap).
    static constexpr int MaxNestedMessageDepth = 100;

private:
    void Log(const std::string& line) const;
    // Runs a catalog step; a catalog that fails is logged once and left alone for
    // the rest of the run (files are still saved).
    template <typename Step> void Record(Step step);
    // Adds a row for the message in hand.
    void RecordFile(TCatalogRow row);
    // The path relative to the destination of a path below it.
    std::string RelativePath(const std::string& path) const;
    // An earlier file with these bytes, relative to the destination.
    std::optional<std::string> FindExtracted(const std::string& sha256, std::uint64_t size) const;
    bool PlanFile(const std::string& target, std::string_view bytes, std::string_view name);
    // What SaveFile says of a write's result: the catalog row, and the log lines
    // of a failure. True when the file is on disk.
    bool FileWritten(const std::string& target, const TNewFileResult& result, const std::string& attachmentName);
    // target relative to the destination, where the writer starts.
    std::string_view RelativeTarget(const std::string& target) const;
    // One attached file of a parsed message, written from its decoded bytes.
    // known: its digest taken ahead, if it was.
    bool SaveAttachedFile(const std::string& target, TAttachedFile& file, const std::string& name,
                          const TFileDigest* known);
    void RecordDownload(const std::string& link, const TNewFileResult& written);
    // Saves the attached files of message (the stored one at depth 0, an attached
    // one below), naming targets from outer, the stored message; opens attached
    // messages in turn.
    void SaveAttachedFiles(TZepMsg& message, const TZepMsg& outer, const std::string& folderName,
                           int depth, int& folderSavedCount, int& SavedCount, TParsedMessage& parsed);

    TUniqueFileNamer namer_;
    TRunCounts counts_;
    std::shared_ptr<TCatalog> catalog_;
    std::unique_ptr<TCatalogRecorder> recorder_;
    TCatalogRun runInfo_; // the run's store and options, for its row
    // A dry run's files by digest and size, so the plan skips a second copy too.
    std::map<std::string, std::string> planned_;
    std::set<std::string> plannedPaths_; // and the names it gave them
    // Rooted at the destination: no level below it is followed as a link.
    TNewFileWriter writer_;
};

} // namespace velmora
