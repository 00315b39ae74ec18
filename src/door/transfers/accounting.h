#pragma once
// The download accounting: books one file sent to the caller. It raises the file's
// download counter in its area's FILES.BBS, takes the kilobytes off the caller's daily
// allowance (not for a free file), writes the BBS system log and Download.log, and raises
// the caller's download statistics. A result-log transfer books every file it sent; an
// errorlevel or timed transfer books itself once, under its transfer argument.
//
// The counter rewrite. Nodes share the lists: the list is held for exclusive use from the
// first line read to its replacement, and replaced in one step (a work file unique to the
// process, fsync, rename), so a crash leaves the old or the new list and no node's update
// is lost. A list another node holds is waited for up to a second (long enough for another
// node's rewrite); a list still busy then, or one that cannot be written, costs only the
// counter: the booking goes on without a message.

#include <optional>
#include <string>
#include <string_view>

#include "door/session/door.h"

namespace morva {

// The line of a file list with its download counter raised, when the line is the entry of
// the file `name` (its first word, the name, equal to `name` without regard to case);
// nothing for any other line. The counter, a number between "[" and "]" or "<" and ">"
// after the name, goes in at column 14, after the name padded to 13 columns:
//   "A.ZIP        Nice game"      -> "A.ZIP        [1]Nice game"
//   "A.ZIP        [07] Nice game" -> "A.ZIP        [8] Nice game"
//   "A.ZIP        <3> Nice game"  -> "A.ZIP        <4> Nice game"
// A counter that is empty or holds anything but digits becomes 1. Text between the name
// and column 14, or between the name and an existing counter, is kept after the counter
// rather than dropped ("A.ZIP Nice game" -> "A.ZIP        [1]Nice game").
std::optional<std::string> RaiseDownloadCounter(std::string_view line, std::string_view name);

// Rewrites the file list at `listPath` with the counter of `name` raised on every line
// that is its entry (see above). Nothing is written when no line is. Throws DosError: 70
// when the list stays held by another node.
void UpdateDownloadCounter(Door& door, std::string_view listPath, std::string_view name);

// The two log lines of a booked download, in the form of the BBS type.
std::string DownloadSystemLogLine(const Door& door, const TransferredFile& file, bool free);
std::string DownloadLogLine(const Door& door, const TransferredFile& file, bool free);

// Books one download (see above). Uses door.transfer.SentCount (below 1: "File not
// Sent..." and nothing more is booked) and door.transfer.UpdatingNotice (shown once).
void AccountDownload(Door& door, const TransferredFile& file);

// While one exists, a lost carrier is not acted on (CarrierWatch is off): the bookkeeping
// after a transfer runs to its end even when the caller dropped the line during the
// transfer or drops it now, and the session ends at the next look at the line after it.
// Restores CarrierWatch as it found it.
class CarrierWatchPause {
 public:
  explicit CarrierWatchPause(Door& door) : door_(door), saved_(door.session.CarrierWatch) {
    door.session.CarrierWatch = false;
  }
  ~CarrierWatchPause() { door_.session.CarrierWatch = saved_; }
  CarrierWatchPause(const CarrierWatchPause&) = delete;
  CarrierWatchPause& operator=(const CarrierWatchPause&) = delete;

 private:
  Door& door_;
  bool saved_;
};

// LF, CR, "File not Sent...", then Pause.
void FileNotSent(Door& door);

}  // namespace morva
