/*
 * Saves what a parsed message carries below the destination directory: its attached files, the
 * files its links point to, the contents of TNEF wrappers and, optionally, attached messages
 * opened in turn. It applies extension filters, a file-name format, skipping of bytes already
 * extracted, and a dry run that only logs. ParseMessage, possibly on another thread, parses the
 * raw text and through PrepareFiles digests files and parses nested messages ahead.
 * SaveParsedMessage then opens the catalog message, fetches linked files and walks the attachments
 * with SaveAttachedFiles; each one goes through Admit, BuildTargetPath, SaveFile and FileWritten.
 * Every catalog write passes through Record, which drops the catalog for the rest of the run on
 * its first failure.
 */
#include "core/AttachmentSaver.h"

#include "core/FileNameFormat.h"
#include "core/LinkHarvest.h"
#include "core/Paths.h"
#include "mime/TnefReader.h"
#include "mime/ZepMsg.h"
#include "support/Sha256.h"
#include "support/StringUtils.h"

#include <chrono>
#include <memory>
#include <filesystem>
#include <system_error>
#include <thread>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Each entry is compared through SameText. An empty list holds nothing, so with ExtractAll off it
// refuses every extension.
bool InList(std::string_view ext, const TStringList& list) {
    for (const std::string& entry : list)
        if (SameText(ext, entry))
            return true;
    return false;
}

// Joins with commas and no spaces: {"PDF", "DOC"} gives "PDF,DOC".
std::string JoinEntries(const TStringList& list) {
    std::string text;
    for (const std::string& e : list)
        text += (text.empty() ? "" : ",") + e;
    return text;
}

// The run's options as one line for the catalog's runs table.
std::string RunOptionsText(const TOLThreadParam& job) {
    // The include list is written only when it is consulted, since RefusalByRules ignores it when
    // all files are extracted. Example: selected with include PDF gives "extract=selected
    // include=PDF format=... skip-previous=no ...".
    std::string text = job.ExtractAll ? "extract=all" : "extract=selected";
    if (!job.ExtractAll && job.IncludeExtensions)
        text += " include=" + JoinEntries(*job.IncludeExtensions);
    if (job.ExcludeExtensions)
        text += " exclude=" + JoinEntries(*job.ExcludeExtensions);
    text += " format=" + job.FileNameFormat;
    text += job.SkipPreviouslyExtracted ? " skip-previous=yes" : " skip-previous=no";
    text += job.DownloadEmbeddedImages ? " download-linked=yes" : " download-linked=no";
    text += job.ExtractNestedMessages ? " nested=yes" : " nested=no";
    if (job.UseDateWindow)
        text += " from=" + CatalogTimeText(job.DateFrom) + " to=" + CatalogTimeText(job.DateTo);
    return text;
}

// Gathers what content hands out; "" or why it could not be read (as the
// writer words it).
std::string ReadContent(const TFileContent& content, std::string& bytes) {
    // The sink keeps every piece and returns true so the content goes on handing them out. The
    // content's returned string is the error; an exception becomes its message, or a fixed text
    // when that message is empty.
    try {
        return content([&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        });
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : "the content could not be read";
    } catch (...) {
        return "the content could not be read";
    }
}

std::string SenderText(const std::string& name, const std::string& address) {
    if (name.empty() || name == address)
        return address;
    return address.empty() ? name : name + " <" + address + ">";
}

// Size is stored as a signed 64-bit count for the catalog; a failed file keeps size 0 and no
// digest.
TCatalogRow FileRow(const std::string& name, TOutcome outcome, std::string path, std::uint64_t size = 0,
                    std::string sha256 = {}, std::string reason = {}) {
    TCatalogRow row;
    row.Name = name;
    row.Outcome = outcome;
    row.Path = std::move(path);
    row.Size = static_cast<std::int64_t>(size);
    row.Sha256 = std::move(sha256);
    row.Reason = std::move(reason);
    return row;
}

// Turns the writer's digest back on however its write ends.
struct TDigestBackOnExit {
    // Sets Digest to true rather than restoring its earlier value. SaveFile reaches this only with
    // a catalog and no dry run, which is when the constructor turned digesting on.
    TNewFileWriter& writer;
    ~TDigestBackOnExit() { writer.Digest = true; }
};

// An attached file the saving opens as a message of its own (a winmail.dat is
// read as one instead).
bool OpensAsMessage(const std::string& name) {
    // TNEF wrappers are left out here because SaveAttachedFiles unpacks them through SaveTnefFiles
    // instead.
    return !IsTnefName(name) && SameText(ExtractFileExt(name), ".eml");
}

// Does for the files of message (at nesting depth) what ahead asks, recording it
// in parsed. Follows SaveAttachedFiles: the same files, the same messages opened.
void PrepareFiles(TZepMsg& message, const TParseAhead& ahead, int depth, TParsedMessage& parsed) {
    // Results are keyed by the address of each TAttachedFile, so this walk must skip and recurse
    // exactly as SaveAttachedFiles does; otherwise the saving finds no entry and does the work
    // again. Each inner message is held by a unique_ptr, so moving it into parsed after the
    // recursion keeps the addresses of its files, already used as keys, valid.
    for (std::size_t i = 0; i < message.AttachedFiles.Count(); ++i) {
        TAttachedFile& file = message.AttachedFiles[i];
        const std::string name = Trim(file.FileName);
        if (name.empty())
            continue;
        // Only files the filter would admit are digested: Wanted applies the same rules as Admit,
        // with extensionless names refused.
        if (ahead.Digests && (!ahead.Wanted || ahead.Wanted(name))) {
            try {
                const std::string& bytes = file.GetBodyBin().Bytes();
                parsed.Ahead[&file].Digest = TFileDigest{bytes.size(), Sha256Hex(bytes)};
            } catch (...) {
                // The saving meets the same trouble and reports it.
            }
        }
        // Uses the same cap as the saving and checks it before parsing, so no message deeper than
        // the cap is parsed ahead.
        if (!ahead.NestedMessages || !OpensAsMessage(name) || depth + 1 > TAttachmentSaver::MaxNestedMessageDepth)
            continue;
        auto inner = std::make_unique<TZepMsg>();
        try {
            inner->ParseText(file.GetBodyBin().Bytes());
        } catch (...) {
            // What the parser found before the error is still saved.
        }
        PrepareFiles(*inner, ahead, depth + 1, parsed);
        parsed.Ahead[&file].Message = std::move(inner);
    }
}

// Closes the message's catalog rows however the message's handling ends.
struct TEndMessageOnExit {
    // Calls EndMessage from its destructor, so the catalog message is closed even when saving
    // throws.
    TAttachmentSaver& saver;
    ~TEndMessageOnExit() { saver.EndMessage(); }
};

} // namespace

// The writer is rooted at the trimmed destination, and RelativePath and RelativeTarget cut paths
// against that root.
TAttachmentSaver::TAttachmentSaver(const TOLThreadParam& job, std::string_view storeDirName)
    : BaseDir(MakeBaseDir(job.DestinationDir, storeDirName)),
      InternetDir(MakeInternetDir(BaseDir)),
      FileNameFormat(job.FileNameFormat),
      ExtractAll(job.ExtractAll),
      DownloadEmbeddedImages(job.DownloadEmbeddedImages),
      ExtractNestedMessages(job.ExtractNestedMessages),
      FileTimesFromMessage(job.FileTimesFromMessage),
      LinkFilter(job.LinkFilter),
      PauseMilliseconds(job.PauseMilliseconds),
      Download(job.Download),
      writer_(Trim(job.DestinationDir)) {
    if (job.IncludeExtensions)
        IncludeExtensions = *job.IncludeExtensions;
    if (job.ExcludeExtensions)
        ExcludeExtensions = *job.ExcludeExtensions;
    SkipPreviouslyExtracted = job.SkipPreviouslyExtracted;
    DryRun = job.DryRun;
    catalog_ = job.Catalog;
    // runInfo_ is filled only when Record can use it; without a catalog or in a dry run Record
    // does nothing.
    if (catalog_ && !DryRun) {
        runInfo_.StoreKind = std::string(storeDirName);
        runInfo_.StoreLocation = job.StoreLocation;
        runInfo_.Options = RunOptionsText(job);
        // The catalog keeps each file's digest: taken as the bytes go to disk.
        writer_.Digest = true;
    }
}

// A failure while recording costs only the catalog. It is logged, the recorder and catalog are
// dropped and digesting stops, so every later Record returns at once while files are still saved.
// Only std::exception is caught here.
template <typename Step>
void TAttachmentSaver::Record(Step step) {
    if (!catalog_ || DryRun)
        return;
    try {
        // The run's row is made with the first step, when the log is listening.
        if (!recorder_)
            recorder_ = std::make_unique<TCatalogRecorder>(catalog_, runInfo_);
        step(*recorder_);
    } catch (const std::exception& e) {
        Log("Unable to write the catalog " + catalog_->Path() + ": " + e.what() +
            "; the run goes on without it");
        recorder_.reset();
        catalog_.reset();
        writer_.Digest = false;
    }
}

void TAttachmentSaver::BeginMessage(TMessageContext context) {
    Record([&context](TCatalogRecorder& r) { r.BeginMessage(std::move(context)); });
}

// Without a recorder no message is open, and going through Record would create a run row only to
// close nothing.
void TAttachmentSaver::EndMessage() {
    if (recorder_)
        Record([](TCatalogRecorder& r) { r.EndMessage(); });
}

void TAttachmentSaver::EndRun(bool stopped) {
    Record([stopped](TCatalogRecorder& r) { r.EndRun(stopped); });
}

// Example: with root "/d", "/d/Velmora/a.pdf" becomes "Velmora/a.pdf"; a path outside the root is
// stored as given.
std::string TAttachmentSaver::RelativePath(const std::string& path) const {
    const std::string root = IncludeTrailingPathDelimiter(writer_.Root());
    return std::string_view(path).starts_with(root) ? path.substr(root.size()) : path;
}

// After a catalog failure both are null, so nothing is attempted.
void TAttachmentSaver::RecordFile(TCatalogRow row) {
    if (recorder_ || catalog_)
        Record([&row](TCatalogRecorder& r) { r.Add(std::move(row)); });
}

// A download row carries the link where attachment rows carry a name, plus the path, size, digest
// and any error the writer gave.
void TAttachmentSaver::RecordDownload(const std::string& link, const TNewFileResult& written) {
    TCatalogRow row;
    row.Url = link;
    row.Path = RelativePath(written.Path);
    row.Size = static_cast<std::int64_t>(written.Size);
    row.Sha256 = written.Sha256;
    row.Outcome = written.Ok() ? TOutcome::Saved : TOutcome::Failed;
    row.Reason = written.Error;
    RecordFile(std::move(row));
}

// Keys are "sha:size". A dry run looks first at the files it planned and then at the catalog
// directly, since no recorder is made in a dry run. A real run asks only the recorder, so nothing
// is found before the first message opens.
std::optional<std::string> TAttachmentSaver::FindExtracted(const std::string& sha256, std::uint64_t size) const {
    const auto bytes = static_cast<std::int64_t>(size);
    if (DryRun) {
        if (const auto planned = planned_.find(sha256 + ":" + std::to_string(size)); planned != planned_.end())
            return planned->second;
        return catalog_ ? catalog_->FindExtracted(sha256, bytes) : std::nullopt;
    }
    return recorder_ ? recorder_->FindExtracted(sha256, bytes) : std::nullopt;
}

void TAttachmentSaver::Log(const std::string& line) const {
    if (LogLine)
        LogLine(line);
}

void TAttachmentSaver::Pause() const {
    if (PauseMilliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(PauseMilliseconds));
}

TAttachmentSaver::TRefusal TAttachmentSaver::Refusal(std::string_view attachmentName,
                                                    bool withoutExtensionPasses) const {
    return RefusalByRules(attachmentName, withoutExtensionPasses, ExtractAll, IncludeExtensions,
                          ExcludeExtensions);
}

// Static, so ParseAhead's filter can use it apart from the saver. The extension is upper-cased and
// trimmed, then checked in this order: none, not included (only when not extracting all),
// excluded. Example: "a.pdf" with include {PDF} and exclude {PDF} is Excluded, and exclusion
// applies even when all files are extracted.
TAttachmentSaver::TRefusal TAttachmentSaver::RefusalByRules(std::string_view attachmentName,
                                                          bool withoutExtensionPasses, bool extractAll,
                                                          const TStringList& include,
                                                          const TStringList& exclude) {
    const std::string ext = Trim(UpperCase(WindowsFileExt(attachmentName)));
    if (ext.empty())
        return withoutExtensionPasses ? TRefusal::None : TRefusal::NoExtension;
    if (!extractAll && !InList(ext, include))
        return TRefusal::NotIncluded;
    return InList(ext, exclude) ? TRefusal::Excluded : TRefusal::None;
}

// Each refusal adds to its own counter and becomes a catalog row with a reason; only a dry run
// also logs it.
bool TAttachmentSaver::Admit(std::string_view attachmentName, bool withoutExtensionPasses) {
    const std::string ext = Trim(UpperCase(WindowsFileExt(attachmentName)));
    TCatalogRow row;
    switch (Refusal(attachmentName, withoutExtensionPasses)) {
    case TRefusal::None:
        return true;
    case TRefusal::NoExtension:
        ++counts_.RefusedNoExtension;
        row.Outcome = TOutcome::RefusedNoExtension;
        row.Reason = "it has no extension";
        break;
    case TRefusal::NotIncluded:
        ++counts_.RefusedNotIncluded;
        row.Outcome = TOutcome::RefusedNotIncluded;
        row.Reason = ext + " is not in the include list";
        break;
    case TRefusal::Excluded:
        ++counts_.RefusedExcluded;
        row.Outcome = TOutcome::RefusedExcluded;
        row.Reason = ext + " is in the exclude list";
        break;
    }
    if (DryRun)
        Log("    Would refuse " + std::string(attachmentName) + ": " + row.Reason);
    row.Name = std::string(attachmentName);
    RecordFile(std::move(row));
    return false;
}

// If the expanded format ends without a file name, or names something that is already a directory,
// the attachment's own made-safe name is put below it. symlink_status does not follow a link, so a
// link to a directory is not taken as a directory; a status error leaves ec set and counts as not
// a directory.
std::string TAttachmentSaver::TargetPathFor(std::string_view attachmentName,
                                            std::string_view folderName,
                                            std::string_view fullFolderName,
                                            std::string_view subject, TDateTime messageDate,
                                            std::string_view fromName,
                                            std::string_view fromAddress) const {
    std::string target = JoinTargetPath(
        BaseDir, ExpandFileNameFormatFor(FileNameFormat, attachmentName, folderName, fullFolderName,
                                         subject, messageDate, fromName, fromAddress));
    std::error_code ec;
    if (ExtractFileName(target).empty() ||
        fs::is_directory(fs::symlink_status(fs::path(target), ec))) {
        // Without a name of its own the file would be called "1", "2", ...
        target = IncludeTrailingPathDelimiter(target) +
                 RelativeFormatPath(MakeSafeNamePart(attachmentName, false));
        // A name that is made safe to nothing still gets "_".
        if (ExtractFileName(target).empty())
            target += '_';
    }
    return target;
}

// The target is named from the message passed in. SaveAttachedFiles passes the outermost message,
// so files of nested messages get its subject, date and sender. FullFolderName, when set, replaces
// the folder name only in the full-folder-name slot.
std::string TAttachmentSaver::BuildTargetPath(const TZepMsg& message, const std::string& folderName,
                                              const std::string& attachmentName) const {
    return TargetPathFor(attachmentName, folderName, FullFolderName.empty() ? folderName : FullFolderName, message.Subject, message.Date,
                         message.GetFromName(), message.GetFromAddress());
}

// Counts the links CollectLinks returns under LinkFilter; callers use it to decide whether
// anything would be fetched.
int TAttachmentSaver::CountLinks(std::string_view text) const {
    TStringList links;
    CollectLinks(text, LinkFilter, links);
    return static_cast<int>(links.size());
}

std::string TAttachmentSaver::ImageDirectory(std::string_view folderName) const {
    // A folder's name comes from the store; it must stay one level below
    // InternetDir whatever it holds.
    std::string level = MakeSafeNamePart(folderName, false);
    // An empty or "." level would put the images directly in InternetDir, so it becomes "_".
    if (level.empty() || level == ".")
        level.assign(1, '_');
    return IncludeTrailingPathDelimiter(InternetDir) + RelativeFormatPath(level) + PathDelim;
}

// A dry run fetches nothing and returns 0, only logging the link count. Otherwise the job's
// settings are copied so a Fetched hook can record each download. Files that cannot be saved are
// reported through AttachmentNotSaved when it is set, and logged otherwise.
int TAttachmentSaver::DownloadLinks(const std::string& directory, std::string_view text) {
    if (DryRun) {
        if (const int links = CountLinks(text); links > 0)
            Log("    Would download the files of " + std::to_string(links) + " link(s) into " + directory);
        return 0;
    }
    TDownloadSettings settings = Download;
    if (recorder_ || catalog_)
        settings.Fetched = [this](const std::string& link, const TNewFileResult& written) {
            RecordDownload(link, written);
        };
    const int fetched = DownloadLinkedFiles(directory, text, LinkFilter, settings, &namer_, LogLine, &writer_,
                               [this](const std::string& path, const std::string& reason) {
                                   if (AttachmentNotSaved)
                                       AttachmentNotSaved(path, reason);
                                   else
                                       Log(UnableToSaveAttachmentLine(path, reason));
                               });
    counts_.LinksFetched += fetched;
    return fetched;
}

int TAttachmentSaver::DownloadFolderImages(std::string_view folderName, std::string_view firstBody,
                                           std::string_view secondBody) {
    // The writer makes the directory's missing levels, never through a link.
    const std::string directory = ImageDirectory(folderName);
    // Both bodies go to the same directory; the total is the number of files fetched from either.
    return DownloadLinks(directory, firstBody) + DownloadLinks(directory, secondBody);
}

// The dry-run counterpart of a write. With skipping on, a digest already planned or already in the
// catalog means the file would be skipped. Otherwise the name is made unique against both planned
// paths and entries on disk, and the digest is remembered, so later files of the run see this
// plan.
bool TAttachmentSaver::PlanFile(const std::string& target, std::string_view bytes, std::string_view name) {
    std::string sha;
    if (SkipPreviouslyExtracted) {
        sha = Sha256Hex(bytes);
        if (const auto existing = FindExtracted(sha, bytes.size())) {
            const std::string path = IncludeTrailingPathDelimiter(writer_.Root()) + *existing;
            Log("    Would skip " + std::string(name) + " (already extracted as " + path + ")");
            ++counts_.Skipped;
            if (AttachmentSkipped)
                AttachmentSkipped(path);
            return false;
        }
    }
    // A name the plan gave counts as taken, so the plan's next file of the same
    // name gets the name the run would give it.
    const std::string path = namer_.MakeUniqueFileName(target, [this](const std::string& candidate) {
        std::error_code ec;
        return plannedPaths_.count(candidate) > 0 || fs::exists(fs::symlink_status(candidate, ec));
    });
    plannedPaths_.insert(path);
    Log("    Would save " + std::string(name) + " as " + path);
    if (!sha.empty())
        planned_[sha + ":" + std::to_string(bytes.size())] = RelativePath(path);
    return true;
}

// The result views target itself, so it is valid only while target lives; callers pass it straight
// to the writer.
std::string_view TAttachmentSaver::RelativeTarget(const std::string& target) const {
    // Targets are built below the destination; the writer starts from there.
    const std::string root = IncludeTrailingPathDelimiter(writer_.Root());
    return std::string_view(target).starts_with(root) ? std::string_view(target).substr(root.size())
                                                      : std::string_view(target);
}

// Three routes: a dry run without skipping plans at once without reading the content; skipping
// with a catalog, or in a dry run, gathers all bytes into memory and goes through the byte
// overload; anything else streams the content to the writer, which digests it when Digest is on.
bool TAttachmentSaver::SaveFile(const std::string& target, const TFileContent& content,
                                std::string_view name) {
    if (DryRun && !SkipPreviouslyExtracted)
        return PlanFile(target, {}, name.empty() ? ExtractFileName(target) : std::string(name));
    if (SkipPreviouslyExtracted && (DryRun || catalog_)) {
        // The digest is wanted before the file is written: the bytes are gathered
        // once (they may come straight from the store), hashed, and written from
        // memory.
        std::string bytes;
        // A read failure is only logged in a dry run; in a real run it becomes a failed row and a
        // report through FileWritten, with target as the path.
        if (std::string error = ReadContent(content, bytes); !error.empty()) {
            const std::string attachmentName = name.empty() ? ExtractFileName(target) : std::string(name);
            if (DryRun) {
                Log("    Would fail to save " + attachmentName + ": " + error);
                return false;
            }
            TNewFileResult failed;
            failed.Path = target;
            failed.Error = std::move(error);
            return FileWritten(target, failed, attachmentName);
        }
        // bytes lives until this call returns, which is all the byte overload needs.
        return SaveFile(target, std::string_view(bytes), name);
    }
    const std::string attachmentName = name.empty() ? ExtractFileName(target) : std::string(name);
    return FileWritten(target, writer_.Write(RelativeTarget(target), content, namer_, FileTime()), attachmentName);
}

bool TAttachmentSaver::SaveFile(const std::string& target, std::string_view bytes, std::string_view name,
                                const TFileDigest* known) {
    const std::string attachmentName = name.empty() ? ExtractFileName(target) : std::string(name);
    if (DryRun)
        return PlanFile(target, bytes, attachmentName);
    // Without a catalog, or with neither a known digest nor skipping, the writer writes the file
    // and digests it itself when Digest is on.
    if (!catalog_ || (!known && !SkipPreviouslyExtracted))
        return FileWritten(target, writer_.Write(RelativeTarget(target), bytes, namer_, FileTime()),
                           attachmentName);
    // A digest taken ahead by PrepareFiles spares hashing the bytes again here.
    const std::string sha = known ? known->Sha256 : Sha256Hex(bytes);
    if (SkipPreviouslyExtracted) {
        if (const auto existing = FindExtracted(sha, bytes.size())) {
            const std::string path = IncludeTrailingPathDelimiter(writer_.Root()) + *existing;
            Log("    Skipped (already extracted as " + path + ")");
            ++counts_.Skipped;
            // The skipped row points at the earlier file's relative path, not at a new one.
            RecordFile(FileRow(attachmentName, TOutcome::Skipped, *existing, bytes.size(), sha));
            if (AttachmentSkipped)
                AttachmentSkipped(path);
            return false;
        }
    }
    // Digested already: the writer need not do it again.
    TNewFileResult result;
    {
        writer_.Digest = false;
        const TDigestBackOnExit digestBack{writer_};
        result = writer_.Write(RelativeTarget(target), bytes, namer_, FileTime());
    }
    // Size and digest are set from the bytes in hand because the writer was told not to digest.
    if (result.Ok()) {
        result.Size = bytes.size();
        result.Sha256 = sha;
    }
    return FileWritten(target, result, attachmentName);
}

// Returns whether the file was saved. Every result becomes a catalog row. A failure is also
// reported, through AttachmentNotSaved when set and as a log line otherwise, after a line for a
// directory that could not be made.
bool TAttachmentSaver::FileWritten(const std::string& target, const TNewFileResult& result,
                                   const std::string& attachmentName) {
    if (result.Ok()) {
        RecordFile(FileRow(attachmentName, TOutcome::Saved, RelativePath(result.Path), result.Size, result.Sha256));
        return true;
    }
    RecordFile(FileRow(attachmentName, TOutcome::Failed, RelativePath(result.Path), 0, {}, result.Error));
    if (result.DirectoryFailed)
        Log("Unable to Create Directory - " + ExtractFilePath(target));
    if (AttachmentNotSaved)
        AttachmentNotSaved(result.Path, result.Error);
    else
        Log(UnableToSaveAttachmentLine(result.Path, result.Error));
    return false;
}

TParsedMessage::TParsedMessage() = default;
TParsedMessage::~TParsedMessage() = default;
TParsedMessage::TParsedMessage(TParsedMessage&&) noexcept = default;
TParsedMessage& TParsedMessage::operator=(TParsedMessage&&) noexcept = default;

// Returns nullptr when PrepareFiles made no entry for the file, as when ahead work was off or the
// filter would refuse the file.
TParsedMessage::TFileAhead* TParsedMessage::AheadOf(const TAttachedFile& file) {
    const auto found = Ahead.find(&file);
    return found == Ahead.end() ? nullptr : &found->second;
}

// A parse error is swallowed, so parsed.Message is always set. The message lives behind a
// unique_ptr, so the file addresses used as keys in Ahead stay valid when the result is moved back
// to the caller.
TParsedMessage TAttachmentSaver::ParseMessage(std::string_view rawText, const TParseAhead& ahead) {
    TParsedMessage parsed;
    auto message = std::make_unique<TZepMsg>();
    try {
        // The parser reads the lines where they are in rawText; the message keeps
        // nothing of it.
        message->ParseText(rawText);
    } catch (...) {
        // What the parser found before the error is still saved.
    }
    if (ahead.Digests || ahead.NestedMessages)
        PrepareFiles(*message, ahead, 0, parsed);
    parsed.Message = std::move(message);
    return parsed;
}

// Wanted captures copies of ExtractAll and both lists, so it can run on a parsing thread without
// touching the saver.
TParseAhead TAttachmentSaver::ParseAhead() const {
    TParseAhead ahead;
    // The writer digests only for the catalog; a dry run writes nothing.
    ahead.Digests = writer_.Digest && !DryRun;
    if (ahead.Digests)
        ahead.Wanted = [extractAll = ExtractAll, include = IncludeExtensions,
                        exclude = ExcludeExtensions](std::string_view name) {
            return RefusalByRules(name, false, extractAll, include, exclude) == TRefusal::None;
        };
    ahead.NestedMessages = ExtractNestedMessages;
    return ahead;
}

// Parses on the calling thread with a default TParseAhead and saves at once.
bool TAttachmentSaver::SaveMessageAttachments(int& folderSavedCount, const std::string& folderName,
                                              std::string_view rawText, int& SavedCount) {
    SavedCount = 0;
    TParsedMessage parsed = ParseMessage(rawText);
    return SaveParsedMessage(folderSavedCount, folderName, parsed, SavedCount);
}

// Returns false when there is no message or nothing to save, meaning no attached files and no
// fetched images. It returns true when attached files exist, even if every one is refused. Fetched
// images count toward both counters.
bool TAttachmentSaver::SaveParsedMessage(int& folderSavedCount, const std::string& folderName,
                                         TParsedMessage& parsed, int& SavedCount) {
    SavedCount = 0;
    if (!parsed.Message)
        return false;
    TZepMsg& message = *parsed.Message;
    // On the worker, in message order, whatever thread parsed it.
    if (MessageParsed)
        MessageParsed(message);
    BeginMessage({.Folder = FullFolderName.empty() ? folderName : FullFolderName,
                  .MessageKey = MessageKeyOf(message.MessageId, LinesText(message.Headers)),
                  .MessageDate = CatalogTimeText(message.Date),
                  .Sender = SenderText(message.GetFromName(), message.GetFromAddress()),
                  .Subject = message.Subject});
    // Declared right after BeginMessage, so the message closes on every way out, including an
    // exception from the steps below.
    const TEndMessageOnExit endMessage{*this};
    Pause();

    int imagesSaved = 0;
    if (DownloadEmbeddedImages) {
        // Errors while fetching links are swallowed so the attached files are still saved.
        try {
            const std::string text = LinesText(message.GetText());
            const std::string html = LinesText(message.HTML);
            if (CountLinks(text) + CountLinks(html) > 0)
                imagesSaved = DownloadFolderImages(folderName, html, text);
        } catch (...) {
        }
    }
    folderSavedCount += imagesSaved;
    if (message.AttachedFiles.Count() == 0 && imagesSaved == 0)
        return false;
    SavedCount = imagesSaved;

    SaveAttachedFiles(message, message, folderName, 0, folderSavedCount, SavedCount, parsed);
    return true;
}

// A body that decodes is passed on as bytes along with any digest taken ahead; the catch handles a
// body that does not decode.
bool TAttachmentSaver::SaveAttachedFile(const std::string& target, TAttachedFile& file, const std::string& name,
                                        const TFileDigest* known) {
    std::string_view bytes;
    try {
        bytes = file.GetBodyBin().Bytes();
    } catch (...) {
        // A body that cannot be decoded: the writer reports it like a failed
        // write, under the name the file would have had.
        return SaveFile(target, [&file](const TBytesOut& out) {
            out(file.GetBodyBin().Bytes());
            return std::string();
        }, name);
    }
    return SaveFile(target, bytes, name, known);
}

// outer is the top-level message and names every target at any depth. Each named file is filtered
// and saved. A TNEF wrapper is then unpacked. A .eml file, when nested messages are on and within
// the depth cap, is opened and walked in turn, using the message parsed ahead when there is one.
void TAttachmentSaver::SaveAttachedFiles(TZepMsg& message, const TZepMsg& outer,
                                         const std::string& folderName, int depth,
                                         int& folderSavedCount, int& SavedCount, TParsedMessage& parsed) {
    for (std::size_t i = 0; i < message.AttachedFiles.Count(); ++i) {
        TAttachedFile& file = message.AttachedFiles[i];
        const std::string name = Trim(file.FileName);
        if (name.empty())
            continue;
        TParsedMessage::TFileAhead* ahead = parsed.AheadOf(file);
        if (Admit(name, false)) {
            const std::string target = BuildTargetPath(outer, folderName, file.FileName);
            Pause();
            // A digest from PrepareFiles is passed on so SaveFile need not hash the bytes again.
            if (SaveAttachedFile(target, file, name, ahead && ahead->Digest ? &*ahead->Digest : nullptr)) {
                ++folderSavedCount;
                ++SavedCount;
            }
        }
        // The wrapping itself went by the filter above; what it carries is looked at
        // whatever the filter said of it.
        if (IsTnefName(name)) {
            std::string_view stream;
            try {
                stream = file.GetBodyBin().Bytes();
            } catch (...) {
                // An undecodable body is a damaged stream with nothing in it.
            }
            const int inside = SaveTnefFiles(stream, name, folderName, false,
                                             [&](const std::string& innerName) {
                                                 return BuildTargetPath(outer, folderName, innerName);
                                             });
            folderSavedCount += inside;
            SavedCount += inside;
            continue;
        }
        // The attached message itself went by the filter above; what it carries is
        // looked at whatever the filter said of it.
        if (!ExtractNestedMessages || !OpensAsMessage(name))
            continue;
        // depth counts from 0 at the top message, so MaxNestedMessageDepth levels of attached
        // messages are opened; the next one is logged and left unopened.
        if (depth + 1 > MaxNestedMessageDepth) {
            Log("Attached message not opened - " + name + ": nested deeper than " +
                std::to_string(MaxNestedMessageDepth) + " messages");
            continue;
        }
        std::unique_ptr<TZepMsg> inner;
        if (ahead && ahead->Message) {
            // Moving it out empties the entry, so a message parsed ahead is walked only once.
            inner = std::move(ahead->Message);
        } else {
            inner = std::make_unique<TZepMsg>();
            try {
                inner->ParseText(file.GetBodyBin().Bytes());
            } catch (...) {
                // What the parser found before the error is still saved.
            }
        }
        // An attached message is strictly smaller than the one holding it, so every
        // branch ends, at the cap at the latest.
        SaveAttachedFiles(*inner, outer, folderName, depth + 1, folderSavedCount, SavedCount, parsed);
    }
}

} // namespace velmora
