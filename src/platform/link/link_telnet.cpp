// The telnet link: one caller on a TCP socket, spoken to as a telnet server.
//
// Output, the door's and a relayed child's alike: IAC (255) is always doubled. Until the
// client has agreed to receive BINARY, a CR goes out as CR NUL, the NVT's bare carriage
// return, which a client in NVT mode takes back to the CR alone (sent as it stands, the
// byte after a CR would be taken for part of a line end: a NUL there is dropped, and a
// ZMODEM stream loses bytes). Nothing else is changed.
//
// Input: option negotiation (WILL, WONT, DO, DONT + option), subnegotiation (SB ... IAC
// SE) and the other two-byte commands are taken out; IAC IAC is one 255. A subnegotiation
// ends at IAC SE, or after kMaxSubnegotiation bytes when the client never closes it: what
// follows is input again. For the door, CR LF and CR NUL from the client are one Enter
// (CR); a lone CR stays CR. A relayed child gets the bytes unchanged apart from that,
// except that CR NUL is CR while the client is not in binary mode.
//
// Negotiation: at the connection the link offers WILL ECHO and WILL SUPPRESS-GO-AHEAD (the
// client echoes nothing and sends each key as it is typed) and asks for BINARY both ways
// (WILL BINARY, DO BINARY); asked to (AskTerminalType), it sends DO TERMINAL-TYPE as well,
// and SB TERMINAL-TYPE SEND once the client agrees, and keeps the first type the client
// reports (SB TERMINAL-TYPE IS name). It agrees to BINARY in both directions and SUPPRESS-GO-AHEAD
// from the client when asked, refuses every other option, and answers only requests that
// change an option's state, so that two agreeing ends never loop.
//
// The connection is an inherited socket (telnet-fd:N, telnet-stdio: left open for the
// BBS), or one the link accepts itself. The listener binds 127.0.0.1:PORT (SO_REUSEADDR)
// when the link is made, and accepts one caller on the first Initialise; then it stops
// listening. The wait for that caller ends, without a caller, on an end signal
// (end_signal.h): the line then has no carrier, for good, and the door ends as for a
// lost one. The carrier is the connection: lost when the client closes it or it fails.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/link/link_stream.h"
#include "platform/os/end_signal.h"

namespace morva {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kOptBinary = 0;
constexpr uint8_t kOptEcho = 1;
constexpr uint8_t kOptSga = 3;
constexpr uint8_t kOptTtype = 24;  // TERMINAL-TYPE
constexpr uint8_t kTtypeIs = 0;
constexpr uint8_t kTtypeSend = 1;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
// The longest subnegotiation taken as one; the link agrees to no option that has any.
constexpr size_t kMaxSubnegotiation = 64;

class TelnetLink : public StreamLink {
 public:
  // A connected socket (`inFd` and `outFd`, the same fd or stdin and stdout; closed by the
  // link when `ownsFds`), or a listening one (both -1) to accept from.
  TelnetLink(int inFd, int outFd, bool ownsFds, UniqueFd listening)
      : StreamLink(inFd, outFd, ownsFds), listening_(std::move(listening)) {}

  void Initialise() override {
    if (InputFd() < 0 && !lost()) Accept();
    if (!offered_ && !lost()) {
      offered_ = true;
      us_[kOptEcho] = State::kWantYes;
      us_[kOptSga] = State::kWantYes;
      us_[kOptBinary] = State::kWantYes;
      him_[kOptBinary] = State::kWantYes;
      const char offer[] = {static_cast<char>(kIac), static_cast<char>(kWill), kOptEcho,
                            static_cast<char>(kIac), static_cast<char>(kWill), kOptSga,
                            static_cast<char>(kIac), static_cast<char>(kWill), kOptBinary,
                            static_cast<char>(kIac), static_cast<char>(kDo),   kOptBinary};
      QueueRaw(std::string_view(offer, sizeof offer));
      if (ask_ttype_) {
        him_[kOptTtype] = State::kWantYes;
        Reply(kDo, kOptTtype);
      }
      WriteOut(StreamLink::kReleaseFlushMs);
    }
    StreamLink::Initialise();
  }

  int CallerWaitFd() const override { return listening_.Get(); }

  void AskTerminalType() override { ask_ttype_ = true; }

  std::string TerminalType(int timeoutMs) override {
    if (!ask_ttype_) return {};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
      PumpDoorInput();  // negotiation is answered as it comes; keys stay for the door
      WriteOut(0);
      if (ttype_over_ || lost() || InputFd() < 0) return ttype_;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ttype_;
      pollfd in{InputFd(), POLLIN, 0};
      poll(&in, 1, static_cast<int>(left.count()) + 1);
    }
  }

  std::optional<ChildFds> BeginChild() override {
    WriteOut(-1);
    return std::nullopt;  // the child never gets the socket: it is relayed
  }
  void EndChild() override {}

 protected:
  void EncodeOutput(uint8_t c, std::string& out) override {
    out.push_back(static_cast<char>(c));
    if (c == kIac) out.push_back(static_cast<char>(kIac));
    if (c == kCr && SendingNvt()) out.push_back('\0');
  }

  // A run goes out in pieces between the bytes that take a second one: each IAC doubled,
  // each CR followed by NUL while the client is not in binary mode.
  void EncodeRun(std::string_view bytes, std::string& out) override {
    const bool nvt = SendingNvt();
    for (;;) {
      const size_t at = nvt ? bytes.find_first_of(std::string_view("\xff\r", 2))
                            : bytes.find(static_cast<char>(kIac));
      if (at == std::string_view::npos) {
        out.append(bytes);
        return;
      }
      out.append(bytes.substr(0, at + 1));
      out.push_back(bytes[at] == static_cast<char>(kCr) ? '\0' : static_cast<char>(kIac));
      bytes.remove_prefix(at + 1);
    }
  }

  size_t ReadChunk() const override { return 4096; }

  void DecodeInput(const char* data, size_t n, bool relay, std::string& out) override {
    for (size_t i = 0; i < n; ++i) {
      if (state_ == Parse::kData && !after_cr_) {
        // Plain data up to the next IAC or CR goes in one piece: nothing in it is undone.
        size_t end = i;
        while (end < n && static_cast<uint8_t>(data[end]) != kIac &&
               static_cast<uint8_t>(data[end]) != kCr) {
          ++end;
        }
        out.append(data + i, end - i);
        i = end;
        if (i == n) break;
      }
      const uint8_t b = static_cast<uint8_t>(data[i]);
      switch (state_) {
        case Parse::kData:
          if (b == kIac) {
            state_ = Parse::kAfterIac;
          } else {
            Deliver(b, relay, out);
          }
          break;
        case Parse::kAfterIac:
          if (b == kIac) {
            state_ = Parse::kData;
            Deliver(b, relay, out);
          } else if (b >= kWill && b <= kDont) {
            command_ = b;
            state_ = Parse::kOption;
          } else if (b == kSb) {
            state_ = Parse::kSub;
            sub_length_ = 0;
            sub_.clear();
          } else {
            state_ = Parse::kData;  // NOP, GA, AYT, BRK, ... : dropped
          }
          break;
        case Parse::kOption:
          Negotiate(command_, b);
          state_ = Parse::kData;
          break;
        case Parse::kSub:
          if (b == kIac) {
            state_ = Parse::kSubIac;
          } else {
            sub_.push_back(static_cast<char>(b));
          }
          EndLongSubnegotiation();
          break;
        case Parse::kSubIac:
          if (b == kSe) {
            state_ = Parse::kData;
            EndSubnegotiation();
            break;
          }
          if (b == kIac) sub_.push_back(static_cast<char>(b));
          state_ = Parse::kSub;
          EndLongSubnegotiation();
          break;
      }
    }
  }

 private:
  enum class Parse { kData, kAfterIac, kOption, kSub, kSubIac };
  enum class State : uint8_t { kNo, kYes, kWantYes };

  // True while the client has not agreed to receive BINARY.
  bool SendingNvt() const { return us_[kOptBinary] != State::kYes; }

  // Counts one byte of a subnegotiation: one the client never closes is given up after
  // kMaxSubnegotiation bytes, and input goes on.
  void EndLongSubnegotiation() {
    if (state_ == Parse::kData) return;
    if (++sub_length_ >= kMaxSubnegotiation) state_ = Parse::kData;
  }

  // A whole subnegotiation: the client's terminal type (TERMINAL-TYPE IS name) is kept,
  // the first one that came; anything else is dropped.
  void EndSubnegotiation() {
    if (sub_.size() < 2 || static_cast<uint8_t>(sub_[0]) != kOptTtype ||
        static_cast<uint8_t>(sub_[1]) != kTtypeIs || ttype_over_) {
      return;
    }
    ttype_ = sub_.substr(2);
    ttype_over_ = true;
  }

  // Asks the client that agreed to TERMINAL-TYPE for its type.
  void SendTerminalTypeRequest() {
    const char request[] = {static_cast<char>(kIac), static_cast<char>(kSb), kOptTtype, kTtypeSend,
                            static_cast<char>(kIac), static_cast<char>(kSe)};
    QueueRaw(std::string_view(request, sizeof request));
  }

  void Deliver(uint8_t b, bool relay, std::string& out) {
    const bool after_cr = after_cr_;
    after_cr_ = b == kCr;
    if (relay) {
      // Only the NVT's CR NUL is undone for a child; binary mode sends CR alone.
      if (after_cr && b == 0 && him_[kOptBinary] != State::kYes) return;
    } else if (after_cr && (b == kLf || b == 0)) {
      after_cr_ = false;
      return;
    }
    out.push_back(static_cast<char>(b));
  }

  static bool WeDo(uint8_t option) {
    return option == kOptBinary || option == kOptEcho || option == kOptSga;
  }
  bool HeMay(uint8_t option) const {
    return option == kOptBinary || option == kOptSga || (option == kOptTtype && ask_ttype_);
  }

  void Reply(uint8_t command, uint8_t option) {
    const char reply[] = {static_cast<char>(kIac), static_cast<char>(command),
                          static_cast<char>(option)};
    QueueRaw(std::string_view(reply, sizeof reply));
  }

  void Negotiate(uint8_t command, uint8_t option) {
    State& us = us_[option];
    State& him = him_[option];
    switch (command) {
      case kDo:
        if (us == State::kNo) {
          if (WeDo(option)) {
            us = State::kYes;
            Reply(kWill, option);
          } else {
            Reply(kWont, option);
          }
        } else {
          us = State::kYes;  // agreed, or an answer to our offer
        }
        break;
      case kDont:
        if (us == State::kYes) Reply(kWont, option);
        us = State::kNo;  // an offer refused needs no answer
        break;
      case kWill: {
        const bool was = him == State::kYes;
        if (him == State::kNo) {
          if (HeMay(option)) {
            him = State::kYes;
            Reply(kDo, option);
          } else {
            Reply(kDont, option);
          }
        } else {
          him = State::kYes;
        }
        if (option == kOptTtype && !was && him == State::kYes) SendTerminalTypeRequest();
        break;
      }
      case kWont:
        if (him == State::kYes) Reply(kDont, option);
        him = State::kNo;
        if (option == kOptTtype) ttype_over_ = true;  // no type will come
        break;
    }
  }

  // Waits for the caller and takes the call. An end signal ends the wait without one: the
  // listener is closed and the line has no carrier.
  void Accept() {
    int fd = -1;
    while (fd < 0) {
      if (EndSignal() != 0) {
        listening_.Reset();
        LoseCarrier();
        return;
      }
      pollfd fds[2] = {{listening_.Get(), POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
      const int n = poll(fds, EndSignalFd() >= 0 ? 2 : 1, -1);
      if (n < 0 && errno != EINTR) {
        throw LinkError(std::string("telnet: waiting for a caller failed: ") +
                        std::strerror(errno));
      }
      if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
      fd = accept4(listening_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK &&
          errno != ECONNABORTED) {
        throw LinkError(std::string("telnet: accept failed: ") + std::strerror(errno));
      }
    }
    // The socket is the link's alone, but its sends and receives say MSG_DONTWAIT anyway.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    listening_.Reset();
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Attach(fd);
  }

  UniqueFd listening_;  // until the caller is accepted
  bool offered_ = false;
  Parse state_ = Parse::kData;
  uint8_t command_ = 0;
  size_t sub_length_ = 0;
  std::string sub_;  // the subnegotiation being read, without its IAC SB and IAC SE
  bool after_cr_ = false;
  // The client's terminal type: asked for (AskTerminalType), the answer, and whether it
  // came or was refused.
  bool ask_ttype_ = false;
  std::string ttype_;
  bool ttype_over_ = false;
  State us_[256] = {};
  State him_[256] = {};
};

}  // namespace

std::unique_ptr<Link> MakeTelnetLink(int connectedFd) {
  return std::make_unique<TelnetLink>(connectedFd, connectedFd, true, UniqueFd());
}

std::unique_ptr<Link> MakeTelnetStream(int inFd, int outFd) {
  const int one = 1;
  setsockopt(outFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // fails harmlessly off TCP
  return std::make_unique<TelnetLink>(inFd, outFd, false, UniqueFd());
}

std::unique_ptr<Link> MakeTelnetListener(int port) {
  const std::string where = "telnet:" + std::to_string(port) + ": ";
  if (port < 1 || port > 65535) throw LinkError(where + "port must be 1 to 65535");
  UniqueFd listening(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = listening.Get();
  if (fd < 0) throw LinkError(where + "cannot make a socket: " + std::strerror(errno));
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
    const int err = errno;
    throw LinkError(where + "cannot listen on 127.0.0.1: " + std::strerror(err));
  }
  return std::make_unique<TelnetLink>(-1, -1, true, std::move(listening));
}

}  // namespace morva
