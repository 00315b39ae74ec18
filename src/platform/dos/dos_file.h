#pragma once
// Files opened the way the system opens them: for reading, writing, appending or record
// access, shared or for exclusive use. Share modes are advisory locks (flock, never
// waiting); a conflict with another process is run-time error 70. All failures throw
// DosError (see dos_error.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace morva {

enum class OpenMode {
  kInput,   // reading; the file must exist (53 / 76 otherwise)
  kOutput,  // writing from the start; creates or truncates
  kAppend,  // writing at the end; creates when missing
  kRandom,  // fixed-length records, read and write; creates an empty file when missing
};

enum class ShareMode {
  kNone,       // no lock taken
  kShared,     // LOCK_SH: others may read, nobody may hold it exclusively
  kExclusive,  // LOCK_EX: nobody else may hold any lock
};

class DosFile {
 public:
  // Opens `dosPath` (mapped with HostPath). `recordLength` matters only for kRandom.
  // On failure throws DosError; a lock conflict is 70.
  static DosFile Open(std::string_view dosPath, OpenMode mode, ShareMode share = ShareMode::kNone,
                      uint32_t recordLength = 128);

  DosFile(DosFile&&) noexcept;
  DosFile& operator=(DosFile&&) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();  // closes; releases the lock

  // Text reading. Reads one line: a line ends at LF, and a CR directly before that LF is
  // dropped (so CR LF and a lone LF both end a line); a Ctrl-Z (26) ends the file (but
  // see KeepInnerCtrlZ). Returns false (and leaves `line` empty) at end of file; a last
  // line without a line end is still returned.
  bool ReadLine(std::string& line);
  // Reads lines as ReadLine does and appends each to `out` followed by `lineEnd`: whole
  // lines, until `out` holds at least `sizeLimit` bytes or `lineLimit` lines were read, or
  // the text ends. Returns how many lines were appended (0 at end of file). For text that
  // is passed on in blocks: the lines go from the file's buffer straight into `out`.
  size_t AppendLines(std::string& out, size_t sizeLimit, size_t lineLimit,
                     std::string_view lineEnd);
  // True when no further ReadLine would return a line.
  bool AtEnd();
  // From now on a Ctrl-Z ends the text only when it is the file's very last byte; one
  // anywhere else is text like any other byte. For the file lists, whose rewrites keep
  // such a byte (formats/list_text.h): a reader must see the lines a rewrite keeps.
  void KeepInnerCtrlZ();
  // The file offset of the next byte ReadLine reads, and a move to another one (the next
  // ReadLine reads from `offset`). For a reader that lets a file go and later takes it up
  // where it was.
  uint64_t TextOffset();
  void SeekText(uint64_t offset);

  // Text writing: WriteLine adds CR LF, Write writes the bytes as given.
  void Write(std::string_view bytes);
  void WriteLine(std::string_view line);

  // Whole-file byte access (for binary formats read item by item).
  std::string ReadAll();

  // Record access (kRandom). Records are numbered from 1. ReadRecord returns the bytes of
  // record n that exist: recordLength bytes, fewer for a final partial record, none past
  // the end. WriteRecord writes exactly recordLength bytes (shorter data is padded with
  // NULs, longer is cut) at (n - 1) * recordLength, extending the file as needed.
  std::string ReadRecord(uint32_t n);
  void WriteRecord(uint32_t n, std::string_view bytes);
  uint32_t RecordLength() const;

  // Length in bytes of the open file.
  uint64_t Length();

  // Replaces the file's contents as ReplaceFileContents does and returns the new file held
  // for exclusive use: its share lock is taken before the file appears under its name, so
  // nobody takes it for use (shared or exclusive) before the caller closes it. For a
  // rewrite with work left after the replacement. The file returned is only held (Close).
  static DosFile ReplaceHeld(std::string_view dosPath, std::string_view bytes);

  // Flushes buffered writes and forces them to disk.
  void Sync();

  // True when a FileWaitMark with a ticket below `ticket` is on this open file (any mark
  // when `ticket` is 0): someone came to wait for it before the caller. See FileWaitMark.
  bool WaitedForBefore(uint64_t ticket);

  // Marks the open file as one its holder changes only by replacing it whole (ReplaceHeld,
  // ReplaceFileContents: a new file renamed over it): the bytes of this file never change,
  // so a reader may read them while it is held (ReplacedOnlyWhole). Until it is closed.
  void MarkReplacedOnlyWhole();
  // True when another open file holds the mark of MarkReplacedOnlyWhole on this file.
  bool ReplacedOnlyWhole();

  // Closes now (errors while flushing throw); the destructor then does nothing. Any later
  // operation but Close throws DosError 52 (bad file number), as on a moved-from file.
  void Close();

 private:
  struct Impl;
  explicit DosFile(std::unique_ptr<Impl> impl);
  Impl& Live();  // the open file; DosError 52 once closed or moved from
  std::unique_ptr<Impl> impl_;
};

// Signs on a shared file beside its share lock, for waits that are fair: a share lock
// (flock) goes to whoever tries at the right moment, so a process that tries now and then
// loses to a stream of others. The signs are byte-range locks of an open file description
// (F_OFD_SETLK) on bytes far past any file's end: independent of the share locks, never
// taken over by another process, and gone when their process dies.
//
// A FileWaitMark says "someone waits for this file" and queues its owner: its first Renew
// gives it a ticket (the time it began to wait), later waiters have later tickets. While
// one exists for the file at a path, OthersWaitFor(path) is true, and those who only try
// (the booking of a counter) step back; a waiter takes its turn only when no older one
// waits (OlderWaiting), so waiters get the file in the order they came.
class FileWaitMark {
 public:
  FileWaitMark() = default;
  ~FileWaitMark();
  FileWaitMark(const FileWaitMark&) = delete;
  FileWaitMark& operator=(const FileWaitMark&) = delete;

  // Puts the mark on the file now at `dosPath` (again, when the file there was replaced
  // since). Nothing when the file is missing or cannot be opened.
  void Renew(std::string_view dosPath);

  // True when a waiter older than this one marks the file at `dosPath`; before the first
  // Renew, when any waiter does.
  bool OlderWaiting(std::string_view dosPath) const;

  // The ticket: 0 before the first Renew.
  uint64_t Ticket() const { return ticket_; }

 private:
  int fd_ = -1;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  uint64_t ticket_ = 0;
};

// True when a FileWaitMark is on the file at `dosPath` (the caller's own marks count too).
bool OthersWaitFor(std::string_view dosPath);

// Writes a whole file so that a crash at any moment leaves the old or the new contents,
// never a torn file: a work file unique to this process beside the target, fsync, rename.
// A symbolic link at the path stays: the file it points to is the one replaced. A file
// that may not be written (read-only) is not replaced: error 70, as an open for output.
void ReplaceFileContents(std::string_view dosPath, std::string_view bytes);

}  // namespace morva
