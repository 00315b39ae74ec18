/*
 * Has a running clamd scan files over its Unix socket, with one connection per file. Each file is
 * opened here and its descriptor is sent along with the request, so clamd needs no access to the
 * path itself. Directories are first flattened into a list of files. Once all files are answered,
 * a signature found outranks a limit that was hit, and only the lack of both counts as clean. The
 * same exchange fetches clamd's version, and a small reader takes the socket's path from a
 * configuration file.
 */
#include "tools/mvscan/clamd_scan.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/os/clock.h"
#include "platform/os/end_signal.h"
#include "platform/os/unique_fd.h"

namespace morva {
namespace {

// What clamd may answer about one file; more is not an answer.
constexpr size_t kAnswerLimit = 4096;

// kNoAnswer means nobody was reached, so another scanner may take over; kFailed means the exchange
// broke down for some other reason.
enum class Talk { kAnswered, kNoAnswer, kFailed };

struct Exchange {
  // Starts as a failure, so an early return needs to set only the error text.
  Talk talk = Talk::kFailed;
  std::string answer;  // without its NUL
  std::string error;
};

// Waits for `events` on `fd` until `deadlineMs`; false (with `error`) on the deadline, an
// end signal or a poll error.
bool WaitFor(int fd, short events, int64_t deadlineMs, std::string& error) {
  // Each wake-up, be it an interrupted poll or the end signal's descriptor, leads back to the
  // checks at the top.
  for (;;) {
    if (EndSignal() != 0) {
      error = "mvscan was asked to end";
      return false;
    }
    // A negative deadline means no limit: `left` stays -1, which poll takes as waiting without
    // end.
    const int64_t left = deadlineMs < 0 ? -1 : deadlineMs - MonotonicMs();
    if (deadlineMs >= 0 && left <= 0) {
      error = "clamd did not answer in time";
      return false;
    }
    pollfd fds[2] = {{fd, events, 0}, {EndSignalFd(), POLLIN, 0}};
    // The cap keeps a distant deadline within poll's int; if it runs out first, the loop just
    // works out the remaining time again.
    const int n = poll(fds, 2, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
    if (n < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return false;
    }
    // Hang-ups and errors count as ready too; the send or recv that follows then reports what
    // happened.
    if (n > 0 && fds[0].revents != 0) return true;
  }
}

// Sends `command` (with `passFd` as its ancillary descriptor when not -1) to clamd at
// `socketPath` and reads its NUL-ended answer.
Exchange Ask(const std::string& socketPath, std::string_view command, int passFd,
             int64_t deadlineMs) {
  Exchange x;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A name exactly as long as the field is refused too, because the copy below includes the
  // closing NUL.
  if (socketPath.size() >= sizeof address.sun_path) {
    x.talk = Talk::kNoAnswer;
    x.error = "the socket's name is too long";
    return x;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Non-blocking, so that the waiting happens in WaitFor, where the deadline and the end signal
  // are heeded.
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    x.error = std::strerror(errno);
    return x;
  }
  if (connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS && errno != EAGAIN) {
    x.talk = Talk::kNoAnswer;
    x.error = std::strerror(errno);
    return x;
  }
  if (!WaitFor(fd.Get(), POLLOUT, deadlineMs, x.error)) return x;
  // The command, then (FILDES) one byte carrying the descriptor.
  size_t sent = 0;
  while (sent < command.size()) {
    // MSG_NOSIGNAL turns a connection closed by clamd into an error code; otherwise SIGPIPE could
    // end the whole program. A partial send is continued from `sent`.
    const ssize_t put = send(fd.Get(), command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
    if (put < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (!WaitFor(fd.Get(), POLLOUT, deadlineMs, x.error)) return x;
      continue;
    }
    if (put < 0) {
      // A socket nobody listens on any more refuses here at the latest.
      x.talk =
          sent == 0 && (errno == ECONNREFUSED || errno == ENOENT) ? Talk::kNoAnswer : Talk::kFailed;
      x.error = std::strerror(errno);
      return x;
    }
    sent += static_cast<size_t>(put);
  }
  if (passFd >= 0) {
    // A stream socket carries a descriptor only along with ordinary data, hence this one byte. The
    // receiver gets a duplicate, so `passFd` remains the caller's to close.
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
    for (;;) {
      if (sendmsg(fd.Get(), &message, MSG_NOSIGNAL) == 1) break;
      if (errno != EINTR && errno != EAGAIN) {
        x.error = std::strerror(errno);
        return x;
      }
      if (!WaitFor(fd.Get(), POLLOUT, deadlineMs, x.error)) return x;
    }
  }
  for (;;) {
    if (!WaitFor(fd.Get(), POLLIN, deadlineMs, x.error)) return x;
    char buffer[512];
    const ssize_t got = recv(fd.Get(), buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      x.error = std::strerror(errno);
      return x;
    }
    if (got == 0) {
      x.error = x.answer.empty() ? "clamd closed the connection without an answer"
                                 : "clamd closed the connection in the middle of its answer";
      return x;
    }
    x.answer.append(buffer, static_cast<size_t>(got));
    // The answer may arrive in pieces, so the NUL is looked for in all that has been gathered. It
    // is what completes an answer; a connection closed before it is an error.
    const std::string::size_type end = x.answer.find('\0');
    if (end != std::string::npos) {
      x.answer.resize(end);
      x.talk = Talk::kAnswered;
      return x;
    }
    if (x.answer.size() > kAnswerLimit) {
      x.error = "clamd's answer is too long";
      return x;
    }
  }
}

std::string Printable(std::string text) {
  for (char& c : text) {
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // be replaced as well. They are passed on unchanged.
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = '?';
  }
  return text;
}

// The regular files below `dir`, in the order nftw meets them.
std::vector<std::string>* gFiles = nullptr;

// nftw has no argument for passing data to its callback, so the list is reached through gFiles,
// which is set only during a walk; two walks must not overlap. Returning 0 keeps the walk going.
int CollectFile(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_F) gFiles->emplace_back(path);
  return 0;
}

}  // namespace

// The last LocalSocket line with a value wins. The result is empty if there is none or the file
// cannot be read.
std::string ClamdSocketFromConfig(const std::string& conf) {
  std::ifstream in(conf);
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    const std::string::size_type start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::string::size_type keyEnd = line.find_first_of(" \t", start);
    if (keyEnd == std::string::npos || line.compare(start, keyEnd - start, "LocalSocket") != 0) {
      continue;
    }
    const std::string::size_type value = line.find_first_not_of(" \t", keyEnd);
    if (value == std::string::npos) continue;
    // Blanks and a CR at the end are cut off, while blanks inside the value are kept.
    std::string::size_type end = line.find_last_not_of(" \t\r");
    found = line.substr(value, end + 1 - value);
  }
  return found;
}

ClamdScan ScanWithClamd(const std::string& socketPath, const std::vector<std::string>& targets,
                        const RunOptions& options) {
  ClamdScan scan;
  std::vector<std::string> files;
  for (const std::string& target : targets) {
    struct stat st {};
    // lstat keeps a symbolic link to a directory from being walked. Such a link, like a missing
    // target, goes on the list as it is and is reported when opening it fails.
    if (lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      gFiles = &files;
      // FTW_PHYS keeps the walk from following links; 16 is the number of directories nftw may
      // hold open at once.
      const int walked = nftw(target.c_str(), CollectFile, 16, FTW_PHYS);
      gFiles = nullptr;
      if (walked != 0) {
        scan.result.detail = target + ": cannot be read: " + std::strerror(errno);
        return scan;
      }
    } else {
      files.push_back(target);
    }
  }
  std::vector<std::string> found;
  std::vector<std::string> limits;
  bool first = true;
  for (const std::string& file : files) {
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
      scan.result.detail = file + ": " + std::strerror(errno);
      return scan;
    }
    // The leading z asks for commands and answers ended by a NUL. The literal has seven
    // characters, so a length of 8 takes in its NUL.
    const std::string_view command("zFILDES", 8);  // with its NUL
    const Exchange x = Ask(socketPath, command, fd.Get(), options.deadlineMs);
    // Falling back makes sense only before anything was answered. If clamd goes away at a later
    // file, the scan ends as a failure instead.
    if (x.talk == Talk::kNoAnswer && first) {
      scan.noAnswer = true;
      scan.result.detail = "no clamd answers at " + socketPath + ": " + x.error;
      return scan;
    }
    first = false;
    if (x.talk != Talk::kAnswered) {
      scan.result.detail = "clamd at " + socketPath + ": " + x.error;
      return scan;
    }
    // "fd[5]: OK", "fd[5]: Eicar-Test-Signature FOUND", "fd[5]: ... ERROR".
    std::string_view answer = x.answer;
    const std::string_view::size_type colon = answer.find(": ");
    // "fd[5]: Eicar-Test-Signature FOUND" loses its prefix here and its " FOUND" below, which
    // leaves the bare signature name.
    if (colon != std::string_view::npos) answer.remove_prefix(colon + 2);
    constexpr std::string_view kFound = " FOUND";
    if (answer == "OK") continue;
    if (answer.size() > kFound.size() && answer.ends_with(kFound)) {
      // Names with these two prefixes say that clamd could not look at everything, not that it
      // found malware, so they are gathered apart from the real finds.
      const std::string name(answer.substr(0, answer.size() - kFound.size()));
      const bool limit = name.starts_with("Heuristics.Limits.Exceeded") ||
                         name.starts_with("Heuristics.Encrypted");
      (limit ? limits : found).push_back(Printable(name));
      continue;
    }
    // An answer that is neither OK nor a find, such as an ERROR, ends the scan with its text as
    // the detail.
    scan.result.detail = "clamd: " + Printable(x.answer);
    return scan;
  }
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  };
  if (!found.empty()) {
    scan.result.verdict = ScanVerdict::kVirus;
    scan.result.detail = joined(found);
  } else if (!limits.empty()) {
    // The verdict is left at its default here: nothing was found, but the files cannot be called
    // clean.
    scan.result.detail = "not scanned completely (" + joined(limits) + ")";
  } else {
    scan.result.verdict = ScanVerdict::kClean;
  }
  return scan;
}

std::string ClamdVersion(const std::string& socketPath, int timeoutMs, std::string& error) {
  const std::string_view command("zVERSION", 9);
  // Ask wants a moment in time, so the timeout is added to the current clock; -1 means that no
  // descriptor goes with the command.
  const Exchange x = Ask(socketPath, command, -1, MonotonicMs() + timeoutMs);
  if (x.talk != Talk::kAnswered) {
    error = x.error;
    return {};
  }
  return Printable(x.answer);
}

}  // namespace morva
