#pragma once
// An in-memory caller line for tests: a script of caller keys, the exact bytes the caller
// got, a carrier switch and counters of the driver calls.
//
// Times in the script are seconds on the given Clock since the link was made ("key at
// t=150s" is QueueKeysAt(150, ...)). Keys come in the order queued: a key becomes
// available once its time has come and every key queued before it has been taken. Without
// a clock every key is available at once and timed carrier drops never happen.
//
// Sent bytes are captured as SendChar accepts them (nothing is held, so Flush has nothing
// to do). Bytes sent after the carrier was lost are dropped from Sent(), as on a real line,
// and kept apart in SentAfterCarrierLoss().
//
// A child program run with RunWithLink on this link is relayed: what it writes is
// captured as sent, and the keys available at the time are fed to it (the clock does not
// move while the child runs). Its input ends only when the carrier is lost: a child that
// reads to end of file needs SetCarrier(false) to finish.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/link/link.h"
#include "platform/os/clock.h"

namespace morva {

class MemoryLink : public Link {
 public:
  MemoryLink() = default;
  explicit MemoryLink(Clock& clock);

  // --- the script ---
  void QueueKeys(std::string_view keys);                    // available at once
  void QueueKeysAt(double seconds, std::string_view keys);  // from t = seconds
  void SetCarrier(bool present);                            // now
  void DropCarrierAt(double seconds);                       // lost from t = seconds
  // The next `count` SendChar calls are refused (a driver whose buffer is full).
  void RefuseSends(int count) { refuse_sends_ = count; }
  // The next `count` looks at the line report output not yet empty.
  void SetOutputBusy(int count) { output_busy_ = count; }

  // --- what happened ---
  const std::string& Sent() const { return sent_; }
  std::string TakeSent();  // Sent(), then clears it
  const std::string& SentAfterCarrierLoss() const { return sent_after_loss_; }
  size_t KeysLeft() const { return keys_.size(); }
  int initialise_count() const { return initialise_count_; }
  int release_count() const { return release_count_; }
  int lower_dtr_count() const { return lower_dtr_count_; }
  int flush_count() const { return flush_count_; }
  int child_count() const { return child_count_; }
  // Seconds on the clock since the link was made (0 without a clock).
  double Elapsed() const;

  // --- Link ---
  void Initialise() override { ++initialise_count_; }
  void Release() override { ++release_count_; }
  LineStatus Status() override;
  int ReceiveChar() override;
  bool SendChar(uint8_t c) override;
  bool Flush(int timeoutMs = -1) override;
  bool WaitOutputEmpty(int timeoutMs) override;
  void LowerDtr() override { ++lower_dtr_count_; }
  int InputFd() const override { return -1; }
  std::optional<ChildFds> BeginChild() override;
  void EndChild() override {}
  int OutputFd() const override { return -1; }
  size_t PendingOutput() const override { return 0; }
  void RelayToCaller(std::string_view bytes) override;
  bool RelayFromCaller(std::string& out) override;

 private:
  struct Key {
    double at = 0;
    uint8_t c = 0;
  };
  bool CarrierNow();
  bool KeyReady();

  Clock* clock_ = nullptr;
  double start_ = 0;  // absolute seconds on the clock when made
  std::deque<Key> keys_;
  bool carrier_ = true;
  std::optional<double> drop_at_;
  std::string sent_;
  std::string sent_after_loss_;
  int refuse_sends_ = 0;
  int output_busy_ = 0;
  int initialise_count_ = 0;
  int release_count_ = 0;
  int lower_dtr_count_ = 0;
  int flush_count_ = 0;
  int child_count_ = 0;
};

}  // namespace morva
