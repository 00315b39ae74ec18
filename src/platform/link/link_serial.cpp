// The serial link: a tty the BBS's modem is on.
//
// The device is opened without becoming the controlling terminal and without waiting for
// DCD (O_NONBLOCK for the open only; the fd is blocking afterwards, as a child program
// expects it). Initialise puts the line into raw mode and keeps the speed the BBS set: the
// door never changes the baud rate. The carrier is DCD (TIOCMGET), DTR is lowered with
// TIOCMBIC for the hang-up and raised again by Initialise, and OutputEmpty also waits for
// the tty's output queue (TIOCOUTQ) to empty.
//
// A tty without modem control lines (a pty, some USB adapters) refuses TIOCMGET and
// TIOCMBIC. Such a line has no DCD: the carrier is taken as present while the other side
// keeps the line open (a hang-up, EIO or end of file still loses it), and lowering DTR
// does nothing.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/link/link_stream.h"

namespace morva {

namespace {

int64_t BaudOf(speed_t speed) {
  switch (speed) {
    case B300:
      return 300;
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    case B230400:
      return 230400;
    default:
      return 0;
  }
}

class SerialLink : public StreamLink {
 public:
  explicit SerialLink(int fd) : StreamLink(fd, fd, true), fd_(fd) {}

  void Initialise() override {
    StreamLink::Initialise();
    SetDtr(true);
  }

  void LowerDtr() override {
    Flush(StreamLink::kReleaseFlushMs);
    SetDtr(false);
  }

 protected:
  bool LineCarrier() override {
    if (!modem_lines_) return true;
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) {
      modem_lines_ = false;  // no modem control lines: see the top of this file
      return true;
    }
    return (bits & TIOCM_CAR) != 0;
  }

  size_t DeviceQueue() override {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<size_t>(queued);
  }

  int64_t ByteTimeUs() override {
    termios modes{};
    if (tcgetattr(fd_, &modes) != 0) return StreamLink::ByteTimeUs();
    const int64_t baud = BaudOf(cfgetospeed(&modes));
    return baud > 0 ? 10'000'000 / baud : StreamLink::ByteTimeUs();  // 10 bits a byte
  }

 private:
  void SetDtr(bool raise) {
    int bits = TIOCM_DTR;
    ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bits);  // refused on a pty: nothing to do
  }

  int fd_;
  bool modem_lines_ = true;
};

}  // namespace

std::unique_ptr<Link> MakeSerialLink(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw LinkError("serial:" + device + ": cannot open: " + std::strerror(errno));
  }
  if (!isatty(fd)) {
    close(fd);
    throw LinkError("serial:" + device + ": not a terminal device");
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<SerialLink>(fd);
}

}  // namespace morva
