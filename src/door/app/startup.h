#pragma once
// Door start-up: who is calling and how, the configuration, and the tables the session
// needs, in the fixed order the BBS world expects.
//
// StartDoor runs steps 1 to 14: the command tail, Morva.cnf, the drop file, DSZLOG, the
// user record, the line, the protocol table, the exemptions, the stale result log, and the
// two area lists. Each failure shows its own message and ends the door the failure way
// (Crlf, Pause, LeaveDoor); when the local console shows nothing (headless) the message
// also goes to the sysop report (by default the journal, and standard error unless that is
// the caller's line: platform/os/diagnostics.h) with the reason behind it.
// FinishStartup runs the rest inside the session error trap: the status lines, the
// minimum-speed check and the caller's protocol; the main menu follows.

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/app/door.h"

namespace morva {

struct DoorArguments {
  // The command words after the program name.
  std::vector<std::string> words;
  // The environment ("DSZLOG", "RA", "QUICK"); the process environment when empty.
  std::function<std::string(std::string_view)> environment;
  // Where start-up failures are reported when the local console is headless; the door's
  // diagnostics (the journal, standard error) when empty.
  std::function<void(std::string_view)> report;
};

// The failure messages, one per kind of failure.
inline constexpr std::string_view kConfigFailure = "Door.cfg error...Check your setup!";
inline constexpr std::string_view kDropFileFailure = "Error in DORINFO1.DEF, or file not found!";
inline constexpr std::string_view kDszLogFailure =
    "DSZLOG Enviromental Variable not set! Read the DOCS!";
inline constexpr std::string_view kUserRecordFailure = "Error in EXITINFO.BBS, or file not found!";
inline constexpr std::string_view kProtocolFailure =
    "Error in PROTOCOL.MV! Check your config files!";
inline constexpr std::string_view kAreaTableFailure =
    "Error in FLSEARCH.MV! Check your Configuration!!";
// The door's record of its callers (callers.db) cannot be opened or is damaged.
inline constexpr std::string_view kCallerStoreFailure = "Error in CALLERS.DB! Check your setup!";

// The daily download limit of a caller whose BBS keeps no user record and names none (in
// DOOR.SYS), when /K gives none either: none at all. The kilobytes are still counted, and
// /K sets a limit.
inline constexpr int64_t kNoDailyLimitK = INT32_MAX;

// Steps 1 to 14. Returns when the session may begin; otherwise ends it (SessionEnded).
void StartDoor(Door& door, const DoorArguments& arguments);

// Steps 15 to 17: status lines and a clear screen, the minimum-speed check (ReturnToBbs
// for a connection slower than MinBaud unless RatioExempt), the caller's protocol.
void FinishStartup(Door& door);

// Step 17, the caller's default protocol: the choice stored in default.mv becomes current
// (protocol 1 stays when the stored number is outside the table); a caller without a
// stored choice is asked (door/transfers/protocol_choice.h).
void SettleCallerProtocol(Door& door);

// What can be known of a session before the door starts, from the drop file the command
// words lead to: whether it was read, whether the session is remote (a connect rate other
// than 0), and the line a DOOR32.SYS hands over (comm type 1: its handle as a serial line;
// 2: its handle as a telnet connection). Nothing known (local, the default line) when the
// configuration or the drop file cannot be read; start-up then fails the usual way. `main`
// uses it to choose the local console and the line before the Door exists.
struct SessionPeek {
  enum class Line { kDefault, kSerialHandle, kTelnetHandle };
  bool known = false;
  bool remote = false;
  Line line = Line::kDefault;
  int handle = -1;  // the DOOR32.SYS handle for kSerialHandle and kTelnetHandle
};
SessionPeek PeekSession(const std::vector<std::string>& words);

}  // namespace morva
