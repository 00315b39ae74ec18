/*
 * Turns the progress text of the lrzsz programs into results per file. LrzszReportParser cuts the
 * byte stream into updates at each CR or LF, and ParseLrzszUpdate looks for known markers in an
 * update and makes events of them. For sending, SzTracker applies the events one at a time to its
 * ordered list of paths and returns the files each event settles. For receiving, SummariseRz folds
 * a whole list of events into reports. Finish has to follow the last Feed, or a final update
 * without a line end is lost.
 */
#include "tools/mvdsz/lrzsz_report.h"

#include <algorithm>
#include <array>
#include <optional>

namespace morva {
namespace {

// A sender-chosen name longer than this cannot be a file name rz would write.
constexpr size_t kMaxPending = 64 * 1024;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Reads an unsigned number after optional blanks; advances `pos` past it.
std::optional<uint64_t> ReadNumber(std::string_view text, size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  // On failure `pos` has still moved past the blanks.
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
  uint64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // The limit leaves room for one more digit without overflow. Once it is reached, further
    // digits are consumed but ignored, so the value stops growing instead of wrapping round.
    if (value < (UINT64_MAX - 9) / 10) value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    ++pos;
  }
  return value;
}

// The "BPS:M" figure after `pos`, 0 when missing.
uint64_t ReadCps(std::string_view text, size_t pos) {
  const size_t bps = text.find("BPS:", pos);
  if (bps == std::string_view::npos) return 0;
  size_t at = bps + 4;
  return ReadNumber(text, at).value_or(0);
}

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

constexpr std::string_view kSendingZ = "Sending: ";
constexpr std::string_view kSendingX = "Sending ";
constexpr std::string_view kXmodemTail = " blocks: Give your local XMODEM receive command now.";
constexpr std::string_view kReceiving = "Receiving: ";
constexpr std::string_view kBytesSent = "Bytes Sent:";
constexpr std::string_view kBytesReceived = "Bytes received:";
constexpr std::string_view kSzSkipped = "sz: skipped: ";
constexpr std::string_view kSzCannotOpen = "sz: cannot open ";
constexpr std::string_view kRzExists = "file exists, skipped: ";
constexpr std::string_view kRetry = "Retry ";
constexpr std::string_view kTransferComplete = "Transfer complete";

}  // namespace

std::vector<LrzszEvent> ParseLrzszUpdate(std::string_view update) {
  std::vector<LrzszEvent> events;
  size_t pos = 0;
  // Each round handles one marker. Names take the rest of the update and end the loop; counts and
  // retries move `pos` forward and search again.
  while (pos < update.size()) {
    // The earliest marker from here on; a message may follow another one directly.
    constexpr std::array markers{kSendingZ,      kSendingX,        kReceiving,    kBytesSent,
                                 kBytesReceived, kSzSkipped,       kSzCannotOpen, kRzExists,
                                 kRetry,         kTransferComplete};
    size_t at = std::string_view::npos;
    std::string_view marker;
    for (std::string_view m : markers) {
      // npos is the largest size_t, so a marker that is not found can never displace one that is.
      const size_t found = update.find(m, pos);
      // "Sending " also begins "Sending: "; the longer marker wins at the same place.
      if (found < at || (found == at && m.size() > marker.size())) {
        at = found;
        marker = m;
      }
    }
    if (at == std::string_view::npos) break;
    const size_t after = at + marker.size();
    const std::string_view rest = update.substr(after);
    LrzszEvent event;

    if (marker == kSendingZ || marker == kReceiving) {
      const std::string_view name = TrimBlanks(rest);
      if (!name.empty()) {
        event.kind = LrzszEvent::Kind::kFileStart;
        event.name = std::string(name);
        events.push_back(std::move(event));
      }
      break;  // the name runs to the end of the update
    }
    if (marker == kSendingX) {
      // Both searches run from the right because a name may itself contain a comma: "a, b.txt, 12
      // blocks: Give ..." gives "a, b.txt". Without the tail there is no comma either, and the
      // text is passed over.
      const size_t tail = rest.rfind(kXmodemTail);
      const size_t comma = tail == std::string_view::npos ? tail : rest.rfind(", ", tail);
      if (comma != std::string_view::npos && comma > 0) {
        event.kind = LrzszEvent::Kind::kFileStart;
        event.name = std::string(rest.substr(0, comma));
        events.push_back(std::move(event));
        break;
      }
      pos = after;
      continue;
    }
    if (marker == kSzSkipped || marker == kRzExists) {
      const std::string_view name = TrimBlanks(rest);
      if (!name.empty()) {
        event.kind = LrzszEvent::Kind::kFileSkipped;
        event.name = std::string(name);
        events.push_back(std::move(event));
      }
      break;
    }
    if (marker == kSzCannotOpen) {
      // The last ": " parts the name from the reason, so a name that contains ": " stays whole.
      const size_t colon = rest.rfind(": ");
      if (colon != std::string_view::npos && colon > 0) {
        event.kind = LrzszEvent::Kind::kFileSkipped;
        event.name = std::string(rest.substr(0, colon));
        events.push_back(std::move(event));
      }
      break;
    }
    if (marker == kTransferComplete) {
      event.kind = LrzszEvent::Kind::kBatchDone;
      events.push_back(std::move(event));
      break;
    }
    if (marker == kRetry) {
      // The marker counts only with a digit straight after it; other text that contains the word
      // is skipped.
      if (after < update.size() && update[after] >= '0' && update[after] <= '9') {
        event.kind = LrzszEvent::Kind::kRetry;
        events.push_back(std::move(event));
      }
      pos = after;
      continue;
    }

    // A byte count: progress, or the end of a file.
    size_t numberEnd = after;
    const std::optional<uint64_t> bytes = ReadNumber(update, numberEnd);
    // Moved on before the number is checked, so that a marker without a number cannot be found
    // again for ever.
    pos = numberEnd;
    if (!bytes) continue;
    size_t next = numberEnd;
    while (next < update.size() && update[next] == ' ') ++next;
    // While sending, a "/" after the count means progress; while receiving, an "ETA" later in the
    // update does. "Bytes Sent: 4096/ 8192" gives no event, but "Bytes Sent: 8192 BPS:1000" ends
    // the file with 8192 bytes at 1000 cps.
    const bool hasTotal = next < update.size() && update[next] == '/';
    const bool done =
        marker == kBytesSent ? !hasTotal : update.find("ETA", numberEnd) == std::string_view::npos;
    if (done) {
      event.kind = LrzszEvent::Kind::kFileDone;
      event.bytes = *bytes;
      event.cps = ReadCps(update, numberEnd);
      events.push_back(std::move(event));
    }
  }
  return events;
}

// An unfinished update stays in pending_ between calls, so the input may be split anywhere. CR LF
// yields an empty second update, which gives no events. Beyond kMaxPending, bytes are dropped
// until the next line end.
std::vector<LrzszEvent> LrzszReportParser::Feed(std::string_view bytes) {
  std::vector<LrzszEvent> events;
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      for (LrzszEvent& e : ParseLrzszUpdate(pending_)) events.push_back(std::move(e));
      pending_.clear();
    } else if (pending_.size() < kMaxPending) {
      pending_ += c;
    }
  }
  return events;
}

std::vector<LrzszEvent> LrzszReportParser::Finish() {
  std::vector<LrzszEvent> events = ParseLrzszUpdate(pending_);
  pending_.clear();
  return events;
}

// settled_ takes its size from paths_, since the parameter has been moved from; paths_ must
// therefore be declared before it. A current_ of npos means that no file is under way.
SzTracker::SzTracker(std::vector<std::string> paths)
    : paths_(std::move(paths)), settled_(paths_.size(), false), current_(std::string::npos) {}

// Matches the full path or its last component. Starting at cursor_ and passing over settled
// entries lets two paths with the same base name match in turn, in list order.
size_t SzTracker::Find(std::string_view name) const {
  for (size_t i = cursor_; i < paths_.size(); ++i) {
    if (settled_[i]) continue;
    if (paths_[i] == name || BaseName(paths_[i]) == name) return i;
  }
  return std::string::npos;
}

// Errors and elapsed time belong to the current file alone, so other files report 0 for both. The
// outcome is built before current_ and errors_ are reset, because it reads them. A `now` earlier
// than the start counts as no time.
SendOutcome SzTracker::Settle(size_t index, bool sent, uint64_t bytes, uint64_t cps, double now) {
  settled_[index] = true;
  SendOutcome outcome{index,
                      sent,
                      bytes,
                      cps,
                      index == current_ ? errors_ : 0,
                      index == current_ ? std::max(0.0, now - started_) : 0};
  if (index == current_) {
    current_ = std::string::npos;
    errors_ = 0;
  }
  return outcome;
}

std::vector<SendOutcome> SzTracker::Apply(const LrzszEvent& event, double now) {
  std::vector<SendOutcome> settled;
  switch (event.kind) {
    case LrzszEvent::Kind::kFileStart: {
      const size_t found = Find(event.name);
      if (found == std::string::npos) break;
      // sz goes through its files in order: one it passed over is one it could not send.
      // The file before it went: sz gives up the batch when a file fails.
      if (current_ != std::string::npos && current_ != found) {
        // This has to precede the loop below, which would otherwise settle the current file as not
        // sent. With A, B, C and A under way, a start of C settles A as sent with 0 bytes, then B
        // as not sent, and makes C current.
        settled.push_back(Settle(current_, true, 0, 0, now));
      }
      for (size_t i = cursor_; i < found; ++i) {
        if (!settled_[i]) settled.push_back(Settle(i, false, 0, 0, now));
      }
      current_ = found;
      errors_ = 0;
      started_ = now;
      // Not found + 1: a repeated start or a skip of this same file must still find it.
      cursor_ = found;
      break;
    }
    case LrzszEvent::Kind::kFileDone:
      if (current_ == std::string::npos) break;
      cursor_ = current_ + 1;
      settled.push_back(Settle(current_, true, event.bytes, event.cps, now));
      break;
    case LrzszEvent::Kind::kBatchDone:
      // After a kFileDone nothing is current, so the batch end adds no second outcome. A file
      // still under way is settled as sent, with no byte count or speed known.
      if (current_ == std::string::npos) break;
      cursor_ = current_ + 1;
      settled.push_back(Settle(current_, true, 0, 0, now));
      break;
    case LrzszEvent::Kind::kFileSkipped: {
      const size_t found = Find(event.name);
      if (found == std::string::npos) break;
      // Files before the skipped one are not settled here, as they would be by a start.
      cursor_ = std::max(cursor_, found + 1);
      settled.push_back(Settle(found, false, 0, 0, now));
      break;
    }
    case LrzszEvent::Kind::kRetry:
      if (current_ != std::string::npos) ++errors_;
      break;
  }
  return settled;
}

// Gives indices into the path list, in order, for the files no event has decided so far.
std::vector<size_t> SzTracker::Unsettled() const {
  std::vector<size_t> left;
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (!settled_[i]) left.push_back(i);
  }
  return left;
}

std::vector<ReceiveReport> SummariseRz(const std::vector<LrzszEvent>& events,
                                       std::string_view xmodemName) {
  std::vector<ReceiveReport> reports;
  // With an XMODEM name there is exactly one report, under that name, because the protocol carries
  // none; names in the events are then ignored.
  if (!xmodemName.empty()) reports.push_back(ReceiveReport{std::string(xmodemName)});
  for (const LrzszEvent& event : events) {
    switch (event.kind) {
      case LrzszEvent::Kind::kFileStart:
        if (xmodemName.empty()) reports.push_back(ReceiveReport{event.name});
        break;
      case LrzszEvent::Kind::kFileDone:
        // Only the latest report can be completed, and only once: a repeated final count does not
        // overwrite the first.
        if (!reports.empty() && !reports.back().done) {
          reports.back().done = true;
          reports.back().bytes = event.bytes;
          reports.back().cps = event.cps;
        }
        break;
      case LrzszEvent::Kind::kRetry:
        if (!reports.empty() && !reports.back().done) ++reports.back().errors;
        break;
      case LrzszEvent::Kind::kBatchDone:
        break;
      case LrzszEvent::Kind::kFileSkipped:
        // rz refuses some names before it reports them as begun.
        if (xmodemName.empty() &&
            (reports.empty() || reports.back().done || reports.back().name != event.name)) {
          // A skip naming the file just begun adds no second report; one for another name, or
          // after a finished file, does.
          reports.push_back(ReceiveReport{event.name});
        }
        break;
    }
  }
  return reports;
}

}  // namespace morva
