#pragma once
// The stream link: the code shared by the stdio, fd:N, serial and telnet links. Private to
// the link backends (link_*.cpp); the rest of the system sees only link.h.
//
// Reads: a poll() with timeout 0, then one read of what arrived. A stream link reads one
// byte at a time, so that type-ahead the door has not taken stays in the kernel and goes
// to a child program that gets the fds. The fds are never put into non-blocking mode (on
// stdin and stdout that mode would be shared with the BBS and the child programs):
// sockets use MSG_DONTWAIT; from Initialise to Release a pipe is written through a
// description of its own, opened again through /proc in non-blocking mode, so that one
// write takes as much as the pipe has room for; writes to ttys (and to pipes otherwise, or
// where that open fails) go only in pieces that poll() promised to take (256 bytes for a
// tty, PIPE_BUF for a pipe).
//
// Carrier is lost, for good, on end of file, POLLHUP/POLLERR/POLLNVAL, or a read or write
// error other than EAGAIN/EINTR (EIO, EPIPE, ECONNRESET...). SIGPIPE is ignored so that a
// write to a closed pipe is an error and not the end of the door. While a tty is in the
// door's raw mode, SIGHUP is ignored too: a hang-up must reach the door as carrier loss,
// so that it can still write the caller's record back, rather than end the process.

#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/link/link.h"
#include "platform/os/unique_fd.h"

namespace morva {

class StreamLink : public Link {
 public:
  // `ownsFds`: the link closes the fds when destroyed. `inFd` may be -1 until Attach.
  StreamLink(int inFd, int outFd, bool ownsFds);
  ~StreamLink() override;
  StreamLink(const StreamLink&) = delete;
  StreamLink& operator=(const StreamLink&) = delete;

  void Initialise() override;
  void Release() override;
  LineStatus Status() override;
  int ReceiveChar() override;
  bool SendChar(uint8_t c) override;
  size_t SendBytes(std::string_view bytes) override;
  bool BufferFull() const override { return PendingOutput() >= HoldLimit(); }
  bool Flush(int timeoutMs = -1) override;
  bool WaitOutputEmpty(int timeoutMs) override;
  void LowerDtr() override {}
  int InputFd() const override { return in_fd_; }
  std::optional<ChildFds> BeginChild() override;
  void EndChild() override;
  int OutputFd() const override { return out_fd_; }
  size_t PendingOutput() const override { return out_.size() - out_pos_; }
  void RelayToCaller(std::string_view bytes) override;
  bool RelayFromCaller(std::string& out) override;

  // Held output beyond which SendChar first writes out (and refuses when it cannot): on a
  // terminal or serial line, and on a pipe or socket, whose far end buffers much more
  // itself. A look at the line (Status) writes out what is held on a terminal, on a pipe
  // or socket only once the larger amount is there: text goes out in large writes, and
  // Flush sends the rest.
  static constexpr size_t kOutputBufferSize = 4096;
  static constexpr size_t kStreamOutputBufferSize = 32768;
  // How long SendChar waits for a full line before refusing a character.
  static constexpr int kSendWaitMs = kLineSendWaitMs;
  // How long Release waits for the line to take what is held.
  static constexpr int kReleaseFlushMs = 5000;

 protected:
  // --- hooks for the backends ---
  // Appends the line's form of one output byte (telnet: IAC doubled).
  virtual void EncodeOutput(uint8_t c, std::string& out) { out.push_back(static_cast<char>(c)); }
  // Appends the line's form of a run of output bytes, as EncodeOutput would byte by byte.
  virtual void EncodeRun(std::string_view bytes, std::string& out) { out.append(bytes); }
  // Turns raw input into bytes for the door (`relay` false) or for a relayed child.
  virtual void DecodeInput(const char* data, size_t n, bool relay, std::string& out) {
    (void)relay;
    out.append(data, n);
  }
  // How many bytes one read takes (1 for a stream link, see above).
  virtual size_t ReadChunk() const { return 1; }
  // The line's own carrier signal (serial: DCD); true when it has none.
  virtual bool LineCarrier() { return true; }
  // Bytes still in the device's output queue (serial: TIOCOUTQ).
  virtual size_t DeviceQueue() { return 0; }
  // Microseconds one byte takes on the wire (serial: from the line speed).
  virtual int64_t ByteTimeUs() { return 4167; }  // 2400 bps

  // Attaches the connected fd (both directions) of a link made without one.
  void Attach(int fd);
  // Queues bytes exactly as given, without EncodeOutput (telnet negotiation).
  void QueueRaw(std::string_view bytes);
  // Writes what is held; waits up to `timeoutMs` (-1: while the carrier holds). True when
  // nothing is left.
  bool WriteOut(int timeoutMs);
  // Reads what has arrived without waiting, decoded into `target`.
  void PumpInput(std::string& target, bool relay, size_t chunk);
  // PumpInput for the door, behind the bytes already read and not yet taken.
  void PumpDoorInput() { PumpInput(in_, false, ReadChunk()); }
  void LoseCarrier();
  bool lost() const { return lost_; }
  bool initialised() const { return initialised_; }

 private:
  enum class Kind { kSocket, kPipe, kTty, kOther };
  struct TtyState {
    bool saved = false;
    termios original{};
  };
  static Kind KindOf(int fd);
  void ApplyRawModes();
  void RestoreModes();
  size_t ChunkFor(size_t pending) const;
  // Held output beyond which the link writes out (see kOutputBufferSize).
  size_t HoldLimit() const {
    return out_kind_ == Kind::kPipe || out_kind_ == Kind::kSocket ? kStreamOutputBufferSize
                                                                  : kOutputBufferSize;
  }

  int in_fd_;
  int out_fd_;
  // The output pipe opened again, non-blocking, for this link alone, from Initialise to
  // Release (none outside that span, or where /proc could not open it).
  UniqueFd pipe_writer_;
  bool owns_;
  // The fds the link closes when destroyed (`ownsFds`).
  UniqueFd owned_in_;
  UniqueFd owned_out_;
  Kind in_kind_ = Kind::kOther;
  Kind out_kind_ = Kind::kOther;
  bool same_tty_ = false;  // in and out are the same terminal
  TtyState in_tty_;
  TtyState out_tty_;
  std::string out_;
  size_t out_pos_ = 0;
  std::string in_;
  size_t in_pos_ = 0;
  bool lost_ = false;
  bool initialised_ = false;
  bool urgent_ = false;  // raw bytes (telnet answers) are held: the next look sends them
};

}  // namespace morva
