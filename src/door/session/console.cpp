#include "door/session/console.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <memory>

#include "door/session/guard.h"
#include "door/session/leave.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/link/link.h"
#include "platform/os/ascii.h"
#include "platform/os/clock.h"
#include "platform/os/end_signal.h"
#include "platform/os/wait.h"
#include "platform/screen/local_console.h"

namespace morva {

// The console's own bookkeeping, which no other file sees: when output last looked at
// both devices and repainted the local terminal, which devices hold keys a poll of their
// fds does not see, and local keys kept for the next read (a key that cut a pause short
// is given out next).
struct ConsoleState {
  // When the last full look at both devices and the last repaint of the local terminal
  // were made, by Clock::MonotonicMs.
  int64_t LastFullLookMs = 0;
  int64_t LastRefreshMs = 0;
  // When the line and the keyboard were last polled or looked at during output
  // (Clock::MonotonicMs); false in KeysPolled until the first look.
  bool KeysPolled = false;
  int64_t LastKeyPollMs = 0;
  // True after a key was taken from the link, or from the local console: more of what the
  // device read with it may be waiting inside it, where polling its fd does not see it.
  bool LinkInputBuffered = false;
  bool LocalInputBuffered = false;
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
  // The caller's bytes read from the line after an Esc that did not make the Delete
  // sequence: they are the next keys, before the line is read again.
  std::string RemoteHeld;
  // True after the caller's last byte was a CR: a LF straight after it is the rest of the
  // same Enter.
  bool RemoteAfterCr = false;
  // Set when InputLine ended because its field was full (Clock::MonotonicMs then): an
  // Enter that is the next key, within kEnterAfterFullFieldMs, ends that field too and
  // is dropped.
  bool FieldFilled = false;
  int64_t FieldFilledMs = 0;
};

void ConsoleStateDeleter::operator()(ConsoleState* state) const {
  delete state;
}

std::unique_ptr<ConsoleState, ConsoleStateDeleter> MakeConsoleState() {
  return std::unique_ptr<ConsoleState, ConsoleStateDeleter>(new ConsoleState);
}

void NoteLocalTerminalAtStart(Session& door) {
  // A terminal that cannot be driven is the caller's too, and gone from the start.
  door.console->LocalTerminalAtStart = door.local.Present() || door.local.Unusable();
}

bool LocalKeyPending(const Session& door) {
  return door.console->LocalKeyPending;
}

void SetLocalKeyPending(Session& door, bool pending) {
  door.console->LocalKeyPending = pending;
}

namespace {

// Characters of a local session's text between two looks at the keyboard.
constexpr size_t kLocalPiece = 64;
// A full look at both devices at least this often while text goes out (Clock::MonotonicMs).
constexpr int64_t kFullLookIntervalMs = 10;
// A text that keys may stop polls the line and the keyboard before its first character
// when this long has passed since the last poll; a text the link only holds waits for
// the poll before its write (or the next one due) otherwise.
constexpr int64_t kKeyPollIntervalMs = 1;
// The local terminal is repainted at most this often while text goes out.
constexpr int64_t kRefreshIntervalMs = 40;
constexpr int kFlushTimeoutMs = 1000;
constexpr int64_t kSlowLineBaud = 4800;
// Local keys kept for the next read at most, as a keyboard buffer would; more are dropped.
constexpr size_t kMaxTypeAhead = 4096;
// How long after a field filled up an Enter still belongs to it (the caller typed the
// whole field and pressed Enter as on any other prompt).
constexpr int64_t kEnterAfterFullFieldMs = 1000;
// What today's terminals send for the Delete key; the PC's Del key stands for it.
constexpr std::string_view kRemoteDelete = "\x1b[3~";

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
    if (sent.empty()) return;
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

// Repaints the local terminal when kRefreshIntervalMs has passed since the last repaint,
// writing the backlog to the local screen first.
void RefreshIfDue(Session& door, LocalBacklog* backlog = nullptr) {
  const int64_t now = door.clock.MonotonicMs();
  if (now - door.console->LastRefreshMs >= kRefreshIntervalMs) {
    if (backlog != nullptr) backlog->CatchUp(door);
    door.local.Refresh();
    door.console->LastRefreshMs = now;
  }
}

// After a look at the local keyboard: a local session whose terminal went away ends as on
// a lost carrier (once CarrierWatch is set).
void NoticeLostLocalTerminal(Session& door) {
  if (door.session.CarrierWatch && LocalTerminalLost(door)) LeaveDoor(door);
}

// The devices to look at before a piece of text.
struct Looks {
  bool link = false;
  bool local = false;
};

// The devices of the output loop as output starts: their fds (-1: none). Made again after
// a sysop key, which may have given the terminal to the shell and back.
struct Devices {
  int lineIn = -1;   // the caller's keys (remote sessions)
  int lineOut = -1;  // where the caller's text goes (remote sessions)
  int keyboard = -1;
  bool remote = false;
  // A console without terminal has no keyboard: it is looked at along with the line.
  bool localHasKeys = true;
};

Devices DevicesOf(Session& door) {
  Devices d;
  d.remote = door.session.RemoteMode;
  d.lineIn = d.remote ? door.link.InputFd() : -1;
  d.lineOut = d.remote ? door.link.OutputFd() : -1;
  d.keyboard = door.local.InputFd();
  d.localHasKeys = d.keyboard >= 0 || door.local.Present();
  return d;
}

// The looks a poll cannot tell about: a device without an fd, a device that holds keys it
// has read (the link after a character, the console after a key), local keys kept.
// `takingKeys` is false for text without stop keys, which leaves the caller's keys where
// they are: what the link holds is then no reason to look.
Looks LooksWithoutPoll(const Session& door, const Devices& d, bool takingKeys) {
  const ConsoleState& c = *door.console;
  Looks due;
  due.link =
      d.remote && (d.lineIn < 0 || (takingKeys && (c.LinkInputBuffered || !c.RemoteHeld.empty())));
  due.local = (d.keyboard < 0 && d.localHasKeys) || c.LocalInputBuffered ||
              (takingKeys && !c.PendingLocalKeys.empty());
  return due;
}

// Before a piece of text: with `poll`, one poll() of the line and the keyboard. After the
// line took nothing (`lineFull`) the poll waits, at most kLineSendWaitMs, until the line
// can take bytes again or a key or a hang-up comes; a wait that runs out looks at the
// line (the carrier). Every kFullLookIntervalMs both devices are looked at anyway: that
// notices a dead line that gives its fds no sign (a serial line's DCD), writes out what
// the link holds on a terminal, and lets a lone Esc, which only time turns into a key,
// come out.
Looks LooksDue(Session& door, const Devices& d, bool takingKeys, bool lineFull, bool poll) {
  ConsoleState& c = *door.console;
  const int64_t now = door.clock.MonotonicMs();
  if (now - c.LastFullLookMs >= kFullLookIntervalMs) {
    c.LastFullLookMs = now;
    c.KeysPolled = true;
    c.LastKeyPollMs = now;
    return Looks{d.remote, true};
  }
  Looks due = LooksWithoutPoll(door, d, takingKeys);
  if (!poll && !lineFull) return due;
  const bool wait = lineFull && !due.link && !due.local;
  const int inputs[] = {due.link ? -1 : d.lineIn, due.local ? -1 : d.keyboard};
  const unsigned ready = PollDevices(inputs, d.lineOut, wait, wait ? kLineSendWaitMs : 0);
  c.KeysPolled = true;
  c.LastKeyPollMs = now;
  if ((ready & 1u) || (ready & kOutputGone) || (wait && ready == 0)) due.link = d.remote;
  if (ready & 2u) due.local = true;
  if (!d.localHasKeys) due.local = due.local || due.link;
  return due;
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

// After the line took nothing within the link's short wait: the carrier is checked (a
// dead line ends the session once CarrierWatch is set), and the text is offered again.
void LookAfterRefusal(Session& door) {
  PortStatus(door);
}

// One character to the caller. `lookFirst`: look at the line before offering it (where a
// look is cheap); otherwise the line is looked at only when it does not take the
// character.
void SendRemoteChar(Session& door, char c, bool lookFirst) {
  if (lookFirst) PortStatus(door);
  // The link waits a little inside SendChar, so offering the character again does not spin.
  while (!door.link.SendChar(static_cast<uint8_t>(c))) LookAfterRefusal(door);
  if (SlowLine(door)) WaitOutputDrained(door);
}

// The caller's next byte without waiting: one held from an earlier look first, then the
// line's. -1 when none has come.
int NextRemoteByte(Session& door) {
  std::string& held = door.console->RemoteHeld;
  if (!held.empty()) {
    const auto c = static_cast<uint8_t>(held.front());
    held.erase(0, 1);
    return c;
  }
  const bool waiting = (PortStatus(door) & kLineCharWaiting) != 0;
  const int c = waiting ? door.link.ReceiveChar() : -1;
  // The link may hold more of what it read with this character.
  door.console->LinkInputBuffered = c >= 0;
  return c;
}

// The caller's byte `c` as the key the door knows it by, as the local keyboard gives
// the same keys (key_decoder.h): 127, the Backspace key of today's terminals, is
// Backspace (8); ESC [ 3 ~, their Delete key, is the PC's Del, when the bytes have come
// together (otherwise Esc, the bytes after it following as keys of their own); a LF is
// Enter unless it follows a CR (the rest of a CR LF). Empty for a byte that is no key.
std::string RemoteKey(Session& door, int c) {
  ConsoleState& state = *door.console;
  const bool afterCr = state.RemoteAfterCr;
  state.RemoteAfterCr = c == '\r';
  if (c == '\n') return afterCr ? std::string() : std::string("\r");
  if (c == 0x7f) return "\b";
  if (c == 0x1b) {
    std::string sequence(1, '\x1b');
    while (sequence.size() < kRemoteDelete.size()) {
      const int next = NextRemoteByte(door);
      if (next < 0) break;
      sequence.push_back(static_cast<char>(next));
      if (next != static_cast<uint8_t>(kRemoteDelete[sequence.size() - 1])) break;
    }
    if (sequence == kRemoteDelete) return ExtendedKey(scan::kDel);
    state.RemoteHeld.insert(0, sequence.substr(1));
    state.RemoteAfterCr = false;
  }
  return std::string(1, static_cast<char>(c));
}

// True for an Enter that belongs to the field InputLine ended when it filled up: the next
// key after it, soon enough. Any key ends that.
bool EnterOfAFullField(Session& door, const KeyRead& found) {
  ConsoleState& state = *door.console;
  if (!state.FieldFilled || found.key.empty()) return false;
  state.FieldFilled = false;
  return found.key == "\r" &&
         door.clock.MonotonicMs() - state.FieldFilledMs <= kEnterAfterFullFieldMs;
}

// One look at the devices asked for (the line only in a remote session): the local key
// wins when both gave one. A local key kept from earlier comes first, and the line is
// not read in that look: the caller's key did not arrive together with it.
KeyRead LookOnce(Session& door, bool atLink, bool atLocal) {
  std::deque<std::string>& pending = door.console->PendingLocalKeys;
  if (atLocal && !pending.empty()) {
    KeyRead kept{std::move(pending.front()), true};
    pending.pop_front();
    return kept;
  }
  std::string remote;
  if (atLink && door.session.RemoteMode) {
    for (int c; remote.empty() && (c = NextRemoteByte(door)) >= 0;) remote = RemoteKey(door, c);
    if (!door.console->RemoteHeld.empty()) door.console->LinkInputBuffered = true;
  }
  if (atLocal) {
    std::string local = door.local.ReadKey();
    // The console may hold more of what it read with this key.
    door.console->LocalInputBuffered = !local.empty();
    if (!local.empty()) return KeyRead{local, true};
    NoticeLostLocalTerminal(door);
  }
  return KeyRead{remote, false};
}

// LookOnce, an Enter that ends a full field dropped (the look is made again).
KeyRead LookAt(Session& door, bool atLink, bool atLocal) {
  KeyRead found = LookOnce(door, atLink, atLocal);
  if (EnterOfAFullField(door, found)) found = LookOnce(door, atLink, atLocal);
  return found;
}

// A look during text without stop keys. Nothing can stop such text, so a key is taken
// only to serve it as a sysop key; every other key stays for the next read: the caller's
// in the link (only the carrier is checked), a local one kept in order. Returns true after
// PgUp or PgDn (look again before the same character).
bool LookKeepingKeys(Session& door, bool atLink, bool atLocal, LocalBacklog& backlog) {
  if (atLink && door.session.RemoteMode) PortStatus(door);
  if (!atLocal) return false;
  std::string key = door.local.ReadKey();
  door.console->LocalInputBuffered = !key.empty();
  if (key.empty()) {
    NoticeLostLocalTerminal(door);
    return false;
  }
  if (!IsSysopKey(key)) {
    KeepLocalKey(door, std::move(key));
    return false;
  }
  backlog.CatchUp(door);
  return ServeSysopKey(door, key, SysopKeyPlace::kOutput);
}

// One text on its way out through SendInterruptible: where it is, and what the loop knows
// about the devices.
struct Output {
  Output(Session& door_, std::string_view text_, std::string_view stopKeys_)
      : door(door_),
        text(text_),
        stopKeys(stopKeys_),
        takingKeys(!stopKeys_.empty()),
        everyChar(LookBeforeEveryChar(door_)),
        devices(DevicesOf(door_)) {}
  Session& door;
  std::string_view text;
  std::string_view stopKeys;
  const bool takingKeys;
  const bool everyChar;  // both devices are looked at before every character
  Devices devices;
  LocalBacklog backlog;
  size_t at = 0;           // the characters sent so far
  bool lookAgain = false;  // a sysop key asks for another look before the next character
  bool lineFull = false;   // the line took nothing of the last piece
};

// True when a text that keys may stop is due for a poll before its first character: none
// was made yet, or kKeyPollIntervalMs passed since the last. Many short texts in a row (a
// page of a listing, each entry in several) then poll once a millisecond, not once each:
// what they put in the link's buffer is held there until a write, which is polled before.
bool KeyPollDue(Session& door) {
  const ConsoleState& c = *door.console;
  return !c.KeysPolled || door.clock.MonotonicMs() - c.LastKeyPollMs >= kKeyPollIntervalMs;
}

// The devices to look at before the next piece. The fds are polled before every piece
// that begins with a write to the line (the link's buffer is full), before the first of
// a text that keys may stop (at most once every kKeyPollIntervalMs), and before every
// piece of a local session's text; a piece the link only holds waits for the look before
// its write.
Looks NextLooks(Output& out) {
  if (out.everyChar || out.lookAgain) {
    out.lookAgain = false;
    return Looks{out.devices.remote, true};
  }
  const bool poll = !out.devices.remote || out.door.link.BufferFull() ||
                    (out.takingKeys && out.at == 0 && KeyPollDue(out.door));
  return LooksDue(out.door, out.devices, out.takingKeys, out.lineFull, poll);
}

// Serves what the looks found: true when a stop key was found (left in `key`). Sysop
// keys act here; PgUp and PgDn ask for another look before the same character.
bool ServeLooks(Output& out, Looks due, std::string& key) {
  if (!due.link && !due.local) return false;
  Session& door = out.door;
  bool stop = false;
  if (!out.takingKeys) {
    out.lookAgain = LookKeepingKeys(door, due.link, due.local, out.backlog);
  } else if (const KeyRead found = LookAt(door, due.link, due.local); !found.key.empty()) {
    out.backlog.CatchUp(door);
    if (IsStopKey(out.stopKeys, found.key)) {
      key = found.key;
      stop = true;
    } else if (found.local) {
      out.lookAgain = ServeSysopKey(door, found.key, SysopKeyPlace::kOutput);
    }
  }
  // A look at the local console may find its terminal gone, and a sysop key may have
  // given it to the shell and back: its fd is asked again.
  if (due.local) out.devices = DevicesOf(door);
  return stop;
}

// Sends the next piece of the text: one character where every character is looked at,
// or where a look is due whatever the fds say; otherwise as much as the line takes in one
// call to the link (Link::SendBytes: at most one write), locally kLocalPiece characters.
void SendPiece(Output& out) {
  Session& door = out.door;
  const std::string_view rest = out.text.substr(out.at);
  const Looks held = LooksWithoutPoll(door, out.devices, out.takingKeys);
  if (out.everyChar || held.link || held.local) {
    out.backlog.Add(rest.substr(0, 1));
    if (out.devices.remote) SendRemoteChar(door, rest[0], out.everyChar);
    // Where every character is looked at before it goes, the local screen keeps up with
    // every character.
    if (out.everyChar) out.backlog.CatchUp(door);
    ++out.at;
    return;
  }
  if (!out.devices.remote) {
    const std::string_view piece = rest.substr(0, kLocalPiece);
    out.backlog.Add(piece);
    out.at += piece.size();
    return;
  }
  const size_t taken = door.link.SendBytes(rest);
  out.backlog.Add(rest.substr(0, taken));
  out.at += taken;
  out.lineFull = taken == 0;
  // A line without an fd to wait on waits inside the link, a character at a time.
  if (out.lineFull && out.devices.lineOut < 0) {
    out.backlog.Add(rest.substr(0, 1));
    SendRemoteChar(door, rest[0], false);
    ++out.at;
  }
}

// ANSI.SYS (the door's screen, and BBS terminals) wraps as soon as a character is written
// in column 80; xterm-class terminals (xterm, tmux, VTE, ...) defer the wrap until the next
// character comes, so a CR or LF straight after that character moves on from its row, not
// from the next one. A line of exactly 80 columns then takes two rows on the door's screen
// and one on such a terminal, and everything below it stands a row higher there than the
// lister's cursor and highlights expect. For an ANSI caller the door therefore puts the
// cursor at column 1 of the next row ("ESC[row;1H") after every character that wraps:
// where the terminal has wrapped already this changes nothing, where it has not it does
// what the wrap would. The window's last row is left alone: the door's screen scrolls
// there (rows 1 to 23) while the caller's taller screen does not, so no row written there
// would agree. WrapPlacer follows the text from the door's cursor as AnsiSys moves it.
class WrapPlacer final : private AnsiHandler {
 public:
  WrapPlacer(int row, int col) : parser_(*this), row_(row), col_(col) {}

  // `text` with the cursor placed after each character that wraps; empty when none does.
  std::string Place(std::string_view text) {
    std::string placed;
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      parser_.Feed(static_cast<uint8_t>(text[i]));
      if (!wrapped_) continue;
      wrapped_ = false;
      placed.append(text.substr(copied, i + 1 - copied));
      placed += kEsc + "[" + NumberText(row_) + ";1H";
      copied = i + 1;
    }
    if (copied > 0) placed.append(text.substr(copied));
    return placed;
  }

 private:
  void Print(uint8_t ch) override {
    switch (ch) {
      case 7:
        return;
      case 8:
        col_ = std::max(1, col_ - 1);
        return;
      case 9:
        for (int blanks = 8 - (col_ - 1) % 8; blanks > 0; --blanks) Glyph();
        return;
      case 10:
        // The door's screen takes a line feed on the window's last row back to column 1.
        if (row_ >= kTextWindowBottom) col_ = 1;
        row_ = std::min(row_ + 1, kTextWindowBottom);
        return;
      case 13:
        col_ = 1;
        return;
      default:
        Glyph();
    }
  }

  void Glyph() {
    if (col_ < kScreenCols) {
      ++col_;
    } else if (wrap_) {
      col_ = 1;
      wrapped_ = row_ < kTextWindowBottom && !lost_;
      row_ = std::min(row_ + 1, kTextWindowBottom);
    }
  }

  void Csi(char marker, const std::vector<int>& params, char final) override {
    auto param = [&](size_t i) { return i < params.size() && params[i] > 0 ? params[i] : 0; };
    auto count = [&](size_t i) { return std::max(1, param(i)); };
    if (marker != 0) {
      if ((marker == '=' || marker == '?') && (final == 'h' || final == 'l') && param(0) == 7) {
        wrap_ = final == 'h';
      }
      return;
    }
    switch (final) {
      case 'H':
      case 'f':
        MoveTo(count(0), count(1));
        break;
      case 'A':
        MoveTo(row_ - count(0), col_);
        break;
      case 'B':
        MoveTo(row_ + count(0), col_);
        break;
      case 'C':
        MoveTo(row_, col_ + count(0));
        break;
      case 'D':
        MoveTo(row_, col_ - count(0));
        break;
      case 'J':
        if (param(0) == 2) MoveTo(1, 1);
        break;
      case 's':
        saved_row_ = row_;
        saved_col_ = col_;
        break;
      case 'u':
        // A position saved before this text is not known here: nothing more is placed.
        if (saved_row_ == 0) lost_ = true;
        MoveTo(saved_row_, saved_col_);
        break;
      default:
        break;
    }
  }

  void MoveTo(int row, int col) {
    row_ = std::clamp(row, 1, kTextWindowBottom);
    col_ = std::clamp(col, 1, kScreenCols);
  }

  AnsiParser parser_;
  int row_;
  int col_;
  int saved_row_ = 0;
  int saved_col_ = 0;
  bool wrap_ = true;
  bool wrapped_ = false;
  bool lost_ = false;
};

// `text` as it goes to the caller: for an ANSI caller with the cursor placed after each
// character that wraps (WrapPlacer); empty when it goes as it stands.
std::string WithWrapsPlaced(const Session& door, std::string_view text) {
  if (!door.session.RemoteMode || door.session.GraphicsMode != "1") return {};
  const TextScreen& screen = door.local.Screen();
  // Plain text that ends before column 80 wraps nowhere.
  if (text.find_first_of("\x1b\t") == std::string_view::npos &&
      static_cast<size_t>(screen.CursorCol()) + text.size() < static_cast<size_t>(kScreenCols)) {
    return {};
  }
  return WrapPlacer(screen.CursorRow(), screen.CursorCol()).Place(text);
}

// Waits, at most kLineSendWaitMs, until the line can take bytes again, then checks the
// carrier.
void WaitForRoom(Session& door) {
  const int out = door.link.OutputFd();
  if (out >= 0) PollDevices({}, out, true, kLineSendWaitMs);
  LookAfterRefusal(door);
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
  const std::string placed = WithWrapsPlaced(door, text);
  if (!placed.empty()) text = placed;
  Output out(door, text, stopKeys);
  try {
    while (out.at < text.size()) {
      if (EndSignal() != 0) LeaveOnEndSignal(door);
      RefreshIfDue(door, &out.backlog);
      if (ServeLooks(out, NextLooks(out), key)) return;
      if (out.lookAgain) continue;
      SendPiece(out);
    }
  } catch (...) {
    out.backlog.CatchUp(door);  // on the way out (the session ends), what was sent is shown
    throw;
  }
  out.backlog.CatchUp(door);
}

void SendRemote(Session& door, std::string_view text) {
  if (text.empty() || !door.session.RemoteMode) return;
  const bool lookFirst = LookBeforeEveryChar(door);
  if (lookFirst) {
    for (char c : text) SendRemoteChar(door, c, true);
    return;
  }
  while (!text.empty()) {
    const size_t taken = door.link.SendBytes(text);
    text.remove_prefix(taken);
    if (taken == 0) WaitForRoom(door);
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

namespace {

// A line that waits for its caller (telnet:PORT) is waited on with the sysop's keyboard:
// the console takes the terminal's keys raw, so its Ctrl-C, which would have interrupted
// the door on a terminal of its own, ends the wait as the interrupt signal does (the
// line then has no caller, and the door ends as for a lost one). Other keys are dropped.
void WaitForTheCaller(Session& door) {
  for (;;) {
    const int caller = door.link.CallerWaitFd();
    if (caller < 0 || EndSignal() != 0) return;
    const int fds[] = {caller, door.local.InputFd()};
    WaitForInput(fds, 60'000, door.clock);
    for (std::string key; !(key = door.local.ReadKey()).empty();) {
      if (key == "\x03") {
        raise(SIGINT);
        return;
      }
    }
    pollfd waiting{caller, POLLIN, 0};
    if (poll(&waiting, 1, 0) > 0) return;
  }
}

}  // namespace

void InitPort(Session& door) {
  if (!door.session.RemoteMode) return;
  WaitForTheCaller(door);
  door.link.Initialise();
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
  door.console->LastRefreshMs = door.clock.MonotonicMs();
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
  // BBS terminals clear on the form feed; VT terminals (xterm, tmux, ...) take it for a
  // line feed and need the ANSI clear and home after it.
  SendRemote(door, door.session.GraphicsMode == "1" ? "\f" + kEsc + "[2J" + kEsc + "[H" : "\f");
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
    if (key == "\r") break;
    if (p > maxLength) {
      door.console->FieldFilled = true;
      door.console->FieldFilledMs = door.clock.MonotonicMs();
      break;
    }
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
