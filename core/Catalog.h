#pragma once
// The catalog of a destination directory: one SQLite database,
// <destination>/.velmora/catalog.sqlite, holding a row for every run into the
// destination, a row for every attachment and linked file a run met (with what
// became of it), and the e-mail addresses gathered from the messages.
//
// The database is in WAL mode, so a reader (a report) never waits for a run;
// writers take the lock per transaction and wait for it up to BusyTimeoutMs, so
// a second run into the same destination interleaves with the first instead of
// failing. A run writes one transaction per message: a run that is killed loses
// at most the message in hand.
//
// Every failure throws ECatalogError with words a user can act on.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora {

class ECatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What became of one attachment or linked file. The text form (OutcomeText) is
// what the database and the report hold.
enum class TOutcome {
    Saved,              // written; Path names the file
    Skipped,            // same bytes already extracted; Path names that file
    RefusedNoExtension, // the rule refuses names without an extension
    RefusedNotIncluded, // the extension is not in the include list
    RefusedExcluded,    // the extension is in the exclude list
    Failed,             // could not be written; Reason says why
};
std::string_view OutcomeText(TOutcome outcome);
// Inverse of OutcomeText; nullopt for any other text.
std::optional<TOutcome> OutcomeFromText(std::string_view text);

// One row of the attachments table.
struct TCatalogRow {
    std::int64_t Id = 0;  // given by the catalog
    std::int64_t Run = 0; // the run's id
    std::string StoreKind;     // "WindowsMail", "OutlookExpress", "outlook"
    std::string StoreLocation; // the store as the user named it
    std::string Folder;        // folder path in the store, levels joined by "\\"
    std::string MessageKey;    // Message-ID, else a hash of the header block; Outlook: history key
    std::string MessageDate;   // "YYYY-MM-DD HH:MM:SS" local time, "" when unknown
    std::string Sender;
    std::string Subject;
    std::string Name; // the attachment's original name; "" for a linked file
    std::string Url;  // the link of a linked file; "" for an attachment
    std::int64_t Size = 0;
    std::string Sha256; // lower-case hex; "" when the bytes were never read whole
    std::string Path;   // relative to the destination, "/" separated; "" when none
    TOutcome Outcome = TOutcome::Saved;
    std::string Reason; // the error of a failure; "" otherwise
    bool operator==(const TCatalogRow&) const = default;
};

// One row of the runs table.
struct TCatalogRun {
    std::int64_t Id = 0;
    std::string Started; // "YYYY-MM-DD HH:MM:SS" local time
    std::string Ended;   // "" while running, or when the run was killed
    std::string StoreKind;
    std::string StoreLocation;
    std::string Options; // the run's options as a line of text
    std::int64_t Messages = 0;
    std::int64_t Saved = 0;
    std::int64_t Skipped = 0;
    std::int64_t Refused = 0;
    std::int64_t Failed = 0;
    std::int64_t Downloaded = 0;
    bool Stopped = false;
    bool operator==(const TCatalogRun&) const = default;
};

// An address gathered from messages and the number of messages it came from.
struct TAddressCount {
    std::string Address;
    std::int64_t Messages = 0;
    bool operator==(const TAddressCount&) const = default;
};

class TCatalog {
public:
    // The schema this build writes; PRAGMA user_version holds it. Older
    // catalogs are migrated on open, newer ones refused.
    static constexpr int SchemaVersion = 1;
    // How long a writer waits for another run's transaction.
    static constexpr int BusyTimeoutMs = 120000;

    // <destination>/.velmora/catalog.sqlite (destination trimmed).
    static std::string PathFor(std::string_view destination);

    enum class TOpen {
        Create,   // make the directory and the database when missing (a run)
        Existing, // the database must exist (a report); throws otherwise
    };
    // Opens the catalog at path; migrates an older schema, refuses a newer one.
    explicit TCatalog(const std::string& path, TOpen mode = TOpen::Create);
    ~TCatalog();
    TCatalog(const TCatalog&) = delete;
    TCatalog& operator=(const TCatalog&) = delete;

    const std::string& Path() const { return path_; }
    // The destination the catalog belongs to (the directory above ".velmora").
    const std::string& Destination() const { return destination_; }

    // Inserts a run row with Started, store and options from run (its counts and
    // Id are ignored) and returns the new run's id.
    std::int64_t BeginRun(const TCatalogRun& run);
    // Sets the run's end time (now), counts and stopped flag.
    void EndRun(std::int64_t runId, const TCatalogRun& counts);

    // Writes the rows of one message in one transaction (rows get their ids).
    void AddRows(std::vector<TCatalogRow>& rows);

    // Adds each address's message count to what the catalog holds (one transaction).
    void AddAddressCounts(const std::map<std::string, std::int64_t>& counts);
    // Every address with its count, sorted by address.
    std::vector<TAddressCount> Addresses() const;

    // The relative path of a file saved earlier with these bytes that is still
    // in the destination with this size, else nullopt.
    std::optional<std::string> FindExtracted(std::string_view sha256, std::int64_t size) const;

    std::vector<TCatalogRun> Runs() const;
    // The latest run's id, 0 when there is none.
    std::int64_t LastRun() const;
    // The rows of one run, or of all runs for runId 0, in the order written.
    std::vector<TCatalogRow> Rows(std::int64_t runId = 0) const;

    // The user_version of the database at path without migrating it (tests and
    // diagnostics); 0 for a database without one.
    static int FileSchemaVersion(const std::string& path);

private:
    void Exec(const char* sql) const;
    void Migrate();
    [[noreturn]] void Fail(const std::string& what) const;
    // The statement of sql (a literal: kept by its address), prepared on first use
    // and kept until the catalog closes: the statements of every message.
    sqlite3_stmt* Kept(const char* sql) const;

    std::string path_;
    std::string destination_;
    sqlite3* db_ = nullptr;
    mutable std::vector<std::pair<const char*, sqlite3_stmt*>> kept_;
};

// "YYYY-MM-DD HH:MM:SS" of a local date-time value; "" for 0 (no date).
std::string CatalogTimeText(double dateTime);

} // namespace velmora
