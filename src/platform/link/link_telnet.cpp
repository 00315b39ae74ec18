// The telnet link: one caller on a TCP socket, spoken to as a telnet server.
//
// Output: IAC (255) is doubled; nothing else is changed. Input: option negotiation (WILL,
// WONT, DO, DONT + option), subnegotiation (SB ... IAC SE) and the other two-byte
// commands are taken out; IAC IAC is one 255. For the door, CR LF and CR NUL from the
// client are one Enter (CR); a lone CR stays CR. A relayed child gets the bytes unchanged
// apart from that, except that CR NUL is CR while the client is not in binary mode.
//
// Negotiation: at the connection the link offers WILL ECHO and WILL SUPPRESS-GO-AHEAD. It
// agrees to BINARY in both directions and SUPPRESS-GO-AHEAD from the client when asked,
// refuses every other option, and answers only requests that change an option's state,
// so that two agreeing ends never loop.
//
// The listener binds 127.0.0.1:PORT (SO_REUSEADDR) when the link is made, and accepts one
// caller, blocking, on the first Initialise; then it stops listening. The carrier is the
// connection: lost when the client closes it or it fails.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/link/link_stream.h"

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
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

class TelnetLink : public StreamLink {
 public:
  // Either a connected socket, or a listening one (connectedFd -1) to accept from.
  TelnetLink(int connectedFd, UniqueFd listening)
      : StreamLink(connectedFd, connectedFd, true), listening_(std::move(listening)) {}

  void Initialise() override {
    if (InputFd() < 0) Accept();
    if (!offered_) {
      offered_ = true;
      us_[kOptEcho] = State::kWantYes;
      us_[kOptSga] = State::kWantYes;
      const char offer[] = {static_cast<char>(kIac), static_cast<char>(kWill), kOptEcho,
                            static_cast<char>(kIac), static_cast<char>(kWill), kOptSga};
      QueueRaw(std::string_view(offer, sizeof offer));
      WriteOut(StreamLink::kReleaseFlushMs);
    }
    StreamLink::Initialise();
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
  }

  // A run goes out in pieces between the IACs, each IAC doubled.
  void EncodeRun(std::string_view bytes, std::string& out) override {
    for (;;) {
      const size_t iac = bytes.find(static_cast<char>(kIac));
      if (iac == std::string_view::npos) {
        out.append(bytes);
        return;
      }
      out.append(bytes.substr(0, iac + 1));
      out.push_back(static_cast<char>(kIac));
      bytes.remove_prefix(iac + 1);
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
          } else {
            state_ = Parse::kData;  // NOP, GA, AYT, BRK, ... : dropped
          }
          break;
        case Parse::kOption:
          Negotiate(command_, b);
          state_ = Parse::kData;
          break;
        case Parse::kSub:
          if (b == kIac) state_ = Parse::kSubIac;
          break;
        case Parse::kSubIac:
          state_ = b == kSe ? Parse::kData : Parse::kSub;
          break;
      }
    }
  }

 private:
  enum class Parse { kData, kAfterIac, kOption, kSub, kSubIac };
  enum class State : uint8_t { kNo, kYes, kWantYes };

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
  static bool HeMay(uint8_t option) { return option == kOptBinary || option == kOptSga; }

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
      case kWill:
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
        break;
      case kWont:
        if (him == State::kYes) Reply(kDont, option);
        him = State::kNo;
        break;
    }
  }

  void Accept() {
    int fd;
    do {
      fd = accept4(listening_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw LinkError(std::string("telnet: accept failed: ") + std::strerror(errno));
    listening_.Reset();
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Attach(fd);
  }

  UniqueFd listening_;  // until the caller is accepted
  bool offered_ = false;
  Parse state_ = Parse::kData;
  uint8_t command_ = 0;
  bool after_cr_ = false;
  State us_[256] = {};
  State him_[256] = {};
};

}  // namespace

std::unique_ptr<Link> MakeTelnetLink(int connectedFd) {
  return std::make_unique<TelnetLink>(connectedFd, UniqueFd());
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
  return std::make_unique<TelnetLink>(-1, std::move(listening));
}

}  // namespace morva
