#pragma once
// A run's side of the catalog: its row in the runs table, the message in hand
// and that message's rows until it ends, and the lookup behind "skip previously
// extracted". One object per run, used on the run's worker thread.
#include "core/Catalog.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What the rows of one message share.
struct TMessageContext {
    std::string Folder;      // path in the store, levels joined by "\\"
    std::string MessageKey;  // see MessageKeyOf (Internet messages) and the Outlook history key
    std::string MessageDate; // CatalogTimeText of the message's date
    std::string Sender;
    std::string Subject;
};

// The catalog's key of an Internet message: its Message-ID as written, trimmed;
// without one, "sha256:" and the digest of its header block, so that the same
// message read again gets the same key.
std::string MessageKeyOf(std::string_view messageId, std::string_view headerBlock);

class TCatalogRecorder {
public:
    // Adds the run's row (store and options from run) to catalog.
    TCatalogRecorder(std::shared_ptr<TCatalog> catalog, const TCatalogRun& run);

    std::int64_t RunId() const { return runId_; }
    TCatalog& Catalog() const { return *catalog_; }

    // Starts a message; one still open is ended first.
    void BeginMessage(TMessageContext context);
    // Writes the open message's rows in one transaction. Nothing when none is open.
    void EndMessage();
    // Adds a row for the open message (run and context filled in here).
    void Add(TCatalogRow row);

    // A file with these bytes that this run or an earlier one saved into the
    // destination and that is still there with that size: its path relative to
    // the destination.
    std::optional<std::string> FindExtracted(std::string_view sha256, std::int64_t size) const;

    // Ends the open message and the run's row; stopped: the user stopped the run.
    void EndRun(bool stopped);

    // The counts of the rows added so far.
    const TCatalogRun& Counts() const { return counts_; }

private:
    std::shared_ptr<TCatalog> catalog_;
    std::int64_t runId_ = 0;
    bool messageOpen_ = false;
    TMessageContext context_;
    std::vector<TCatalogRow> pending_;
    TCatalogRun counts_;
};

} // namespace velmora
