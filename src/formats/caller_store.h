#pragma once
// The door's own record of its callers, for hosts that keep no EXITINFO.BBS: one SQLite
// database (kCallerStoreName in the door's directory, readable with the sqlite3 program)
// holding per caller today's kilobytes and files and the date they count for, the files
// and kilobytes up and down, and the upload time credit. Callers are keyed by their name as
// the drop file gives it (its bytes, compared exactly).
//
// Several nodes book into one store at once. Each booking is one statement in one
// transaction, so two nodes booking together both count; a node that finds the store
// locked waits up to the busy timeout. The journal is SQLite's write-ahead log where all
// nodes run on one host (the default: readers never wait for a writer), and the rollback
// journal where the door's directory is shared over the network, since the write-ahead
// log needs memory shared between the nodes' processes. All nodes of one store must use the
// same journal.
//
// The store never overwrites a file it cannot read as its own: a file that is no SQLite
// database, a damaged one, or someone else's database stops the door with a
// CallerStoreError and is left as it is.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morva {

inline constexpr const char* kCallerStoreName = "callers.db";

enum class CallerStoreJournal {
  kWal,       // write-ahead log: nodes on one host
  kRollback,  // rollback journal: the store on a network share
};

// The journal a setting names: "wal" (also an empty setting) or "rollback", letter case and
// blanks around it ignored. Nothing for anything else.
std::optional<CallerStoreJournal> ParseCallerStoreJournal(std::string_view text);

// One caller's counters. A caller the store has never seen has all zeros and no date.
struct CallerStoreRecord {
  std::string TodayDate;  // mm-dd-yy, the day TodayK and TodayFiles count for
  int64_t TodayK = 0;     // kilobytes downloaded on TodayDate
  int64_t TodayFiles = 0;
  int64_t Uploads = 0;  // files
  int64_t Downloads = 0;
  int64_t UpK = 0;  // kilobytes
  int64_t DownK = 0;
  int64_t UploadCredit = 0;  // minutes of time credit earned by uploads, in all
};

// Kilobytes (files) downloaded on `today` (mm-dd-yy): the record's today counts when its
// date is that day, else 0.
int64_t TodayKOn(const CallerStoreRecord& record, std::string_view today);
int64_t TodayFilesOn(const CallerStoreRecord& record, std::string_view today);

class CallerStoreError : public std::runtime_error {
 public:
  enum class Kind {
    kCannotOpen,  // not there and cannot be made, not readable or not writable
    kDamaged,     // no SQLite database, a damaged one, or not the door's
    kBusy,        // still locked by another node when the busy timeout ran out
    kFailed,      // any other failure of a booking (a full disk, an I/O error)
  };
  CallerStoreError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class CallerStore {
 public:
  struct Options {
    CallerStoreJournal journal = CallerStoreJournal::kWal;
    int busyTimeoutMs = 30000;
  };

  // Opens the store at `dosPath` (mapped as every path is), making it when there is no file
  // or an empty one. Checks it whole before anything is written. Throws CallerStoreError:
  // kCannotOpen, kDamaged (the file's bytes are left as they are), kBusy.
  static CallerStore Open(std::string_view dosPath, const Options& options);
  static CallerStore Open(std::string_view dosPath) { return Open(dosPath, Options{}); }

  CallerStore(CallerStore&&) noexcept;
  CallerStore& operator=(CallerStore&&) noexcept;
  ~CallerStore();

  // The caller's counters as they stand; zeros and no date for a caller not yet booked.
  // Throws CallerStoreError (kBusy, kFailed, kDamaged).
  CallerStoreRecord Find(std::string_view name);

  // The bookings, each one transaction. Numbers are from 0 to INT32_MAX
  // (std::invalid_argument otherwise). Throws CallerStoreError (kBusy, kFailed, kDamaged);
  // a booking that throws has changed nothing.
  //
  // A download of `files` files and `kb` kilobytes on `today` (mm-dd-yy): Downloads and
  // DownK grow; TodayK and TodayFiles grow when the record's date is `today` and start
  // again from this download when it is another day; the date becomes `today`.
  void AddDownload(std::string_view name, std::string_view today, int64_t kb, int64_t files);
  // An upload of `files` files and `kb` kilobytes that earned `creditMinutes` of time.
  void AddUpload(std::string_view name, int64_t kb, int64_t files, int64_t creditMinutes);

  // The journal the store runs with.
  CallerStoreJournal Journal() const;

 private:
  struct Impl;
  explicit CallerStore(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace morva
