#include "platform/link/link_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/os/clock.h"

namespace morva {

namespace {

// Terminals left in raw mode get their modes back when the program exits without
// releasing its link (an exit() from deep inside, an uncaught exception reaching main).
std::vector<std::pair<int, termios>>& PendingRestores() {
  static std::vector<std::pair<int, termios>> restores;
  return restores;
}

void RestoreAllAtExit() {
  for (const auto& [fd, modes] : PendingRestores()) tcsetattr(fd, TCSANOW, &modes);
}

void RememberRestore(int fd, const termios& modes) {
  auto& restores = PendingRestores();  // made before the handler is registered, so that
  static bool registered = false;      // it is still there when the handler runs
  if (!registered) {
    registered = true;
    std::atexit(RestoreAllAtExit);
  }
  restores.emplace_back(fd, modes);
}

void ForgetRestore(int fd) {
  auto& restores = PendingRestores();
  std::erase_if(restores, [fd](const auto& entry) { return entry.first == fd; });
}

bool SameDevice(int a, int b) {
  struct stat sa {
  }, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_rdev == sb.st_rdev && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A description of pipe `fd` of this process's own, in non-blocking mode: its mode is not
// shared with the BBS or the child programs that hold `fd`. None where /proc is not there
// or the pipe has no reader left.
UniqueFd OpenPipeWriter(int fd) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int opened;
  do {
    opened = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (opened < 0 && errno == EINTR);
  UniqueFd writer(opened);
  if (!writer) return writer;
  struct stat a {
  }, b{};
  if (fstat(writer.Get(), &a) != 0 || fstat(fd, &b) != 0 || a.st_ino != b.st_ino ||
      a.st_dev != b.st_dev) {
    writer.Reset();  // not the same pipe after all
  }
  return writer;
}

bool IsLineGone(int err) {
  return err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
}

}  // namespace

StreamLink::StreamLink(int inFd, int outFd, bool ownsFds)
    : in_fd_(inFd), out_fd_(outFd), owns_(ownsFds) {
  signal(SIGPIPE, SIG_IGN);
  if (in_fd_ >= 0) Attach(in_fd_);
  if (out_fd_ >= 0 && out_fd_ != in_fd_) {
    if (owns_) owned_out_.Reset(out_fd_);
    out_kind_ = KindOf(out_fd_);
    same_tty_ = in_kind_ == Kind::kTty && out_kind_ == Kind::kTty && SameDevice(in_fd_, out_fd_);
  }
}

StreamLink::~StreamLink() {
  if (initialised_) Release();
}

StreamLink::Kind StreamLink::KindOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Kind::kOther;
  if (S_ISSOCK(st.st_mode)) return Kind::kSocket;
  if (S_ISFIFO(st.st_mode)) return Kind::kPipe;
  if (S_ISCHR(st.st_mode) && isatty(fd)) return Kind::kTty;
  return Kind::kOther;
}

void StreamLink::Attach(int fd) {
  in_fd_ = fd;
  if (owns_) owned_in_.Reset(fd);
  if (out_fd_ < 0) out_fd_ = fd;
  in_kind_ = KindOf(fd);
  if (out_fd_ == in_fd_) out_kind_ = in_kind_;
}

void StreamLink::Initialise() {
  ApplyRawModes();
  // The pipe's own description lives while the door has the line: once released, the
  // pipe ends when the fds the link was given are closed.
  if (out_kind_ == Kind::kPipe && !pipe_writer_) pipe_writer_ = OpenPipeWriter(out_fd_);
  initialised_ = true;
}

void StreamLink::Release() {
  WriteOut(kReleaseFlushMs);
  pipe_writer_.Reset();
  RestoreModes();
  initialised_ = false;
}

void StreamLink::ApplyRawModes() {
  auto apply = [](int fd, TtyState& state) {
    if (!state.saved) {
      if (tcgetattr(fd, &state.original) != 0) return;
      state.saved = true;
      RememberRestore(fd, state.original);
    }
    termios raw = state.original;
    cfmakeraw(&raw);  // leaves the line speed alone
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    signal(SIGHUP, SIG_IGN);
  };
  // Both fds are looked at before either is changed, so that a second fd on the same
  // terminal does not take the raw modes for the ones to restore.
  if (in_kind_ == Kind::kTty) apply(in_fd_, in_tty_);
  if (out_kind_ == Kind::kTty && out_fd_ != in_fd_ && !same_tty_) apply(out_fd_, out_tty_);
}

void StreamLink::RestoreModes() {
  auto restore = [](int fd, TtyState& state) {
    if (!state.saved) return;
    tcsetattr(fd, TCSANOW, &state.original);
    ForgetRestore(fd);
    state.saved = false;
  };
  if (in_fd_ >= 0) restore(in_fd_, in_tty_);
  if (out_fd_ >= 0 && out_fd_ != in_fd_) restore(out_fd_, out_tty_);
}

void StreamLink::LoseCarrier() {
  lost_ = true;
  out_.clear();
  out_pos_ = 0;
}

void StreamLink::PumpInput(std::string& target, bool relay, size_t chunk) {
  if (lost_ || in_fd_ < 0) return;
  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {out_fd_, 0, 0}};
  const nfds_t count = (out_fd_ != in_fd_ && out_fd_ >= 0) ? 2 : 1;
  int n;
  do {
    n = poll(fds, count, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return;
  if (count == 2 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL))) {
    LoseCarrier();
    return;
  }
  const short ev = fds[0].revents;
  if (ev & POLLIN) {
    char buffer[16384];
    const size_t want = std::min(chunk, sizeof buffer);
    ssize_t got;
    do {
      got = in_kind_ == Kind::kSocket ? recv(in_fd_, buffer, want, MSG_DONTWAIT)
                                      : read(in_fd_, buffer, want);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      DecodeInput(buffer, static_cast<size_t>(got), relay, target);
    } else if (got == 0 || IsLineGone(errno)) {
      LoseCarrier();
    }
  } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
    LoseCarrier();
  }
}

size_t StreamLink::ChunkFor(size_t pending) const {
  switch (out_kind_) {
    case Kind::kSocket:
      return pending;  // MSG_DONTWAIT takes what fits
    case Kind::kPipe:
      // A non-blocking write takes what fits; without a description of its own, a pipe
      // that poll() called writable takes PIPE_BUF bytes at once.
      return pipe_writer_ ? pending : std::min<size_t>(pending, PIPE_BUF);
    case Kind::kTty:
      return std::min<size_t>(pending, 256);
    case Kind::kOther:
      break;
  }
  return std::min<size_t>(pending, 4096);
}

bool StreamLink::WriteOut(int timeoutMs) {
  const int64_t deadline = timeoutMs < 0 ? 0 : MonotonicMs() + timeoutMs;
  while (PendingOutput() > 0) {
    if (lost_ || out_fd_ < 0) break;
    int slice;
    if (timeoutMs < 0) {
      if (!LineCarrier()) {
        LoseCarrier();
        break;
      }
      slice = 1000;  // look at the carrier again once a second while the line is stuck
    } else {
      slice = static_cast<int>(std::max<int64_t>(0, deadline - MonotonicMs()));
    }
    pollfd fd{out_fd_, POLLOUT, 0};
    const int n = poll(&fd, 1, slice);
    if (n < 0) {
      if (errno == EINTR) continue;
      LoseCarrier();
      break;
    }
    if (n == 0) {
      if (timeoutMs >= 0) return false;
      continue;
    }
    if (!(fd.revents & POLLOUT)) {
      LoseCarrier();  // POLLERR, POLLHUP or POLLNVAL
      break;
    }
    const char* data = out_.data() + out_pos_;
    const size_t size = ChunkFor(PendingOutput());
    const ssize_t put = out_kind_ == Kind::kSocket
                            ? send(out_fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                            : write(pipe_writer_ ? pipe_writer_.Get() : out_fd_, data, size);
    if (put > 0) {
      out_pos_ += static_cast<size_t>(put);
    } else if (put < 0 && IsLineGone(errno)) {
      LoseCarrier();
      break;
    }
  }
  if (out_pos_ == out_.size()) {
    out_.clear();
    out_pos_ = 0;
    urgent_ = false;
  } else if (out_pos_ > HoldLimit()) {
    out_.erase(0, out_pos_);
    out_pos_ = 0;
  }
  return !lost_ && PendingOutput() == 0;
}

LineStatus StreamLink::Status() {
  if (in_pos_ == in_.size()) {
    in_.clear();
    in_pos_ = 0;
    PumpInput(in_, false, ReadChunk());
  }
  if (PendingOutput() > 0 && (urgent_ || out_kind_ == Kind::kTty || out_kind_ == Kind::kOther ||
                              PendingOutput() >= HoldLimit())) {
    WriteOut(0);
  }
  if (!lost_ && in_fd_ >= 0 && !LineCarrier()) LoseCarrier();
  LineStatus status;
  status.carrier = !lost_ && in_fd_ >= 0;
  status.char_waiting = in_pos_ < in_.size();
  status.output_empty = PendingOutput() == 0 && (lost_ || DeviceQueue() == 0);
  return status;
}

int StreamLink::ReceiveChar() {
  if (in_pos_ == in_.size()) {
    in_.clear();
    in_pos_ = 0;
    PumpInput(in_, false, ReadChunk());
    if (in_.empty()) return -1;
  }
  return static_cast<uint8_t>(in_[in_pos_++]);
}

bool StreamLink::SendChar(uint8_t c) {
  if (lost_) return true;  // a dead line takes everything and sends nothing
  if (PendingOutput() >= HoldLimit()) {
    WriteOut(kSendWaitMs);
    if (lost_) return true;
    if (PendingOutput() >= HoldLimit()) return false;
  }
  EncodeOutput(c, out_);
  if (PendingOutput() >= HoldLimit()) WriteOut(0);
  return true;
}

size_t StreamLink::SendBytes(std::string_view bytes) {
  if (lost_) return bytes.size();
  // A full buffer is written out first, as far as the line takes it at once: the one write
  // of this call, which the sender looked at its keys before.
  if (PendingOutput() >= HoldLimit()) {
    WriteOut(0);
    if (lost_) return bytes.size();
  }
  const size_t room = HoldLimit() - std::min(HoldLimit(), PendingOutput());
  const std::string_view part = bytes.substr(0, room);
  EncodeRun(part, out_);
  return part.size();
}

void StreamLink::QueueRaw(std::string_view bytes) {
  if (lost_) return;
  out_.append(bytes);
  urgent_ = true;
}

bool StreamLink::Flush(int timeoutMs) {
  return WriteOut(timeoutMs);
}

bool StreamLink::WaitOutputEmpty(int timeoutMs) {
  const int64_t deadline = MonotonicMs() + std::max(0, timeoutMs);
  if (!WriteOut(std::max(0, timeoutMs))) return PendingOutput() == 0;
  for (;;) {
    if (lost_) return true;
    const size_t queued = DeviceQueue();
    if (queued == 0) return true;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    // Sleep about as long as the queue needs at the line's speed, at least 1 ms, at most
    // what is left.
    const int64_t needed = std::max<int64_t>(1, static_cast<int64_t>(queued) * ByteTimeUs() / 1000);
    poll(nullptr, 0, static_cast<int>(std::min(needed, left)));
  }
}

std::optional<ChildFds> StreamLink::BeginChild() {
  WriteOut(-1);
  RestoreModes();
  return ChildFds{in_fd_, out_fd_};
}

void StreamLink::EndChild() {
  if (!initialised_) return;
  ApplyRawModes();
}

void StreamLink::RelayToCaller(std::string_view bytes) {
  if (lost_) return;
  EncodeRun(bytes, out_);
  WriteOut(0);
}

bool StreamLink::RelayFromCaller(std::string& out) {
  if (in_pos_ < in_.size()) {
    out.append(in_, in_pos_, std::string::npos);
    in_.clear();
    in_pos_ = 0;
  }
  PumpInput(out, true, 16384);
  if (PendingOutput() > 0) WriteOut(0);
  if (!lost_ && !LineCarrier()) LoseCarrier();
  return !lost_;
}

}  // namespace morva

namespace morva {

std::unique_ptr<Link> MakeStreamLink(int inFd, int outFd) {
  return std::make_unique<StreamLink>(inFd, outFd, false);
}

}  // namespace morva
