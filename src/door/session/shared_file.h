#pragma once
// Files shared between nodes: waiting while another node holds one, and the one way a
// shared text list is rewritten.
//
// The locked rewrite. The list is held for exclusive use from the first line read until
// the rewrite is done with the journal, and replaced in one step (a work file unique to
// the process, fsync, rename: DosFile::ReplaceHeld, whose new file is locked before it
// has the list's name), so a crash leaves the old or the new list, no node's update is
// lost and no other rewrite starts between the replacement and the journal's trim. No
// work file with a fixed name is used. Every byte the transform does not change is
// written back as it was read: each line keeps its own line end (CR LF, a lone LF, none
// on a last line), a Ctrl-Z inside the list is text, and one that is the list's last byte
// stays its end-of-file mark (formats/list_text.h).
//
// The list's journal (list_journal.h). Every rewrite applies the journal's pending
// changes first; a change that cannot get the list in time (a download counter, an
// upload's line: ChangeListOrJournal) goes to the journal instead, so none is given up,
// and so do the download counters of a big list while its rewrite is not due
// (ListRewriteDue).
//
// Fair waits. Whoever waits for a list to rewrite it (the sysop: HeldList with
// ListTurn::kWaits) or to read it (OpenWhenFree) marks the list while it waits
// (FileWaitMark) and takes its turn after those who came before it; the changes that can
// go to the journal (ListTurn::kTries) step back while a list is marked: a waiter gets the
// list once the rewrite in progress and the waiters before it are done, however many
// nodes book. A rewrite marks the list it holds as replaced only whole
// (MarkReplacedOnlyWhole), and a reader that asks for it (the area listing) reads such a
// list as it stands instead of waiting. Nobody holds a list while waiting for a person
// (the listings, the sysop's in maintenance mode too, let it go before they wait for a
// key), so a list is waited for up to kListRewriteWaitMs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "door/session/list_journal.h"
#include "door/session/session.h"
#include "formats/list_text.h"
#include "platform/dos/dos_file.h"

namespace morva {

// The wait the readers and the sysop's rewrites ask for (OpenWhenFree waits at least
// kListRewriteWaitMs whatever is asked). Rewrites hold a list only while they read and
// write it; readers let a list go before they wait for a caller.
inline constexpr int64_t kBusyListWaitMs = 1000;

// How long a list held by other nodes' rewrites is waited for by a reader or the sysop: one
// rewrite of a big list on slow storage takes seconds.
inline constexpr int64_t kListRewriteWaitMs = 30 * 1000;

// How long a change that can go to the list's journal tries to get the list first.
inline constexpr int64_t kListTryWaitMs = 1000;

// Opens a shared file as `DosFile::Open` does, waiting while another node holds it or
// others came to wait for it first: the file is marked as waited for (FileWaitMark, in
// the order of coming) and tried again every 20 ms on the door's clock. The lock conflict
// (error 70) is thrown after the longer of `waitMs` and kListRewriteWaitMs. Other errors are
// thrown at once.
//
// With `readWhileRewritten` (a reader: kInput, kShared), a list held by a rewrite (HeldList,
// which marks it MarkReplacedOnlyWhole) is not waited for: it is opened without a share
// lock and read as it stands, since the rewrite replaces it by a new file and never
// changes its bytes; the reader sees the rewrite from its next opening on.
DosFile OpenWhenFree(Session& door, std::string_view dosPath, OpenMode mode, ShareMode share,
                     uint32_t recordLength = 128, int64_t waitMs = 5000,
                     bool readWhileRewritten = false);

// Opens a shared file for exclusive use as DosFile::Open does, but only while nobody waits
// for it (FileWaitMark): tried every `stepMs` for up to `waitMs`, then DosError 70. For
// those who step back for the waiters (a booking; an append to a journal, which lets the
// rewrite that holds the list and needs the journal go first).
DosFile OpenUnlessWaitedFor(Session& door, std::string_view dosPath, OpenMode mode, int64_t waitMs,
                            int64_t stepMs);

// How a list is waited for: by a reader or the sysop, who get it in their turn, or by a
// change that can go to the journal, which tries and steps back while others wait.
enum class ListTurn { kWaits, kTries };

// One list held for exclusive use, for a rewrite that needs the whole text, or more than
// one list at a time (a move of files from one area's list to another's).
class HeldList {
 public:
  // Takes the list at `dosPath` (as OpenWhenFree for kWaits; for kTries up to `waitMs`,
  // never while another waits), then DosError 70. A missing list is error 53, or, with
  // `createMissing`, created empty first. The journal's pending changes are applied to
  // the bytes read.
  HeldList(Session& door, std::string_view dosPath, bool createMissing = false,
           int64_t waitMs = kBusyListWaitMs, ListTurn turn = ListTurn::kWaits);
  HeldList(HeldList&&) = default;
  HeldList& operator=(HeldList&&) = default;

  // The list's bytes as read when it was taken, with the journal applied (and as replaced
  // since).
  const std::string& Bytes() const { return bytes_; }
  const std::string& Path() const { return path_; }

  // For a rewrite that takes lines out of the list to another (the sysop's move): the
  // changes appended to the journal after the list was taken (by nodes that could not get
  // it meanwhile) are offered to `carry` when the list is replaced, and those it takes
  // leave this journal. Without it they stay for the next rewrite, which finds no line
  // for a file that left.
  void CarryLateChanges(CarryListChange carry) { carry_ = std::move(carry); }

  // Replaces the list's contents while it is still held; the same bytes write nothing
  // unless the journal's changes are still to be written.
  void Replace(std::string_view bytes);
  // Lets the list go, writing the journal's changes first when nothing replaced it.
  void Release();

 private:
  Session* door_;
  std::string path_;
  DosFile file_;
  std::string bytes_;
  PendingJournal journal_;
  bool journalWritten_ = false;
  CarryListChange carry_;
};

// What a whole-text rewrite makes of the list's text: the new text, or nothing to leave
// the list as it is.
using ListTextRewrite = std::function<std::optional<ListText>(ListText text)>;

// Rewrites the list at `listPath` under the exclusive lock (see above) through `rewrite`.
// Returns whether the list was replaced. Throws DosError: 70 when the list stays held.
bool RewriteListText(Session& door, std::string_view listPath, const ListTextRewrite& rewrite,
                     int64_t waitMs = kBusyListWaitMs, ListTurn turn = ListTurn::kWaits);

// What the locked rewrite does with one line: its replacement, or nothing to keep it.
using ListLineRewrite = std::function<std::optional<std::string>(std::string_view line)>;

// Rewrites the text list at `listPath` under the exclusive lock (see above), waiting up to
// `waitMs` while another node holds it. Every line goes through `rewrite`; nothing is
// written when it changed no line. Returns whether the list was replaced. Throws DosError:
// 70 when the list stays held by another node.
bool RewriteListLocked(Session& door, std::string_view listPath, const ListLineRewrite& rewrite,
                       int64_t waitMs = kBusyListWaitMs);

// Download counters gather in a big list's journal between its rewrites: a rewrite reads
// and writes the whole list, and on slow storage a booking's rewrite of a list of many
// megabytes each time would keep the disk busy with little else. A rewrite is due when
// the list is no bigger than kListGatherRatio times its journal (with what is added),
// so that the rewrites' share of the disk stays the same for a list of any size, or when
// it was last written kListGatherMs ago or more; a small list is rewritten by every
// booking, as is a list that was quiet for a while.
inline constexpr uint64_t kListGatherRatio = 1024;
inline constexpr int64_t kListGatherMs = 30 * 1000;

// Whether the list at `listPath` is to be rewritten for `adding` more bytes of journal
// records (see above); true when the list cannot be looked at.
bool ListRewriteDue(std::string_view listPath, uint64_t adding);

// Makes `changes` in the list at `listPath` in one rewrite when it gets the list within
// kListTryWaitMs (ListTurn::kTries; a missing list is created when `createMissing`),
// otherwise appends them to the list's journal. With `mayGather`, download counters go to
// the journal at once while the list's rewrite is not due (ListRewriteDue), and the
// rewrite that is due applies them (for counters whose files are known to be listed: one
// in the journal that finds no entry is not looked for elsewhere). Returns false when
// they went to the journal. With `unmatched`, the counters made in the list that found no
// entry of their file are put there. Throws DosError when neither can be written.
bool ChangeListOrJournal(Session& door, std::string_view listPath,
                         const std::vector<ListChange>& changes, bool createMissing = false,
                         std::vector<ListChange>* unmatched = nullptr, bool mayGather = false);

}  // namespace morva
