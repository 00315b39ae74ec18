#pragma once
// A LocalConsole for tests: a TextScreen to read, a script of keys, beeps recorded.
//
// Keys are taken in order. A key may be held back until a given time: with a Clock, a key
// added with AddKeyAt(t, ...) is not given out before the clock has run `t` seconds since
// the console was made (measured from the clock's seconds since midnight, across midnight
// too, so a FakeClock that the door's sleeps advance works). A held key also holds back the
// keys behind it. Without a clock every key is available at once, timed ones included.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen/local_console.h"
#include "platform/screen/text_screen.h"
#include "support/fake_clock.h"

namespace morva {

class MemoryConsole : public LocalConsole {
 public:
  struct BeepRecord {
    int frequency = 0;
    int milliseconds = 0;
  };

  MemoryConsole() = default;
  explicit MemoryConsole(Clock& clock);

  // ---- the key script ----
  // Each character of `keys` as a key of its own ("AB\r" is A, B, Enter).
  void AddKeys(const std::string& keys);
  // One key as given: one character or "\0" + scan code (ExtendedKey).
  void AddKey(const std::string& key);
  // One key that becomes available `seconds` after the console was made.
  void AddKeyAt(double seconds, const std::string& key);
  // Keys not yet read.
  size_t KeysLeft() const { return keys_.size(); }
  // Called by ReadKey whenever the script is empty (a test may throw from it to stop a
  // session that would otherwise wait for ever).
  void SetOnExhausted(std::function<void()> callback) { on_exhausted_ = std::move(callback); }
  // Seconds the clock has run since the console was made (0 without a clock).
  double Elapsed();

  // ---- what the program did ----
  const std::vector<BeepRecord>& Beeps() const { return beeps_; }
  int RefreshCount() const { return refreshes_; }
  int SuspendCount() const { return suspends_; }
  int ResumeCount() const { return resumes_; }
  bool Suspended() const { return suspended_; }
  // What the last Suspend asked the terminal to show.
  Handover LastHandover() const { return last_handover_; }
  // Present() answers this; true by default (a console a sysop would be watching).
  void SetPresent(bool present) { present_ = present; }

  // ---- LocalConsole ----
  TextScreen& Screen() override { return screen_; }
  void Refresh() override;
  std::string ReadKey() override;
  int InputFd() const override { return -1; }
  void Beep(int frequency, int milliseconds) override;
  void Suspend(Handover how) override;
  void Resume() override;
  bool Present() const override { return present_; }

 private:
  struct ScriptedKey {
    double at = 0.0;
    std::string key;
  };

  TextScreen screen_;
  Clock* clock_ = nullptr;
  double last_seconds_ = 0.0;
  double elapsed_ = 0.0;
  std::deque<ScriptedKey> keys_;
  std::function<void()> on_exhausted_;
  std::vector<BeepRecord> beeps_;
  int refreshes_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  bool suspended_ = false;
  Handover last_handover_ = Handover::kTerminalScreen;
  bool present_ = true;
};

}  // namespace morva
