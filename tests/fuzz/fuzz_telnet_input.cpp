// Telnet input: the bytes a client sends, through a telnet link on a socket pair. The
// keys the door gets and the bytes a relayed child gets are the same whether the client's
// bytes come in one write or in pieces; negotiation never reaches either; the link answers
// at most once per request and only with well-formed commands.
//
// Input: one byte choosing the piece length (and the relay path when its top bit is set),
// then what the client sends.

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "platform/link/link.h"

using namespace morva;

namespace {

constexpr uint8_t kIac = 255;

// What is in `fd` now, without waiting.
std::string ReadNow(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    FUZZ_CHECK(n > 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

size_t Unread(int fd) {
  int n = 0;
  FUZZ_CHECK(ioctl(fd, FIONREAD, &n) == 0);
  return static_cast<size_t>(n);
}

// One client and its link.
class Session {
 public:
  explicit Session(bool relay) : relay_(relay) {
    int pair[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    client_ = pair[1];
    link_ = MakeTelnetLink(pair[0]);
    link_->Initialise();
    const std::string offer = ReadNow(client_);
    FUZZ_CHECK(offer == std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12));
  }
  ~Session() {
    link_.reset();
    close(client_);
  }

  // Sends bytes and takes everything the link makes of them.
  void Send(std::string_view bytes) {
    SendAll(client_, bytes);
    while (Unread(link_->InputFd()) > 0) Take();
    Take();
    FUZZ_CHECK(link_->Flush(1000));  // the answers to the negotiation
    replies_ += ReadNow(client_);
  }

  const std::string& received() const { return received_; }
  const std::string& replies() const { return replies_; }

 private:
  void Take() {
    if (relay_) {
      FUZZ_CHECK(link_->RelayFromCaller(received_));
      return;
    }
    for (int c; (c = link_->ReceiveChar()) >= 0;) received_.push_back(static_cast<char>(c));
  }

  bool relay_;
  int client_ = -1;
  std::unique_ptr<Link> link_;
  std::string received_;
  std::string replies_;
};

// The requests in what the client sent: IAC WILL/WONT/DO/DONT outside subnegotiation,
// counted as the link's parser sees them (a subnegotiation ends at IAC SE or after 64
// bytes).
size_t Requests(std::string_view bytes) {
  enum { kData, kIacSeen, kOption, kSub, kSubIac } state = kData;
  size_t requests = 0;
  size_t sub = 0;
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (state == kSub || state == kSubIac) {
      state = state == kSub ? (b == kIac ? kSubIac : kSub) : (b == 240 ? kData : kSub);
      if (state != kData && ++sub >= 64) state = kData;
      continue;
    }
    switch (state) {
      case kData:
        if (b == kIac) state = kIacSeen;
        break;
      case kIacSeen:
        if (b >= 251 && b <= 254) {
          state = kOption;
        } else {
          state = b == 250 ? kSub : kData;
          sub = 0;
        }
        break;
      case kOption:
        ++requests;
        state = kData;
        break;
      case kSub:
      case kSubIac:
        break;
    }
  }
  return requests;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morva::fuzz::Input input(data, size);
  const uint8_t choice = input.Byte();
  const size_t piece = (choice & 0x3F) + 1;
  const bool relay = (choice & 0x80) != 0;
  const std::string_view bytes = input.Rest();

  Session whole(relay);
  whole.Send(bytes);
  Session pieces(relay);
  for (size_t at = 0; at < bytes.size(); at += piece) pieces.Send(bytes.substr(at, piece));

  FUZZ_CHECK(pieces.received() == whole.received());
  FUZZ_CHECK(pieces.replies() == whole.replies());
  FUZZ_CHECK(whole.received().size() <= bytes.size());

  // Without IAC the bytes pass as they are, apart from the door's Enter (CR LF, CR NUL).
  if (bytes.find(static_cast<char>(kIac)) == std::string_view::npos &&
      bytes.find('\r') == std::string_view::npos) {
    FUZZ_CHECK(whole.received() == bytes);
  }

  // Replies: whole commands, one at most per request.
  const std::string& replies = whole.replies();
  FUZZ_CHECK(replies.size() % 3 == 0);
  for (size_t i = 0; i < replies.size(); i += 3) {
    FUZZ_CHECK(static_cast<uint8_t>(replies[i]) == kIac);
    const auto verb = static_cast<uint8_t>(replies[i + 1]);
    FUZZ_CHECK(verb >= 251 && verb <= 254);
  }
  FUZZ_CHECK(replies.size() / 3 <= Requests(bytes));
  return 0;
}
