#include "door/session/shared_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/os/clock.h"

namespace morva {

namespace {

// How often a waiter looks: every look is an open of the file, and on slow or network
// storage many nodes' looks are what slows the holder's own reads and writes.
constexpr int64_t kShareRetryMs = 20;

}  // namespace

DosFile OpenWhenFree(Session& door, std::string_view dosPath, OpenMode mode, ShareMode share,
                     uint32_t recordLength, int64_t waitMs, bool readWhileRewritten) {
  if (share == ShareMode::kNone) return DosFile::Open(dosPath, mode, share, recordLength);
  const int64_t rewriteWaitMs = std::max(waitMs, kListRewriteWaitMs);
  // Marked while waited for, in the order of coming: the changes that only try step back,
  // and a later waiter (or one that comes now) lets this one go first. (The mark is
  // renewed every 4th look only.)
  FileWaitMark waiting;
  int64_t waited = 0;
  for (int64_t look = 0;; ++look) {
    try {
      DosFile file = DosFile::Open(dosPath, mode, share, recordLength);
      if (!file.WaitedForBefore(waiting.Ticket())) return file;
    } catch (const DosError& e) {
      if (e.number() != kPermissionDenied) throw;
      // Held by a rewrite, which replaces it whole: read as it stands until then.
      if (readWhileRewritten) {
        DosFile file = DosFile::Open(dosPath, mode, ShareMode::kNone, recordLength);
        if (file.ReplacedOnlyWhole()) return file;
      }
    }
    if (waited >= rewriteWaitMs) {
      throw DosError(kPermissionDenied, std::string(dosPath) + ": in use by another process");
    }
    if (look % 4 == 0) waiting.Renew(dosPath);
    door.clock.Sleep(kShareRetryMs);
    waited += kShareRetryMs;
  }
}

namespace {

// A change that can go to the journal looks for the list less often than a waiter: it
// never needs the list at once.
constexpr int64_t kTryRetryMs = 100;

}  // namespace

DosFile OpenUnlessWaitedFor(Session& door, std::string_view dosPath, OpenMode mode, int64_t waitMs,
                            int64_t stepMs) {
  int64_t waited = 0;
  for (;;) {
    try {
      DosFile file = DosFile::Open(dosPath, mode, ShareMode::kExclusive);
      // Someone waits for it: it is theirs first.
      if (!file.WaitedForBefore(0)) return file;
    } catch (const DosError& e) {
      if (e.number() != kPermissionDenied) throw;
    }
    if (waited >= waitMs) throw DosError(kPermissionDenied, std::string(dosPath) + ": in use");
    door.clock.Sleep(stepMs);
    waited += stepMs;
  }
}

namespace {

DosFile TakeList(Session& door, std::string_view dosPath, bool createMissing, int64_t waitMs,
                 ListTurn turn) {
  if (createMissing && !FileExists(dosPath)) {
    // Created empty, as appending to it would.
    DosFile::Open(dosPath, OpenMode::kAppend, ShareMode::kNone).Close();
  }
  if (turn == ListTurn::kTries) {
    return OpenUnlessWaitedFor(door, dosPath, OpenMode::kInput, waitMs, kTryRetryMs);
  }
  return OpenWhenFree(door, dosPath, OpenMode::kInput, ShareMode::kExclusive, 128, waitMs);
}

}  // namespace

HeldList::HeldList(Session& door, std::string_view dosPath, bool createMissing, int64_t waitMs,
                   ListTurn turn)
    : door_(&door), path_(dosPath), file_(TakeList(door, dosPath, createMissing, waitMs, turn)) {
  // Readers may read it meanwhile: it is only ever replaced whole.
  file_.MarkReplacedOnlyWhole();
  bytes_ = file_.ReadAll();
  journal_ = ReadListJournal(door, path_, bytes_);
  if (!journal_.Changes.empty()) {
    ListText text = ParseListText(bytes_);
    ApplyListChanges(text, journal_.Changes);
    bytes_ = JoinListText(text);
  }
}

void HeldList::Replace(std::string_view bytes) {
  if (bytes == bytes_ && (!journal_.Exists || journalWritten_)) return;
  // The journal's records are marked applied to the new list first, and removed after.
  const bool journal = journal_.Exists && !journalWritten_;
  if (journal) MarkListJournalApplied(*door_, path_, journal_.End, bytes);
  // The new list is held from before it has the list's name until the hold ends: no node
  // rewrites it before the journal is trimmed (a reader of the held list finds the mark
  // in the journal meanwhile and takes none of its counters).
  file_ = DosFile::ReplaceHeld(path_, bytes);
  file_.MarkReplacedOnlyWhole();
  bytes_ = std::string(bytes);
  if (journal) {
    journalWritten_ = true;
    TrimListJournal(*door_, path_, journal_.End, carry_);
  } else if (carry_ && FileExists(ListJournalPath(path_))) {
    // Begun while the list was held: every record in it came after the list was read.
    TrimListJournal(*door_, path_, 0, carry_);
  }
}

void HeldList::Release() {
  if (journal_.Exists && !journalWritten_) {
    const std::string bytes = bytes_;
    Replace(bytes);
  }
  file_.Close();
}

bool RewriteListText(Session& door, std::string_view listPath, const ListTextRewrite& rewrite,
                     int64_t waitMs, ListTurn turn) {
  HeldList list(door, listPath, false, waitMs, turn);
  const std::string before = list.Bytes();
  const std::optional<ListText> changed = rewrite(ParseListText(list.Bytes()));
  bool replaced = false;
  if (changed) {
    const std::string bytes = JoinListText(*changed);
    replaced = bytes != before;
    list.Replace(bytes);
  }
  list.Release();
  return replaced;
}

bool RewriteListLocked(Session& door, std::string_view listPath, const ListLineRewrite& rewrite,
                       int64_t waitMs) {
  return RewriteListText(
      door, listPath,
      [&rewrite](ListText text) -> std::optional<ListText> {
        bool changed = false;
        for (ListTextLine& line : text.Lines) {
          if (std::optional<std::string> replaced = rewrite(line.Text)) {
            line.Text = std::move(*replaced);
            changed = true;
          }
        }
        if (!changed) return std::nullopt;
        return text;
      },
      waitMs);
}

bool ListRewriteDue(std::string_view listPath, uint64_t adding) {
  namespace fs = std::filesystem;
  std::error_code error;
  const std::string host = HostPath(listPath);
  const uint64_t listBytes = fs::file_size(host, error);
  if (error) return true;
  const fs::file_time_type written = fs::last_write_time(host, error);
  if (error) return true;
  const uint64_t journalBytes = fs::file_size(HostPath(ListJournalPath(listPath)), error);
  const uint64_t gathered = (error ? 0 : journalBytes) + adding;
  if (listBytes <= gathered * kListGatherRatio) return true;
  return fs::file_time_type::clock::now() - written >= std::chrono::milliseconds(kListGatherMs);
}

bool ChangeListOrJournal(Session& door, std::string_view listPath,
                         const std::vector<ListChange>& changes, bool createMissing,
                         std::vector<ListChange>* unmatched, bool mayGather) {
  if (changes.empty()) return true;
  const bool counters =
      mayGather && std::all_of(changes.begin(), changes.end(), [](const ListChange& c) {
        return c.Kind == ListChangeKind::kRaiseCounter;
      });
  if (counters) {
    uint64_t adding = 0;
    for (const ListChange& c : changes) {
      adding += ListJournalRecord(static_cast<char>(c.Kind), c.Text).size();
    }
    if (!ListRewriteDue(listPath, adding)) {
      AppendToListJournal(door, listPath, changes);
      return false;
    }
  }
  try {
    HeldList list(door, listPath, createMissing, kListTryWaitMs, ListTurn::kTries);
    ListText text = ParseListText(list.Bytes());
    std::vector<ListChange> missed = ApplyListChanges(text, changes);
    if (unmatched) *unmatched = std::move(missed);
    list.Replace(JoinListText(text));
    list.Release();
    return true;
  } catch (const DosError& e) {
    if (e.number() != kPermissionDenied) throw;
  }
  AppendToListJournal(door, listPath, changes);
  return false;
}

}  // namespace morva
