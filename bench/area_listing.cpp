// Listing an area of N entries to the end, as a caller without ANSI who presses Enter at
// every page: the files on disk are named in lower case, the names in FILES.BBS
// in upper case, so every entry is looked up through the directory index. Each size runs
// in a child process of its own, so that its peak memory (max RSS) is its own.
//
// Prints for every N: the time of the listing, the time per entry, the time of `ls -l`
// of the same directory and the ratio, the pages the caller saw, and max RSS. Linear
// growth shows as a flat time per entry; memory that does not grow with the list shows
// as a max RSS that grows only by the directory index: a last run lists the longest list
// over a directory as small as the first one's, and peaks like that first one.
//
//   bench_area_listing [N ...]        (default 2000 5000 10000 20000)

#include "door/areas/area_listing.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "door/session/console.h"
#include "door/session/control.h"
#include "door/session/door.h"
#include "platform/dos/clock.h"
#include "platform/dos/dos_path.h"
#include "platform/link/link.h"
#include "platform/screen/curses_console.h"

namespace {

using morva::Door;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An area of `entries` files: f0000001.zip ... on disk, F0000001.ZIP ... in FILES.BBS,
// every fifth with a description long enough to wrap, every hundredth missing (OFFLINE).
// Only the first `onDisk` files are created (all of them by default).
void MakeArea(const std::filesystem::path& dir, int entries, int onDisk = -1) {
  std::filesystem::create_directories(dir);
  std::ofstream list(dir / "FILES.BBS", std::ios::binary);
  list << " Benchmark area\r\n";
  for (int i = 1; i <= entries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%07d.zip", i);
    if (i % 100 != 0 && (onDisk < 0 || i <= onDisk))
      std::ofstream(dir / name, std::ios::binary) << std::string(i % 977, 'x');
    for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(*c));
    list << name << " File number " << i;
    if (i % 5 == 0) list << " with a longer description that runs past the fifty columns";
    list << "\r\n";
  }
}

// The caller's line: takes the door's bytes (counting them) and answers every lister
// prompt with Enter, as soon as the door looks for a key. In memory, so that the figures
// are the listing's own work and not the pipe's.
class EnterAtEveryPage : public morva::Link {
 public:
  size_t bytes = 0;
  int prompts = 0;

  void Initialise() override {}
  void Release() override {}
  morva::LineStatus Status() override { return morva::LineStatus{true, answer_, true}; }
  int ReceiveChar() override {
    if (!answer_) return -1;
    answer_ = false;
    return '\r';
  }
  bool SendChar(uint8_t c) override {
    ++bytes;
    static const char kPrompt[] = "Q)uit >";
    matched_ = c == static_cast<uint8_t>(kPrompt[matched_]) ? matched_ + 1
               : c == static_cast<uint8_t>(kPrompt[0])      ? 1
                                                            : 0;
    if (matched_ == sizeof kPrompt - 1) {
      matched_ = 0;
      ++prompts;
      answer_ = true;
    }
    return true;
  }
  bool Flush(int) override { return true; }
  bool WaitOutputEmpty(int) override { return true; }
  void LowerDtr() override {}
  int InputFd() const override { return -1; }
  std::optional<morva::ChildFds> BeginChild() override { return std::nullopt; }
  void EndChild() override {}
  int OutputFd() const override { return -1; }
  size_t PendingOutput() const override { return 0; }
  void RelayToCaller(std::string_view) override {}
  bool RelayFromCaller(std::string&) override { return true; }

 private:
  size_t matched_ = 0;
  bool answer_ = false;
};

// Runs in the child: the listing of the area in `dir`. Prints its figures.
int ListInChild(const std::filesystem::path& dir, int entries, double lsSeconds) {
  using namespace morva;
  EnterAtEveryPage link;
  std::unique_ptr<LocalConsole> console = MakeHeadlessConsole();
  std::unique_ptr<Clock> clock = MakeSystemClock();
  Door door(link, *console, *clock);
  door.session.RemoteMode = true;
  door.session.ConnectBaud = 115200;
  door.session.TimeAllowed = 600;
  door.session.StartMinute = static_cast<int64_t>(clock->SecondsSinceMidnight()) / 60;
  door.session.GraphicsMode = "0";
  door.settings.HotKeys = "D";
  door.session.HotKeySet = "";
  AccessibleArea area;
  area.AreaName = "Bench";
  area.DlPath = CanonicalDosPath(dir.string()) + "\\";
  for (char& c : area.DlPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  area.FilesBbsPath = CanonicalDosPath((dir / "FILES.BBS").string());
  area.FreeArea = "N";
  door.areas.Accessible.push_back(area);
  door.areaMenu.CurrentArea = 1;

  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  try {
    ListArea(door);
  } catch (const GoAreaMenu&) {
    ended = true;
  }
  FlushOutput(door);
  const double seconds = SecondsSince(start);
  std::printf(
      "%8d entries: listing %.3f s (%.2f us per entry, %d pages, %zu bytes sent); "
      "ls -l %.4f s; listing / ls -l = %.1fx\n",
      entries, seconds, seconds * 1e6 / entries, link.prompts, link.bytes, lsSeconds,
      seconds / lsSeconds);
  std::fflush(stdout);
  return ended ? 0 : 1;
}

double TimeLsL(const std::filesystem::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execlp("ls", "ls", "-l", dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 5000, 10000, 20000};

  std::string dirTemplate =
      (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
  if (mkdtemp(dirTemplate.data()) == nullptr) return 1;
  const std::filesystem::path root = dirTemplate;
  int failures = 0;
  // Each size, and last a control: the longest list over a directory of the smallest size,
  // whose max RSS shows what the list's length costs without the larger index.
  struct Run {
    int entries;
    int onDisk;
  };
  std::vector<Run> runs;
  for (int entries : sizes) runs.push_back(Run{entries, -1});
  if (sizes.size() > 1) runs.push_back(Run{sizes.back(), sizes.front()});
  for (const Run& run : runs) {
    const std::filesystem::path dir =
        root / ("area" + std::to_string(run.entries) + "-" + std::to_string(run.onDisk));
    MakeArea(dir, run.entries, run.onDisk);
    std::fflush(stdout);
    TimeLsL(dir);  // warm the directory cache the same for both
    const double ls = TimeLsL(dir);
    if (run.onDisk >= 0) {
      std::printf("control: %d entries listed, only %d of the files on disk\n", run.entries,
                  run.onDisk);
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) _exit(ListInChild(dir, run.entries, ls));
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
    std::printf("%8d entries: max RSS %ld KB\n", run.entries, usage.ru_maxrss);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(root);
  return failures == 0 ? 0 : 1;
}
