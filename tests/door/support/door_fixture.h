#pragma once
// A part of the door's state on in-memory devices, for the tests of one layer: a memory
// link (the caller), a memory console (the sysop's screen and keyboard) and a FakeClock
// that the door's waits advance. `Part` is the layer's own (Session, AreaSession, ...). By
// default a remote ANSI-less caller at 38400 bps, 60 minutes allowed, started at 14:00:00
// on 20 Dec 2026.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/session/leave.h"
#include "door/session/session.h"
#include "platform/link/system_command_interpreter.h"
#include "support/fake_clock.h"
#include "support/memory_console.h"
#include "support/memory_link.h"
#include "support/temp_dir.h"
#include "support/text_checks.h"

namespace morva::testing {

inline constexpr DosDateTime kFixtureStart{2026, 12, 20, 14, 0, 0};

template <typename Part>
class PartFixture : public ::testing::Test {
 protected:
  explicit PartFixture(const DosDateTime& start = kFixtureStart)
      : clock(start),
        link(clock),
        console(clock),
        door(link, console, clock, SystemCommandInterpreter()) {
    SessionValues& s = door.session;
    s.RemoteMode = true;
    s.ConnectBaud = 38400;
    s.CallerName = "JOHN SMITH";
    s.GraphicsMode = "0";
    s.SecurityLevel = 10;
    s.TimeAllowed = 60;
    s.StartMinute = (start.hour * 3600 + start.minute * 60 + start.second) / 60;
  }

  // Runs `body`; true when it ended the session (SessionEnded thrown).
  static bool EndsSession(const std::function<void()>& body) {
    try {
      body();
    } catch (const SessionEnded&) {
      return true;
    }
    return false;
  }

  // Seconds the fake clock has run since the fixture was made.
  double Elapsed() { return link.Elapsed(); }

  // Keys typed slowly: one a second from `after` seconds from now, each one character or a
  // whole sequence as a terminal sends it, on the caller's line or (`local`) the sysop's
  // keyboard. Keys that wait while the door sends text with stop keys are dropped (as on
  // the door's line), so a script that types ahead of a menu leaves time between the keys.
  void TypeSlowly(const std::vector<std::string>& keys, bool local = false, double after = 1.0) {
    double at = Elapsed() + after;
    for (const std::string& key : keys) {
      if (local) {
        console.AddKeyAt(at++, key);
      } else {
        link.QueueKeysAt(at++, key);
      }
    }
  }
  // The caller types the characters of `keys`, slowly.
  void Type(const std::string& keys, double after = 1.0) {
    std::vector<std::string> each;
    for (char c : keys) each.emplace_back(1, c);
    TypeSlowly(each, false, after);
  }
  // The sysop presses `key` (one character or an extended key) `after` seconds from now.
  void Press(const std::string& key, double after = 1.0) {
    console.AddKeyAt(Elapsed() + after, key);
  }

  std::string Row(int row) { return console.Screen().RowText(row); }

  FakeClock clock;
  MemoryLink link;
  MemoryConsole console;
  Part door;
};

// The session part alone: the fixture of the session layer's tests.
using DoorFixture = PartFixture<Session>;

}  // namespace morva::testing
