/*
 * Acts as the caller's end of a line, driven by a key script and a clock. Nothing happens in the
 * background: a due key or a timed carrier drop takes effect when a method looks, through KeyReady
 * and CarrierNow. Both measure time from the moment the link was made, and output is sorted by the
 * carrier state found at that look.
 */
#include "support/memory_link.h"

namespace morva {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: for 1 April the month term is 1, and (153 + 2) / 5 gives the 31 days of
  // March.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The date is included so that differences stay right across midnight, where the seconds alone
// fall back to zero.
double AbsoluteSeconds(Clock& clock) {
  const DosDateTime now = clock.Now();
  return static_cast<double>(DaysFromCivil(now.year, now.month, now.day)) * 86400.0 +
         clock.SecondsSinceMidnight();
}

}  // namespace

MemoryLink::MemoryLink(Clock& clock) : clock_(&clock), start_(AbsoluteSeconds(clock)) {}

double MemoryLink::Elapsed() const {
  if (clock_ == nullptr) return 0;
  return AbsoluteSeconds(*clock_) - start_;
}

void MemoryLink::QueueKeys(std::string_view keys) {
  QueueKeysAt(0, keys);
}

void MemoryLink::QueueKeysAt(double seconds, std::string_view keys) {
  for (char c : keys) keys_.push_back(Key{seconds, static_cast<uint8_t>(c)});
}

void MemoryLink::SetCarrier(bool present) {
  carrier_ = present;
  // A pending drop is cancelled too; otherwise a carrier just restored would be lost again once
  // that time had passed.
  drop_at_.reset();
}

void MemoryLink::DropCarrierAt(double seconds) {
  drop_at_ = seconds;
}

std::string MemoryLink::TakeSent() {
  std::string out;
  out.swap(sent_);
  return out;
}

bool MemoryLink::CarrierNow() {
  if (carrier_ && drop_at_ && clock_ != nullptr && Elapsed() >= *drop_at_) carrier_ = false;
  return carrier_;
}

bool MemoryLink::KeyReady() {
  if (keys_.empty() || !CarrierNow()) return false;
  return keys_.front().at <= 0 || (clock_ != nullptr && Elapsed() >= keys_.front().at);
}

LineStatus MemoryLink::Status() {
  LineStatus status;
  status.carrier = CarrierNow();
  status.char_waiting = KeyReady();
  // Each call uses up one busy report: after SetOutputBusy(2) the third call is the first to
  // report empty.
  if (output_busy_ > 0) {
    --output_busy_;
  } else {
    status.output_empty = true;
  }
  return status;
}

int MemoryLink::ReceiveChar() {
  if (!KeyReady()) return -1;
  const uint8_t c = keys_.front().c;
  keys_.pop_front();
  return c;
}

bool MemoryLink::SendChar(uint8_t c) {
  if (!CarrierNow()) {
    // Reported as accepted, and no pending refusal is used up.
    sent_after_loss_.push_back(static_cast<char>(c));
    return true;
  }
  if (refuse_sends_ > 0) {
    --refuse_sends_;
    return false;
  }
  sent_.push_back(static_cast<char>(c));
  return true;
}

bool MemoryLink::Flush(int /*timeoutMs*/) {
  ++flush_count_;
  return CarrierNow();
}

bool MemoryLink::WaitOutputEmpty(int /*timeoutMs*/) {
  output_busy_ = 0;
  return true;
}

std::optional<ChildFds> MemoryLink::BeginChild() {
  ++child_count_;
  return std::nullopt;
}

void MemoryLink::RelayToCaller(std::string_view bytes) {
  (CarrierNow() ? sent_ : sent_after_loss_).append(bytes);
}

bool MemoryLink::RelayFromCaller(std::string& out) {
  while (KeyReady()) {
    out.push_back(static_cast<char>(keys_.front().c));
    keys_.pop_front();
  }
  return CarrierNow();
}

}  // namespace morva
