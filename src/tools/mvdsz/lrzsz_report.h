#pragma once
// What lrzsz (sz, rz) tells about each file on its standard error, and which files made it.
//
// lrzsz writes no result log. Its progress reports, as 0.12.21 writes them with LC_ALL=C
// (each update ends with CR or LF; rz sometimes runs two messages together without one):
//   sz  "Sending: NAME"            a ZMODEM or YMODEM file starts (NAME is the base name;
//                                  YMODEM ends its batch with an empty "Sending:")
//       "Sending NAME, N blocks: Give your local XMODEM receive command now."
//       "Bytes Sent: N/ T   BPS:M ETA ..."   progress
//       "Bytes Sent: N   BPS:M"     the file is done (no slash); M is bytes per second
//       "sz: skipped: PATH"         the receiver refused the file
//       "sz: cannot open PATH: ..." the file could not be read
//   rz  "Receiving: NAME"
//       "Bytes received: N/ T   BPS:M ETA ..."   progress
//       "Bytes received: N/ T   BPS:M"   the file is done (no ETA; XMODEM has no "/ T")
//       "file exists, skipped: NAME"
//   both "Retry N: ..."              a protocol error that was retried
//        "Transfer complete"          every file of the batch went (or was skipped)
//
// sz runs with -v, the least verbose setting that tells each file's fate alike on pipes,
// sockets and terminals: it names each file as it starts it, tells a skip, and says
// "Transfer complete" at the end; it gives up the whole batch when a file fails. So a file
// went when the next one starts or the batch is complete without a word against it. (With
// -vv it would report every block too: a megabyte of reports for 20 MB.)

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morva {

struct LrzszEvent {
  enum class Kind {
    kFileStart,    // name: as printed
    kFileDone,     // bytes, cps
    kFileSkipped,  // name: the path or name printed
    kRetry,
    kBatchDone,  // "Transfer complete"
  };
  Kind kind = Kind::kFileStart;
  std::string name;
  uint64_t bytes = 0;
  uint64_t cps = 0;
};

// Turns lrzsz's standard error into events as the bytes arrive. Updates are split at CR
// and at LF; an update cut between two reads is kept until its end arrives.
class LrzszReportParser {
 public:
  // Events of the updates `bytes` completes.
  std::vector<LrzszEvent> Feed(std::string_view bytes);
  // Events of a last update that had no line end (call once the stream has ended).
  std::vector<LrzszEvent> Finish();

 private:
  std::string pending_;
};

// Events of one update (no CR or LF in it).
std::vector<LrzszEvent> ParseLrzszUpdate(std::string_view update);

// The outcome of one file handed to sz.
struct SendOutcome {
  size_t index = 0;  // position in the list given to sz
  bool sent = false;
  uint64_t bytes = 0;
  uint64_t cps = 0;
  uint64_t errors = 0;
  double seconds = 0;  // from the file's start to its settling, on the `now` of Apply
};

// Follows sz through the files it was given, in order. sz names a file by its base name
// when it starts it and by its path when it skips it; a file it passes over without a word
// (one it could not open) is not sent. A file is sent when sz reports it done, or starts
// the next file, or completes the batch, with no skip in between. Each file is settled
// once.
class SzTracker {
 public:
  explicit SzTracker(std::vector<std::string> paths);
  // The files that `event` settles; `now` is the time the event arrived, in seconds.
  std::vector<SendOutcome> Apply(const LrzszEvent& event, double now = 0);
  // The files not settled yet (call when sz has ended: none of them was sent).
  std::vector<size_t> Unsettled() const;

 private:
  // The first unsettled file at or after the cursor that `name` names, or npos.
  size_t Find(std::string_view name) const;
  SendOutcome Settle(size_t index, bool sent, uint64_t bytes, uint64_t cps, double now);

  std::vector<std::string> paths_;
  std::vector<bool> settled_;
  size_t cursor_ = 0;  // sz never goes back: files before this are settled
  size_t current_;     // the file being sent, or npos
  uint64_t errors_ = 0;
  double started_ = 0;  // when the current file started
};

// What rz reported about one file, in the order it began them.
struct ReceiveReport {
  std::string name;  // as the sender gave it
  bool done = false;
  uint64_t bytes = 0;
  uint64_t cps = 0;
  uint64_t errors = 0;
};

// The files rz began or refused, and whether each was completed. XMODEM carries no name: pass the
// name rz was told to write (its report then has no "Receiving:" line); empty otherwise.
std::vector<ReceiveReport> SummariseRz(const std::vector<LrzszEvent>& events,
                                       std::string_view xmodemName);

}  // namespace morva
