#include "door/session/console.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>

#include "door/session/guard.h"
#include "door/session/leave.h"
#include "platform/dos/ascii.h"
#include "platform/dos/clock.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/end_signal.h"
#include "platform/link/link.h"
#include "platform/link/wait.h"
#include "platform/screen/local_console.h"

namespace morva {

// The console's own bookkeeping, which no other file sees. During output the input alert says when
// the watched devices have something; CharsSinceInputCheck counts characters to the next
// poll of devices that give no alert, ChecksSinceFullLook such polls to the next look at
// both devices (a dead line and a lone Esc give no alert). A local key read while a pause
// was cut short is given out next.
struct ConsoleState {
  int64_t CharsSinceInputCheck = 0;
  int64_t ChecksSinceFullLook = 0;
  // When the last full look was made, by the clock the local screen's refreshes use.
  std::chrono::steady_clock::time_point LastFullLook{};
  // True after a character was taken from the link: more of what the link read with it may
  // be waiting inside the link, where polling its fd does not see it.
  bool LinkInputBuffered = false;
  std::chrono::steady_clock::time_point LastRefresh{};
  // Local keys read but not yet given out, oldest first: the key that cut a pause short,
  // and keys typed while text without stop keys was sent (type-ahead). The next looks for
  // a key take them before the keyboard.
  std::deque<std::string> PendingLocalKeys;
  // True after the keyboard's fd was readable without giving a key (the start of an
  // escape sequence, or a lone Esc): the next wait is kept short so that it resolves.
  bool LocalKeyPending = false;
  // True when the local console showed a terminal as the door started. In a local session
  // that terminal is the caller's: when it goes away, the caller has gone (console.h,
  // LocalTerminalLost).
  bool LocalTerminalAtStart = false;
};

void ConsoleStateDeleter::operator()(ConsoleState* state) const {
  delete state;
}

std::unique_ptr<ConsoleState, ConsoleStateDeleter> MakeConsoleState() {
  return std::unique_ptr<ConsoleState, ConsoleStateDeleter>(new ConsoleState);
}

void NoteLocalTerminalAtStart(Session& door) {
  door.console->LocalTerminalAtStart = door.local.Present();
}

bool LocalKeyPending(const Session& door) {
  return door.console->LocalKeyPending;
}

void SetLocalKeyPending(Session& door, bool pending) {
  door.console->LocalKeyPending = pending;
}

namespace {

constexpr int64_t kInputCheckInterval = 64;  // characters between looks on real devices
// Full looks at the line: after kFullLookEvery checks once kFullLookInterval has passed
// since the last one, after kMostChecksWithoutFullLook checks in any case.
constexpr int64_t kFullLookEvery = 64;
constexpr int64_t kMostChecksWithoutFullLook = 1024;
constexpr auto kFullLookInterval = std::chrono::milliseconds(10);
constexpr auto kRefreshInterval = std::chrono::milliseconds(40);
constexpr int kFlushTimeoutMs = 1000;
constexpr int64_t kSlowLineBaud = 4800;
// Local keys kept for the next read at most, as a keyboard buffer would; more are dropped.
constexpr size_t kMaxTypeAhead = 4096;

const std::string kEsc = "\x1b";

bool SlowLine(const Session& door) {
  return door.session.RemoteMode && door.session.ConnectBaud < kSlowLineBaud;
}

// Looking at in-memory devices costs nothing, and a slow line waits out every character:
// both are looked at before every character.
bool LookBeforeEveryChar(const Session& door) {
  bool linkHasFd = door.session.RemoteMode && door.link.InputFd() >= 0;
  return (!linkHasFd && door.local.InputFd() < 0) || SlowLine(door);
}

// Text sent to the caller and not yet written to the local screen. SendInterruptible writes
// its text locally in pieces as large as it can: before the screen is painted (a refresh),
// before a key acts, at the end of the text and on the way out of the session; text that
// scrolls out of the window within such a piece is then never drawn (AnsiSys).
struct LocalBacklog {
  const char* begin = nullptr;
  size_t size = 0;
  // `sent` follows what is held in the same text.
  void Add(std::string_view sent) {
    if (size == 0) begin = sent.data();
    size += sent.size();
  }
  void CatchUp(Session& door) {
    if (size == 0) return;
    const std::string_view text(begin, size);
    size = 0;
    door.ansi.Write(text);
  }
};

void RefreshIfDue(Session& door, LocalBacklog* backlog = nullptr);
std::chrono::steady_clock::time_point RefreshClock();

// Whether the checks made since the last full look at the line (ChecksSinceFullLook) and
// the time since call for one now.
bool FullLookDue(const ConsoleState& c) {
  if (c.ChecksSinceFullLook >= kMostChecksWithoutFullLook) return true;
  return c.ChecksSinceFullLook >= kFullLookEvery &&
         RefreshClock() - c.LastFullLook >= kFullLookInterval;
}

// After a look at the local keyboard: a local session whose terminal went away ends as on
// a lost carrier (once CarrierWatch is set).
void NoticeLostLocalTerminal(Session& door) {
  if (door.session.CarrierWatch && LocalTerminalLost(door)) LeaveDoor(door);
}

// The devices to look at before a character.
struct Looks {
  bool link = false;
  bool local = false;
};

// The input devices as output starts: their fds (-1: none, or not looked at) and whether
// the fds raise the input alert. Made again after a sysop key, which may have given the
// terminal to the shell and back.
struct InputDevices {
  int linkFd = -1;
  int localFd = -1;
  bool linkWatched = false;
  bool localWatched = false;
  bool remote = false;
  // A console without terminal has no keyboard: it is looked at along with the line.
  bool localHasKeys = true;
};

InputDevices DevicesOf(Session& door) {
  InputDevices d;
  d.remote = door.session.RemoteMode;
  d.linkFd = d.remote ? door.link.InputFd() : -1;
  d.localFd = door.local.InputFd();
  d.linkWatched = InputWatched(d.linkFd);
  d.localWatched = InputWatched(d.localFd);
  d.localHasKeys = d.localFd >= 0 || door.local.Present();
  return d;
}

// On real devices: which looks are worth their system calls. A watched fd raises the
// input alert when input arrives (wait.h), so reading the alert tells whether a look can
// find anything; a device that holds in memory what it has read, or has no fd at all, is
// looked at without asking. Every kInputCheckInterval characters the fds that give no
// alert are polled, and after kFullLookEvery such checks, once kFullLookInterval has
// passed since the last such look, both devices are looked at anyway, so that a dead line
// is noticed (DCD gives no alert) and a lone Esc, which only time turns into a key, comes
// out. Where the line takes text faster than that, the look waits for the time, at most
// kMostChecksWithoutFullLook checks. `takingKeys` is false for text without stop keys, which
// leaves keys waiting where they are: what the link or the console already holds is then
// no reason to look.
Looks LooksDue(Session& door, const InputDevices& d, bool takingKeys, LocalBacklog& backlog) {
  ConsoleState& c = *door.console;
  Looks due;
  if (TakeInputAlert()) {
    due.link = d.linkWatched;
    due.local = d.localWatched;
  }
  if (d.remote && (d.linkFd < 0 || (takingKeys && c.LinkInputBuffered))) due.link = true;
  if (d.localFd < 0 && d.localHasKeys) due.local = true;
  if (takingKeys && !c.PendingLocalKeys.empty()) due.local = true;
  if (!d.localHasKeys) due.local = due.local || due.link;
  if (++c.CharsSinceInputCheck < kInputCheckInterval) return due;
  // A run that went on past checks that had nothing to poll (ChecksToSkip) counts them.
  c.ChecksSinceFullLook += c.CharsSinceInputCheck / kInputCheckInterval - 1;
  c.CharsSinceInputCheck = 0;
  RefreshIfDue(door, &backlog);
  ++c.ChecksSinceFullLook;
  if (c.LocalKeyPending || FullLookDue(c)) {
    c.ChecksSinceFullLook = 0;
    c.LastFullLook = RefreshClock();
    return Looks{d.remote, true};
  }
  const int unwatched[] = {d.linkWatched ? -1 : d.linkFd, d.localWatched ? -1 : d.localFd};
  if ((unwatched[0] >= 0 || unwatched[1] >= 0) && WaitForInput(unwatched, 0, door.clock)) {
    due.link = due.link || unwatched[0] >= 0;
    due.local = due.local || unwatched[1] >= 0;
  }
  return due;
}

// The clock the refreshes of the local screen are timed by: the monotonic clock as of the
// kernel's last tick. Read every few dozen characters, it costs a fraction of the precise
// one, and a tick (a few milliseconds at most) is nothing against kRefreshInterval.
std::chrono::steady_clock::time_point RefreshClock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}

void RefreshIfDue(Session& door, LocalBacklog* backlog) {
  const auto now = RefreshClock();
  if (now - door.console->LastRefresh >= kRefreshInterval) {
    if (backlog != nullptr) backlog->CatchUp(door);
    door.local.Refresh();
    door.console->LastRefresh = now;
  }
}

bool IsStopKey(std::string_view stopKeys, const std::string& key) {
  if (stopKeys.empty() || key.empty()) return false;
  if (stopKeys.find(key) != std::string_view::npos) return true;
  std::string upper = UpperAscii(key);
  return upper != key && stopKeys.find(upper) != std::string_view::npos;
}

void KeepLocalKey(Session& door, std::string key) {
  std::deque<std::string>& pending = door.console->PendingLocalKeys;
  if (pending.size() < kMaxTypeAhead) pending.push_back(std::move(key));
}

// Seconds on the clock since `start` (a value of ContinuousSeconds-like readings), for the
// short pauses: the seconds of the day, a day added when midnight passed.
double SecondsSince(double startOfDay, double now) {
  double elapsed = now - startOfDay;
  if (elapsed < -43200.0) elapsed += 86400.0;
  return elapsed < 0 ? 0 : elapsed;
}

// One character to the caller. `lookFirst`: look at the line before offering it (where a
// look is cheap); otherwise the line is looked at only when it does not take the
// character.
// After the line took nothing for now: the carrier is checked, and the next character
// gets a look first, the line being slow.
void LookAfterRefusal(Session& door) {
  PortStatus(door);
  door.console->CharsSinceInputCheck = kInputCheckInterval;
}

void SendRemoteChar(Session& door, char c, bool lookFirst) {
  if (lookFirst) PortStatus(door);
  // The link waits a little inside SendChar, so offering the character again does not spin.
  while (!door.link.SendChar(static_cast<uint8_t>(c))) LookAfterRefusal(door);
  if (SlowLine(door)) WaitOutputDrained(door);
}

// A run of characters to the caller, on a line that is not slow (see Link::SendBytes): how
// many the line took, and whether it refused the rest (took fewer without writing out what
// it held, no key having come).
struct SentRun {
  size_t taken = 0;
  bool refused = false;
};

SentRun SendRemoteRun(Session& door, std::string_view run) {
  const size_t held = door.link.PendingOutput();
  const size_t taken = door.link.SendBytes(run);
  const bool wroteOut = door.link.PendingOutput() < held + taken;
  return {taken, taken < run.size() && !wroteOut && !InputAlertRaised()};
}

// True when the characters after the next one need no look of their own until the next
// check of the devices (LooksDue): nothing but the input alert can make one due. Devices
// without an fd, keys kept or held in the link, and a console without keys make every
// character's look due.
bool QuietAhead(Session& door, const InputDevices& d, bool takingKeys) {
  const ConsoleState& c = *door.console;
  if (d.remote && (d.linkFd < 0 || (takingKeys && c.LinkInputBuffered))) return false;
  if (d.localFd < 0 && d.localHasKeys) return false;
  if (takingKeys && !c.PendingLocalKeys.empty()) return false;
  return !InputAlertRaised();
}

// The characters a run may go on past the next check of the devices, as far as the next
// full look: none unless every fd raises the input alert, when the checks in between
// would poll nothing.
int64_t ChecksToSkip(const Session& door, const InputDevices& d) {
  const ConsoleState& c = *door.console;
  const bool linkQuiet = !d.remote || d.linkFd < 0 || d.linkWatched;
  const bool localQuiet = d.localFd < 0 || d.localWatched;
  if (!linkQuiet || !localQuiet || c.LocalKeyPending) return 0;
  // As far as the check before the next full look: the clock is read here, and a full look
  // that falls due by time within the run is made at its end.
  const bool timeUp = RefreshClock() - c.LastFullLook >= kFullLookInterval;
  const int64_t next = timeUp ? kFullLookEvery : kMostChecksWithoutFullLook;
  return std::max<int64_t>(0, next - 1 - c.ChecksSinceFullLook) * kInputCheckInterval;
}

// One look at the devices asked for (the line only in a remote session): the local key
// wins when both gave one. A local key kept from earlier comes first, and the line is
// not read in that look: the caller's key did not arrive together with it.
KeyRead LookAt(Session& door, bool atLink, bool atLocal) {
  std::deque<std::string>& pending = door.console->PendingLocalKeys;
  if (atLocal && !pending.empty()) {
    KeyRead kept{std::move(pending.front()), true};
    pending.pop_front();
    return kept;
  }
  std::string remote;
  if (atLink && door.session.RemoteMode) {
    const bool waiting = (PortStatus(door) & kLineCharWaiting) != 0;
    int c = waiting ? door.link.ReceiveChar() : -1;
    if (c >= 0) remote.assign(1, static_cast<char>(c));
    // The link may hold more of what it read with this character.
    door.console->LinkInputBuffered = c >= 0;
  }
  if (atLocal) {
    std::string local = door.local.ReadKey();
    if (!local.empty()) return KeyRead{local, true};
    NoticeLostLocalTerminal(door);
  }
  return KeyRead{remote, false};
}

// A look during text without stop keys. Nothing can stop such text, so a key is taken
// only to serve it as a sysop key; every other key stays for the next read: the caller's
// in the link (only the carrier is checked), a local one kept in order. Returns true after
// PgUp or PgDn (look again before the same character).
bool LookKeepingKeys(Session& door, bool atLink, bool atLocal, InputDevices& devices,
                     LocalBacklog& backlog) {
  if (atLink && door.session.RemoteMode) PortStatus(door);
  if (!atLocal) return false;
  std::string key = door.local.ReadKey();
  if (key.empty()) {
    NoticeLostLocalTerminal(door);
    return false;
  }
  if (!IsSysopKey(key)) {
    KeepLocalKey(door, std::move(key));
    return false;
  }
  backlog.CatchUp(door);
  const bool again = ServeSysopKey(door, key, SysopKeyPlace::kOutput);
  devices = DevicesOf(door);
  return again;
}

}  // namespace

// ---- colour values ----------------------------------------------------------------------

void SetColorValues(Session& door) {
  ColorValues& c = door.colors;
  c = ColorValues{};
  if (door.session.GraphicsMode != "1") return;
  c.AnsiExt = ".ans";
  c.ColorBlack = kEsc + "[0;30m";
  c.ColorRed = kEsc + "[0;31m";
  c.ColorGreen = kEsc + "[0;32m";
  c.ColorBrown = kEsc + "[0;33m";
  c.ColorBlue = kEsc + "[0;34m";
  c.ColorMagenta = kEsc + "[0;35m";
  c.ColorCyan = kEsc + "[0;36m";
  c.ColorGrey = kEsc + "[0;37m";
  c.ColorDarkGrey = kEsc + "[0;1;30m";
  c.ColorBrightRed = kEsc + "[0;1;31m";
  c.ColorBrightGreen = kEsc + "[0;1;32m";
  c.ColorYellow = kEsc + "[0;1;33m";
  c.ColorBrightBlue = kEsc + "[0;1;34m";
  c.ColorBrightMagenta = kEsc + "[0;1;35m";
  c.ColorBrightCyan = kEsc + "[0;1;36m";
  c.ColorWhite = kEsc + "[0;1;37m";
  c.ColorHighlight = kEsc + "[1;37;44m";
  c.ColorBlinkRed = kEsc + "[5;1;31m";
  c.ColorReset = kEsc + "[0m";
  c.BackBlack = kEsc + "[40m";
  c.BackRed = kEsc + "[41m";
  c.BackGreen = kEsc + "[42m";
  c.BackBrown = kEsc + "[43m";
  c.BackBlue = kEsc + "[44m";
  c.BackMagenta = kEsc + "[45m";
  c.BackCyan = kEsc + "[46m";
  c.BackWhite = kEsc + "[47m";
}

void SetStartupColorValues(Session& door) {
  door.colors = ColorValues{};
  const std::string& mode = door.session.GraphicsMode;
  if (mode == "1" || mode == "3") door.colors.ColorBrightCyan = kEsc + "[1;40;36m";
}

// ---- output ----------------------------------------------------------------------------

void SendText(Session& door, std::string_view text) {
  std::string key;
  SendInterruptible(door, text, {}, key);
}

void SendInterruptible(Session& door, std::string_view text, std::string_view stopKeys,
                       std::string& key) {
  key.clear();
  const bool takingKeys = !stopKeys.empty();
  const bool everyChar = LookBeforeEveryChar(door);
  const bool remote = door.session.RemoteMode;
  InputDevices devices = DevicesOf(door);
  LocalBacklog backlog;
  bool lookAgain = false;
  size_t i = 0;
  try {
    while (i < text.size()) {
      if (EndSignal() != 0) LeaveOnEndSignal(door);
      Looks due;
      if (everyChar || lookAgain) {
        RefreshIfDue(door, &backlog);
        due = Looks{remote, true};
      } else {
        due = LooksDue(door, devices, takingKeys, backlog);
      }
      lookAgain = false;
      if (!takingKeys && (due.link || due.local)) {
        if (LookKeepingKeys(door, due.link, due.local, devices, backlog)) {
          lookAgain = true;
          continue;
        }
      } else if (due.link || due.local) {
        const KeyRead found = LookAt(door, due.link, due.local);
        if (!found.key.empty()) {
          backlog.CatchUp(door);
          if (IsStopKey(stopKeys, found.key)) {
            key = found.key;
            return;
          }
          // PgUp and PgDn: look again before this same character.
          if (found.local) {
            const bool again = ServeSysopKey(door, found.key, SysopKeyPlace::kOutput);
            devices = DevicesOf(door);
            if (again) {
              lookAgain = true;
              continue;
            }
          }
        }
      }
      // The characters up to the next look that is due go as one run, as far as the next
      // check of the devices. A run stops where the input alert went up (the link sees to
      // that), so a key still acts at the next character.
      size_t runEnd = i + 1;
      if (!everyChar && QuietAhead(door, devices, takingKeys)) {
        const auto ahead = static_cast<size_t>(
            std::max<int64_t>(0, kInputCheckInterval - 1 - door.console->CharsSinceInputCheck));
        runEnd =
            std::min(text.size(), i + 1 + ahead + static_cast<size_t>(ChecksToSkip(door, devices)));
      }
      const std::string_view run = text.substr(i, runEnd - i);
      size_t sent = run.size();
      if (run.size() == 1) {
        backlog.Add(run);
        if (remote) SendRemoteChar(door, run[0], everyChar);
      } else {
        // The link takes a run in pieces and stops after the piece during which the input
        // alert went up or the session was told to end, and where it has written out what
        // it held. Locally the run goes in parts of a check's length, which end it the
        // same way. Where the line took its time, the local screen's refresh is looked at,
        // as at a check.
        sent = 0;
        while (sent < run.size()) {
          const std::string_view part =
              remote ? run.substr(sent) : run.substr(sent, kInputCheckInterval);
          const SentRun partSent = remote ? SendRemoteRun(door, part) : SentRun{part.size()};
          backlog.Add(part.substr(0, partSent.taken));
          sent += partSent.taken;
          if (sent == run.size() || InputAlertRaised() || EndSignal() != 0) break;
          if (partSent.refused) {
            LookAfterRefusal(door);
            break;
          }
          RefreshIfDue(door, &backlog);
        }
        if (sent == 0) continue;  // the line takes nothing for now: look, then offer again
      }
      // Where every character is looked at before it goes, the local screen keeps up with
      // every character.
      if (everyChar) backlog.CatchUp(door);
      door.console->CharsSinceInputCheck += static_cast<int64_t>(sent) - 1;
      i += sent;
    }
  } catch (...) {
    backlog.CatchUp(door);  // on the way out (the session ends), what was sent is shown
    throw;
  }
  backlog.CatchUp(door);
}

void SendRemote(Session& door, std::string_view text) {
  if (text.empty() || !door.session.RemoteMode) return;
  const bool lookFirst = LookBeforeEveryChar(door);
  if (lookFirst) {
    for (char c : text) SendRemoteChar(door, c, true);
    return;
  }
  while (!text.empty()) {
    const SentRun sent = SendRemoteRun(door, text);
    text.remove_prefix(sent.taken);
    if (sent.refused) LookAfterRefusal(door);
  }
}

void WriteLocal(Session& door, char ch) {
  door.ansi.Write(ch);
}

void WriteLocal(Session& door, std::string_view text) {
  door.ansi.Write(text);
}

namespace {

// One look at the line, acting on a lost carrier once CarrierWatch is set.
LineStatus LookAtLine(Session& door) {
  LeaveOnEndSignal(door);
  LineStatus status = door.link.Status();
  if (!status.carrier && door.session.CarrierWatch) LeaveDoor(door);
  return status;
}

}  // namespace

void LeaveOnEndSignal(Session& door) {
  if (EndSignal() == 0) return;
  const SessionValues& s = door.session;
  if (s.CarrierWatch || !s.UserRecordRead) LeaveDoor(door);
}

int PortStatus(Session& door) {
  if (!door.session.RemoteMode) {
    LeaveOnEndSignal(door);
    return kLineOutputEmpty;
  }
  LineStatus status = LookAtLine(door);
  return (status.char_waiting ? kLineCharWaiting : 0) |
         (status.output_empty ? kLineOutputEmpty : 0);
}

bool LocalTerminalLost(const Session& door) {
  return !door.session.RemoteMode && door.console->LocalTerminalAtStart && !door.local.Present();
}

void InitPort(Session& door) {
  if (door.session.RemoteMode) door.link.Initialise();
}

void WaitOutputDrained(Session& door) {
  if (!SlowLine(door)) return;
  for (;;) {
    LineStatus status = LookAtLine(door);
    // A dead line before CarrierWatch drains nothing: stop waiting for it.
    if (status.output_empty || !status.carrier) return;
    // Sleeps in poll() until the line has sent what it holds, or a short while passed.
    door.link.WaitOutputEmpty(100);
  }
}

void FlushOutput(Session& door) {
  if (door.session.RemoteMode) door.link.Flush(kFlushTimeoutMs);
  door.local.Refresh();
  door.console->LastRefresh = RefreshClock();
}

// ---- the local screen --------------------------------------------------------------------

CursorPosition GetCursor(const Session& door) {
  const TextScreen& screen = door.local.Screen();
  return CursorPosition{screen.CursorRow(), screen.CursorCol()};
}

void ClearScreen(Session& door) {
  SendText(door, door.colors.ColorReset);
  TextScreen& screen = door.local.Screen();
  screen.Fill(CellRect{1, 1, kTextWindowBottom, kScreenCols}, ' ', kDefaultAttribute);
  screen.SetCursor(1, 1);
  SendRemote(door, "\f");
  DrawStatusLines(door);
}

// ---- input -------------------------------------------------------------------------------

KeyRead LookForKey(Session& door) {
  return LookAt(door, true, true);
}

void PauseCutShort(Session& door, int64_t milliseconds) {
  FlushOutput(door);
  if (!door.console->PendingLocalKeys.empty()) return;
  const double start = door.clock.SecondsSinceMidnight();
  const int fds[] = {door.local.InputFd()};
  for (;;) {
    LeaveOnEndSignal(door);
    double elapsedMs = SecondsSince(start, door.clock.SecondsSinceMidnight()) * 1000.0;
    if (elapsedMs >= static_cast<double>(milliseconds)) return;
    int64_t left = milliseconds - static_cast<int64_t>(elapsedMs);
    // A partly read escape sequence needs another look soon to become a key.
    int slice = static_cast<int>(std::min<int64_t>(left, door.console->LocalKeyPending ? 60 : 250));
    bool ready = WaitForInput(fds, std::max(slice, 1), door.clock);
    std::string key = door.local.ReadKey();
    door.console->LocalKeyPending = ready && key.empty() && fds[0] >= 0;
    if (!key.empty()) {
      KeepLocalKey(door, std::move(key));
      return;
    }
  }
}

std::string InputLine(Session& door, std::string_view prompt, int maxLength,
                      std::string_view fieldColor) {
  if (!prompt.empty()) SendText(door, prompt);
  std::string text;
  const std::string& mode = door.session.GraphicsMode;
  if (mode != "0") {
    SendText(door, std::string(fieldColor) +
                       std::string(static_cast<size_t>(std::max(maxLength, 0)), ' '));
    if (mode == "1") SendText(door, kEsc + "[" + NumberText(maxLength) + "D");
  }
  TextScreen& screen = door.local.Screen();
  auto localLeft = [&screen] {
    screen.SetCursor(screen.CursorRow(), std::max(1, screen.CursorCol() - 1));
  };
  int p = 1;
  for (;;) {
    std::string key = GetKey(door, true);
    if (key.empty()) continue;
    if (key == "\b") {
      if (p > 1) {
        text.pop_back();
        --p;
        SendRemote(door, "\b");
        localLeft();
        SendText(door, std::string(fieldColor) + " ");
        SendRemote(door, "\b");
        localLeft();
      }
    } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= 32 &&
               static_cast<unsigned char>(key[0]) <= 126) {
      SendText(door, std::string(fieldColor) + key);
      text += key;
      ++p;
    }
    if (key == "\r" || p > maxLength) break;
  }
  SendText(door, door.colors.ColorBrightCyan + door.colors.ColorReset + "\r\n");
  return text;
}

void Pause(Session& door) {
  SendText(door, door.colors.ColorCyan + "Hit Enter To Continue...");
  GetKey(door, true);
}

void ShowTextFile(Session& door, std::string_view baseName) {
  std::string path;
  const std::string ansiName = std::string(baseName) + door.colors.AnsiExt;
  const std::string ascName = std::string(baseName) + ".asc";
  if (door.session.GraphicsMode != "0" && FileExists(ansiName)) {
    path = ansiName;
  } else if (FileExists(ascName)) {
    path = ascName;
  } else {
    return;
  }
  DosFile file = DosFile::Open(path, OpenMode::kInput, ShareMode::kShared);
  // Lines go out in blocks, each line ended by CR LF. The local screen is drawn once a
  // block has gone (or sooner, when it is due for a refresh): the larger the block, the
  // less of the text is drawn only to scroll away.
  constexpr size_t kBlock = 65536;
  std::string block;
  block.reserve(kBlock + 1024);
  for (;;) {
    block.clear();
    if (file.AppendLines(block, kBlock, SIZE_MAX, Crlf) == 0) return;
    SendInterruptible(door, block, door.session.HotKeySet, door.session.Answer);
    if (!door.session.Answer.empty()) return;
  }
}

}  // namespace morva
