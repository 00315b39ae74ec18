#pragma once
// Helpers for the editor's tests: a scratch current directory, a memory console with a
// fake clock whose key script ends the run when it runs out, and key names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/editor.h"
#include "platform/dos/dos_path.h"
#include "platform/screen/local_console.h"
#include "support/fake_clock.h"
#include "support/memory_console.h"
#include "support/temp_dir.h"

namespace morva::testing {

// Thrown by the console when the key script is used up while the editor waits for a key.
struct ScriptEnded {};

inline const std::string kUp = ExtendedKey(scan::kUp);
inline const std::string kDown = ExtendedKey(scan::kDown);
inline const std::string kLeft = ExtendedKey(scan::kLeft);
inline const std::string kRight = ExtendedKey(scan::kRight);
inline const std::string kHome = ExtendedKey(scan::kHome);
inline const std::string kEnd = ExtendedKey(scan::kEnd);
inline const std::string kIns = ExtendedKey(scan::kIns);
inline const std::string kDel = ExtendedKey(scan::kDel);
inline const std::string kPgUp = ExtendedKey(scan::kPgUp);
inline const std::string kPgDn = ExtendedKey(scan::kPgDn);
inline const std::string kShiftTab = ExtendedKey(scan::kShiftTab);
inline const std::string kF3 = ExtendedKey(scan::kF3);
inline const std::string kF4 = ExtendedKey(scan::kF4);
inline const std::string kF6 = ExtendedKey(scan::kF6);
inline const std::string kF7 = ExtendedKey(scan::kF7);
inline const std::string kF8 = ExtendedKey(scan::kF8);
inline const std::string kF9 = ExtendedKey(scan::kF9);
inline const std::string kF10 = ExtendedKey(scan::kF10);
inline const std::string kAltX = ExtendedKey(scan::kAltX);
inline const std::string kAltQ = ExtendedKey(scan::kAltQ);
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kBackspace = "\b";

// A test that runs in a fresh temporary directory as the current directory.
class EditorTest : public TempDirTest {
 protected:
  EditorTest() : clock_(DosDateTime{2024, 5, 1, 12, 0, 0}), console_(clock_) {}

  void SetUp() override {
    std::filesystem::current_path(root_);
    ForgetDirectoryIndexes();
    console_.SetOnExhausted([this] {
      if (onExhausted_) onExhausted_();
      throw ScriptEnded{};
    });
  }

  // Queues keys: each string is one key (a character or an extended key).
  void Keys(std::initializer_list<std::string> keys) {
    for (const std::string& key : keys) console_.AddKey(key);
  }
  // Queues each character of `text` as a key.
  void Type(const std::string& text) { console_.AddKeys(text); }
  void Repeat(const std::string& key, int times) {
    for (int i = 0; i < times; ++i) console_.AddKey(key);
  }

  // Runs the editor to its end; fails the test when the key script ran out first.
  void RunToEnd() {
    try {
      EXPECT_EQ(RunEditor(console_, clock_), 0);
    } catch (const ScriptEnded&) {
      ADD_FAILURE() << "the key script ran out before the editor ended";
    }
    EXPECT_EQ(console_.KeysLeft(), 0u) << "keys left unread";
  }
  // Runs the editor until the key script runs out (the screen is then as it was when the
  // editor waited for the next key).
  void RunUntilScriptEnds() {
    try {
      RunEditor(console_, clock_);
      ADD_FAILURE() << "the editor ended before the key script ran out";
    } catch (const ScriptEnded&) {
    }
  }

  TextScreen& Screen() { return console_.Screen(); }
  std::string ScreenText(int row, int col, int count) { return Screen().Text(row, col, count); }

  int CountBeeps(int frequency) const {
    int count = 0;
    for (const auto& beep : console_.Beeps()) count += beep.frequency == frequency ? 1 : 0;
    return count;
  }

  FakeClock clock_;
  MemoryConsole console_;
  std::function<void()> onExhausted_;
};

}  // namespace morva::testing
