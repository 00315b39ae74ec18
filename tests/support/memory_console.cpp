/*
 * Plays a queue of scripted keys to the program and records its refreshes, beeps and handovers for
 * the test to read. Elapsed time is summed from successive clock readings, taken when a timed key
 * is at the front or a test asks.
 */
#include "support/memory_console.h"

namespace morva {

MemoryConsole::MemoryConsole(Clock& clock)
    : clock_(&clock), last_seconds_(clock.SecondsSinceMidnight()) {}

void MemoryConsole::AddKeys(const std::string& keys) {
  for (char ch : keys) AddKey(std::string(1, ch));
}

void MemoryConsole::AddKey(const std::string& key) {
  keys_.push_back(ScriptedKey{0.0, key});
}

void MemoryConsole::AddKeyAt(double seconds, const std::string& key) {
  keys_.push_back(ScriptedKey{seconds, key});
}

double MemoryConsole::Elapsed() {
  if (clock_ == nullptr) return 0.0;
  const double now = clock_->SecondsSinceMidnight();
  double step = now - last_seconds_;
  // From 86399 to 1 the step is -86398, corrected to 2; calls must therefore come less than a day
  // apart.
  if (step < 0) step += 86400.0;  // the clock passed midnight
  elapsed_ += step;
  last_seconds_ = now;
  return elapsed_;
}

std::string MemoryConsole::ReadKey() {
  if (keys_.empty()) {
    if (on_exhausted_) on_exhausted_();
    return "";
  }
  if (clock_ != nullptr && keys_.front().at > 0.0 && Elapsed() < keys_.front().at) return "";
  std::string key = std::move(keys_.front().key);
  keys_.pop_front();
  return key;
}

void MemoryConsole::Refresh() {
  ++refreshes_;
  screen_.MarkClean();
}

void MemoryConsole::Beep(int frequency, int milliseconds) {
  beeps_.push_back(BeepRecord{frequency, milliseconds});
}

void MemoryConsole::Suspend(Handover how) {
  ++suspends_;
  last_handover_ = how;
  suspended_ = true;
}

void MemoryConsole::Resume() {
  ++resumes_;
  suspended_ = false;
  // Everything counts as changed after a handover, until the next Refresh marks it clean.
  screen_.MarkAllDirty();
}

}  // namespace morva
