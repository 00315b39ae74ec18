// The stream link (stdio, fd:N), the serial link on a pty, and MORVA_LINK parsing.

#include "platform/link/link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/link/link_stream.h"
#include "platform/os/end_signal.h"
#include "platform/os/wait.h"
#include "support/fd_io.h"

namespace morva {
namespace {

// Reads `count` bytes from `fd`, giving up after a second.
std::string ReadBytes(int fd, size_t count) {
  std::string out;
  while (out.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

std::string Receive(Link& link) {
  std::string keys;
  for (int c; (c = link.ReceiveChar()) >= 0;) keys.push_back(static_cast<char>(c));
  return keys;
}

class SocketLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    link_ = MakeStreamLink(fds_[0], fds_[0]);
  }
  void TearDown() override {
    link_.reset();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int peer() const { return fds_[1]; }
  int fds_[2] = {-1, -1};
  std::unique_ptr<Link> link_;
};

TEST_F(SocketLinkTest, BytesGoOutExactlyAfterFlush) {
  link_->Initialise();
  const std::string bytes("A\r\n\0\xff\x1b[0m", 9);
  for (char c : bytes) ASSERT_TRUE(link_->SendChar(static_cast<uint8_t>(c)));
  EXPECT_TRUE(link_->Flush(1000));
  EXPECT_TRUE(link_->OutputEmpty());
  EXPECT_EQ(ReadBytes(peer(), bytes.size()), bytes);
  EXPECT_FALSE(Readable(peer()));
}

TEST_F(SocketLinkTest, KeysArriveOneByOneAndTypeAheadStaysInTheKernel) {
  EXPECT_FALSE(link_->CharWaiting());
  EXPECT_EQ(link_->ReceiveChar(), -1);
  ASSERT_EQ(write(peer(), "abc", 3), 3);
  EXPECT_TRUE(link_->CharWaiting());
  EXPECT_EQ(link_->ReceiveChar(), 'a');
  // What the door has not asked for is still in the socket, for a child given the fd.
  char rest[3] = {};
  ASSERT_EQ(recv(fds_[0], rest, sizeof rest, MSG_DONTWAIT), 2);
  EXPECT_EQ(std::string(rest, 2), "bc");
}

TEST_F(SocketLinkTest, EndOfFileLosesTheCarrierForGood) {
  ASSERT_EQ(write(peer(), "q", 1), 1);
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_TRUE(link_->Carrier());  // the key that came first is still read
  EXPECT_EQ(link_->ReceiveChar(), 'q');
  EXPECT_FALSE(link_->Carrier());
  EXPECT_FALSE(link_->Status().carrier);
  EXPECT_TRUE(link_->SendChar('x'));  // a dead line takes everything
  EXPECT_FALSE(link_->Flush(1000));
  EXPECT_TRUE(link_->OutputEmpty());
}

TEST(StreamLink, PipesForEachDirectionAndAClosedReaderIsCarrierLoss) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto link = MakeStreamLink(in[0], out[1]);
  ASSERT_EQ(write(in[1], "k", 1), 1);
  EXPECT_EQ(link->ReceiveChar(), 'k');
  link->SendChar('o');
  link->Flush(1000);
  EXPECT_EQ(ReadBytes(out[0], 1), "o");

  close(out[0]);  // the BBS stopped reading: a write would be EPIPE (SIGPIPE is ignored)
  EXPECT_FALSE(link->Carrier());
  link.reset();
  close(in[0]);
  close(in[1]);
  close(out[1]);
}

// The fds the link shares with the BBS and the child programs keep their flags (no
// O_NONBLOCK, no O_ASYNC) while the door has the line, while a child has it and after.
TEST(StreamLink, TheSharedFdsKeepTheirFlags) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const int inFlags = fcntl(in[0], F_GETFL);
  const int outFlags = fcntl(out[1], F_GETFL);
  auto unchanged = [&] {
    return fcntl(in[0], F_GETFL) == inFlags && fcntl(out[1], F_GETFL) == outFlags;
  };
  auto link = MakeStreamLink(in[0], out[1]);
  link->Initialise();
  ASSERT_EQ(write(in[1], "k", 1), 1);
  EXPECT_EQ(link->ReceiveChar(), 'k');
  EXPECT_EQ(link->SendBytes("text"), 4u);
  EXPECT_TRUE(link->Flush(1000));
  EXPECT_TRUE(unchanged());
  ASSERT_TRUE(link->BeginChild().has_value());
  EXPECT_TRUE(unchanged());
  link->EndChild();
  link->Release();
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(ReadBytes(out[0], 4), "text");
  link.reset();
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// A line whose reader went away is lost at the write that finds it so; from then on every
// run is taken whole and dropped, so that a sender never spins on a dead line.
TEST(StreamLink, ALineFoundDeadWhileWritingLosesTheCarrier) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto link = MakeStreamLink(in[0], out[1]);
  link->Initialise();
  close(out[0]);
  const std::string text(3 * StreamLink::kStreamOutputBufferSize, 'x');
  EXPECT_EQ(link->SendBytes(text), StreamLink::kStreamOutputBufferSize);  // held
  EXPECT_EQ(link->SendBytes(text), text.size());  // the write found the line dead
  EXPECT_FALSE(link->Carrier());
  EXPECT_EQ(link->SendBytes(text), text.size());
  link.reset();
  for (int fd : {in[0], in[1], out[1]}) close(fd);
}

TEST(StreamLink, AFullLineRefusesCharactersWithoutBlockingAndTakesThemWhenDrained) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
  auto link = MakeStreamLink(in[0], out[1]);
  size_t accepted = 0;
  while (link->SendChar('z') && accepted < 1'000'000) ++accepted;
  EXPECT_LT(accepted, 1'000'000u);
  EXPECT_GE(accepted, 4096u);  // the link's buffer and the pipe both hold bytes
  EXPECT_TRUE(link->Carrier());
  EXPECT_FALSE(link->OutputEmpty());
  EXPECT_FALSE(link->Flush(10));

  std::string got = ReadNow(out[0]);
  EXPECT_TRUE(link->SendChar('!'));  // room again
  // Everything accepted arrives, in order, once.
  while (!link->Flush(5)) got += ReadNow(out[0]);
  got += ReadNow(out[0]);
  EXPECT_EQ(got, std::string(accepted, 'z') + "!");
  link.reset();
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// A run offered to a pipe goes out in large writes through the link's own non-blocking
// description of the pipe (from Initialise to Release), in PIPE_BUF pieces that poll()
// promised room for outside that span: either way a full pipe makes SendBytes return what
// it took instead of blocking, the fd itself (shared with the BBS and the child programs)
// stays blocking, and everything taken arrives in order once.
TEST(StreamLink, RunsToAFullPipeNeverBlockAndLeaveTheFdBlocking) {
  std::string text;
  for (int i = 0; text.size() < 100'000; ++i) text += "line " + std::to_string(i) + "\r\n";
  for (const bool initialised : {true, false}) {
    SCOPED_TRACE(initialised);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
    auto link = MakeStreamLink(in[0], out[1]);
    if (initialised) link->Initialise();
    size_t taken = 0;
    int refusals = 0;
    std::string got;
    while (taken < text.size()) {
      const size_t took = link->SendBytes(std::string_view(text).substr(taken));
      taken += took;
      if (took == 0) {
        ++refusals;
        got += ReadNow(out[0]);  // the reader comes by only when the line is full
      }
    }
    EXPECT_GT(refusals, 0);  // the pipe was full along the way
    EXPECT_EQ(fcntl(out[1], F_GETFL) & O_NONBLOCK, 0);
    while (!link->Flush(5)) got += ReadNow(out[0]);
    got += ReadNow(out[0]);
    EXPECT_EQ(got, text);
    // Released, the link holds the pipe no longer: closing the fd it was given ends it.
    if (initialised) link->Release();
    close(out[1]);
    EXPECT_EQ(ReadBytes(out[0], 1), "");
    pollfd end{out[0], POLLIN, 0};
    ASSERT_EQ(poll(&end, 1, 0), 1);
    EXPECT_TRUE(end.revents & POLLHUP);
    link.reset();
    for (int fd : {in[0], in[1], out[0]}) close(fd);
  }
}

// SendBytes never waits and writes at most once per call, where it finds its buffer full,
// so that a sender that looks at the caller's keys before every call looks before every
// write (BufferFull tells it which calls do): the first call fills the buffer, the
// second writes what the pipe takes and fills it again, the third finds the pipe full and
// takes nothing.
TEST(StreamLink, SendBytesWritesAtMostOncePerCallAndNeverWaits) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
  auto link = MakeStreamLink(in[0], out[1]);
  link->Initialise();
  const std::string text(100'000, 'r');
  auto inPipe = [&] {
    int queued = 0;
    return ioctl(out[0], FIONREAD, &queued) == 0 ? queued : -1;
  };
  const size_t hold = StreamLink::kStreamOutputBufferSize;
  EXPECT_FALSE(link->BufferFull());
  EXPECT_EQ(link->SendBytes(text), hold);
  EXPECT_TRUE(link->BufferFull());  // the next call begins with a write
  EXPECT_EQ(inPipe(), 0);
  EXPECT_EQ(link->SendBytes(text), 4096u);
  EXPECT_EQ(inPipe(), 4096);
  EXPECT_EQ(link->SendBytes(text), 0u);
  EXPECT_EQ(inPipe(), 4096);
  EXPECT_EQ(link->PendingOutput(), hold);
  EXPECT_TRUE(link->Carrier());
  link.reset();
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// A pty pair: the test holds the master, the link gets the slave.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_name_ = ptsname(master_);
    // The modes a BBS might leave: cooked, 2400 bps.
    const int slave = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    cfsetispeed(&modes, B2400);
    cfsetospeed(&modes, B2400);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
    keeper_ = slave;  // keeps the slave's modes alive while the link opens and closes it
  }
  void TearDown() override {
    if (keeper_ >= 0) close(keeper_);
    if (master_ >= 0) close(master_);
  }
  termios SlaveModes() const {
    termios modes{};
    tcgetattr(keeper_, &modes);
    return modes;
  }
  int master_ = -1;
  int keeper_ = -1;
  std::string slave_name_;
};

TEST_F(PtyTest, SerialLinkIsRawAtTheSameSpeedAndRestoresTheModes) {
  auto link = MakeSerialLink(slave_name_);
  EXPECT_TRUE(SlaveModes().c_lflag & ICANON);  // nothing changed before Initialise
  link->Initialise();
  termios raw = SlaveModes();
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(raw.c_iflag & ICRNL);
  EXPECT_FALSE(raw.c_oflag & OPOST);
  EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B2400));

  const std::optional<ChildFds> child = link->BeginChild();
  ASSERT_TRUE(child.has_value());
  EXPECT_TRUE(SlaveModes().c_lflag & ICANON);  // a child gets the line as the BBS left it
  link->EndChild();
  EXPECT_FALSE(SlaveModes().c_lflag & ICANON);

  link->Release();
  termios restored = SlaveModes();
  EXPECT_TRUE(restored.c_lflag & ICANON);
  EXPECT_TRUE(restored.c_oflag & OPOST);
  EXPECT_EQ(cfgetospeed(&restored), static_cast<speed_t>(B2400));
}

TEST_F(PtyTest, SerialLinkWithoutModemLinesCarriesUntilTheOtherSideCloses) {
  auto link = MakeSerialLink(slave_name_);
  link->Initialise();
  EXPECT_TRUE(link->Carrier());  // a pty has no DCD
  ASSERT_EQ(write(master_, "\r\x03", 2), 2);
  EXPECT_EQ(Receive(*link), "\r\x03");  // raw: no CR translation, no signal
  for (char c : std::string("hi\n")) link->SendChar(static_cast<uint8_t>(c));
  EXPECT_TRUE(link->Flush(1000));
  EXPECT_EQ(ReadBytes(master_, 3), "hi\n");  // raw output: LF stays LF
  EXPECT_TRUE(link->WaitOutputEmpty(1000));
  link->LowerDtr();  // no DTR on a pty: nothing happens, nothing breaks
  link->Initialise();
  EXPECT_TRUE(link->Carrier());

  close(master_);
  master_ = -1;
  EXPECT_FALSE(link->Carrier());
  EXPECT_FALSE(link->Carrier());
}

TEST_F(PtyTest, StdioOnATerminalIsRawWhileInitialised) {
  // stdio handed as a terminal on both fds (two fds, one terminal): restored exactly.
  const int in = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
  const int out = dup(in);
  auto link = MakeStreamLink(in, out);
  link->Initialise();
  EXPECT_FALSE(SlaveModes().c_lflag & ICANON);
  link->Initialise();  // again, as after a child program: still raw, originals kept
  link->Release();
  EXPECT_TRUE(SlaveModes().c_lflag & ICANON);
  link.reset();
  close(in);
  close(out);
}

TEST_F(PtyTest, ModesComeBackWhenTheProgramExitsWithoutReleasing) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* link = MakeSerialLink(slave_name_).release();  // never destroyed
    link->Initialise();
    termios modes{};
    tcgetattr(keeper_, &modes);
    std::exit((modes.c_lflag & ICANON) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // it was raw while it ran
  EXPECT_TRUE(SlaveModes().c_lflag & ICANON);
}

struct BadSpec {
  const char* spec;
  const char* message_part;
};

void PrintTo(const BadSpec& c, std::ostream* os) {
  *os << '"' << c.spec << "\" -> \"" << c.message_part << '"';
}

class BadSpecTest : public ::testing::TestWithParam<BadSpec> {};

TEST_P(BadSpecTest, GivesAClearError) {
  try {
    MakeLink(GetParam().spec);
    FAIL() << "no error for " << GetParam().spec;
  } catch (const LinkError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("MORVA_LINK"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Specs, BadSpecTest,
    ::testing::Values(BadSpec{"modem", "unknown link"}, BadSpec{"stdio:1", "unknown link"},
                      BadSpec{"fd:", "fd:N"}, BadSpec{"fd:x3", "fd:N"}, BadSpec{"fd:-1", "fd:N"},
                      BadSpec{"fd:987654", "not open"}, BadSpec{"serial:", "serial:DEVICE"},
                      BadSpec{"serial:/no/such/tty", "cannot open"},
                      BadSpec{"serial:/dev/null", "not a terminal"}, BadSpec{"telnet:", "PORT"},
                      BadSpec{"telnet:0", "PORT"}, BadSpec{"telnet:65536", "PORT"},
                      BadSpec{"telnet:23x", "PORT"}, BadSpec{"telnet-fd:", "telnet-fd:N"},
                      BadSpec{"telnet-fd:987654", "not open"},
                      BadSpec{"telnet-stdio:0", "unknown link"}));

TEST(MakeLink, ChoosesTheBackendFromTheDescription) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto fd_link = MakeLink("FD:" + std::to_string(pair[0]));
  EXPECT_EQ(fd_link->InputFd(), pair[0]);
  EXPECT_EQ(fd_link->OutputFd(), pair[0]);
  EXPECT_TRUE(fcntl(pair[0], F_GETFD) & FD_CLOEXEC);  // children get it as 0/1 only
  ASSERT_EQ(write(pair[1], "k", 1), 1);
  EXPECT_EQ(fd_link->ReceiveChar(), 'k');

  EXPECT_EQ(MakeLink("stdio")->InputFd(), 0);
  auto telnet_stdio = MakeLink("telnet-stdio");
  EXPECT_EQ(telnet_stdio->InputFd(), 0);
  EXPECT_EQ(telnet_stdio->OutputFd(), 1);
  EXPECT_FALSE(telnet_stdio->BeginChild());  // relayed: the child does no telnet
  telnet_stdio.reset();

  unsetenv("MORVA_LINK");
  EXPECT_EQ(MakeLinkFromEnvironment()->OutputFd(), 1);
  setenv("MORVA_LINK", ("fd:" + std::to_string(pair[0])).c_str(), 1);
  EXPECT_EQ(MakeLinkFromEnvironment()->InputFd(), pair[0]);
  setenv("MORVA_LINK", "bogus", 1);
  EXPECT_THROW(MakeLinkFromEnvironment(), LinkError);
  unsetenv("MORVA_LINK");
  fd_link.reset();
  close(pair[0]);
  close(pair[1]);
}

// A DOOR32.SYS telnet handle: the BBS's socket, spoken to in telnet (the options offered,
// IAC doubled, relayed to a child), left open for the BBS when the door lets go of it.
TEST(MakeLink, TelnetFdSpeaksTelnetOnTheInheritedSocket) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto link = MakeLink("telnet-fd:" + std::to_string(pair[0]));
  EXPECT_TRUE(fcntl(pair[0], F_GETFD) & FD_CLOEXEC);
  link->Initialise();
  EXPECT_EQ(ReadNow(pair[1]), std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12));
  Send(pair[1], std::string("\xff\xfd\x00k\r\n", 6));
  EXPECT_EQ(link->ReceiveChar(), 'k');
  EXPECT_EQ(link->ReceiveChar(), '\r');
  EXPECT_EQ(link->ReceiveChar(), -1);
  EXPECT_FALSE(link->BeginChild());
  link->EndChild();
  link->SendChar(0xff);
  EXPECT_TRUE(link->Flush(1000));
  EXPECT_EQ(ReadNow(pair[1]), "\xff\xff");
  link.reset();
  EXPECT_EQ(fcntl(pair[0], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // still open
  close(pair[0]);
  close(pair[1]);
}

// inetd hands the connection as fds 0, 1 and 2: what goes to standard error must not reach
// the caller unescaped. A standard error of its own is left alone.
TEST(MakeLink, TelnetStdioTakesStandardErrorOffTheSocket) {
  for (const bool shared : {true, false}) {
    int pair[2];
    int errors[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(pipe(errors), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(pair[0], 0);
      dup2(pair[0], 1);
      dup2(shared ? pair[0] : errors[1], 2);
      auto link = MakeLink("telnet-stdio");
      [[maybe_unused]] const ssize_t put = write(2, "E", 1);
      _exit(0);
    }
    close(pair[0]);
    close(errors[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadNow(pair[1]), "") << "shared: " << shared;
    EXPECT_EQ(ReadNow(errors[0]), shared ? "" : "E");
    close(pair[1]);
    close(errors[0]);
  }
}

}  // namespace
}  // namespace morva
