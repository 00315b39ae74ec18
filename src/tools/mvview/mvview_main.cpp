// mvview: the archive viewer the sysop names as the door's ZipViewer ("mvview"). The door
// runs it on the caller's line; it asks for a file name, finds the file in the areas of
// Flsearch.mv in the current directory (the door's) and lists the archive (viewer.h).
//
//   mvview [--time-limit SECONDS] [--idle-limit SECONDS] [--security LEVEL]
//
// Exit status 0, also when a file was not found or not an archive (the caller was told);
// 1 when Flsearch.mv cannot be read, a bad command line, or a write to --help failed.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/area_table.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/os/ascii.h"
#include "platform/os/end_signal.h"
#include "platform/os/program_texts.h"
#include "tools/mvview/viewer.h"

namespace {

using namespace morva;

const char kUsage[] =
    "Usage: mvview [--time-limit SECONDS] [--idle-limit SECONDS] [--security LEVEL]\n"
    "The door's archive viewer (ZipViewer): on the caller's line (standard input and\n"
    "output) it asks for a file name, finds it in the areas of Flsearch.mv in the\n"
    "current directory and lists the ZIP, ARJ, LZH, ARC, ZOO, PAK, RAR or 7Z archive.\n"
    "\n"
    "  --time-limit SECONDS   what one listing may take (default 60)\n"
    "  --idle-limit SECONDS   how long to wait for the caller's keys (default 180)\n"
    "  --security LEVEL       only the areas a caller of LEVEL may enter without a\n"
    "                         flag (default: MORVA_CALLER_SECURITY, which the door\n"
    "                         sets to the caller's level, else 0)\n"
    "  --help, --version      show this text or the version and exit\n";

// The caller's line on fds 0 and 1: what is typed is echoed, unless the line is a
// terminal, which echoes by itself.
class FdLine : public ViewerLine {
 public:
  explicit FdLine(int idleSeconds) : idleMs_(idleSeconds * 1000), echo_(isatty(0) == 0) {}

  void Send(std::string_view text) override {
    while (!text.empty() && !broken_) {
      const ssize_t put = write(1, text.data(), text.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        broken_ = true;
        return;
      }
      text.remove_prefix(static_cast<size_t>(put));
    }
  }

  std::optional<std::string> ReadLine(size_t limit) override {
    std::string line;
    for (;;) {
      if (broken_ || EndSignal() != 0) return std::nullopt;
      pollfd fds[2] = {{0, POLLIN, 0}, {EndSignalFd(), POLLIN, 0}};
      const int n = poll(fds, 2, idleMs_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;  // silent too long, or poll failed
      if (fds[0].revents == 0) continue;
      unsigned char c;
      const ssize_t got = read(0, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      const bool afterCr = afterCr_;
      afterCr_ = c == '\r';
      if (afterCr && (c == '\n' || c == '\0')) continue;  // the rest of CR LF or CR NUL
      if (c == '\r' || c == '\n') return line;
      if (c == 8 || c == 127) {
        if (!line.empty()) {
          line.pop_back();
          if (echo_) Send("\b \b");
        }
        continue;
      }
      if (c < ' ' || line.size() >= limit) continue;
      line += static_cast<char>(c);
      if (echo_) Send(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }

 private:
  int idleMs_;
  bool echo_;
  bool afterCr_ = false;
  bool broken_ = false;
};

// A whole number from 1 (0 for a security level) to 86400 (65535).
bool ParseNumber(const char* text, bool level, int64_t& out) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < (level ? 0 : 1) ||
      value > (level ? 65535 : 86400)) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CatchEndSignals({SIGTERM, SIGINT, SIGHUP});
  signal(SIGPIPE, SIG_IGN);
  ViewerOptions options;
  int64_t idle = 180;
  int64_t security = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (const StandardOption option = StandardOptionOf(arg); option != StandardOption::kNone) {
      return ShowStandardOption(option, "mvview", kUsage);
    }
    if ((arg == "--time-limit" || arg == "--idle-limit" || arg == "--security") && i + 1 < argc &&
        ParseNumber(argv[i + 1], arg == "--security",
                    arg == "--time-limit"   ? options.seconds
                    : arg == "--idle-limit" ? idle
                                            : security)) {
      ++i;
      continue;
    }
    std::fprintf(stderr, "mvview: bad argument %s\n%s", arg.c_str(), kUsage);
    return 1;
  }
  SetDriveMap(DriveMapFromEnvironment());  // the drives, read once
  FdLine line(static_cast<int>(idle));
  std::vector<AreaEntry> areas;
  try {
    areas = ReadAreaTableForDoor();
  } catch (const DosError& error) {
    line.Send("\r\nThe archive viewer cannot find the file areas.\r\n");
    std::fprintf(stderr, "mvview: %s: %s\n", std::string(kAreaTableName).c_str(), error.what());
    return 1;
  }
  // The caller's level: --security, else what the door passes down, else none (the areas
  // open to every caller only), so a viewer run without it never shows a closed area.
  if (security < 0) {
    const char* passed = std::getenv("MORVA_CALLER_SECURITY");
    if (passed == nullptr || !ParseNumber(passed, true, security)) security = 0;
  }
  std::erase_if(areas, [security](const AreaEntry& area) {
    return area.AreaSecurity > security || UpperAscii(area.AreaFlag) != "XX";
  });
  RunViewer(line, areas, options);
  return 0;
}
