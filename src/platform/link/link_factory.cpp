// MORVA_LINK: which line the door talks to the caller on; MORVA_CALLER_CHARSET: how the
// caller's terminal shows text.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>

#include "platform/link/link.h"
#include "platform/os/ascii.h"

namespace morva {

namespace {

// A whole decimal number in [low, high], or -1.
long ParseNumber(std::string_view text, long low, long high) {
  long value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes no plus sign, and it stops at the first character that is
  // not part of the number: "12x" leaves ptr short of end and gives -1.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return -1;
  return value;
}

// Never returns, which is why MakeLink can end in a call to it without a return value.
[[noreturn]] void Bad(std::string_view spec, const std::string& why) {
  throw LinkError("MORVA_LINK: \"" + std::string(spec) + "\": " + why);
}

// The inherited descriptor of "fd:N" or "telnet-fd:N", marked close-on-exec: child
// programs get the line as their fds 0 and 1, not under this number as well. A standard
// descriptor stays as it is: a child gets its own 0 and 1, and the door's 2.
int InheritedFd(std::string_view spec, std::string_view arg, std::string_view form) {
  const long fd = ParseNumber(arg, 0, 1'000'000);
  if (fd < 0) Bad(spec, "expected " + std::string(form) + " with N a descriptor number");
  const int flags = fcntl(static_cast<int>(fd), F_GETFD);
  if (flags < 0) Bad(spec, "descriptor " + std::to_string(fd) + " is not open");
  if (fd > 2) fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  return static_cast<int>(fd);
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// inetd gives the connection as standard error too: what the door and its programs write
// there would reach the caller unescaped, in the middle of a transfer. It goes nowhere.
void KeepStandardErrorOffTheSocket() {
  if (!SameFile(0, 2)) return;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, 2);
  close(null);
}

}  // namespace

std::unique_ptr<Link> MakeLink(std::string_view spec) {
  const size_t colon = spec.find(':');
  const std::string kind = LowerAscii(spec.substr(0, colon));
  const std::string_view arg = colon == std::string_view::npos ? "" : spec.substr(colon + 1);
  const bool has_arg = colon != std::string_view::npos;

  if (kind == "stdio" && !has_arg) return MakeStreamLink(0, 1);
  if (kind == "fd") {
    const int fd = InheritedFd(spec, arg, "fd:N");
    return MakeStreamLink(fd, fd);
  }
  if (kind == "telnet-fd") {
    const int fd = InheritedFd(spec, arg, "telnet-fd:N");
    return MakeTelnetStream(fd, fd);
  }
  if (kind == "telnet-stdio" && !has_arg) {
    KeepStandardErrorOffTheSocket();
    return MakeTelnetStream(0, 1);
  }
  if (kind == "serial") {
    if (arg.empty()) Bad(spec, "expected serial:DEVICE, e.g. serial:/dev/ttyS0");
    try {
      return MakeSerialLink(std::string(arg));
    } catch (const LinkError& e) {
      throw LinkError(std::string("MORVA_LINK: ") + e.what());
    }
  }
  if (kind == "telnet") {
    const long port = ParseNumber(arg, 1, 65535);
    if (port < 0) Bad(spec, "expected telnet:PORT with PORT 1 to 65535");
    try {
      return MakeTelnetListener(static_cast<int>(port));
    } catch (const LinkError& e) {
      throw LinkError(std::string("MORVA_LINK: ") + e.what());
    }
  }
  Bad(spec,
      "unknown link (use stdio, fd:N, serial:DEVICE, telnet:PORT, telnet-fd:N or "
      "telnet-stdio)");
}

std::unique_ptr<Link> MakeLinkFromEnvironment() {
  const char* charset = std::getenv("MORVA_CALLER_CHARSET");
  const CallerCharsetChoice caller = ParseCallerCharset(charset == nullptr ? "" : charset);
  const char* value = std::getenv("MORVA_LINK");
  const bool unset = value == nullptr || *value == '\0';
  return WithCallerCharset(MakeLink(unset ? "stdio" : value), caller);
}

size_t Link::SendBytes(std::string_view bytes) {
  size_t taken = 0;
  for (char c : bytes) {
    if (!SendChar(static_cast<uint8_t>(c))) break;
    ++taken;
  }
  return taken;
}

}  // namespace morva
