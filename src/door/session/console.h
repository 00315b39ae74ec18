#pragma once
// The caller console: every character the door shows and every key it reads passes
// through here. Text goes to the caller over the link and is mirrored on the local screen
// through the ANSI.SYS interpreter, so the sysop sees what the caller sees; the local
// keyboard works as a second keyboard. Rows 24 and 25 of the local screen hold the status
// lines (guard.h), so local text stays in rows 1 to 23.
//
// Nothing here adds a line end by itself: callers put `Crlf` where they want one.
//
// Looking for keys while text is sent. On in-memory devices (tests) and on a line slower
// than 4800 bps, where every character is waited out anyway, the door looks at the line
// and the local keyboard before every character, so that a key takes effect at the very
// next one. On real file descriptors it hands the text to the link in runs, each call at
// most one write to the line (Link::SendBytes), and before each call that writes (and
// before the first of a text that keys may stop) one poll() of the line and the keyboard
// tells whether either brought a key or was hung up; when the line is full, the same
// poll() waits for it (a short while, then the carrier is checked). A
// device that holds keys it has read, or has no fd, is looked at before every character
// while it does. Every 10 ms of output both are looked at anyway: that notices a dead
// line that gives its fds no sign (DCD), writes out what the link holds on a terminal,
// and lets a lone Esc become a key. Text of a local session goes to the local screen in
// pieces of 64 characters, the keyboard polled before each. At most every 40 ms the local
// terminal is repainted; text that scrolls away unseen in between is never drawn.

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/session.h"
#include "formats/bbs_files.h"  // HasUserFlag
#include "formats/text.h"       // ReplaceAll

namespace morva {

// The two characters 13 and 10.
inline const std::string Crlf = "\r\n";

// ---- colour values ----------------------------------------------------------------------

// Menu set-up: every colour value, ColorReset and AnsiExt empty; then, when GraphicsMode
// is "1", AnsiExt ".ans" and every colour its ANSI sequence.
void SetColorValues(Session& door);
// Start-up: every colour value and AnsiExt empty, except ColorBrightCyan "ESC[1;40;36m"
// for an ANSI caller (GraphicsMode "1", or "3", which the menu turns into "1").
void SetStartupColorValues(Session& door);

// ---- output ----------------------------------------------------------------------------

// SendInterruptible with no stop keys: sysop keys are served at the next character, and
// every other key is kept, in order, for the next GetKey (type-ahead survives the echo of
// what was typed before it).
void SendText(Session& door, std::string_view text);

// Sends `text` to both sides, looking at the line and the keyboard before every
// character or every run (see above).
// With stop keys: the local key wins when both sides sent one (the caller's character is
// then lost). A key found in `stopKeys`, as typed or upper-cased, stops the output before
// that character and is left in `key`. Any other local key is served as a sysop key
// (Alt-H, Alt-R, PgUp, PgDn, Alt-C, Alt-J) and dropped; any other caller key is dropped.
// Without stop keys nothing can stop the text: local sysop keys are served as above, and
// no other key is taken: the caller's stay in the link, local ones are kept in order
// (the console's own) for the next read.
// `key` is empty when the whole text went out.
void SendInterruptible(Session& door, std::string_view text, std::string_view stopKeys,
                       std::string& key);

// Sends `text` to the caller only. Nothing for an empty text or in a local session. A
// character the link does not accept is offered again after a carrier check. Below 4800
// bps every character is waited out (WaitOutputDrained).
void SendRemote(Session& door, std::string_view text);

// Writes one character to the local screen (rows 1 to 23, ANSI sequences understood). A
// line feed on row 23 scrolls rows 1 to 23 and leaves the cursor at the start of row 23.
void WriteLocal(Session& door, char ch);
// Writes characters to the local screen, as WriteLocal of each in turn.
void WriteLocal(Session& door, std::string_view text);

// Line status bits returned by PortStatus.
inline constexpr int kLineCharWaiting = 0x01;
inline constexpr int kLineOutputEmpty = 0x40;

// One look at the line: the line status bits. When the carrier is lost (or an end signal
// came) and CarrierWatch is set, ends the session with LeaveDoor (no message); before
// CarrierWatch a lost carrier is ignored. In a local session returns kLineOutputEmpty at
// once (after the end-signal check).
int PortStatus(Session& door);

// True when this is a local session whose terminal has gone away (closed, hung up): the
// caller at that keyboard is gone, as a caller whose carrier dropped is. Looks for keys
// then end the session once CarrierWatch is set, as PortStatus does for a lost carrier,
// and GetKey ends it as soon as it would wait for a key nobody can type. A remote
// session's console (MORVA_CONSOLE) that goes away leaves the session going on headless.
bool LocalTerminalLost(const Session& door);

// An end signal (platform/os/end_signal.h) counts as a lost carrier: once CarrierWatch is
// set (or before the user record was read, when there is nothing to hand back), ends the
// session with LeaveDoor. Read wherever the carrier is, and by every wait for a key.
void LeaveOnEndSignal(Session& door);

// Start-up: notes whether the local console shows a terminal as the door starts. In a
// local session that terminal is the caller's: when it goes away, the caller has gone
// (LocalTerminalLost). A terminal the console cannot drive (LocalConsole::Unusable) counts
// as one gone from the start: the session ends as for a closed terminal.
void NoteLocalTerminalAtStart(Session& door);

// True after the keyboard's fd was readable without giving a key (the start of an escape
// sequence, or a lone Esc): the next wait for a key is kept short so that it resolves.
bool LocalKeyPending(const Session& door);
void SetLocalKeyPending(Session& door, bool pending);

// Prepares the link (start-up and after every external program). Remote sessions only.
void InitPort(Session& door);

// Remote sessions below 4800 bps: waits (sleeping, checking the carrier) until the line has
// sent everything. Returns at once otherwise.
void WaitOutputDrained(Session& door);

// Writes out what the link holds and repaints the local terminal. Done before waiting,
// sleeping, running a program or ending.
void FlushOutput(Session& door);

// ---- the local screen --------------------------------------------------------------------

struct CursorPosition {
  int row = 1;
  int col = 1;
};
// The local cursor, 1-based.
CursorPosition GetCursor(const Session& door);

// Sends ColorReset; clears local rows 1 to 23 (the cursor goes to row 1, column 1); sends
// a form feed (12) to the caller only, followed for an ANSI caller (GraphicsMode "1") by
// ESC[2J ESC[H, which VT terminals need (they take a form feed for a line feed); redraws
// the status lines.
void ClearScreen(Session& door);

// ---- input -------------------------------------------------------------------------------

// The next key from either side without waiting and without the session guard: a local
// key kept from earlier (type-ahead, or the key that cut a pause short) first, the line
// not read then; otherwise the local key when there is one (a caller's character read in
// the same look is lost), otherwise the caller's. `local` tells which side it came from.
// Empty when none is waiting.
// The caller's bytes are the keys the local keyboard gives for the same keys: 127 is
// Backspace (8), ESC [ 3 ~ (when its bytes came together) the Del key ("\0" + 83), a LF
// not straight after a CR is Enter (13) and the LF of a CR LF is dropped.
struct KeyRead {
  std::string key;
  bool local = false;
};
KeyRead LookForKey(Session& door);

// Waits up to `milliseconds` (sleeping), cut short by a local key; that key is kept and
// is the next key read. Used for the door's short pauses (hang-up, inactivity warning).
void PauseCutShort(Session& door, int64_t milliseconds);

// Prompts for and edits one line of at most `maxLength` characters in `fieldColor`:
// printable characters (32 to 126) are taken, Backspace deletes, other keys are ignored.
// Returns after Enter or as soon as `maxLength` characters are in the text. An Enter that
// is the next key after a field that filled up (within a second) belongs to that field
// and is dropped, not left for the next prompt. The text is returned exactly as typed.
std::string InputLine(Session& door, std::string_view prompt, int maxLength,
                      std::string_view fieldColor);

// Sends ColorCyan + "Hit Enter To Continue..." and waits for any one key.
void Pause(Session& door);

// Shows `baseName` + AnsiExt for ANSI callers when it exists, otherwise `baseName` +
// ".asc" when that exists; otherwise nothing, and Answer is left as it was. Lines go out
// with SendInterruptible and the stop keys HotKeySet; the key that stopped the display is
// left in Answer (empty when the whole file was shown).
void ShowTextFile(Session& door, std::string_view baseName);

}  // namespace morva
