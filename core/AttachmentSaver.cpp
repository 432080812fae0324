#include "core/AttachmentSaver.h"

#include "core/FileNameFormat.h"
#include "core/LinkHarvest.h"
#include "core/Paths.h"
#include "mime/TnefReader.h"
#include "mime/ZepMsg.h"
#include "support/StringUtils.h"

#include <chrono>
#include <memory>
#include <filesystem>
#include <system_error>
#include <thread>

namespace velmora {

namespace {

namespace fs = std::filesystem;

bool InList(std::string_view ext, const TStringList& list) {
    for (const std::string& entry : list)
        if (SameText(ext, entry))
            return true;
    return false;
}

} // namespace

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
    const std::string ext = Trim(UpperCase(WindowsFileExt(attachmentName)));
    if (ext.empty())
        return withoutExtensionPasses ? TRefusal::None : TRefusal::NoExtension;
    if (!ExtractAll && !InList(ext, IncludeExtensions))
        return TRefusal::NotIncluded;
    return InList(ext, ExcludeExtensions) ? TRefusal::Excluded : TRefusal::None;
}

bool TAttachmentSaver::Admit(std::string_view attachmentName, bool withoutExtensionPasses) {
    switch (Refusal(attachmentName, withoutExtensionPasses)) {
    case TRefusal::None:
        return true;
    case TRefusal::NoExtension:
        ++counts_.RefusedNoExtension;
        break;
    case TRefusal::NotIncluded:
        ++counts_.RefusedNotIncluded;
        break;
    case TRefusal::Excluded:
        ++counts_.RefusedExcluded;
        break;
    }
    return false;
}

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
        if (ExtractFileName(target).empty())
            target += '_';
    }
    return target;
}

std::string TAttachmentSaver::BuildTargetPath(const TZepMsg& message, const std::string& folderName,
                                              const std::string& attachmentName) const {
    return TargetPathFor(attachmentName, folderName, FullFolderName.empty() ? folderName : FullFolderName, message.Subject, message.Date,
                         message.GetFromName(), message.GetFromAddress());
}

int TAttachmentSaver::CountLinks(std::string_view text) const {
    TStringList links;
    CollectLinks(text, LinkFilter, links);
    return static_cast<int>(links.size());
}

std::string TAttachmentSaver::ImageDirectory(std::string_view folderName) const {
    // A folder's name comes from the store; it must stay one level below
    // InternetDir whatever it holds.
    std::string level = MakeSafeNamePart(folderName, false);
    if (level.empty() || level == ".")
        level.assign(1, '_');
    return IncludeTrailingPathDelimiter(InternetDir) + RelativeFormatPath(level) + PathDelim;
}

int TAttachmentSaver::DownloadLinks(const std::string& directory, std::string_view text) {
    const int fetched = DownloadLinkedFiles(directory, text, LinkFilter, Download, &namer_, LogLine, &writer_,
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
    return DownloadLinks(directory, firstBody) + DownloadLinks(directory, secondBody);
}

bool TAttachmentSaver::SaveFile(const std::string& target, const TFileContent& content) {
    // Targets are built below the destination; the writer starts from there.
    const std::string root = IncludeTrailingPathDelimiter(writer_.Root());
    const std::string_view relative =
        std::string_view(target).starts_with(root) ? std::string_view(target).substr(root.size())
                                                   : std::string_view(target);
    const TNewFileResult result =
        writer_.Write(relative, content, namer_, FileTimesFromMessage ? MessageTime : std::nullopt);
    if (result.Ok())
        return true;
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

TParsedMessage TAttachmentSaver::ParseMessage(std::string_view rawText) {
    TParsedMessage parsed;
    auto message = std::make_unique<TZepMsg>();
    try {
        // The parser reads the lines where they are in rawText; the message keeps
        // nothing of it.
        message->ParseText(rawText);
    } catch (...) {
        // What the parser found before the error is still saved.
    }
    parsed.Message = std::move(message);
    return parsed;
}

bool TAttachmentSaver::SaveMessageAttachments(int& folderSavedCount, const std::string& folderName,
                                              std::string_view rawText, int& SavedCount) {
    SavedCount = 0;
    TParsedMessage parsed = ParseMessage(rawText);
    return SaveParsedMessage(folderSavedCount, folderName, parsed, SavedCount);
}

bool TAttachmentSaver::SaveParsedMessage(int& folderSavedCount, const std::string& folderName,
                                         TParsedMessage& parsed, int& SavedCount) {
    SavedCount = 0;
    if (!parsed.Message)
        return false;
    TZepMsg& message = *parsed.Message;
    // On the worker, in message order, whatever thread parsed it.
    if (MessageParsed)
        MessageParsed(message);
    Pause();

    int imagesSaved = 0;
    if (DownloadEmbeddedImages) {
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

    SaveAttachedFiles(message, message, folderName, 0, folderSavedCount, SavedCount);
    return true;
}

void TAttachmentSaver::SaveAttachedFiles(TZepMsg& message, const TZepMsg& outer,
                                         const std::string& folderName, int depth,
                                         int& folderSavedCount, int& SavedCount) {
    for (std::size_t i = 0; i < message.AttachedFiles.Count(); ++i) {
        TAttachedFile& file = message.AttachedFiles[i];
        const std::string name = Trim(file.FileName);
        if (name.empty())
            continue;
        if (Admit(name, false)) {
            const std::string target = BuildTargetPath(outer, folderName, file.FileName);
            Pause();
            // A body that cannot be decoded throws: the writer reports it like a
            // failed write.
            if (SaveFile(target, [&file](const TBytesOut& out) {
                    out(file.GetBodyBin().Bytes());
                    return std::string();
                })) {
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
        if (!ExtractNestedMessages || !SameText(ExtractFileExt(name), ".eml"))
            continue;
        if (depth + 1 > MaxNestedMessageDepth) {
            Log("Attached message not opened - " + name + ": nested deeper than " +
                std::to_string(MaxNestedMessageDepth) + " messages");
            continue;
        }
        auto inner = std::make_unique<TZepMsg>();
        try {
            inner->ParseText(file.GetBodyBin().Bytes());
        } catch (...) {
            // What the parser found before the error is still saved.
        }
        // An attached message is strictly smaller than the one holding it, so every
        // branch ends, at the cap at the latest.
        SaveAttachedFiles(*inner, outer, folderName, depth + 1, folderSavedCount, SavedCount);
    }
}

} // namespace velmora
