#include "core/CatalogRecorder.h"

#include "support/Sha256.h"
#include "support/StringUtils.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora {

std::string MessageKeyOf(std::string_view messageId, std::string_view headerBlock) {
    const std::string id = Trim(messageId);
    return id.empty() ? "sha256:" + Sha256Hex(headerBlock) : id;
}

TCatalogRecorder::TCatalogRecorder(std::shared_ptr<TCatalog> catalog, const TCatalogRun& run)
    : catalog_(std::move(catalog)) {
    runId_ = catalog_->BeginRun(run);
    counts_.StoreKind = run.StoreKind;
    counts_.StoreLocation = run.StoreLocation;
    counts_.Options = run.Options;
}

void TCatalogRecorder::BeginMessage(TMessageContext context) {
    EndMessage();
    context_ = std::move(context);
    messageOpen_ = true;
    ++counts_.Messages;
}

void TCatalogRecorder::EndMessage() {
    if (!messageOpen_)
        return;
    messageOpen_ = false;
    // The rows go even when the write fails, so one bad message does not repeat
    // its rows in the next one.
    std::vector<TCatalogRow> rows = std::move(pending_);
    pending_.clear();
    catalog_->AddRows(rows);
}

void TCatalogRecorder::Add(TCatalogRow row) {
    row.Run = runId_;
    row.Folder = context_.Folder;
    row.MessageKey = context_.MessageKey;
    row.MessageDate = context_.MessageDate;
    row.Sender = context_.Sender;
    row.Subject = context_.Subject;
    switch (row.Outcome) {
    case TOutcome::Saved:
        ++(row.Url.empty() ? counts_.Saved : counts_.Downloaded);
        break;
    case TOutcome::Skipped:
        ++counts_.Skipped;
        break;
    case TOutcome::Failed:
        ++counts_.Failed;
        break;
    default:
        ++counts_.Refused;
        break;
    }
    pending_.push_back(std::move(row));
    // Rows outside a message (none of the sources makes them) are not kept waiting.
    if (!messageOpen_) {
        std::vector<TCatalogRow> rows = std::move(pending_);
        pending_.clear();
        catalog_->AddRows(rows);
    }
}

std::optional<std::string> TCatalogRecorder::FindExtracted(std::string_view sha256,
                                                           std::int64_t size) const {
    // The message in hand may carry the same file twice (a logo in two parts);
    // its rows are not in the database yet.
    namespace fs = std::filesystem;
    for (const TCatalogRow& row : pending_) {
        if (row.Outcome != TOutcome::Saved || row.Sha256 != sha256 || row.Size != size || row.Path.empty())
            continue;
        std::error_code ec;
        const fs::path file = fs::path(catalog_->Destination()) / row.Path;
        if (fs::is_regular_file(fs::symlink_status(file, ec)) &&
            fs::file_size(file, ec) == static_cast<std::uintmax_t>(size) && !ec)
            return row.Path;
    }
    return catalog_->FindExtracted(sha256, size);
}

void TCatalogRecorder::EndRun(bool stopped) {
    EndMessage();
    counts_.Stopped = stopped;
    catalog_->EndRun(runId_, counts_);
}

} // namespace velmora
