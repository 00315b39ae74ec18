#include "door/session/guard.h"

#include <algorithm>
#include <cmath>

#include "door/session/console.h"
#include "door/session/leave.h"
#include "platform/dos/dos_system.h"
#include "platform/link/link.h"
#include "platform/os/clock.h"
#include "platform/os/wait.h"
#include "platform/screen/interactive_shell.h"
#include "platform/screen/local_console.h"

namespace morva {

// The session guard's own state, which no other file sees.
struct GuardState {
  // True from start-up until the two-minute warning has been given; nothing re-arms it.
  bool TwoMinuteWarningArmed = true;
  // The minutes left last written on the status line.
  int64_t ShownMinutesLeft = 0;
  // A continuous count of seconds that does not fall back at midnight: the seconds of
  // the day when first read, then growing by every later reading's difference (a day
  // added when the clock passed midnight). Idle time is measured on it.
  double ContinuousSeconds = 0.0;
  double LastSecondsOfDay = -1.0;  // the clock's seconds since midnight at the last reading
  // True while the sysop chat runs (Alt-C inside the chat starts no second chat).
  bool InChat = false;
  // True while the status lines are on the local screen: the minutes left are written
  // into row 24 only then (not before start-up has drawn them, nor after the sysop's
  // shell has cleared them).
  bool StatusLinesShown = false;
};

void GuardStateDeleter::operator()(GuardState* state) const {
  delete state;
}

std::unique_ptr<GuardState, GuardStateDeleter> MakeGuardState() {
  return std::unique_ptr<GuardState, GuardStateDeleter>(new GuardState);
}

namespace {

constexpr int64_t kTwoMinuteWarning = 3;     // warn when fewer minutes are left
constexpr int64_t kInactivityWarning = 150;  // seconds without a key
constexpr int64_t kInactivityHangUp = 180;   // more seconds than this without a key
constexpr int64_t kWarningPauseMs = 2000;
constexpr int64_t kHangUpPauseMs = 2000;
constexpr int64_t kMinutesPerDay = 1440;
constexpr int kStatusTimeColumn = 70;
constexpr int kStatusMinutesColumn = 75;
constexpr int kStatusFieldRoom = 68;  // columns for the name and the fields before column 70

constexpr uint8_t kStatusKeysAttr = MakeAttribute(15, 1);  // bright white on blue
constexpr uint8_t kStatusInfoAttr = MakeAttribute(14, 1);  // yellow on blue

constexpr std::string_view kStatusKeys =
    " Alt-[H]angup [C]hat [R]eturn to BBS [J]ump to DOS  PgUp-Add Time PgDn-Del Time ";
static_assert(kStatusKeys.size() == kScreenCols);

// Rounds to the nearest whole number, halves to the even one, as the BASIC runtime the
// door's timing rules come from does.
int64_t Round(double value) {
  return static_cast<int64_t>(std::nearbyint(value));
}

// Seconds on a count that goes on across midnight (GuardState::ContinuousSeconds).
double ContinuousSeconds(Session& door) {
  GuardState& g = *door.guard;
  const double now = door.clock.SecondsSinceMidnight();
  if (g.LastSecondsOfDay < 0) {
    g.ContinuousSeconds = now;
  } else {
    double delta = now - g.LastSecondsOfDay;
    if (delta < -43200.0) {
      delta += 86400.0;  // midnight passed
    } else if (delta > 43200.0) {
      delta -= 86400.0;  // the clock went back across midnight
    }
    // A clock set back a little never makes time run backwards.
    if (delta > 0) g.ContinuousSeconds += delta;
  }
  g.LastSecondsOfDay = now;
  return g.ContinuousSeconds;
}

int64_t WholeSecondNow(Session& door) {
  return Round(ContinuousSeconds(door));
}

// Writes `text` on row 24 from `col` in the status colours, cut at column 80.
void PutStatusText(Session& door, int col, std::string text) {
  text.resize(std::min<size_t>(text.size(), static_cast<size_t>(kScreenCols - col + 1)));
  door.local.Screen().PrintAt(24, col, text, kStatusInfoAttr);
}

void ShowMinutes(Session& door, int64_t minutes) {
  if (door.guard->StatusLinesShown) {
    PutStatusText(door, kStatusMinutesColumn, NumberWithLeadingBlank(minutes) + " ");
  }
  TextScreen& screen = door.local.Screen();
  screen.SetCursorVisible(true);
  screen.SetCursorShape(6, 7);
  door.guard->ShownMinutesLeft = minutes;
}

void AdjustTime(Session& door, int64_t minutes) {
  door.session.TimeAllowed += minutes;
  door.user.UserTimeLimit += minutes;
  door.user.UserElapsed -= minutes;
  ShowTimeLeft(door);
}

// Sleeps until a key may have come or the next whole second of the clock begins.
void WaitForKeyOrSecond(Session& door) {
  if (door.session.RemoteMode && !door.link.Flush(1000) && door.link.Carrier()) {
    // The line took nothing for a second: that was the wait; the checks run again.
    return;
  }
  door.local.Refresh();
  const double now = ContinuousSeconds(door);
  // The rounded second changes at every half second.
  const double next = std::floor(now + 0.5) + 0.5;
  int64_t ms = static_cast<int64_t>(std::ceil((next - now) * 1000.0)) + 1;
  ms = std::clamp<int64_t>(ms, 1, 1000);
  if (LocalKeyPending(door)) ms = std::min<int64_t>(ms, 60);
  int linkFd = -1;
  if (door.session.RemoteMode) {
    const LineStatus line = door.link.Status();
    // A key that came meanwhile may now be in the link's buffer, where polling its fd
    // does not see it: no sleep then.
    if (line.char_waiting) return;
    // A line that is gone stays readable (end of file): polling it would never sleep.
    if (line.carrier) linkFd = door.link.InputFd();
  }
  const int fds[] = {linkFd, door.local.InputFd()};
  const bool ready = WaitForInput(fds, static_cast<int>(ms), door.clock);
  // Something arrived; if it does not make a key yet (the start of an escape sequence
  // from the local terminal), look again soon.
  SetLocalKeyPending(door, ready);
}

class ChatFlag {
 public:
  explicit ChatFlag(Session& door) : door_(door) { door_.guard->InChat = true; }
  ~ChatFlag() { door_.guard->InChat = false; }
  ChatFlag(const ChatFlag&) = delete;
  ChatFlag& operator=(const ChatFlag&) = delete;

 private:
  Session& door_;
};

}  // namespace

int64_t MinutesLeft(Session& door) {
  const int64_t minute = Round(door.clock.SecondsSinceMidnight() / 60.0);
  int64_t elapsed = minute - door.session.StartMinute;
  if (elapsed < 0) elapsed += kMinutesPerDay;
  return door.session.TimeAllowed - elapsed;
}

void ShowTimeLeft(Session& door) {
  ShowMinutes(door, MinutesLeft(door));
}

std::string StatusLineFields(const Session& door) {
  const SessionValues& s = door.session;
  std::string name = s.CallerName;
  const std::string speed =
      s.RemoteMode ? NumberWithLeadingBlank(s.ConnectBaud) + " Baud " : std::string(" Local ");
  const std::string security = "Sec:" + NumberWithLeadingBlank(s.SecurityLevel);
  const std::string downloads = "Dl:" + NumberWithLeadingBlank(door.user.UserDownloads);
  const std::string uploads = "Ul:" + NumberWithLeadingBlank(door.user.UserUploads);
  const int64_t fields =
      static_cast<int64_t>(speed.size() + security.size() + downloads.size() + uploads.size());
  const int64_t total = static_cast<int64_t>(name.size()) + fields;
  int64_t gap = (kStatusFieldRoom - total) / 5;
  if (total > kStatusFieldRoom) {
    // Too long for the room before the time field: no gaps, and the name gives way.
    gap = 0;
    name.resize(static_cast<size_t>(std::max<int64_t>(0, kStatusFieldRoom - fields)));
  }
  const std::string blanks(static_cast<size_t>(gap), ' ');
  std::string line =
      " " + name + blanks + speed + blanks + security + blanks + downloads + blanks + uploads;
  line.resize(kStatusTimeColumn - 1, ' ');  // never into the time field
  line.resize(kScreenCols, ' ');
  return line;
}

void DrawStatusLines(Session& door) {
  TextScreen& screen = door.local.Screen();
  screen.PrintAt(25, 1, kStatusKeys, kStatusKeysAttr);
  screen.PrintAt(24, 1, StatusLineFields(door), kStatusInfoAttr);
  const int64_t minutes = MinutesLeft(door);
  PutStatusText(door, kStatusTimeColumn, "Time:" + NumberWithLeadingBlank(minutes) + " ");
  door.guard->ShownMinutesLeft = minutes;
  door.guard->StatusLinesShown = true;
}

void HangUp(Session& door) {
  if (door.session.RemoteMode) {
    FlushOutput(door);
    door.link.LowerDtr();
  }
  PauseCutShort(door, kHangUpPauseMs);
}

std::string GetKey(Session& door, bool wait) {
  GuardState& g = *door.guard;
  SessionValues& s = door.session;
  int64_t lastKey = WholeSecondNow(door);
  g.ShownMinutesLeft = MinutesLeft(door);
  bool inactivityWarned = false;
  for (;;) {
    LeaveOnEndSignal(door);
    s.TimeLeft = MinutesLeft(door);
    if (s.TimeLeft < g.ShownMinutesLeft) ShowMinutes(door, s.TimeLeft);
    if (s.TimeLeft < kTwoMinuteWarning && g.TwoMinuteWarningArmed) {
      g.TwoMinuteWarningArmed = false;
      SendText(door, Crlf + "Only Two minutes Left!" + Crlf);
    }
    const int64_t now = WholeSecondNow(door);
    // Given once per wait when 150 seconds have passed, even if the door was kept from
    // looking in that very second.
    if (!inactivityWarned && now >= lastKey + kInactivityWarning) {
      inactivityWarned = true;
      SendText(door, "Inactivity Timeout in 30 secs...");
      PauseCutShort(door, kWarningPauseMs);
    }
    if (now > lastKey + kInactivityHangUp || s.TimeLeft < 1) {
      HangUp(door);
      LeaveDoor(door);
    }
    KeyRead found = LookForKey(door);
    if (found.key.empty()) {
      if (!wait) return {};
      // Nobody is left to type the key waited for: the caller has gone.
      if (LocalTerminalLost(door)) LeaveDoor(door);
      WaitForKeyOrSecond(door);
      continue;
    }
    SetLocalKeyPending(door, false);
    lastKey = WholeSecondNow(door);
    inactivityWarned = false;
    if (found.local && ServeSysopKey(door, found.key, SysopKeyPlace::kGetKey)) continue;
    return found.key;
  }
}

bool IsSysopKey(const std::string& key) {
  if (!IsExtendedKey(key)) return false;
  switch (static_cast<uint8_t>(key[1])) {
    case scan::kAltH:
    case scan::kAltR:
    case scan::kPgUp:
    case scan::kPgDn:
    case scan::kAltC:
    case scan::kAltJ:
      return true;
    default:
      return false;
  }
}

bool ServeSysopKey(Session& door, const std::string& key, SysopKeyPlace place) {
  if (!IsSysopKey(key)) return false;
  switch (static_cast<uint8_t>(key[1])) {
    case scan::kAltH:
      HangUp(door);
      LeaveDoor(door);
    case scan::kAltR:
      LeaveDoor(door);
    case scan::kPgUp:
      AdjustTime(door, 1);
      return true;
    case scan::kPgDn:
      AdjustTime(door, -1);
      return true;
    case scan::kAltC:
      // Alt-C inside the chat starts no second chat.
      if (!door.guard->InChat) SysopChat(door);
      return false;
    case scan::kAltJ:
      RunSysopShell(door, place);
      return false;
    default:
      return false;
  }
}

void RunSysopShell(Session& door, SysopKeyPlace place) {
  ClearScreen(door);
  SendText(door, Crlf + "Sysop has Shelled to DOS, Please Wait....");
  FlushOutput(door);
  // Without a terminal there is nobody to type into a shell (and the door's own standard
  // input may be the caller's line): nothing is started then.
  if (door.local.Present()) {
    door.local.Suspend(LocalConsole::Handover::kTerminalScreen);
    RunInteractiveShell(door.local.InputFd());
    door.local.Resume();
  }
  const std::string startDir = door.session.StartDrive + door.session.StartDir;
  if (!startDir.empty()) ChangeDirectory(startDir);
  if (place == SysopKeyPlace::kOutput) {
    ClearScreen(door);
    SendText(door, Crlf + "Were back!, Thank You!");
  } else {
    SendText(door, Crlf + "Were back!, Thank You!");
    // The whole screen, status rows too: they come back with the next ClearScreen.
    TextScreen& screen = door.local.Screen();
    screen.Clear(kDefaultAttribute);
    screen.SetCursor(1, 1);
    door.guard->StatusLinesShown = false;
  }
}

void SysopChat(Session& door) {
  ChatFlag chatting(door);
  TextScreen& screen = door.local.Screen();
  const CursorPosition saved = GetCursor(door);
  // The colour of the text is what comes back afterwards (the cell under the cursor may
  // be a blank of another colour).
  const uint8_t savedAttr = screen.Attribute();
  ClearScreen(door);
  const int headerRow = screen.CursorRow();
  screen.PrintAt(headerRow, 1,
                 std::string(28, ' ') + "Chat Mode [ESC] To Quit" + std::string(29, ' '),
                 kStatusInfoAttr);
  screen.SetCursor(headerRow + 1, 1);
  // The background goes back to black; the header's yellow stays the text colour.
  screen.SetAttribute(MakeAttribute(14, 0));
  const ColorValues& c = door.colors;
  SendText(door, Crlf + c.ColorBrightCyan + " Hello " + door.session.CallerName +
                     " This is the sysop..." + Crlf + Crlf);
  std::string buffer;
  for (;;) {
    SendText(door, c.ColorCyan);
    const std::string key = GetKey(door, true);
    const CursorPosition at = GetCursor(door);
    // Arrows and other extended keys mean nothing to the caller's terminal.
    if (IsExtendedKey(key)) continue;
    if (key == "\b") {
      if (at.col > 1) {
        SendRemote(door, "\b \b");
        screen.SetCursor(at.row, at.col - 1);
        screen.Put(at.row, at.col - 1, ' ', screen.Attribute());
      }
      continue;
    }
    buffer += key;
    const bool control = key == "\x1b" || key == "\r";
    if (at.col == kScreenCols && !control) {
      if (key != " ") {
        // Word wrap: take the word being typed to the next line.
        const size_t blank = buffer.rfind(' ');
        const std::string after = blank == std::string::npos ? buffer : buffer.substr(blank + 1);
        const std::string word = LeftTrim(after);
        SendRemote(door, std::string(after.size(), '\b'));
        screen.SetCursor(at.row, std::max(1, at.col - static_cast<int>(word.size())));
        SendText(door, std::string(word.size(), ' ') + Crlf);
        SendText(door, word);
        buffer = word;
        continue;
      }
      buffer.clear();
    }
    if (key == "\x1b") {
      SendText(door, Crlf);
      SendText(door, Crlf + "Chat Mode OFF... Bye!");
      screen.SetCursor(saved.row, saved.col);
      screen.SetAttribute(savedAttr);
      return;
    }
    if (key == "\r") {
      SendText(door, Crlf);
      buffer.clear();
    }
    SendText(door, key);
  }
}

}  // namespace morva
