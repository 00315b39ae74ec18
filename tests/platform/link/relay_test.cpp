// Child programs on the caller's line: fds handed over directly, or relayed.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/link/link_relay.h"
#include "support/fd_io.h"
#include "support/memory_link.h"

namespace morva {
namespace {

struct StatusCase {
  const char* command;
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << '"' << c.command << "\" -> " << c.status;
}

class ExitStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusTest, IsTheChildsOwn) {
  MemoryLink link;
  EXPECT_EQ(RunShellWithLink(link, GetParam().command), GetParam().status);
  EXPECT_EQ(link.child_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitStatusTest,
                         ::testing::Values(StatusCase{"true", 0}, StatusCase{"exit 3", 3},
                                           StatusCase{"kill -TERM $$", 128 + 15},
                                           StatusCase{"/no/such/driver", 127}));

TEST(RunWithLink, AChildThatCannotStartIsMinusOne) {
  MemoryLink link;
  EXPECT_EQ(RunWithLink(link, [](int, int) { return pid_t{-1}; }), -1);
}

TEST(RunWithLink, MemoryLinkCapturesTheChildsOutputAndFeedsItTheKeys) {
  MemoryLink link;
  link.SendChar('>');
  link.QueueKeys("abc\ndef");
  EXPECT_EQ(RunShellWithLink(link, "read line; printf '[%s]\\377' \"$line\"; head -c 3"), 0);
  EXPECT_EQ(link.Sent(),
            ">[abc]\xff"
            "def");  // an in-memory line escapes nothing
  EXPECT_EQ(link.KeysLeft(), 0u);
}

TEST(RunWithLink, ADroppedLineGivesTheChildEndOfFile) {
  MemoryLink link;
  link.SetCarrier(false);
  // Without end of file on its input, cat would wait until timeout ends it with 124.
  EXPECT_EQ(RunShellWithLink(link, "timeout 10 cat >/dev/null"), 0);
}

class TelnetRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    client_ = pair[1];
    link_ = MakeTelnetLink(pair[0]);
  }
  void TearDown() override {
    link_.reset();
    if (client_ >= 0) close(client_);
  }
  int client_ = -1;
  std::unique_ptr<Link> link_;
};

TEST_F(TelnetRelayTest, ChildOutputHasIacDoubledAndTheSocketNeverReachesTheChild) {
  // The child's stdin and stdout are a socket, but not the caller's one: nothing the child
  // writes bypasses the escaping.
  EXPECT_EQ(RunShellWithLink(*link_, "printf '\\377x'"), 0);
  EXPECT_EQ(ReadNow(client_), "\xff\xffx");
  link_->SendChar('k');  // the door has the line back
  link_->Flush(1000);
  EXPECT_EQ(ReadNow(client_), "k");
}

// What a protocol driver writes is the line's data as much as the door's text: CR NUL for
// its CRs until the client takes binary, IAC doubled always.
TEST_F(TelnetRelayTest, ChildOutputHasCrNulUntilTheClientTakesBinary) {
  EXPECT_EQ(RunShellWithLink(*link_, "printf '\\r\\000\\377\\r\\n'"), 0);
  EXPECT_EQ(ReadNow(client_), std::string("\r\0\0\xff\xff\r\0\n", 8));
  Send(client_, std::string("\xff\xfd\x00", 3));  // DO BINARY
  EXPECT_EQ(RunShellWithLink(*link_, "printf '\\r\\000\\377\\r\\n'"), 0);
  EXPECT_EQ(ReadNow(client_), std::string("\xff\xfb\x00\r\0\xff\xff\r\n", 9));
}

TEST_F(TelnetRelayTest, CallerBytesReachTheChildUnescapedAndWithoutNegotiation) {
  // IAC IAC, an option in the middle, CR NUL (the NVT's bare CR), CR LF kept as two bytes.
  Send(client_, std::string("\xff\xff"
                            "q\xff\xfb\x18\r\0\r\n",
                            10));
  EXPECT_EQ(RunShellWithLink(*link_, "head -c 5 | od -An -tx1 | tr -d ' \\n'"), 0);
  EXPECT_EQ(ReadNow(client_), std::string("\xff\xfe\x18", 3) + "ff710d0d0a");
}

TEST_F(TelnetRelayTest, InBinaryModeCrNulIsData) {
  Send(client_, std::string("\xff\xfb\x00\r\0", 5));  // WILL BINARY, then CR NUL
  EXPECT_EQ(RunShellWithLink(*link_, "head -c 2 | od -An -tx1 | tr -d ' \\n'"), 0);
  EXPECT_EQ(ReadNow(client_), std::string("\xff\xfd\x00", 3) + "0d00");
}

TEST_F(TelnetRelayTest, KeysTheDoorHadReadGoToTheChildFirst) {
  Send(client_, "xy");
  ASSERT_TRUE(link_->CharWaiting());  // the link has read both, the door takes one
  EXPECT_EQ(link_->ReceiveChar(), 'x');
  Send(client_, "z");
  EXPECT_EQ(RunShellWithLink(*link_, "head -c 2"), 0);
  EXPECT_EQ(ReadNow(client_), "yz");
}

TEST_F(TelnetRelayTest, ACallerWhoHangsUpEndsTheChildsInput) {
  close(client_);
  client_ = -1;
  EXPECT_EQ(RunShellWithLink(*link_, "timeout 10 cat >/dev/null"), 0);
  EXPECT_FALSE(link_->Carrier());
}

TEST_F(TelnetRelayTest, BulkBothWaysArrivesWhole) {
  // 300 kB of 255s out while the caller sends 200 kB with every 255 doubled: more than
  // either socket holds, so both directions must keep moving at once.
  constexpr size_t kOut = 300'000;
  constexpr size_t kIn = 200'000;
  std::string expected_upload;
  std::string upload;
  for (size_t i = 0; i < kIn; ++i) {
    expected_upload += (i % 2) ? '\xff' : 'a';
    upload += (i % 2) ? "\xff\xff" : "a";
  }
  std::string received;
  std::thread caller([&] {
    size_t sent = 0;
    while (received.size() < 2 * kOut || sent < upload.size()) {
      pollfd p{client_, POLLIN, 0};
      if (sent < upload.size()) p.events |= POLLOUT;
      if (poll(&p, 1, 5000) <= 0) break;
      if (p.revents & POLLOUT) {
        const ssize_t n = send(client_, upload.data() + sent,
                               std::min<size_t>(65536, upload.size() - sent), MSG_DONTWAIT);
        if (n > 0) sent += static_cast<size_t>(n);
      }
      if (p.revents & POLLIN) {
        char buffer[65536];
        const ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
      }
    }
  });
  const std::string kept = ::testing::TempDir() + "relay_upload.bin";
  const int status = RunShellWithLink(*link_, "head -c " + std::to_string(kOut) +
                                                  " /dev/zero | tr '\\0' '\\377' & head -c " +
                                                  std::to_string(kIn) + " >'" + kept + "'; wait");
  caller.join();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(received.size(), 2 * kOut);
  EXPECT_EQ(received.find_first_not_of('\xff'), std::string::npos);
  EXPECT_EQ(ReadNow(client_), "");
  std::ifstream file(kept, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(got == expected_upload) << got.size() << " bytes";
  std::remove(kept.c_str());
}

// The relay ends with the child, not with its socket: a program it left behind that keeps
// the socket open (and quiet) does not hold the door; what the child wrote last arrives.
TEST_F(TelnetRelayTest, TheChildsEndEndsTheRelayWhileItsSocketStaysOpen) {
  constexpr size_t kOut = 300'000;  // more than the sockets hold: the caller reads meanwhile
  std::string received;
  std::thread caller([&] {
    while (received.size() < kOut) {
      pollfd p{client_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      char buffer[65536];
      const ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
  });
  const std::string pidFile = ::testing::TempDir() + "relay_left_behind.pid";
  const int status = RunShellWithLink(*link_, "sleep 60 </dev/null 2>/dev/null & echo $! >'" +
                                                  pidFile + "'; head -c " + std::to_string(kOut) +
                                                  " /dev/zero | tr '\\0' z; exit 5");
  caller.join();
  EXPECT_EQ(status, 5);
  pid_t leftBehind = 0;
  std::ifstream(pidFile) >> leftBehind;
  std::remove(pidFile.c_str());
  ASSERT_GT(leftBehind, 0);
  // Still running, so the relay did not wait for the socket to close.
  EXPECT_EQ(kill(leftBehind, SIGKILL), 0);
  EXPECT_EQ(received.size(), kOut);
  EXPECT_EQ(received.find_first_not_of('z'), std::string::npos);
}

TEST(RunWithLink, DirectLinksHandTheirFdsToTheChild) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto link = MakeStreamLink(pair[0], pair[0]);
  link->SendChar('<');  // held output goes out before the child starts
  Send(pair[1], "typed");
  int child_in = -1;
  const int status = RunWithLink(*link, [&](int in, int out) {
    child_in = in;
    return SpawnShell("printf '\\377'; head -c 5", in, out);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(child_in, pair[0]);
  EXPECT_EQ(ReadNow(pair[1]), "<\xfftyped");  // no escaping on a plain stream
  close(pair[1]);
  link.reset();
  close(pair[0]);
}

}  // namespace
}  // namespace morva
