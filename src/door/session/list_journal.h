#pragma once
// A file list's journal: the changes that could not get the list in time (a download
// counter, an upload's line), kept beside the list until the next rewrite of that list,
// by any node, applies them. Nothing is given up.
//
// The journal of "DIR\FILES.BBS" is the hidden file "DIR\.FILES.BBS.journal" (the list's
// name as it is on disk). It is appended under its own lock (the journal's exclusive share
// lock, held only to append a record or to read or trim the journal), one record a line:
//   "MJ1 " kind " " length " " checksum " " payload LF
// kind "C" raises the download counter of the file named by the payload, "L" adds the
// payload as a line at the end of the list, "A" marks records as applied (below). length
// is the payload's byte count, checksum the FNV-1a hash of kind and payload (8 hex
// digits). A record is complete or ignored: one cut short by a crash, or damaged, is
// skipped, and an append first ends a cut line so that the next record starts a line.
//
// Applying it. A rewrite holds the list for exclusive use; then it reads the journal's
// pending records, applies them to the text before its own change, and before it replaces
// the list appends an "A" record that names the end of what it read and the hash of the
// list it is about to write. After the replacement it removes the records it applied (and
// every "A" record) from the journal, keeping those appended meanwhile; an empty journal
// is deleted. A rewrite killed between the replacement and that trim leaves an "A" record
// whose hash is the list's: the next reader of the journal takes the records before it as
// applied. One killed before the replacement leaves an "A" record whose hash is not the
// list's: it is void, and the records are applied by the next rewrite.
//
// What a reader sees: the list as last rewritten, and in the area listing the download
// counters still in the journal raised on the lines shown (ReadJournalCounters). A change
// in the journal is written into the list by the next rewrite of the list (the next
// booking that finds the rewrite due, the next upload into it, the sysop's next command
// on it). Bookings of a big list gather there on purpose (ChangeListOrJournal).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "door/session/session.h"
#include "formats/list_text.h"

namespace morva {

enum class ListChangeKind : char {
  kRaiseCounter = 'C',  // raise the download counter of the file named (RaiseDownloadCounter)
  kAddLine = 'L',       // add the line at the end of the list
};

struct ListChange {
  ListChangeKind Kind;
  std::string Text;  // the file's name or the line (without a line end)
};

// How long the journal's lock is waited for: it is held only for an append or for
// reading a journal of a few records.
inline constexpr int64_t kJournalWaitMs = 30 * 1000;

// The journal of the list at `listPath`.
std::string ListJournalPath(std::string_view listPath);

// Appends `changes` to the journal of the list at `listPath`, synced before it returns.
// Throws DosError (70 when the journal's lock stays held for kJournalWaitMs).
void AppendToListJournal(Session& door, std::string_view listPath,
                         const std::vector<ListChange>& changes);

// The journal's records that the list does not hold yet, and how many bytes of the
// journal were read.
struct PendingJournal {
  std::vector<ListChange> Changes;
  uint64_t End = 0;
  bool Exists = false;  // there is a journal (even one whose records are all applied)
};

// Reads the pending records of the journal of `listPath`; the caller holds the list for
// exclusive use, and `listBytes` is the list as read under that hold.
PendingJournal ReadListJournal(Session& door, std::string_view listPath,
                               std::string_view listBytes);

// The download counters pending in the journal of the list at `listPath`, for a reader
// who shows the list's lines (ListReader): each file's name (as booked) and how many
// raises wait for it, in the order of their first record. The journal's lock is taken as
// for an append. Nothing when there is no journal or its lock stays held, and nothing
// when it holds an "A" record: a rewrite was killed after its mark (or is being
// completed), and whether its records are in the list only the list's whole text tells;
// the next rewrite settles it.
struct JournalCounter {
  std::string Name;
  int64_t Raises = 0;
};
// By CounterKeyOfName of the file's name.
using JournalCounters = std::unordered_map<std::string, JournalCounter>;
JournalCounters ReadJournalCounters(Session& door, std::string_view listPath);

// `line` with the pending counters raised (RaiseDownloadCounter, once for each raise) when
// it is the line of one of their files.
std::string WithJournalCounters(std::string line, const JournalCounters& counters);

// What RaiseDownloadCounter matches: a name's key (upper-cased, trailing blanks dropped)
// equals the key of its file's line (its first word upper-cased). One look-up per line
// finds the counters of a line among many.
std::string CounterKeyOfName(std::string_view name);
std::string CounterKeyOfLine(std::string_view line);

// Applies `changes` to `text` in order (each run of counters in one pass over the lines).
// Returns the counters that found no entry of their file (a file moved to another area
// meanwhile: the booking looks for it there).
std::vector<ListChange> ApplyListChanges(ListText& text, const std::vector<ListChange>& changes);

// Before the list is replaced by `newList`: the "A" record for the first `end` bytes.
void MarkListJournalApplied(Session& door, std::string_view listPath, uint64_t end,
                            std::string_view newList);

// Hands a change appended after what a rewrite read to whoever takes it elsewhere: true
// when it was written there (it then leaves this journal).
using CarryListChange = std::function<bool(const ListChange&)>;

// After the list was replaced: removes the first `end` bytes' records and every "A"
// record, and the later records `carry` took (see CarryListChange); deletes a journal that
// is left empty.
void TrimListJournal(Session& door, std::string_view listPath, uint64_t end,
                     const CarryListChange& carry = nullptr);

// The journal's text of one record (exposed for tests that cut records short).
std::string ListJournalRecord(char kind, std::string_view payload);

}  // namespace morva
