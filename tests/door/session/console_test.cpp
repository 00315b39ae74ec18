// The caller console: exact bytes to the caller, the local mirror, input and file display.

#include "door/session/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "door/session/guard.h"
#include "door_fixture.h"
#include "platform/link/link.h"
#include "platform/link/link_stream.h"
#include "platform/screen/ansi_sys.h"
#include "platform/screen/curses_console.h"
#include "platform/screen/local_console.h"

namespace morva {
namespace {

using testing::DoorFixture;
using testing::TempDir;

class ConsoleTest : public DoorFixture {};

// A caller line on which keys arrive once a given number of bytes has been sent.
class KeyAfterBytesLink : public MemoryLink {
 public:
  KeyAfterBytesLink(Clock& clock, size_t after, std::string keys)
      : MemoryLink(clock), after_(after), keys_(std::move(keys)) {}
  bool SendChar(uint8_t c) override {
    const bool accepted = MemoryLink::SendChar(c);
    if (accepted && Sent().size() == after_) QueueKeys(keys_);
    return accepted;
  }

 private:
  size_t after_;
  std::string keys_;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(ConsoleTest, SendTextSendsExactlyTheBytesAndMirrorsThem) {
  SendText(door, "A" + Crlf);
  EXPECT_EQ(link.Sent(), std::string("\x41\x0d\x0a"));
  EXPECT_EQ(console.Screen().Text(1, 1, 2), "A ");
  EXPECT_EQ(GetCursor(door).row, 2);
  EXPECT_EQ(GetCursor(door).col, 1);
}

TEST_F(ConsoleTest, LocalSessionSendsNothingToTheLink) {
  door.session.RemoteMode = false;
  link.QueueKeys("x");
  SendText(door, "Hello" + Crlf);
  SendRemote(door, "\f");
  EXPECT_EQ(link.Sent(), "");
  EXPECT_EQ(link.KeysLeft(), 1u);  // the line is never read either
  EXPECT_EQ(console.Screen().Text(1, 1, 5), "Hello");
}

TEST_F(ConsoleTest, LineFeedOnRow23ScrollsTheTextWindowOnly) {
  DrawStatusLines(door);
  TextScreen& screen = console.Screen();
  const std::string row24 = Row(24);
  const std::string row25 = Row(25);
  screen.PrintAt(2, 1, "SECOND", kDefaultAttribute);
  screen.PrintAt(23, 1, "LAST ROW", kDefaultAttribute);
  screen.SetCursor(23, 5);
  SendText(door, "\n");
  EXPECT_EQ(link.Sent(), "\n");
  EXPECT_EQ(screen.Text(1, 1, 6), "SECOND");
  EXPECT_EQ(screen.Text(22, 1, 8), "LAST ROW");
  EXPECT_EQ(Row(23), std::string(80, ' '));
  EXPECT_EQ(Row(24), row24);
  EXPECT_EQ(Row(25), row25);
  EXPECT_EQ(GetCursor(door).row, 23);
  EXPECT_EQ(GetCursor(door).col, 1);
}

// A form feed clears a BBS terminal; a VT terminal takes it for a line feed, so an ANSI
// caller gets the ANSI clear and home after it. Either way the caller's screen, read as
// the door reads its own, is the door's local image.
TEST_F(ConsoleTest, ClearScreenKeepsTheStatusRowsAndClearsTheCallersScreenToo) {
  struct Case {
    std::string graphics;
    std::string sent;
  };
  for (const Case& c : {Case{"1", "\x1b[0m\f\x1b[2J\x1b[H"}, Case{"0", "\f"}}) {
    SCOPED_TRACE(c.graphics);
    link.TakeSent();
    door.session.GraphicsMode = c.graphics;
    SetColorValues(door);
    console.Screen().PrintAt(10, 1, "OLD TEXT", kDefaultAttribute);
    console.Screen().SetCursor(10, 9);
    ClearScreen(door);
    EXPECT_EQ(link.Sent(), c.sent);
    EXPECT_EQ(Row(10), std::string(80, ' '));
    EXPECT_EQ(GetCursor(door).row, 1);
    EXPECT_EQ(GetCursor(door).col, 1);
    EXPECT_EQ(Row(25).substr(0, 13), " Alt-[H]angup");
    EXPECT_NE(Row(24).find("JOHN SMITH"), std::string::npos);
  }
  // The caller's ANSI screen, old text on it, after what ClearScreen sent.
  TextScreen callers;
  AnsiSys terminal(callers);
  terminal.Write("\r\n\r\nOLD TEXT ON THE CALLER'S SCREEN");
  door.session.GraphicsMode = "1";
  SetColorValues(door);
  link.TakeSent();
  ClearScreen(door);
  SendText(door, "NEW");
  terminal.Write(link.Sent());
  for (int row = 1; row <= kTextWindowBottom; ++row) EXPECT_EQ(callers.RowText(row), Row(row));
  EXPECT_EQ(callers.CursorRow(), GetCursor(door).row);
  EXPECT_EQ(callers.CursorCol(), GetCursor(door).col);
}

// The caller's bytes become the keys the local keyboard gives for the same keys.
TEST_F(ConsoleTest, CallersBytesAreTheDoorsKeys) {
  struct Case {
    std::string bytes;
    std::vector<std::string> keys;
  };
  const std::string del = ExtendedKey(scan::kDel);
  const Case cases[] = {
      {"a\x7f", {"a", "\b"}},          // Backspace of today's terminals
      {"\b", {"\b"}},                  // and of the others
      {"\x1b[3~x", {del, "x"}},        // Delete
      {"\x1b\x1b[3~", {"\x1b", del}},  // Esc, then Delete
      {"\x1b[A", {"\x1b", "[", "A"}},  // other sequences as they come
      {"\x1b[3x", {"\x1b", "[", "3", "x"}},
      {"\x1b", {"\x1b"}},
      {"ab\ncd", {"a", "b", "\r", "c", "d"}},    // a bare LF is Enter
      {"ab\r\ncd", {"a", "b", "\r", "c", "d"}},  // CR LF is one Enter
      {"\r\r\n\n\n", {"\r", "\r", "\r", "\r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    link.QueueKeys(c.bytes);
    std::vector<std::string> keys;
    for (std::string key; !(key = GetKey(door, false)).empty();) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(link.KeysLeft(), 0u);
  }
}

TEST_F(ConsoleTest, InputLineTakesTodaysBackspaceAndBareLineFeeds) {
  Type(
      "ab\x7f"
      "c\n");
  EXPECT_EQ(InputLine(door, "", 20, ""), "ac");
  EXPECT_EQ(link.Sent(), "ab\b \bc\r\n");
}

TEST_F(ConsoleTest, ColourValuesForAnsiPlainAndStartUp) {
  door.session.GraphicsMode = "1";
  SetColorValues(door);
  EXPECT_EQ(door.colors.ColorCyan, "\x1b[0;36m");
  EXPECT_EQ(door.colors.ColorBrightCyan, "\x1b[0;1;36m");
  EXPECT_EQ(door.colors.ColorHighlight, "\x1b[1;37;44m");
  EXPECT_EQ(door.colors.ColorBlinkRed, "\x1b[5;1;31m");
  EXPECT_EQ(door.colors.BackWhite, "\x1b[47m");
  EXPECT_EQ(door.colors.AnsiExt, ".ans");

  SetStartupColorValues(door);
  EXPECT_EQ(door.colors.ColorBrightCyan, "\x1b[1;40;36m");
  EXPECT_EQ(door.colors.ColorCyan, "");
  EXPECT_EQ(door.colors.AnsiExt, "");

  door.session.GraphicsMode = "0";
  SetColorValues(door);
  EXPECT_EQ(door.colors.ColorCyan, "");
  EXPECT_EQ(door.colors.ColorReset, "");
  EXPECT_EQ(door.colors.AnsiExt, "");
  SetStartupColorValues(door);
  EXPECT_EQ(door.colors.ColorBrightCyan, "");
}

TEST_F(ConsoleTest, InputLineReturnsAfterTheLastCharacterWithoutEnter) {
  Type("ABCDEFGHIJKLMN");
  EXPECT_EQ(InputLine(door, "", 12, ""), "ABCDEFGHIJKL");
  EXPECT_EQ(link.KeysLeft(), 2u);
  EXPECT_EQ(link.Sent(), "ABCDEFGHIJKL\r\n");
}

// An Enter typed after a field that filled up belongs to that field: it is not the answer
// to the next prompt. Only the next key, and only soon after, is taken so.
TEST_F(ConsoleTest, AnEnterRightAfterAFullFieldBelongsToIt) {
  link.QueueKeys("TELIX351.ZIP\rY");
  EXPECT_EQ(InputLine(door, "", 12, ""), "TELIX351.ZIP");
  EXPECT_EQ(GetKey(door, true), "Y");

  // The Enter of a field that filled up, typed long after: it answers the next prompt.
  link.QueueKeysAt(Elapsed() + 1, "AB");
  link.QueueKeysAt(Elapsed() + 5, "\r");
  EXPECT_EQ(InputLine(door, "", 2, ""), "AB");
  EXPECT_EQ(GetKey(door, true), "\r");

  // Another key first: a later Enter is the next prompt's.
  Type("ABx\r");
  EXPECT_EQ(InputLine(door, "", 2, ""), "AB");
  EXPECT_EQ(GetKey(door, true), "x");
  EXPECT_EQ(GetKey(door, true), "\r");

  // A field ended by Enter takes no second one.
  Type("A\r\r");
  EXPECT_EQ(InputLine(door, "", 2, ""), "A");
  EXPECT_EQ(GetKey(door, true), "\r");

  // The sysop's Enter after a full field is the field's as well.
  door.session.RemoteMode = false;
  console.AddKey("Q");
  console.AddKey("\r");
  console.AddKey("N");
  EXPECT_EQ(InputLine(door, "", 1, ""), "Q");
  EXPECT_EQ(GetKey(door, true), "N");
}

TEST_F(ConsoleTest, InputLineBackspaceAndIgnoredKeys) {
  // Backspace first does nothing; control characters and local extended keys are ignored;
  // the text comes back as typed, blanks and case kept.
  console.AddKey(ExtendedKey(scan::kLeft));
  Type("\bab\b\x01 C\r");
  EXPECT_EQ(InputLine(door, "Name: ", 20, ""), "a C");
  EXPECT_EQ(link.Sent(), "Name: ab\b \b C\r\n");
  // Locally the erased character is blank again and the cursor sits after the text.
  EXPECT_EQ(console.Screen().Text(1, 1, 11), "Name: a C  ");
}

TEST_F(ConsoleTest, InputLineDrawsTheFieldForAnsiCallers) {
  door.session.GraphicsMode = "1";
  SetColorValues(door);
  Type("x\r");
  const std::string field = door.colors.ColorHighlight;
  EXPECT_EQ(InputLine(door, "? ", 5, field), "x");
  EXPECT_EQ(link.Sent(),
            "? " + field + "     " + "\x1b[5D" + field + "x" + "\x1b[0;1;36m" + "\x1b[0m" + "\r\n");
  // The local cursor went back to the field's start before the typed character.
  EXPECT_EQ(console.Screen().Text(1, 1, 3), "? x");
}

TEST_F(ConsoleTest, PauseWaitsForAnyKey) {
  Type("q");
  Pause(door);
  EXPECT_EQ(link.Sent(), "Hit Enter To Continue...");
  EXPECT_EQ(link.KeysLeft(), 0u);
}

TEST_F(ConsoleTest, LocalKeyWinsOverTheCallersInOneLook) {
  link.QueueKeys("x");
  console.AddKeys("y");
  KeyRead first = LookForKey(door);
  EXPECT_EQ(first.key, "y");
  EXPECT_TRUE(first.local);
  // The caller's character read in the same look is gone.
  EXPECT_EQ(link.KeysLeft(), 0u);
  EXPECT_EQ(LookForKey(door).key, "");
}

TEST_F(ConsoleTest, CallerKeyDuringOutputIsDroppedAndOutputGoesOn) {
  link.QueueKeys("z");
  std::string key;
  SendInterruptible(door, "Hello", "DUV", key);
  EXPECT_EQ(key, "");
  EXPECT_EQ(link.Sent(), "Hello");
  EXPECT_EQ(link.KeysLeft(), 0u);
}

// Keys typed in one burst (a paste, a fast typist, a telnet packet) are all waiting while
// InputLine echoes the first: none is lost, from either side, plain or with the ANSI field.
TEST_F(ConsoleTest, BurstTypedAtInputLineArrivesWhole) {
  struct Case {
    bool local;
    const char* mode;
  };
  for (const Case& c : {Case{false, "0"}, Case{true, "0"}, Case{false, "1"}, Case{true, "1"}}) {
    SCOPED_TRACE(std::string(c.local ? "sysop" : "caller") + " mode " + c.mode);
    door.session.GraphicsMode = c.mode;
    SetColorValues(door);
    link.TakeSent();
    if (c.local) {
      console.AddKeys("diskfix3\r");
    } else {
      link.QueueKeys("diskfix3\r");
    }
    EXPECT_EQ(InputLine(door, "Name: ", 20, door.colors.ColorHighlight), "diskfix3");
    const std::string field = door.colors.ColorHighlight;
    std::string expected = "Name: ";
    if (c.mode[0] == '1') expected += field + std::string(20, ' ') + "\x1b[20D";
    for (char typed : std::string("diskfix3")) expected += field + typed;
    expected += door.colors.ColorBrightCyan + door.colors.ColorReset + "\r\n";
    EXPECT_EQ(link.Sent(), expected);
    EXPECT_EQ(link.KeysLeft() + console.KeysLeft(), 0u);
    EXPECT_EQ(LookForKey(door).key, "");  // no local key kept for later either
  }
}

// Local keys typed during output wait behind nothing of the caller's: the caller's keys stay
// in the line meanwhile and come after them, none lost to the local one.
TEST_F(ConsoleTest, TypeAheadFromBothSidesKeepsEveryKey) {
  link.QueueKeys("x");
  console.AddKeys("ab");
  SendText(door, "Hello");
  EXPECT_EQ(link.Sent(), "Hello");
  EXPECT_EQ(GetKey(door, false), "a");
  EXPECT_EQ(GetKey(door, false), "b");
  EXPECT_EQ(GetKey(door, false), "x");
  EXPECT_EQ(GetKey(door, false), "");
}

// Output with stop keys keeps its rules for type-ahead too: keys waiting from earlier are
// looked at one per character, a key outside the set is dropped, a stop key stops.
TEST_F(ConsoleTest, TypeAheadMeetingStopKeysIsDroppedOrStops) {
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "sysop" : "caller");
    link.TakeSent();
    if (local) {
      console.AddKeys("xd");
    } else {
      link.QueueKeys("xd");
    }
    SendText(door, "abc");
    std::string key;
    SendInterruptible(door, "menu", "DUV", key);
    EXPECT_EQ(key, "d");
    EXPECT_EQ(link.Sent(), "abcm");  // x dropped before "m", d stopped before "e"
    EXPECT_EQ(GetKey(door, false), "");
  }
  // A local key outside the set during such output is dropped, not kept.
  console.AddKeys("z");
  std::string key;
  SendInterruptible(door, "Hello", "DUV", key);
  EXPECT_EQ(key, "");
  EXPECT_EQ(GetKey(door, false), "");
}

// The sysop's PgUp typed in the middle of a SendText acts before the very next character
// and is not kept as a key; the sysop's other keys around it are.
TEST_F(ConsoleTest, PageUpDuringSendTextActsAtTheNextCharacter) {
  class WatchingLink : public MemoryLink {
   public:
    WatchingLink(Clock& clock, MemoryConsole& keyboard, Session*& door)
        : MemoryLink(clock), keyboard_(keyboard), door_(door) {}
    bool SendChar(uint8_t c) override {
      minutes.push_back(door_->session.TimeAllowed);
      if (minutes.size() == 2) {
        keyboard_.AddKeys("a");
        keyboard_.AddKey(ExtendedKey(scan::kPgUp));
        keyboard_.AddKeys("b");
      }
      return MemoryLink::SendChar(c);
    }
    std::vector<int64_t> minutes;

   private:
    MemoryConsole& keyboard_;
    Session*& door_;
  };
  Session* self = nullptr;
  WatchingLink line(clock, console, self);
  Session d(line, console, clock, SystemCommandInterpreter());
  self = &d;
  d.session = door.session;
  SendText(d, "12345");
  // "a" is read before the third character, PgUp before the fourth.
  EXPECT_EQ(line.minutes, (std::vector<int64_t>{60, 60, 60, 61, 61}));
  EXPECT_EQ(line.Sent(), "12345");
  EXPECT_EQ(GetKey(d, false), "a");
  EXPECT_EQ(GetKey(d, false), "b");
  EXPECT_EQ(GetKey(d, false), "");
}

TEST_F(ConsoleTest, CarrierLossEndsTheSessionOnlyOnceWatched) {
  link.SetCarrier(false);
  EXPECT_FALSE(EndsSession([&] { SendText(door, "before the menu"); }));
  EXPECT_EQ(link.release_count(), 0);
  door.session.CarrierWatch = true;
  EXPECT_TRUE(EndsSession([&] { SendText(door, "after"); }));
  EXPECT_EQ(link.release_count(), 1);
  EXPECT_EQ(link.lower_dtr_count(), 0);
}

TEST_F(ConsoleTest, RefusedCharactersAreOfferedAgain) {
  link.RefuseSends(3);
  SendRemote(door, "OK");
  EXPECT_EQ(link.Sent(), "OK");
}

TEST_F(ConsoleTest, SlowLineWaitsOutEveryCharacter) {
  door.session.ConnectBaud = 2400;
  link.SetOutputBusy(5);
  SendRemote(door, "ab");
  EXPECT_EQ(link.Sent(), "ab");
  EXPECT_TRUE(link.OutputEmpty());
}

TEST_F(ConsoleTest, SysopKeysDuringOutput) {
  // PgUp during output adds a minute and the text still goes out whole.
  console.AddKey(ExtendedKey(scan::kPgUp));
  SendText(door, "abc");
  EXPECT_EQ(link.Sent(), "abc");
  EXPECT_EQ(door.session.TimeAllowed, 61);
  // Alt-R during output ends the session before the next character.
  link.TakeSent();
  console.AddKey(ExtendedKey(scan::kAltR));
  EXPECT_TRUE(EndsSession([&] { SendText(door, "never"); }));
  EXPECT_EQ(link.Sent(), "");
}

class ShowTextFileTest : public ConsoleTest {
 protected:
  TempDir dir;
  std::string base = dir.File("menu");
};

TEST_F(ShowTextFileTest, ChoosesTheAnsiOrTheTextFile) {
  struct Case {
    const char* mode;
    bool ansFile;
    bool ascFile;
    std::string expected;
  };
  const Case cases[] = {
      {"1", true, true, "ANSI\r\n"},
      {"1", false, true, "PLAIN\r\n"},
      {"0", true, true, "PLAIN\r\n"},
      {"0", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.ansFile ? " ans" : "") + (c.ascFile ? " asc" : ""));
    std::filesystem::remove(base + ".ans");
    std::filesystem::remove(base + ".asc");
    if (c.ansFile) WriteFile(base + ".ans", "ANSI\r\n");
    if (c.ascFile) WriteFile(base + ".asc", "PLAIN\r\n");
    door.session.GraphicsMode = c.mode;
    SetColorValues(door);
    door.session.Answer = "K";
    link.TakeSent();
    ShowTextFile(door, base);
    EXPECT_EQ(link.Sent(), c.expected);
    // Shown: no stop key came, Answer is empty. Not shown: Answer is left alone.
    EXPECT_EQ(door.session.Answer, c.expected.empty() ? "K" : "");
  }
}

TEST_F(ShowTextFileTest, StopKeyStopsAtTheCharacterAndIsLeftInAnswer) {
  // Lines end in LF only in the file; the door sends each with CR LF.
  WriteFile(base + ".asc", "LINE1\nLINE2\nLINE3\n");
  KeyAfterBytesLink line(clock, 9, "u");  // "LINE1\r\nLI", then a lower-case u
  Session d(line, console, clock, SystemCommandInterpreter());
  d.session = door.session;
  d.session.HotKeySet = "DUVRG";
  ShowTextFile(d, base);
  EXPECT_EQ(line.Sent(), "LINE1\r\nLI");
  EXPECT_EQ(d.session.Answer, "u");
  EXPECT_EQ(console.Screen().Text(2, 1, 3), "LI ");
}

TEST_F(ShowTextFileTest, WithoutStopKeysTheWholeFileIsShown) {
  WriteFile(base + ".asc", "LINE1\r\nLINE2\x1a ignored after the end");
  link.QueueKeys("d");
  door.session.HotKeySet = "";
  ShowTextFile(door, base);
  EXPECT_EQ(link.Sent(), "LINE1\r\nLINE2\r\n");
  EXPECT_EQ(door.session.Answer, "");
}

// A line with real file descriptors: the caller's side writes into a pipe, the door's
// output goes into another.
class RealLineTest : public ShowTextFileTest {
 protected:
  RealLineTest() {
    if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) throw std::runtime_error("pipe");
    fcntl(fromDoor[0], F_SETFL, O_NONBLOCK);
    line = MakeStreamLink(toDoor[0], fromDoor[1]);
    line->Initialise();
    real = std::make_unique<Session>(*line, *headless, clock, SystemCommandInterpreter());
    real->session = door.session;
    real->session.HotKeySet = "DUV";
    std::string text;
    for (int i = 0; i < 200; ++i) text += "A line of a long text file, shown to the caller.\r\n";
    WriteFile(base + ".asc", text);
  }
  ~RealLineTest() override {
    line.reset();
    for (int fd : {toDoor[0], toDoor[1], fromDoor[0], fromDoor[1]})
      if (fd >= 0) close(fd);
  }
  std::string Received() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fromDoor[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
    return out;
  }

  int toDoor[2] = {-1, -1};
  int fromDoor[2] = {-1, -1};
  std::unique_ptr<Link> line;
  std::unique_ptr<LocalConsole> headless = MakeHeadlessConsole();
  std::unique_ptr<Session> real;
};

// Passes every call on to the real line; once `after` characters were accepted for
// sending, runs `event` (the caller types).
class EventAfterCharsLink : public Link {
 public:
  EventAfterCharsLink(Link& target, size_t after, std::function<void()> event)
      : target_(target), after_(after), event_(std::move(event)) {}

  bool SendChar(uint8_t c) override {
    const bool taken = target_.SendChar(c);
    if (taken && ++accepted_ == after_) event_();
    return taken;
  }
  void Initialise() override { target_.Initialise(); }
  void Release() override { target_.Release(); }
  LineStatus Status() override { return target_.Status(); }
  int ReceiveChar() override { return target_.ReceiveChar(); }
  bool Flush(int timeoutMs) override { return target_.Flush(timeoutMs); }
  bool WaitOutputEmpty(int timeoutMs) override { return target_.WaitOutputEmpty(timeoutMs); }
  void LowerDtr() override { target_.LowerDtr(); }
  int InputFd() const override { return target_.InputFd(); }
  std::optional<ChildFds> BeginChild() override { return target_.BeginChild(); }
  void EndChild() override { target_.EndChild(); }
  int OutputFd() const override { return target_.OutputFd(); }
  size_t PendingOutput() const override { return target_.PendingOutput(); }
  void RelayToCaller(std::string_view bytes) override { target_.RelayToCaller(bytes); }
  bool RelayFromCaller(std::string& out) override { return target_.RelayFromCaller(out); }

 private:
  Link& target_;
  size_t after_;
  std::function<void()> event_;
  size_t accepted_ = 0;
};

// ---- a key or a hang-up while the line is full -------------------------------------------
//
// A caller reads the text as fast as the line carries it, so a key comes while the door
// waits for a full line to take more. The door then holds what its link's buffer and the
// line hold; from the key on it must take at most 64 more characters. The text is far
// longer than both, the door runs on this thread, and the caller's side acts from another
// once the door sleeps on the full line.

pid_t ThisThread() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// True while thread `tid` of this process sleeps.
bool Sleeping(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

int Queued(int fd) {
  int queued = -1;
  return ioctl(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

// Waits until the door's thread sleeps while `callerEnd` holds at least `atLeast` bytes,
// the same before and after: the line is full and the door waits for it. Returns what
// the line holds, or -1 when that never happened.
int WaitUntilTheDoorWaitsForTheLine(pid_t door, int callerEnd, int atLeast) {
  for (int i = 0; i < 20000; ++i) {
    const int before = Queued(callerEnd);
    if (before >= atLeast && Sleeping(door) && Queued(callerEnd) == before) return before;
    usleep(1000);
  }
  return -1;
}

// The caller's side of a full line, on a thread of its own: once the door sleeps on the
// full line (`lineEnd` holding at least `atLeast` bytes), `act` (type a key, hang up);
// once `taken` says the door has read what was typed, read the line as fast as it comes,
// until Stop (without `taken`: read nothing more).
class CallerSide {
 public:
  CallerSide(int lineEnd, int atLeast, std::function<void()> act,
             std::function<bool()> taken = nullptr)
      : thread_([this, door = ThisThread(), lineEnd, atLeast, act, taken] {
          inLine_ = WaitUntilTheDoorWaitsForTheLine(door, lineEnd, atLeast);
          if (inLine_ < 0) return;
          act();
          if (!taken) return;
          // (A door that never takes what was typed gets the line after 20 s, and fails.)
          for (int i = 0; i < 20000 && !taken() && !stop_; ++i) usleep(1000);
          char buffer[65536];
          for (;;) {
            const bool last = stop_;
            ssize_t n;
            while ((n = read(lineEnd, buffer, sizeof buffer)) > 0)
              got_.append(buffer, static_cast<size_t>(n));
            if (n == 0 || last) break;  // the line ended, or Stop
            usleep(1000);
          }
        }) {}
  ~CallerSide() { Stop(); }
  // Stops reading (after what the line holds now); what was read.
  const std::string& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return got_;
  }
  // What the line held when the caller acted (-1: the door never waited for it).
  int InLine() const { return inLine_; }

 private:
  std::atomic<bool> stop_{false};
  int inLine_ = -1;
  std::string got_;
  std::thread thread_;
};

// A text of `size` bytes in numbered lines, so that a prefix tells where it stopped.
std::string LongText(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "Line " + std::to_string(i) + " of a long text shown to the caller.\r\n";
  return text;
}

class FullLineTest : public RealLineTest {
 protected:
  FullLineTest() { WriteFile(base + ".asc", text); }
  const std::string text = LongText(400'000);
  const size_t hold = StreamLink::kStreamOutputBufferSize;
};

TEST_F(RealLineTest, StopKeyWaitingBeforeTheTextStopsItBeforeTheFirstCharacter) {
  ASSERT_EQ(write(toDoor[1], "v", 1), 1);
  ShowTextFile(*real, base);
  FlushOutput(*real);
  EXPECT_EQ(real->session.Answer, "v");
  EXPECT_EQ(Received(), "");
}

// Short texts that keys may stop, which the link only holds, poll the line before their
// first character once a millisecond (not once each); a stop key typed between them stops
// the first text after that millisecond, before its first character, and nothing it was
// to stop is written.
TEST_F(RealLineTest, AStopKeyBetweenShortTextsStopsTheFirstTextAMillisecondLater) {
  std::string key;
  SendInterruptible(*real, "First.", "DUV", key);
  EXPECT_EQ(key, "");
  ASSERT_EQ(write(toDoor[1], "v", 1), 1);
  SendInterruptible(*real, "Second.", "DUV", key);
  EXPECT_EQ(key, "") << "polled again within the same millisecond";
  clock.Advance(0.001);
  SendInterruptible(*real, "Third.", "DUV", key);
  EXPECT_EQ(key, "v");
  FlushOutput(*real);
  EXPECT_EQ(Received(), "First.Second.");
}

// On a pipe: a stop key stops the text within 64 characters of where the door was (for
// a small and a large pipe), and a hang-up of either side of the line ends the session
// with nothing more written.
TEST_F(FullLineTest, OnAPipeAKeyOrAHangUpStopsTheTextWhereTheLineFilled) {
  enum class Event { kKey, kCallerStopsTyping, kCallerStopsReading };
  struct Case {
    int pipeSize;
    Event event;
  };
  for (const Case& c :
       {Case{4096, Event::kKey}, Case{65536, Event::kKey}, Case{4096, Event::kCallerStopsTyping},
        Case{4096, Event::kCallerStopsReading}}) {
    SCOPED_TRACE(std::to_string(c.pipeSize) + " " + std::to_string(static_cast<int>(c.event)));
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_GE(fcntl(out[1], F_SETPIPE_SZ, c.pipeSize), c.pipeSize);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::unique_ptr<Link> pipeLine = MakeStreamLink(in[0], out[1]);
    pipeLine->Initialise();
    Session d(*pipeLine, *headless, clock, SystemCommandInterpreter());
    d.session = real->session;
    d.session.CarrierWatch = true;
    int held = -1;
    int& hungUp = c.event == Event::kCallerStopsTyping ? in[1] : out[0];
    auto act = [&] {
      if (c.event == Event::kKey) {
        EXPECT_EQ(write(in[1], "d", 1), 1);
        return;
      }
      held = Queued(out[0]);
      close(hungUp);
      hungUp = -1;
    };
    // After a key the caller reads on once the door has read it; after a hang-up nothing
    // is read.
    CallerSide caller = c.event == Event::kKey ? CallerSide(out[0], c.pipeSize, act,
                                                            [&] { return Queued(in[0]) <= 0; })
                                               : CallerSide(out[0], c.pipeSize, act);
    const bool ended = EndsSession([&] {
      ShowTextFile(d, base);
      EXPECT_TRUE(pipeLine->Flush(10000));
    });
    const std::string& got = caller.Stop();
    ASSERT_GE(caller.InLine(), c.pipeSize);
    if (c.event == Event::kKey) {
      EXPECT_FALSE(ended);
      EXPECT_EQ(d.session.Answer, "d");
      EXPECT_GE(got.size(), static_cast<size_t>(caller.InLine()));
      EXPECT_LE(got.size(), caller.InLine() + hold + 64);
      EXPECT_EQ(got, text.substr(0, got.size()));
    } else {
      EXPECT_TRUE(ended);
      // Nothing was written after the hang-up: the line holds what it held then.
      if (out[0] >= 0) {
        EXPECT_EQ(Queued(out[0]), held);
      }
    }
    pipeLine.reset();
    for (int fd : {in[0], in[1], out[0], out[1]})
      if (fd >= 0) close(fd);
  }
}

// On a telnet line (a socket, the bytes decoded by the link) likewise: a stop key stops
// the text within 64 characters of where the door was, a hang-up ends the session.
TEST_F(FullLineTest, OnATelnetLineAKeyOrAHangUpStopsTheTextWhereTheLineFilled) {
  for (const bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const int callerFd = pair[1];
    fcntl(callerFd, F_SETFL, O_NONBLOCK);
    std::unique_ptr<Link> telnet = MakeTelnetLink(pair[0]);
    telnet->Initialise();
    // The client takes binary mode (DO BINARY), so that the text goes out as it is.
    ASSERT_EQ(write(callerFd, "\xff\xfd\x00", 3), 3);  // a socket pair: there at once
    ASSERT_FALSE(telnet->Status().char_waiting);
    ASSERT_EQ(Queued(pair[0]), 0);
    Session d(*telnet, *headless, clock, SystemCommandInterpreter());
    d.session = real->session;
    d.session.CarrierWatch = true;
    auto act = [&] {
      if (hangUp) {
        shutdown(callerFd, SHUT_RDWR);
      } else {
        EXPECT_EQ(write(callerFd, "d", 1), 1);
      }
    };
    CallerSide caller = hangUp ? CallerSide(callerFd, 1, act)
                               : CallerSide(callerFd, 1, act, [&] { return Queued(pair[0]) <= 0; });
    const bool ended = EndsSession([&] {
      ShowTextFile(d, base);
      EXPECT_TRUE(telnet->Flush(10000));
    });
    const std::string& got = caller.Stop();
    ASSERT_GT(caller.InLine(), 0);
    EXPECT_EQ(ended, hangUp);
    if (!hangUp) {
      EXPECT_EQ(d.session.Answer, "d");
      // The caller got the link's offers (12 bytes) and the text up to the key.
      ASSERT_GE(got.size(), 12u);
      EXPECT_GE(got.size(), static_cast<size_t>(caller.InLine()));
      EXPECT_LE(got.size(), caller.InLine() + hold + 64);
      EXPECT_EQ(got.substr(12), text.substr(0, got.size() - 12));
    }
    telnet.reset();
    close(callerFd);
  }
}

// The sysop's keyboard is a real terminal (a pty here), polled along with the line: a
// stop key typed there stops the text within 64 characters of where the door was, and
// Alt-R ends the session, while the door waits for a full line.
TEST_F(FullLineTest, OnTheSysopsTerminalAKeyActsWhileTheLineIsFull) {
  for (const std::string typed : {"d", "\x1br"}) {
    SCOPED_TRACE(typed.size());
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &size);
    const std::string slaveName = ptsname(master);
    std::unique_ptr<LocalConsole> tty = OpenDeviceConsole(slaveName, "xterm");
    const int keys = open(slaveName.c_str(), O_RDONLY | O_NOCTTY);
    ASSERT_GE(keys, 0);
    // The sysop's terminal shows what the console paints: read it away.
    std::atomic<bool> done{false};
    std::thread screen([&] {
      char buffer[4096];
      while (!done) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && read(master, buffer, sizeof buffer) <= 0) return;
      }
    });
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_GE(fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::unique_ptr<Link> pipeLine = MakeStreamLink(in[0], out[1]);
    pipeLine->Initialise();
    Session d(*pipeLine, *tty, clock, SystemCommandInterpreter());
    d.session = real->session;
    bool typedAll = false;
    std::atomic<bool> stopped{false};
    const pid_t doorThread = ThisThread();
    CallerSide caller(
        out[0], 4096,
        [&] {
          typedAll =
              write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
        },
        // The caller reads on once the text has stopped; when the session ends, once the
        // door has read the keys and sleeps again (writing out what it holds). The pty
        // hands keys over a moment after the write, so the caller's read may then come
        // first, and the door may take a piece of what the line took before it sees them.
        [&] { return stopped || (Queued(keys) == 0 && Sleeping(doorThread)); });
    const bool ended = EndsSession([&] {
      ShowTextFile(d, base);
      stopped = true;
      EXPECT_TRUE(pipeLine->Flush(10000));
    });
    const std::string& got = caller.Stop();
    EXPECT_TRUE(typedAll);
    EXPECT_EQ(ended, typed.size() == 2);
    if (!ended) {
      EXPECT_EQ(d.session.Answer, "d");
    }
    ASSERT_GE(caller.InLine(), 4096);
    EXPECT_GE(got.size(), static_cast<size_t>(caller.InLine()));
    EXPECT_LE(got.size(), caller.InLine() + hold + (ended ? 4096 : 0) + 64);
    EXPECT_EQ(got, text.substr(0, got.size()));
    pipeLine.reset();
    tty.reset();
    done = true;
    screen.join();
    for (int fd : {in[0], in[1], out[0], out[1], keys, master}) close(fd);
  }
}

// A serial line whose carrier (DCD) drops gives its fds no sign: the door notices it at
// its full look at both devices, which comes every 10 ms of output by the door's clock.
// The line here takes 4 KB pieces and 1 ms goes by with each.
TEST_F(FullLineTest, ACarrierLostWithoutAnFdSignIsNoticedAtTheNextTimedLook) {
  class DcdLine : public StreamLink {
   public:
    DcdLine(int in, int out, FakeClock& clock) : StreamLink(in, out, false), clock_(clock) {}
    size_t SendBytes(std::string_view bytes) override {
      if (++calls == dropAt) dcd = false;
      clock_.Advance(0.001);
      return StreamLink::SendBytes(bytes);
    }
    bool LineCarrier() override { return dcd; }
    int calls = 0;
    int dropAt = 0;
    bool dcd = true;

   private:
    FakeClock& clock_;
  };
  for (const int dropAt : {1, 20}) {
    SCOPED_TRACE(dropAt);
    const int sink = open("/dev/null", O_WRONLY);
    ASSERT_GE(sink, 0);
    DcdLine serial(toDoor[0], sink, clock);
    serial.dropAt = dropAt;
    serial.Initialise();
    Session d(serial, *headless, clock, SystemCommandInterpreter());
    d.session = real->session;
    d.session.CarrierWatch = true;
    EXPECT_TRUE(EndsSession([&] { ShowTextFile(d, base); }));
    EXPECT_GE(serial.calls, dropAt);
    EXPECT_LE(serial.calls, dropAt + 11);
    close(sink);
  }
}

// On a pipe the burst comes in one read: typed before the prompt, or while the prompt is
// still going out, every key reaches InputLine. (Should a key be lost, the caller hangs up
// after a while, which ends the session instead of waiting for ever.)
TEST_F(RealLineTest, BurstTypedAtInputLineArrivesWhole) {
  for (size_t after : {0u, 3u}) {
    SCOPED_TRACE(after);
    int callerEnd[2];
    ASSERT_EQ(pipe(callerEnd), 0);
    std::unique_ptr<Link> pipeLine = MakeStreamLink(callerEnd[0], fromDoor[1]);
    pipeLine->Initialise();
    auto typeBurst = [&] { ASSERT_EQ(write(callerEnd[1], "diskfix3\r", 9), 9); };
    if (after == 0) typeBurst();
    EventAfterCharsLink watched(*pipeLine, after, typeBurst);
    Session d(watched, *headless, clock, SystemCommandInterpreter());
    d.session = real->session;
    d.session.CarrierWatch = true;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(m);
      if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
        close(callerEnd[1]);
        callerEnd[1] = -1;
      }
    });
    std::string text;
    const bool ended = EndsSession([&] { text = InputLine(d, "Name: ", 20, ""); });
    {
      std::lock_guard lock(m);
      done = true;
    }
    cv.notify_one();
    watchdog.join();
    EXPECT_FALSE(ended);
    EXPECT_EQ(text, "diskfix3");
    FlushOutput(d);
    EXPECT_EQ(Received(), "Name: diskfix3\r\n");
    pipeLine.reset();
    for (int fd : callerEnd)
      if (fd >= 0) close(fd);
  }
}

TEST_F(RealLineTest, WithoutKeysTheWholeFileGoesOut) {
  // More than the pipe holds would block: a few lines only.
  WriteFile(base + ".asc", "one\r\ntwo\r\n");
  ShowTextFile(*real, base);
  FlushOutput(*real);
  EXPECT_EQ(Received(), "one\r\ntwo\r\n");
  EXPECT_EQ(real->session.Answer, "");
}

}  // namespace
}  // namespace morva
