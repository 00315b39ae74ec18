#pragma once
// The caller's line. Takes the place of the serial port driver the door was written for:
// receive a waiting character, report the line status (character waiting, output empty,
// carrier), initialise and release the port, lower DTR for a hang-up, and take one
// character for sending, accepted or not.
//
// Implementations, chosen by MORVA_LINK (see MakeLink):
//   stdio          the connection on fd 0 / fd 1, as Linux BBSes hand it to native doors
//   fd:N           an inherited connected socket, one fd for both directions
//   serial:DEVICE  a serial tty: DCD is the carrier, DTR is lowered for a hang-up
//   telnet:PORT    listens on 127.0.0.1:PORT for one caller and speaks telnet
//   telnet-fd:N    telnet on an inherited connected socket (a DOOR32.SYS telnet handle)
//   telnet-stdio   telnet on the socket given as stdin and stdout (inetd, systemd
//                  Accept=yes); a standard error on that same socket is sent to /dev/null
//
// Output contract. Characters given to SendChar may be held in the link and written later.
// The door calls Flush before it waits for input, sleeps, runs a program or ends. When the
// link's buffer is full, SendChar writes out what the line takes; if the line takes nothing
// within a short wait (tens of milliseconds), the character is not accepted and the door
// tries again after checking the carrier, as it would with a driver whose buffer is full.
// Once the carrier is lost, every character is accepted and dropped, so a sender never
// spins on a dead line.
//
// Input contract. InputFd is the fd to poll (WaitForInput) while waiting for a key. Its
// readiness covers only bytes the link has not read yet: the door asks CharWaiting (or
// Status) first and waits only when nothing is waiting. Readiness may also mean that the
// line was hung up, or that only telnet negotiation arrived; CharWaiting then stays false.
// A link may read more than the character ReceiveChar gives out (a telnet command, a
// UTF-8 sequence): after a character, ask CharWaiting again before relying on the fd.
//
// Nothing here ever busy-waits: every wait is a poll() with a timeout. Blocking calls take
// an explicit timeout in milliseconds; -1 means "as long as the carrier holds".

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morva {

// A bad link description or a line that cannot be opened. The message is meant for the
// sysop, e.g. "MORVA_LINK: telnet:99999: port must be 1 to 65535".
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The line status in one look, as the driver's status call gave it.
struct LineStatus {
  bool carrier = false;       // the caller is still connected
  bool char_waiting = false;  // ReceiveChar will return a character
  bool output_empty = false;  // nothing is held for sending (see OutputEmpty)
};

// The fds a child program gets as its stdin and stdout when it can use the line directly.
struct ChildFds {
  int in_fd = -1;
  int out_fd = -1;
};

class Link {
 public:
  virtual ~Link() = default;

  // --- the driver's functions --------------------------------------------------------

  // Prepares the line for the door: raw mode on a tty (speed left as the BBS set it), DTR
  // raised on a serial line; a telnet link accepts its caller on the first call (blocking)
  // and offers its options. Called at start-up and after every external program; calling
  // it again is harmless. Throws LinkError when the line cannot be prepared.
  virtual void Initialise() = 0;

  // Hands the line back: writes what is held (waiting at most a few seconds for a line
  // that takes nothing), restores the tty modes found by Initialise. Never throws.
  virtual void Release() = 0;

  // One look at the line: reads what has arrived (without waiting), writes what is held
  // as far as the line takes it now, and reports. Loss of carrier is sticky: once lost, a
  // link never reports the carrier again.
  virtual LineStatus Status() = 0;
  bool Carrier() { return Status().carrier; }
  bool CharWaiting() { return Status().char_waiting; }
  // True when nothing is held for sending. A serial line also counts the bytes still in
  // the tty's output queue (TIOCOUTQ); a stream or socket counts what the kernel took as
  // sent.
  bool OutputEmpty() { return Status().output_empty; }

  // The next character from the caller, 0..255, or -1 when none is waiting. Never waits.
  virtual int ReceiveChar() = 0;

  // Offers one character for sending; true when accepted (see the output contract).
  virtual bool SendChar(uint8_t c) = 0;

  // Offers a run of characters for sending, without waiting; returns how many were
  // accepted, from the front. The stream links hold the run as far as their buffer has
  // room; a call that finds the buffer full (BufferFull) first writes out what the line
  // takes at once: one write, so that a sender that looks at the caller's keys before
  // such a call looks before every write. Fewer than all are taken when the buffer
  // filled; none when the line took nothing: the sender then waits for OutputFd to take
  // bytes, at most kLineSendWaitMs, checks the carrier and offers again. This one offers
  // them one at a time with SendChar, up to the first it refuses.
  virtual size_t SendBytes(std::string_view bytes);
  // True when the link's buffer is full, so that the next SendBytes begins with a write.
  // This one holds nothing of its own: false.
  virtual bool BufferFull() const { return false; }

  // Writes everything held. Waits up to `timeoutMs` (-1: as long as the carrier holds)
  // for the line to take it. True when all is written; false on timeout or carrier loss
  // (what a dead line could not take is dropped).
  virtual bool Flush(int timeoutMs = -1) = 0;

  // Flush, then wait up to `timeoutMs` until OutputEmpty. For a serial line this waits for
  // the tty's output queue to drain (sleeping for the time the queue needs at the line's
  // speed, never spinning); other links are empty once flushed. Returns OutputEmpty().
  virtual bool WaitOutputEmpty(int timeoutMs) = 0;

  // Lowers DTR (the hang-up). A serial line drops DTR with TIOCMBIC; Initialise raises it
  // again. Stream and telnet links, and a tty without modem control lines (a pty), have
  // no DTR: the call only counts as done.
  virtual void LowerDtr() = 0;

  // The fd to poll for caller input, -1 when there is none (an in-memory link).
  virtual int InputFd() const = 0;

  // While a line waits for its first caller (telnet:PORT before Initialise has taken
  // one): the fd that becomes readable when a caller is there to be taken, so that the
  // door can wait for it together with the sysop's keyboard. -1 on every other line and
  // once the caller is on. Initialise waits for the caller itself in any case.
  virtual int CallerWaitFd() const { return -1; }

  // --- the caller's terminal type -----------------------------------------------------

  // Asks for the caller's terminal type at the connection (Initialise): a telnet line
  // asks the client (DO TERMINAL-TYPE, then SEND once it agrees). Other lines have no way
  // to ask: nothing. Call before the first Initialise.
  virtual void AskTerminalType() {}
  // The terminal type the caller reported, as it came ("XTERM-256COLOR", "SyncTERM"),
  // waiting (in poll(), up to `timeoutMs`) for the answer after Initialise. Empty when it
  // was not asked, the client refused or did not answer in time, or the line cannot ask.
  // Keys the caller types meanwhile stay for the door.
  virtual std::string TerminalType(int timeoutMs) {
    (void)timeoutMs;
    return {};
  }

  // --- handing the line to a child program (see link_relay.h) ------------------------

  // Makes the line ready for a child program and says how the child gets it. Flushes
  // first. Returns the fds the child gets as stdin and stdout, with the tty modes the BBS
  // left; or nothing when the child must not get the line itself (telnet: the child does
  // no IAC escaping; in-memory link) and RunWithLink relays between the child and the
  // caller with the Relay* calls below. Input the link has read but the door has not taken
  // stays with the link and is relayed to a relayed child first.
  virtual std::optional<ChildFds> BeginChild() = 0;
  // Takes the line back after the child has ended (the door's modes again).
  virtual void EndChild() = 0;

  // Relay calls: never wait.
  // The fd to poll for writability while bytes are held for sending (-1: none).
  virtual int OutputFd() const = 0;
  // How many bytes are held for sending.
  virtual size_t PendingOutput() const = 0;
  // Queues bytes the child wrote, encoded as the line needs (telnet: IAC doubled), and
  // writes what the line takes now.
  virtual void RelayToCaller(std::string_view bytes) = 0;
  // Appends the caller's bytes for the child that arrived so far (telnet: negotiation
  // stripped, IAC IAC as one 255; no Enter translation), and writes what is held. Returns
  // false once the carrier is lost. (Status is not used while relaying: it would take the
  // caller's bytes as keys for the door.)
  virtual bool RelayFromCaller(std::string& out) = 0;
};

// How long a sender waits for a full line before it checks the carrier and offers again.
inline constexpr int kLineSendWaitMs = 20;

// Builds a link from its description (see the top of this file). Throws LinkError with a
// message for the sysop when the description is bad or the line cannot be opened. The
// line is not touched (no mode changes, no accept) until Initialise.
std::unique_ptr<Link> MakeLink(std::string_view spec);
// MakeLink(MORVA_LINK), "stdio" when it is unset or empty, for a caller whose terminal
// uses the character set MORVA_CALLER_CHARSET (see WithCallerCharset). The character set
// is checked first: a bad one is a LinkError before the line is opened.
std::unique_ptr<Link> MakeLinkFromEnvironment();

// --- the caller's character set ------------------------------------------------------
//
// The door's text is CP437 throughout. A BBS terminal shows those bytes as they are; a
// terminal that speaks UTF-8 (most ssh and desktop telnet clients) needs them translated.
enum class CallerCharset { kCp437, kUtf8 };

// kAuto: chosen by the terminal type the caller reports at the connection (telnet lines;
// CP437 on every other line, and when no type is reported in time).
enum class CallerCharsetChoice { kCp437, kUtf8, kAuto };

// "cp437" or "" (the line's bytes as they are), "utf-8" or "utf8", "auto", in any case.
// Throws LinkError for anything else, e.g. "MORVA_CALLER_CHARSET: \"latin1\": unknown
// character set (use cp437, utf-8 or auto)".
CallerCharsetChoice ParseCallerCharset(std::string_view name);

// The character set of a terminal that reports itself as `terminalType` (any case): UTF-8
// for the xterm class (xterm, xterm-256color, screen, tmux, vt100, vt220, linux, rxvt,
// putty, konsole, alacritty, kitty, foot, ...), CP437 for BBS terminals (SyncTERM,
// NetRunner, ANSI-BBS, ANSI, PC-ANSI, ...) and for every type not known.
CallerCharset CharsetOfTerminalType(std::string_view terminalType);

// How long the auto choice waits for the caller's terminal type at the connection.
inline constexpr int kTerminalTypeWaitMs = 1500;

// `line` itself for CP437, MakeUtf8Link(line) for UTF-8; for kAuto, a link that asks
// `line` for the caller's terminal type (AskTerminalType) and, at the first Initialise,
// waits up to kTerminalTypeWaitMs for it and becomes one or the other by
// CharsetOfTerminalType.
std::unique_ptr<Link> WithCallerCharset(std::unique_ptr<Link> line, CallerCharsetChoice charset);

// A link over `line` for a UTF-8 terminal. What the door sends: every byte from 128 up goes
// out as the UTF-8 form of its CP437 glyph (0xFF, the PC's blank, as U+00A0); the bytes
// below 128 go out unchanged, 127 and the controls 1-31 included (CR, LF, BS, BEL, ESC and
// the ANSI sequences, TAB, FF), so those never show as the PC's pictures. What the caller
// types: a byte below 128 is the key itself; a UTF-8 sequence becomes the CP437 byte with
// that glyph, once it is complete (until then nothing is waiting: Status and ReceiveChar
// count only whole characters). A character the code page lacks, a picture of the control
// range (it must not act as a control key), and bytes that are not UTF-8 are dropped: the
// key does nothing. The contracts above hold for the translated text: SendBytes counts
// the door's bytes, a byte counting as taken once the line took the first byte of its
// form (the rest goes out before anything else); Flush, Status, OutputEmpty and
// PendingOutput include such a rest. A child program gets the line untranslated both
// ways (BeginChild, the Relay* calls, the fds): transfers and programs on the line see
// its own bytes, and caller bytes read but not taken reach a relayed child as they came.
std::unique_ptr<Link> MakeUtf8Link(std::unique_ptr<Link> line);

// The backends, for the factory and for tests.
// A stream link: input from `inFd`, output to `outFd` (the same fd for a socket).
std::unique_ptr<Link> MakeStreamLink(int inFd, int outFd);
// A serial tty, opened now (without becoming the controlling terminal).
std::unique_ptr<Link> MakeSerialLink(const std::string& device);
// A telnet link on a connected socket (taken over: the link closes it).
std::unique_ptr<Link> MakeTelnetLink(int connectedFd);
// A telnet link reading `inFd` and writing `outFd` (the same fd for one socket), both left
// open for whoever gave them.
std::unique_ptr<Link> MakeTelnetStream(int inFd, int outFd);
// A telnet link listening on 127.0.0.1:`port` from now, accepting one caller on the first
// Initialise.
std::unique_ptr<Link> MakeTelnetListener(int port);

}  // namespace morva
