// The telnet link against a client socket held by the test.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/link/link.h"
#include "platform/os/end_signal.h"
#include "platform/os/wait.h"
#include "support/fd_io.h"

namespace morva {
namespace {

// WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY
const std::string kOffer("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);
// The client's answer that it takes the door's output in binary mode.
const std::string kDoBinary("\xff\xfd\x00", 3);

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Keys(Link& link) {
  std::string keys;
  for (int c; (c = link.ReceiveChar()) >= 0;) keys.push_back(static_cast<char>(c));
  return keys;
}

class TelnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    client_ = pair[1];
    link_ = MakeTelnetLink(pair[0]);
    link_->Initialise();
    ASSERT_EQ(ReadNow(client_), kOffer);
  }
  void TearDown() override {
    link_.reset();
    if (client_ >= 0) close(client_);
  }
  int client_ = -1;
  std::unique_ptr<Link> link_;
};

TEST_F(TelnetTest, InBinaryModeIacIsDoubledOnOutputAndNothingElseChanges) {
  Send(client_, kDoBinary);
  EXPECT_FALSE(link_->CharWaiting());
  for (int c : {int{'a'}, 255, 13, 10, 0, 255, 255}) link_->SendChar(static_cast<uint8_t>(c));
  EXPECT_TRUE(link_->Flush(1000));
  EXPECT_EQ(ReadNow(client_), Bytes({'a', 255, 255, 13, 10, 0, 255, 255, 255, 255}));
  link_->Initialise();  // after a child program: the options are not offered again
  EXPECT_EQ(ReadNow(client_), "");
}

// A client in NVT mode takes CR NUL for a bare CR and drops the NUL; a CR the door sends
// goes out so until the client has agreed to binary mode, and alone after. IAC is doubled
// either way; SendChar and SendBytes agree.
TEST_F(TelnetTest, CrGoesOutAsCrNulUntilTheClientTakesBinary) {
  const std::string text("\r\na\r\0\xff\r", 7);
  link_->SendChar('\r');
  EXPECT_EQ(link_->SendBytes(text), text.size());
  EXPECT_TRUE(link_->Flush(1000));
  EXPECT_EQ(ReadNow(client_), std::string("\r\0\r\0\na\r\0\0\xff\xff\r\0", 13));

  Send(client_, kDoBinary);
  EXPECT_FALSE(link_->CharWaiting());  // the answer is read
  link_->SendChar('\r');
  EXPECT_EQ(link_->SendBytes(text), text.size());
  EXPECT_TRUE(link_->Flush(1000));
  EXPECT_EQ(ReadNow(client_), std::string("\r\r\na\r\0\xff\xff\r", 9));

  Send(client_, std::string("\xff\xfe\x00", 3));  // DONT BINARY: back to the NVT's rule
  EXPECT_FALSE(link_->CharWaiting());
  EXPECT_EQ(ReadNow(client_), std::string("\xff\xfc\x00", 3));  // WONT BINARY
  link_->SendChar('\r');
  EXPECT_TRUE(link_->Flush(1000));
  EXPECT_EQ(ReadNow(client_), std::string("\r\0", 2));
}

struct InputCase {
  const char* name;
  std::string from_client;
  std::string keys;
};

void PrintTo(const InputCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.from_client) << " -> "
      << ::testing::PrintToString(c.keys);
}

class TelnetInputTest : public TelnetTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(TelnetInputTest, NegotiationIsStrippedAndEnterIsOneCr) {
  Send(client_, GetParam().from_client);
  EXPECT_EQ(Keys(*link_), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetInputTest,
    ::testing::Values(
        InputCase{"plain", "hello", "hello"}, InputCase{"crlf", "y\r\n", "y\r"},
        InputCase{"crnul", Bytes({'y', 13, 0}), "y\r"}, InputCase{"lone_cr", "\rx", "\rx"},
        InputCase{"cr_cr_lf", "\r\r\n", "\r\r"}, InputCase{"lf_alone", "\n", "\n"},
        InputCase{"iac_iac", Bytes({255, 255, 'e'}), Bytes({255, 'e'})},
        InputCase{"option", Bytes({'a', 255, 251, 24, 'b'}), "ab"},
        InputCase{"all_four_verbs",
                  Bytes({255, 251, 1, 255, 252, 1, 255, 253, 3, 255, 254, 0, 'c'}), "c"},
        InputCase{"subnegotiation", Bytes({255, 250, 24, 0, 'v', 't', 255, 255, 255, 240, 'd'}),
                  "d"},
        InputCase{"two_byte_commands", Bytes({255, 241, 'f', 255, 249, 255, 246, 'g'}), "fg"},
        InputCase{"iac_then_cr_lf", Bytes({255, 241, 13, 10, 'h'}), "\rh"},
        // A subnegotiation never closed is given up after 64 bytes (the option and 63
        // more), and what follows is input again.
        InputCase{"unclosed_subnegotiation", Bytes({255, 250, 24}) + std::string(63, 'x') + "ok",
                  "ok"},
        InputCase{"overlong_subnegotiation", Bytes({255, 250, 24}) + std::string(99, 'x') + "ok",
                  std::string(36, 'x') + "ok"},
        InputCase{"subnegotiation_of_64_closed",
                  Bytes({255, 250, 24}) + std::string(61, 'x') + Bytes({255, 240}) + "ok", "ok"}),
    [](const ::testing::TestParamInfo<InputCase>& p) { return p.param.name; });

TEST_F(TelnetTest, SequencesSplitAcrossReadsAreStillUnderstood) {
  const std::string stream =
      Bytes({'a', 255, 250, 31, 0, 80, 0, 24, 255, 240, 13, 10, 255, 255, 13, 0, 'z'});
  std::string keys;
  for (char c : stream) {  // one byte per read
    Send(client_, std::string(1, c));
    keys += Keys(*link_);
  }
  EXPECT_EQ(keys, Bytes({'a', 13, 255, 13, 'z'}));
}

struct NegotiationCase {
  const char* name;
  std::string from_client;
  std::string reply;
};

void PrintTo(const NegotiationCase& c, std::ostream* os) {
  *os << c.name << ": " << ::testing::PrintToString(c.from_client) << " -> "
      << ::testing::PrintToString(c.reply);
}

class TelnetNegotiationTest : public TelnetTest,
                              public ::testing::WithParamInterface<NegotiationCase> {};

TEST_P(TelnetNegotiationTest, AnswersOnlyWhatChangesAnOption) {
  Send(client_, GetParam().from_client);
  EXPECT_FALSE(link_->CharWaiting());
  EXPECT_EQ(ReadNow(client_), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetNegotiationTest,
    ::testing::Values(
        // Answers to our own offer need no reply.
        NegotiationCase{"do_echo_acknowledges", Bytes({255, 253, 1, 255, 253, 3}), ""},
        NegotiationCase{"dont_echo_refuses_offer", Bytes({255, 254, 1}), ""},
        NegotiationCase{"dont_after_yes", Bytes({255, 253, 1, 255, 254, 1}), Bytes({255, 252, 1})},
        NegotiationCase{"do_unknown", Bytes({255, 253, 24}), Bytes({255, 252, 24})},
        NegotiationCase{"will_unknown", Bytes({255, 251, 31}), Bytes({255, 254, 31})},
        // BINARY both ways is the door's own request: agreement needs no answer.
        NegotiationCase{"binary_both_ways_agreed",
                        Bytes({255, 251, 0, 255, 253, 0, 255, 251, 0, 255, 253, 0}), ""},
        NegotiationCase{"binary_refused_then_offered",
                        Bytes({255, 252, 0, 255, 254, 0, 255, 251, 0, 255, 253, 0}),
                        Bytes({255, 253, 0, 255, 251, 0})},
        NegotiationCase{"wont_after_will", Bytes({255, 251, 3, 255, 252, 3, 255, 252, 3}),
                        Bytes({255, 253, 3, 255, 254, 3})},
        NegotiationCase{"wont_unknown_is_ignored", Bytes({255, 252, 24}), ""}),
    [](const ::testing::TestParamInfo<NegotiationCase>& p) { return p.param.name; });

// Keys read together stay in the link, where polling the socket no longer sees them: the
// link says so (CharWaiting) until it has given out the last (the console asks again
// after every key it took).
TEST_F(TelnetTest, KeysReadTogetherAreHeldInTheLinkUntilGivenOut) {
  Send(client_, "ab");
  EXPECT_EQ(link_->ReceiveChar(), 'a');  // reads both bytes at once
  pollfd fd{link_->InputFd(), POLLIN, 0};
  EXPECT_EQ(poll(&fd, 1, 0), 0);
  EXPECT_TRUE(link_->CharWaiting());
  EXPECT_EQ(link_->ReceiveChar(), 'b');
  EXPECT_FALSE(link_->CharWaiting());
}

TEST_F(TelnetTest, DisconnectLosesTheCarrier) {
  EXPECT_TRUE(link_->Carrier());
  close(client_);
  client_ = -1;
  EXPECT_FALSE(link_->Carrier());
  EXPECT_TRUE(link_->SendChar('x'));
  EXPECT_FALSE(link_->Flush(100));
}

// MORVA_CALLER_CHARSET=auto on a telnet line: the link asks for the terminal type
// (DO TERMINAL-TYPE, then SEND once the client agrees), and the type reported chooses
// how the door's CP437 text goes out; a client that refuses or says nothing gets CP437.
TEST(TelnetTerminalType, TheTypeTheClientReportsChoosesTheCharacterSet) {
  const std::string willTtype = Bytes({255, 251, 24});
  const std::string sendRequest = Bytes({255, 250, 24, 1, 255, 240});
  struct Case {
    const char* what;
    std::string answer;  // sent by the client as the link starts
    const char* type;    // reported when asked (nullptr: never)
    std::string box;     // what the door's 0xC4 becomes on the line
  };
  const Case cases[] = {
      {"xterm", willTtype + "ab", "XTERM-256COLOR", "\xE2\x94\x80"},
      {"a BBS terminal", willTtype + "ab", "SyncTERM", "\xC4"},
      {"refused", Bytes({255, 252, 24}) + "ab", nullptr, "\xC4"},
      {"no answer", "ab", nullptr, "\xC4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int client = pair[1];
    Send(client, c.answer);
    std::string seen;  // what the client got before it answered
    std::thread answering([&] {
      if (c.type == nullptr) return;
      for (int i = 0; i < 500 && seen.find(sendRequest) == std::string::npos; ++i) {
        pollfd in{client, POLLIN, 0};
        if (poll(&in, 1, 10) > 0) seen += ReadNow(client);
      }
      Send(client, Bytes({255, 250, 24, 0}) + c.type + Bytes({255, 240}));
    });
    std::unique_ptr<Link> link =
        WithCallerCharset(MakeTelnetLink(pair[0]), CallerCharsetChoice::kAuto);
    link->Initialise();
    answering.join();
    seen += ReadNow(client);
    // The offer asks for the type.
    EXPECT_EQ(seen.substr(0, kOffer.size() + 3), kOffer + Bytes({255, 253, 24}));
    // Keys typed meanwhile are the door's.
    EXPECT_EQ(Keys(*link), "ab");
    ASSERT_TRUE(link->SendChar(0xC4));
    link->Flush();
    EXPECT_EQ(ReadNow(client), c.box);
    link.reset();
    close(client);
  }
}

TEST(TelnetListener, AcceptsOneCallerOnLoopbackAtInitialise) {
  // A free port: the kernel picks one, the probe lets it go, the link takes it.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  close(probe);

  auto link = MakeLink("telnet:" + std::to_string(port));
  EXPECT_FALSE(link->Carrier());  // nobody yet, and not for good
  EXPECT_THROW(MakeLink("telnet:" + std::to_string(port)), LinkError);  // port taken

  const int client = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  link->Initialise();  // the connection waits in the backlog: accepted at once
  EXPECT_TRUE(link->Carrier());
  pollfd p{client, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_EQ(ReadNow(client), kOffer);
  Send(client, "k\r\n");
  pollfd q{link->InputFd(), POLLIN, 0};
  ASSERT_EQ(poll(&q, 1, 1000), 1);
  EXPECT_EQ(Keys(*link), "k\r");
  close(client);
}

// The port the kernel gives a probe, let go again.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  EXPECT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(probe);
  return ntohs(address.sin_port);
}

// True while thread `tid` of this process sleeps in poll().
bool InPoll(pid_t tid) {
  std::ifstream syscall_file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  syscall_file >> number;
  return number == SYS_poll || number == SYS_ppoll;
}

// The door catches its end signals before it waits for the caller; SIGUSR2 stands in for
// SIGTERM, SIGINT and SIGHUP, which the door's own tests send. The wait ends without a
// caller, the port is let go, and the line has no carrier, for good.
TEST(TelnetListener, AnEndSignalEndsTheWaitForACaller) {
  CatchEndSignals({SIGUSR2});
  const int port = FreePort();
  auto link = MakeLink("telnet:" + std::to_string(port));
  const pid_t waiting = static_cast<pid_t>(syscall(SYS_gettid));
  std::thread signaller([waiting] {
    // Sent once the wait sleeps in poll(): a condition, not a time.
    while (!InPoll(waiting)) poll(nullptr, 0, 1);
    kill(getpid(), SIGUSR2);
  });
  link->Initialise();
  signaller.join();
  EXPECT_EQ(EndSignal(), SIGUSR2);
  EXPECT_FALSE(link->Carrier());
  link->Initialise();  // after a program: still no wait, no caller
  EXPECT_FALSE(link->Carrier());
  EXPECT_TRUE(link->SendChar('x'));                             // a dead line takes everything
  EXPECT_NO_THROW(MakeLink("telnet:" + std::to_string(port)));  // the port is free again
  ClearEndSignal();
}

TEST(TelnetListener, ASignalThatCameBeforeTheWaitEndsItAtOnce) {
  CatchEndSignals({SIGUSR2});
  auto link = MakeLink("telnet:" + std::to_string(FreePort()));
  raise(SIGUSR2);
  link->Initialise();
  EXPECT_FALSE(link->Carrier());
  ClearEndSignal();
}

}  // namespace
}  // namespace morva
