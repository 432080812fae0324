#include "core/Catalog.h"

#include "core/Paths.h"
#include "support/DateTime.h"
#include "support/StringUtils.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// OutcomeText and OutcomeFromText both search this table, so each pair maps both ways. The "saved"
// text must stay equal to the literal 'saved' used in the partial index and in FindExtracted's
// query.
constexpr std::array<std::pair<TOutcome, std::string_view>, 6> OutcomeNames{{
    {TOutcome::Saved, "saved"},
    {TOutcome::Skipped, "skipped"},
    {TOutcome::RefusedNoExtension, "refused-no-extension"},
    {TOutcome::RefusedNotIncluded, "refused-not-included"},
    {TOutcome::RefusedExcluded, "refused-excluded"},
    {TOutcome::Failed, "failed"},
}};

// Schema steps: Migrations[i] takes a database from user_version i to i + 1.
// Never edit a step that has shipped; add the next one and raise SchemaVersion.
constexpr std::array<const char*, TCatalog::SchemaVersion> Migrations{{
    // 0 -> 1: the first schema.
    R"sql(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  started TEXT NOT NULL,
  ended TEXT NOT NULL DEFAULT '',
  store_kind TEXT NOT NULL,
  store_location TEXT NOT NULL,
  options TEXT NOT NULL DEFAULT '',
  messages INTEGER NOT NULL DEFAULT 0,
  saved INTEGER NOT NULL DEFAULT 0,
  skipped INTEGER NOT NULL DEFAULT 0,
  refused INTEGER NOT NULL DEFAULT 0,
  failed INTEGER NOT NULL DEFAULT 0,
  downloaded INTEGER NOT NULL DEFAULT 0,
  stopped INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE attachments(
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES runs(id),
  folder TEXT NOT NULL,
  message_key TEXT NOT NULL,
  message_date TEXT NOT NULL DEFAULT '',
  sender TEXT NOT NULL DEFAULT '',
  subject TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  sha256 TEXT NOT NULL DEFAULT '',
  path TEXT NOT NULL DEFAULT '',
  outcome TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT ''
);
CREATE INDEX attachments_run ON attachments(run_id);
CREATE INDEX attachments_saved_content ON attachments(sha256, size) WHERE outcome = 'saved';
CREATE TABLE addresses(
  address TEXT PRIMARY KEY,
  messages INTEGER NOT NULL DEFAULT 0
);
)sql",
}};

// A prepared statement, finalised when it goes out of scope; or one the catalog
// keeps prepared (a statement of every message), reset for its next use instead.
class TStatement {
public:
    // An owned statement is prepared for this use alone and finalised by the destructor. A prepare
    // failure throws with SQLite's message, and since the object was never built, no destructor
    // runs.
    TStatement(sqlite3* db, const char* sql) : db_(db), owned_(true) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw ECatalogError(sqlite3_errmsg(db));
    }
    // Wraps a statement from TCatalog::Kept without taking ownership. Destruction only resets it
    // and clears its bindings, so its next user starts clean; the catalog finalises it when it
    // closes.
    TStatement(sqlite3* db, sqlite3_stmt* kept) : db_(db), stmt_(kept), owned_(false) {}
    ~TStatement() {
        if (owned_)
            sqlite3_finalize(stmt_);
        else
            Reset();
    }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // SQLITE_TRANSIENT makes SQLite copy the bytes. The view may therefore point into a temporary,
    // such as the result of CatalogTimeText, that is gone before Step runs.
    TStatement& Bind(int index, std::string_view text) {
        Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    TStatement& Bind(int index, std::int64_t value) {
        Check(sqlite3_bind_int64(stmt_, index, value));
        return *this;
    }
    // True while a row is there to read.
    bool Step() {
        // Any code other than ROW or DONE throws with the connection's message; this covers a
        // constraint failure and a BUSY that outlasted the timeout.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw ECatalogError(sqlite3_errmsg(db_));
    }
    // Without a reset, a stepped statement refuses new bindings. Clearing them sets every
    // parameter to NULL, so a parameter left unbound fails a NOT NULL column instead of silently
    // reusing the previous row's value.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string Text(int column) const {
        // A NULL column gives a null pointer and reads as empty. The length comes from
        // sqlite3_column_bytes, called after the text is fetched, so embedded NUL bytes are kept.
        const auto* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    // A NULL column reads as 0.
    std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    void Check(int rc) const {
        if (rc != SQLITE_OK)
            throw ECatalogError(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_;
};

// sqlite3_exec that waits out another run's lock. The busy handler covers most
// waits, but SQLite answers BUSY at once where waiting could deadlock (two
// runs opening a new catalog and switching it to WAL together); there the
// statement is tried again until the same time-out has passed.
int ExecWaiting(sqlite3* db, const char* sql, std::string& words) {
    // The deadline is fixed once, so all retries together stop after BusyTimeoutMs (120000 ms),
    // however many attempts that takes.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TCatalog::BusyTimeoutMs);
    for (;;) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        // Masking to the low byte folds extended codes into their primary code, so every BUSY or
        // LOCKED variant is retried.
        const int primary = rc & 0xff;
        // Returns on success, on any error other than busy or locked, or once the deadline has
        // passed. The message is filled only on failure, preferring the one sqlite3_exec produced.
        if (rc == SQLITE_OK || (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= deadline) {
            if (rc != SQLITE_OK)
                words = error ? error : sqlite3_errmsg(db);
            sqlite3_free(error);
            return rc;
        }
        sqlite3_free(error);
        // With a 20 ms pause between tries, a statement is attempted roughly 6000 times before the
        // deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// BEGIN IMMEDIATE takes the write lock at once, so waiting for another run
// happens here, under the busy timeout, and never half way through.
class TTransaction {
public:
    // If BEGIN fails, the constructor throws, so the destructor never tries to roll back a
    // transaction that never started.
    explicit TTransaction(sqlite3* db) : db_(db) { Exec("BEGIN IMMEDIATE"); }
    // When Commit was not reached, for example because a Step threw, the work is rolled back.
    // Errors are ignored here because a destructor must not throw.
    ~TTransaction() {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // done_ is set only after COMMIT succeeds, so a failed COMMIT still ends in a rollback.
    void Commit() {
        Exec("COMMIT");
        done_ = true;
    }

private:
    void Exec(const char* sql) {
        std::string words;
        if (ExecWaiting(db_, sql, words) != SQLITE_OK)
            throw ECatalogError(words);
    }
    sqlite3* db_;
    bool done_ = false;
};

int ReadUserVersion(sqlite3* db) {
    TStatement version(db, "PRAGMA user_version");
    return version.Step() ? static_cast<int>(version.Int(0)) : 0;
}

// The column order must match the indices used in ReadRow. The trailing space lets Rows append
// WHERE or ORDER BY directly.
const char* RowColumns =
    "a.id, a.run_id, r.store_kind, r.store_location, a.folder, a.message_key, a.message_date, "
    "a.sender, a.subject, a.name, a.url, a.size, a.sha256, a.path, a.outcome, a.reason "
    "FROM attachments a JOIN runs r ON r.id = a.run_id ";

TCatalogRow ReadRow(const TStatement& s) {
    TCatalogRow row;
    row.Id = s.Int(0);
    row.Run = s.Int(1);
    row.StoreKind = s.Text(2);
    row.StoreLocation = s.Text(3);
    row.Folder = s.Text(4);
    row.MessageKey = s.Text(5);
    row.MessageDate = s.Text(6);
    row.Sender = s.Text(7);
    row.Subject = s.Text(8);
    row.Name = s.Text(9);
    row.Url = s.Text(10);
    row.Size = s.Int(11);
    row.Sha256 = s.Text(12);
    row.Path = s.Text(13);
    // A text this build does not know (a later version's outcome in a migrated-down
    // copy, say) reads as a failure rather than being dropped from the report.
    row.Outcome = OutcomeFromText(s.Text(14)).value_or(TOutcome::Failed);
    row.Reason = s.Text(15);
    return row;
}

} // namespace

// Any value missing from OutcomeNames falls back to "failed".
std::string_view OutcomeText(TOutcome outcome) {
    for (const auto& [value, text] : OutcomeNames)
        if (value == outcome)
            return text;
    return "failed";
}

std::optional<TOutcome> OutcomeFromText(std::string_view text) {
    for (const auto& [value, name] : OutcomeNames)
        if (name == text)
            return value;
    return std::nullopt;
}

// A date-time value of 0 means "no date" and yields "". Otherwise the parts are formatted as a
// 19-character text, which fits in the 32-byte buffer.
std::string CatalogTimeText(double dateTime) {
    if (dateTime == 0)
        return {};
    const DateParts p = DecodeDateTime(dateTime);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
    return text;
}

// The destination is trimmed, given a trailing path delimiter, and ".velmora/catalog.sqlite" is
// appended.
std::string TCatalog::PathFor(std::string_view destination) {
    return IncludeTrailingPathDelimiter(Trim(destination)) + ".velmora/catalog.sqlite";
}

TCatalog::TCatalog(const std::string& path, TOpen mode) : path_(path) {
    const fs::path file(path);
    // Two levels up from the file: the parent of ".../dest/.velmora/catalog.sqlite" is the
    // ".velmora" directory, and its parent is "dest".
    destination_ = file.parent_path().parent_path().string();
    std::error_code ec;
    // Checking first gives a report a clearer message than the one SQLite would give. An error in
    // the check counts as "missing".
    if (mode == TOpen::Existing && !fs::exists(file, ec))
        throw ECatalogError("No catalog at " + path + ": no run has written into this destination");
    if (mode == TOpen::Create) {
        fs::create_directories(file.parent_path(), ec);
        if (ec)
            throw ECatalogError("Unable to create " + file.parent_path().string() + ": " + ec.message());
    }
    // Without SQLITE_OPEN_CREATE, opening a missing file fails instead of making an empty
    // database.
    const int flags = SQLITE_OPEN_READWRITE | (mode == TOpen::Create ? SQLITE_OPEN_CREATE : 0);
    // SQLite usually returns a handle even when opening fails, and that handle must still be
    // closed. db_ stays null only when memory could not be allocated.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string words = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw ECatalogError("Unable to open the catalog " + path + ": " + words);
    }
    // A constructor that throws runs no destructor, so any failure from here on closes the handle
    // itself before rethrowing.
    try {
        sqlite3_busy_timeout(db_, BusyTimeoutMs);
        int version = 0;
        try {
            version = ReadUserVersion(db_);
        } catch (const ECatalogError& e) {
            // A prepare error here usually means the file is not an SQLite database.
            Fail(std::string("not a catalog (") + e.what() + ")");
        }
        if (version > SchemaVersion)
            Fail("written by a newer version of Velmora (catalog schema " + std::to_string(version) +
                 ", this version reads up to " + std::to_string(SchemaVersion) +
                 "); use that version, or another destination");
        // WAL keeps reports from waiting for a run; NORMAL loses nothing when the
        // process dies, only on a power cut, and keeps a transaction per message cheap.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        // A checkpoint syncs the database file while the run waits; a run writes
        // a few megabytes of rows, so they are copied into it a few times, not
        // every thousand pages (the last connection to close checkpoints too).
        Exec("PRAGMA wal_autocheckpoint=8192");
        // Foreign-key enforcement is a per-connection setting, so it is turned on at every open.
        // It makes attachments.run_id reject an id that is not in runs.
        Exec("PRAGMA foreign_keys=ON");
        // A catalog already at SchemaVersion skips migration and takes no write lock.
        if (version < SchemaVersion)
            Migrate();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

// Kept statements are finalised first, because sqlite3_close refuses to close a connection that
// still has unfinalised statements.
TCatalog::~TCatalog() {
    for (const auto& [sql, statement] : kept_)
        sqlite3_finalize(statement);
    sqlite3_close(db_);
}

// Statements are matched by pointer, not by text, which is why each caller passes its own static
// literal. PERSISTENT tells SQLite that the statement will be reused many times.
sqlite3_stmt* TCatalog::Kept(const char* sql) const {
    for (const auto& [keptSql, statement] : kept_)
        if (keptSql == sql)
            return statement;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw ECatalogError(sqlite3_errmsg(db_));
    kept_.emplace_back(sql, statement);
    return statement;
}

void TCatalog::Fail(const std::string& what) const {
    throw ECatalogError("The catalog " + path_ + " is " + what);
}

void TCatalog::Exec(const char* sql) const {
    std::string words;
    if (ExecWaiting(db_, sql, words) != SQLITE_OK)
        Fail("not usable: " + words);
}

// The version is read again under the lock that BEGIN IMMEDIATE takes. A second run that waited
// for the first therefore finds the schema already current and runs no steps. For example, version
// 0 with SchemaVersion 1 runs Migrations[0] and then sets the version to 1.
void TCatalog::Migrate() {
    TTransaction transaction(db_);
    // Another run may have migrated while this one waited for the lock.
    const int version = ReadUserVersion(db_);
    if (version > SchemaVersion)
        Fail("written by a newer version of Velmora");
    for (int step = version; step < SchemaVersion; ++step)
        Exec(Migrations[static_cast<std::size_t>(step)]);
    // The version is set in the same transaction as the steps, so a failed step rolls back both
    // and the database keeps its old version.
    Exec(("PRAGMA user_version=" + std::to_string(SchemaVersion)).c_str());
    transaction.Commit();
}

// An empty Started is stamped with the current time. The new id is read from the connection's own
// last-insert value, which inserts by other connections do not change.
std::int64_t TCatalog::BeginRun(const TCatalogRun& run) {
    TTransaction transaction(db_);
    TStatement insert(db_, "INSERT INTO runs(started, store_kind, store_location, options) "
                           "VALUES(?1, ?2, ?3, ?4)");
    insert.Bind(1, run.Started.empty() ? CatalogTimeText(Now()) : run.Started)
        .Bind(2, run.StoreKind)
        .Bind(3, run.StoreLocation)
        .Bind(4, run.Options);
    insert.Step();
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    transaction.Commit();
    return id;
}

// An empty Ended is stamped with the current time, and Stopped is stored as 0 or 1. An id that
// matches no run updates nothing and raises no error.
void TCatalog::EndRun(std::int64_t runId, const TCatalogRun& counts) {
    TTransaction transaction(db_);
    TStatement update(db_, "UPDATE runs SET ended = ?2, messages = ?3, saved = ?4, skipped = ?5, "
                           "refused = ?6, failed = ?7, downloaded = ?8, stopped = ?9 WHERE id = ?1");
    update.Bind(1, runId)
        .Bind(2, counts.Ended.empty() ? CatalogTimeText(Now()) : counts.Ended)
        .Bind(3, counts.Messages)
        .Bind(4, counts.Saved)
        .Bind(5, counts.Skipped)
        .Bind(6, counts.Refused)
        .Bind(7, counts.Failed)
        .Bind(8, counts.Downloaded)
        .Bind(9, std::int64_t{counts.Stopped});
    update.Step();
    transaction.Commit();
}

// An empty list returns at once and takes no write lock. All rows of the call commit together or
// not at all.
void TCatalog::AddRows(std::vector<TCatalogRow>& rows) {
    if (rows.empty())
        return;
    TTransaction transaction(db_);
    static constexpr const char* Sql =
        "INSERT INTO attachments(run_id, folder, message_key, message_date, "
        "sender, subject, name, url, size, sha256, path, outcome, reason) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
    TStatement insert(db_, Kept(Sql));
    for (TCatalogRow& row : rows) {
        insert.Bind(1, row.Run)
            .Bind(2, row.Folder)
            .Bind(3, row.MessageKey)
            .Bind(4, row.MessageDate)
            .Bind(5, row.Sender)
            .Bind(6, row.Subject)
            .Bind(7, row.Name)
            .Bind(8, row.Url)
            .Bind(9, row.Size)
            .Bind(10, row.Sha256)
            .Bind(11, row.Path)
            .Bind(12, OutcomeText(row.Outcome))
            .Bind(13, row.Reason);
        insert.Step();
        row.Id = sqlite3_last_insert_rowid(db_);
        // Each row is reset before the next is bound. The TStatement destructor resets once more
        // after the loop, leaving the kept statement ready for the next message.
        insert.Reset();
    }
    transaction.Commit();
}

// Counts are added, not replaced: a stored 3 plus an incoming 2 becomes 5, and a new address is
// inserted with 2. The map's keys are unique, so no address appears twice in one call.
void TCatalog::AddAddressCounts(const std::map<std::string, std::int64_t>& counts) {
    if (counts.empty())
        return;
    TTransaction transaction(db_);
    TStatement upsert(db_, "INSERT INTO addresses(address, messages) VALUES(?1, ?2) "
                           "ON CONFLICT(address) DO UPDATE SET messages = messages + excluded.messages");
    for (const auto& [address, messages] : counts) {
        upsert.Bind(1, address).Bind(2, messages);
        upsert.Step();
        upsert.Reset();
    }
    transaction.Commit();
}

std::vector<TAddressCount> TCatalog::Addresses() const {
    TStatement select(db_, "SELECT address, messages FROM addresses ORDER BY address");
    std::vector<TAddressCount> result;
    while (select.Step())
        result.push_back({select.Text(0), select.Int(1)});
    return result;
}

// Rows are tried in id order, so the earliest saved copy that still checks out wins. Rows with an
// empty path are passed over.
std::optional<std::string> TCatalog::FindExtracted(std::string_view sha256, std::int64_t size) const {
    static constexpr const char* Sql =
        "SELECT path FROM attachments WHERE sha256 = ?1 AND size = ?2 AND outcome = 'saved' ORDER BY id";
    TStatement select(db_, Kept(Sql));
    select.Bind(1, sha256).Bind(2, size);
    while (select.Step()) {
        const std::string relative = select.Text(0);
        if (relative.empty())
            continue;
        // The user may have moved, deleted or edited the file since: only a
        // regular file of that size still counts (a link could point anywhere).
        std::error_code ec;
        const fs::path file = fs::path(destination_) / relative;
        // symlink_status does not follow a link, so a link fails the regular-file test.
        const fs::file_status status = fs::symlink_status(file, ec);
        if (ec || !fs::is_regular_file(status))
            continue;
        // Only the size is compared; the file's bytes are not hashed again.
        const auto onDisk = fs::file_size(file, ec);
        if (!ec && onDisk == static_cast<std::uintmax_t>(size))
            return relative;
    }
    return std::nullopt;
}

std::vector<TCatalogRun> TCatalog::Runs() const {
    TStatement select(db_, "SELECT id, started, ended, store_kind, store_location, options, messages, "
                           "saved, skipped, refused, failed, downloaded, stopped FROM runs ORDER BY id");
    std::vector<TCatalogRun> result;
    while (select.Step()) {
        TCatalogRun run;
        run.Id = select.Int(0);
        run.Started = select.Text(1);
        run.Ended = select.Text(2);
        run.StoreKind = select.Text(3);
        run.StoreLocation = select.Text(4);
        run.Options = select.Text(5);
        run.Messages = select.Int(6);
        run.Saved = select.Int(7);
        run.Skipped = select.Int(8);
        run.Refused = select.Int(9);
        run.Failed = select.Int(10);
        run.Downloaded = select.Int(11);
        // Stopped is stored as an integer, and any non-zero value reads as true.
        run.Stopped = select.Int(12) != 0;
        result.push_back(std::move(run));
    }
    return result;
}

std::int64_t TCatalog::LastRun() const {
    // COALESCE turns the NULL that MAX gives on an empty table into 0.
    TStatement select(db_, "SELECT COALESCE(MAX(id), 0) FROM runs");
    return select.Step() ? select.Int(0) : 0;
}

std::vector<TCatalogRow> TCatalog::Rows(std::int64_t runId) const {
    // A runId of 0 selects every run. The text differs per call, so this statement is prepared
    // each time rather than kept.
    const std::string sql = std::string("SELECT ") + RowColumns +
                            (runId ? "WHERE a.run_id = ?1 ORDER BY a.id" : "ORDER BY a.id");
    TStatement select(db_, sql.c_str());
    if (runId)
        select.Bind(1, runId);
    std::vector<TCatalogRow> result;
    while (select.Step())
        result.push_back(ReadRow(select));
    return result;
}

// Opens the file read-only, so a missing file fails to open instead of being created. No busy
// timeout is set, and nothing is migrated. The handle is closed on every path.
int TCatalog::FileSchemaVersion(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw ECatalogError("Unable to open " + path);
    }
    int version = 0;
    try {
        version = ReadUserVersion(db);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    return version;
}

} // namespace velmora
