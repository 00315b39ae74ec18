#include "formats/caller_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/os/ascii.h"

namespace morva {
namespace {

// Marks a database as the door's caller store (PRAGMA application_id), so that another
// program's database named like it is never taken for one and changed.
constexpr int kApplicationId = 0x4D565243;  // "MVRC"
constexpr int kSchemaVersion = 1;

constexpr const char* kCreateSchema = R"sql(
CREATE TABLE callers (
  name          TEXT PRIMARY KEY NOT NULL,
  today_date    TEXT NOT NULL DEFAULT '',
  today_k       INTEGER NOT NULL DEFAULT 0,
  today_files   INTEGER NOT NULL DEFAULT 0,
  uploads       INTEGER NOT NULL DEFAULT 0,
  downloads     INTEGER NOT NULL DEFAULT 0,
  up_k          INTEGER NOT NULL DEFAULT 0,
  down_k        INTEGER NOT NULL DEFAULT 0,
  upload_credit INTEGER NOT NULL DEFAULT 0
);
)sql";

constexpr const char* kFind =
    "SELECT today_date, today_k, today_files, uploads, downloads, up_k, down_k, upload_credit "
    "FROM callers WHERE name = ?1";

// Today's counts start again when the booking is for another day than the record's. The
// right-hand sides all see the row as it was before the update.
constexpr const char* kAddDownload = R"sql(
INSERT INTO callers (name, today_date, today_k, today_files, downloads, down_k)
VALUES (?1, ?2, ?3, ?4, ?4, ?3)
ON CONFLICT (name) DO UPDATE SET
  today_k = CASE WHEN today_date = excluded.today_date
                 THEN today_k + excluded.today_k ELSE excluded.today_k END,
  today_files = CASE WHEN today_date = excluded.today_date
                     THEN today_files + excluded.today_files ELSE excluded.today_files END,
  today_date = excluded.today_date,
  downloads = downloads + excluded.downloads,
  down_k = down_k + excluded.down_k
)sql";

constexpr const char* kAddUpload = R"sql(
INSERT INTO callers (name, uploads, up_k, upload_credit) VALUES (?1, ?2, ?3, ?4)
ON CONFLICT (name) DO UPDATE SET
  uploads = uploads + excluded.uploads,
  up_k = up_k + excluded.up_k,
  upload_credit = upload_credit + excluded.upload_credit
)sql";

CallerStoreError::Kind KindOf(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return CallerStoreError::Kind::kBusy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return CallerStoreError::Kind::kDamaged;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return CallerStoreError::Kind::kCannotOpen;
    default:
      return CallerStoreError::Kind::kFailed;
  }
}

struct Database {
  sqlite3* db = nullptr;
  std::string path;  // the host path, for the error texts

  [[noreturn]] void Fail(int rc, const std::string& what) const {
    const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const CallerStoreError::Kind kind = KindOf(rc);
    if (kind == CallerStoreError::Kind::kDamaged) Damaged(detail);
    throw CallerStoreError(kind, "caller store " + path + ": " + what + ": " + detail);
  }

  [[noreturn]] void Damaged(const std::string& detail) const {
    throw CallerStoreError(CallerStoreError::Kind::kDamaged,
                           "caller store " + path + " is damaged or not the door's (" + detail +
                               "); it is left as it is: restore it, or move it away to start "
                               "a new one");
  }
};

// A prepared statement, finalised when it goes.
class Statement {
 public:
  Statement() = default;
  Statement(const Database& db, const char* sql, const char* what) : db_(&db) {
    const int rc = sqlite3_prepare_v3(db.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) db.Fail(rc, what);
  }
  Statement(Statement&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    std::swap(db_, other.db_);
    std::swap(stmt_, other.stmt_);
    return *this;
  }
  ~Statement() { sqlite3_finalize(stmt_); }

  void BindText(int index, std::string_view text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT),
          "binding a value");
  }
  void BindInt(int index, int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value), "binding a value");
  }

  // Steps once: true for a row, false when done. Throws for an error.
  bool Step(const char* what) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    db_->Fail(rc, what);
  }
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  void Check(int rc, const char* what) const {
    if (rc != SQLITE_OK) db_->Fail(rc, what);
  }

  const Database* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

void Execute(const Database& db, const char* sql, const char* what) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db.db, sql, nullptr, nullptr, &message);
  sqlite3_free(message);  // sqlite3_errmsg says it again
  if (rc != SQLITE_OK) db.Fail(rc, what);
}

int64_t IntOf(const Database& db, const char* sql, const char* what) {
  Statement statement(db, sql, what);
  if (!statement.Step(what)) return 0;
  return statement.Int(0);
}

std::string TextOf(const Database& db, const char* sql, const char* what) {
  Statement statement(db, sql, what);
  if (!statement.Step(what)) return std::string();
  return statement.Text(0);
}

void CheckAmount(int64_t value, const char* what) {
  if (value < 0 || value > INT32_MAX) {
    throw std::invalid_argument(std::string("caller store booking: ") + what + " out of range");
  }
}

void CheckName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("caller store: a caller's name holds a NUL byte");
  }
}

// Reads the whole file through SQLite before anything writes to it: a file that is no
// database, a damaged one or another program's is refused as it is.
// True for a new store (nothing in it yet).
bool CheckWhole(const Database& db) {
  {
    Statement check(db, "PRAGMA quick_check(1)", "checking the file");
    if (!check.Step("checking the file") || check.Text(0) != "ok") {
      std::string detail = check.Text(0);
      for (char& ch : detail) {
        if (ch == '\n') ch = ' ';
      }
      db.Damaged(detail);
    }
  }
  const int64_t objects = IntOf(db, "SELECT count(*) FROM sqlite_schema", "reading the schema");
  const int64_t id = IntOf(db, "PRAGMA application_id", "reading the schema");
  if (objects > 0 && id != kApplicationId) db.Damaged("a database of another program");
  return objects == 0;
}

// Changing the journal needs the store to itself, and SQLite gives up at once, without its
// busy handler, while another connection holds it. For a new store that is nodes opening
// it together: the change is tried again after a pause, as the busy handler would, until
// the busy timeout has passed. For a store in use it is a node running with the other
// journal setting, which waiting would not cure.
std::string ChangeJournal(const Database& db, const std::string& sql, bool fresh,
                          int busyTimeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(busyTimeoutMs);
  std::chrono::milliseconds pause(1);
  for (;;) {
    try {
      return TextOf(db, sql.c_str(), "choosing the journal");
    } catch (const CallerStoreError& e) {
      if (e.kind() != CallerStoreError::Kind::kBusy) throw;
      if (!fresh || Clock::now() >= giveUp) return std::string();
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

void SetJournal(const Database& db, CallerStoreJournal journal, bool fresh, int busyTimeoutMs) {
  const char* wanted = journal == CallerStoreJournal::kWal ? "wal" : "delete";
  const std::string mode = TextOf(db, "PRAGMA journal_mode", "reading the journal");
  if (mode != wanted && ChangeJournal(db, std::string("PRAGMA journal_mode = ") + wanted, fresh,
                                      busyTimeoutMs) != wanted) {
    throw CallerStoreError(CallerStoreError::Kind::kCannotOpen,
                           "caller store " + db.path + " runs with the " +
                               (mode == "wal" ? "write-ahead log" : "journal mode " + mode) +
                               " and another node has it open: every node must use the same "
                               "journal setting");
  }
  // Every booking is on the disk when it returns, in either journal.
  Execute(db, "PRAGMA synchronous = FULL", "choosing the journal");
}

// Makes the table in a new store; two nodes making it at once make it once.
void MakeSchema(const Database& db) {
  Execute(db, "BEGIN IMMEDIATE", "making the store");
  try {
    if (IntOf(db, "SELECT count(*) FROM sqlite_schema", "making the store") == 0) {
      Execute(db, kCreateSchema, "making the store");
      const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                "; PRAGMA user_version = " + std::to_string(kSchemaVersion);
      Execute(db, marks.c_str(), "making the store");
    }
    Execute(db, "COMMIT", "making the store");
  } catch (...) {
    sqlite3_exec(db.db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  if (IntOf(db, "PRAGMA user_version", "reading the schema") != kSchemaVersion) {
    db.Damaged("a layout this door does not know");
  }
}

// Puts a persistent statement back (reset, its bindings cleared) however its use ends.
struct ResetWhenDone {
  Statement& statement;
  ~ResetWhenDone() { statement.Reset(); }
};

}  // namespace

std::optional<CallerStoreJournal> ParseCallerStoreJournal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const std::string word = UpperAscii(text);
  if (word.empty() || word == "WAL") return CallerStoreJournal::kWal;
  if (word == "ROLLBACK") return CallerStoreJournal::kRollback;
  return std::nullopt;
}

int64_t TodayKOn(const CallerStoreRecord& record, std::string_view today) {
  return record.TodayDate == today ? record.TodayK : 0;
}

int64_t TodayFilesOn(const CallerStoreRecord& record, std::string_view today) {
  return record.TodayDate == today ? record.TodayFiles : 0;
}

struct CallerStore::Impl {
  Database db;
  CallerStoreJournal journal = CallerStoreJournal::kWal;
  Statement find;
  Statement addDownload;
  Statement addUpload;

  ~Impl() {
    // The statements go before the connection.
    find = Statement();
    addDownload = Statement();
    addUpload = Statement();
    sqlite3_close_v2(db.db);
  }
};

CallerStore::CallerStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CallerStore::CallerStore(CallerStore&&) noexcept = default;
CallerStore& CallerStore::operator=(CallerStore&&) noexcept = default;
CallerStore::~CallerStore() = default;

CallerStore CallerStore::Open(std::string_view dosPath, const Options& options) {
  auto impl = std::make_unique<Impl>();
  Database& db = impl->db;
  try {
    db.path = HostPathForFile(dosPath, "open");
  } catch (const DosError& e) {
    throw CallerStoreError(CallerStoreError::Kind::kCannotOpen, e.what());
  }
  const int rc = sqlite3_open_v2(
      db.path.c_str(), &db.db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
      nullptr);
  if (rc != SQLITE_OK) db.Fail(rc, "opening");
  if (sqlite3_db_readonly(db.db, "main") == 1) {
    throw CallerStoreError(CallerStoreError::Kind::kCannotOpen,
                           "caller store " + db.path + " cannot be written");
  }
  sqlite3_busy_timeout(db.db, options.busyTimeoutMs);
  // A database file is data, never code: no triggers or views of the file's own run with
  // more than plain SQL, and nothing the file says can damage it further.
  sqlite3_db_config(db.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);

  const bool fresh = CheckWhole(db);
  SetJournal(db, options.journal, fresh, options.busyTimeoutMs);
  MakeSchema(db);
  impl->journal = options.journal;
  impl->find = Statement(db, kFind, "reading the schema");
  impl->addDownload = Statement(db, kAddDownload, "reading the schema");
  impl->addUpload = Statement(db, kAddUpload, "reading the schema");
  return CallerStore(std::move(impl));
}

CallerStoreRecord CallerStore::Find(std::string_view name) {
  CheckName(name);
  Statement& find = impl_->find;
  const ResetWhenDone done{find};
  find.BindText(1, name);
  CallerStoreRecord record;
  if (find.Step("reading a caller")) {
    record.TodayDate = find.Text(0);
    record.TodayK = find.Int(1);
    record.TodayFiles = find.Int(2);
    record.Uploads = find.Int(3);
    record.Downloads = find.Int(4);
    record.UpK = find.Int(5);
    record.DownK = find.Int(6);
    record.UploadCredit = find.Int(7);
  }
  return record;
}

void CallerStore::AddDownload(std::string_view name, std::string_view today, int64_t kb,
                              int64_t files) {
  CheckName(name);
  CheckName(today);
  CheckAmount(kb, "kilobytes");
  CheckAmount(files, "files");
  Statement& add = impl_->addDownload;
  const ResetWhenDone done{add};
  add.BindText(1, name);
  add.BindText(2, today);
  add.BindInt(3, kb);
  add.BindInt(4, files);
  add.Step("booking a download");
}

void CallerStore::AddUpload(std::string_view name, int64_t kb, int64_t files,
                            int64_t creditMinutes) {
  CheckName(name);
  CheckAmount(kb, "kilobytes");
  CheckAmount(files, "files");
  CheckAmount(creditMinutes, "upload credit");
  Statement& add = impl_->addUpload;
  const ResetWhenDone done{add};
  add.BindText(1, name);
  add.BindInt(2, files);
  add.BindInt(3, kb);
  add.BindInt(4, creditMinutes);
  add.Step("booking an upload");
}

CallerStoreJournal CallerStore::Journal() const {
  return impl_->journal;
}

}  // namespace morva
