#pragma once
// The download accounting: books one file sent to the caller. It raises the file's
// download counter in its area's FILES.BBS, takes the kilobytes off the caller's daily
// allowance (not for a free file), writes the BBS system log and Download.log, and raises
// the caller's download statistics. A result-log transfer books every file it sent; an
// errorlevel or timed transfer books itself once, under its transfer argument.
//
// The counter is raised by the FILES.BBS line format (formats/files_bbs_line.h) in one
// locked rewrite (door/session/shared_file.h) of each list: a list another node holds
// longer than kListTryWaitMs, or one that others wait for, gets the counter in its
// journal, and the next rewrite of the list applies it. Nothing is given up; only when
// neither the list nor its journal can be written does the system log get a line naming
// the file and the list. The files of one result log are booked in one rewrite of each
// list, at the end of the batch (BookDownloadCounters).

#include <string>
#include <string_view>

#include "door/session/shared_file.h"
#include "door/transfers/transfer_session.h"

namespace morva {

// Rewrites the file list at `listPath` with the counter of `name` raised on every line
// that is its entry (RaiseDownloadCounter). Nothing is written when no line is. Throws
// DosError: 70 when the list stays held by another node for `waitMs`.
void UpdateDownloadCounter(TransferSession& door, std::string_view listPath, std::string_view name,
                           int64_t waitMs = kListRewriteWaitMs);

// Writes the counters booked so far (door.transfer.PendingCounters): one rewrite, or one
// journal append, for each list. Throws the first error other than a share conflict.
void BookDownloadCounters(TransferSession& door);

// The two log lines of a booked download, in the form of the BBS type.
std::string DownloadSystemLogLine(const TransferSession& door, const TransferredFile& file,
                                  bool free);
std::string DownloadLogLine(const TransferSession& door, const TransferredFile& file, bool free);

// Books one download (see above); its counter is written at once unless
// door.transfer.BatchOfCounters holds it for BookDownloadCounters. Uses door.transfer.SentCount
// (below 1: "File not Sent..." and nothing more is booked) and door.transfer.UpdatingNotice (shown
// once).
void AccountDownload(TransferSession& door, const TransferredFile& file);

// While one exists, a lost carrier is not acted on (CarrierWatch is off): the bookkeeping
// after a transfer runs to its end even when the caller dropped the line during the
// transfer or drops it now, and the session ends at the next look at the line after it.
// Restores CarrierWatch as it found it.
class CarrierWatchPause {
 public:
  explicit CarrierWatchPause(TransferSession& door)
      : door_(door), saved_(door.session.CarrierWatch) {
    door.session.CarrierWatch = false;
  }
  ~CarrierWatchPause() { door_.session.CarrierWatch = saved_; }
  CarrierWatchPause(const CarrierWatchPause&) = delete;
  CarrierWatchPause& operator=(const CarrierWatchPause&) = delete;

 private:
  TransferSession& door_;
  bool saved_;
};

// LF, CR, "File not Sent...", then Pause.
void FileNotSent(TransferSession& door);

}  // namespace morva
