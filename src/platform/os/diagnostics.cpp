/*
 * Sends each diagnostic to the journal first and then, where allowed, to standard error.
 * SetCallersLineFds compares standard error with the line's descriptors and keeps the answer in an
 * atomic flag that Diagnose reads. Until it has run the flag is false and the full text goes to
 * standard error, so it has to come before messages the caller must not see.
 */
#include "platform/os/diagnostics.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace morva {

namespace {

constexpr std::string_view kPrefix = "morva: ";

void WriteToSyslog(std::string_view line) {
  static const bool opened = [] {
    openlog("morva", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  // The text is passed as an argument, so a % in it is not read as a format.
  syslog(LOG_ERR, "%.*s", static_cast<int>(line.size()), line.data());
}

std::atomic<JournalWriter> journal{WriteToSyslog};
std::atomic<bool> skipStandardError{false};

// A short write is continued with the rest; an error other than EINTR drops what is left.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<size_t>(put));
  }
}

}  // namespace

bool SameFileOrTerminal(int a, int b) {
  if (a < 0 || b < 0) return false;
  struct stat sa {};
  struct stat sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  // One terminal opened twice (/dev/pts/N and /dev/tty, a serial line opened anew): the
  // same device.
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev && isatty(a) == 1 &&
         isatty(b) == 1;
}

void SetCallersLineFds(const std::vector<int>& fds) {
  bool same = false;
  for (const int fd : fds) same = same || SameFileOrTerminal(STDERR_FILENO, fd);
  skipStandardError = same;
}

bool DiagnosticsSkipStandardError() {
  return skipStandardError;
}

void Diagnose(std::string_view text, std::string_view onTheLine) {
  if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
  // The journal gets the full text, without the prefix, even when the early return below leaves
  // standard error untouched.
  journal.load()(text);
  std::string line(kPrefix);
  if (!skipStandardError) {
    line += text;
  } else if (!onTheLine.empty()) {
    line += onTheLine;
    line += " (the reason is in the system journal)";
  } else {
    return;
  }
  line += '\n';
  WriteAll(STDERR_FILENO, line);
}

JournalWriter SetJournalWriter(JournalWriter writer) {
  return journal.exchange(writer);
}

}  // namespace morva
