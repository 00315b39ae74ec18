#pragma once
// The download accounting: books one file sent to the caller. It raises the file's
// download counter in its area's FILES.BBS, takes the kilobytes off the caller's daily
// allowance (not for a free file), writes the BBS system log and Download.log, and raises
// the caller's download statistics. A result-log transfer books every file it sent; an
// errorlevel or timed transfer books itself once, under its transfer argument.
//
// The counter rewrite is the locked rewrite of door/session/shared_file.h, the counter
// raised by the FILES.BBS line format (formats/files_bbs_line.h). A list another node
// holds is waited for as long as other nodes' rewrites can take (kListRewriteWaitMs); a
// list still held then (by the sysop's maintenance), or one that cannot be written, costs
// only the counter: the booking goes on without a message to the caller, and the system
// log gets a line naming the file and the list. Once a list stayed held, the next
// bookings from it wait only kBusyListWaitMs until one gets it again.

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

// The two log lines of a booked download, in the form of the BBS type.
std::string DownloadSystemLogLine(const TransferSession& door, const TransferredFile& file,
                                  bool free);
std::string DownloadLogLine(const TransferSession& door, const TransferredFile& file, bool free);

// Books one download (see above). Uses door.transfer.SentCount (below 1: "File not
// Sent..." and nothing more is booked) and door.transfer.UpdatingNotice (shown once).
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
