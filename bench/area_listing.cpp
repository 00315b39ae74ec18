// Listing an area of N entries to the end, as a caller without ANSI who presses Enter at
// every page: the files on disk are named in lower case, the names in FILES.BBS in upper
// case, so every entry is looked up through the directory index. The door runs as a
// process of its own (this program in its door role, started with fork and exec) on a
// real pipe to the caller, which this process plays: it reads everything and answers
// every lister prompt with Enter. Against it, `ls -l` of the same directory, started the
// same way with its output on a pipe read here. Runs alternate, door then ls, and the
// figures are medians: of the times, and of the paired ratios.
//
// Prints for every N: the medians, the time per entry, the pages the caller saw, and the
// door's max RSS. Linear growth shows as a flat time per entry; memory that does not grow
// with the list shows as a max RSS that grows only by the directory index: a last run
// lists the longest list over a directory as small as the first one's, and peaks like
// that first one.
//
//   bench_area_listing [N ...]        (default 2000 5000 10000 20000; 7 rounds each,
//                                      MORVA_BENCH_ROUNDS to change)

#include "door/areas/area_listing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "door/app/door.h"
#include "door/session/console.h"
#include "door/session/place.h"
#include "door/transfers/lister_commands.h"
#include "platform/dos/dos_path.h"
#include "platform/link/link.h"

namespace {

using morva::bench::Median;

using morva::Door;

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

// The door's role: lists the area in `dir` to the caller on stdin and stdout.
int DoorRole(const std::filesystem::path& dir) {
  using namespace morva;
  bench::RemoteDoor remote(MakeLinkFromEnvironment(), 115200, 600);
  Door& door = remote.door;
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
  ListerTransferCommands transfers(door);
  const bool ended = ListArea(door, transfers, 0.0f) == Place::kAreaMenu;
  FlushOutput(door);
  remote.link->Release();
  return ended ? 0 : 1;
}

struct Run {
  double seconds = 0;
  size_t bytes = 0;
  int prompts = 0;
  long maxRssKb = 0;
  bool ok = false;
};

// Starts `argv` on two pipes: reads its output to the end, answering every lister prompt
// with Enter.
Run TimeProcess(const std::vector<std::string>& argv) {
  const morva::bench::PipedChild child = morva::bench::SpawnOnPipes(argv);
  Run run;
  static const std::string kPrompt = "Q)uit >";
  size_t matched = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(child.output, buffer, sizeof buffer);
    if (n <= 0) break;
    run.bytes += static_cast<size_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      matched = buffer[i] == kPrompt[matched] ? matched + 1 : buffer[i] == kPrompt[0] ? 1 : 0;
      if (matched == kPrompt.size()) {
        matched = 0;
        ++run.prompts;
        if (write(child.input, "\r", 1) != 1) break;
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(child.pid, &status, 0, &usage);
  run.seconds = morva::bench::SecondsSince(child.started);
  run.maxRssKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  close(child.output);
  close(child.input);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--door") return DoorRole(argv[2]);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2000, 5000, 10000, 20000};
  const char* roundsText = std::getenv("MORVA_BENCH_ROUNDS");
  const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 7;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string ls = "/usr/bin/ls";
  if (!std::filesystem::exists(ls)) ls = "/bin/ls";
  setenv("MORVA_LINK", "stdio", 1);

  std::string dirTemplate =
      (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
  if (mkdtemp(dirTemplate.data()) == nullptr) return 1;
  const std::filesystem::path root = dirTemplate;
  int failures = 0;
  // Each size, and last a control: the longest list over a directory of the smallest size,
  // whose max RSS shows what the list's length costs without the larger index.
  struct Size {
    int entries;
    int onDisk;
  };
  std::vector<Size> runs;
  for (int entries : sizes) runs.push_back(Size{entries, -1});
  if (sizes.size() > 1) runs.push_back(Size{sizes.back(), sizes.front()});
  for (const Size& size : runs) {
    const std::filesystem::path dir =
        root / ("area" + std::to_string(size.entries) + "-" + std::to_string(size.onDisk));
    MakeArea(dir, size.entries, size.onDisk);
    std::vector<double> door, plain, ratio;
    Run last;
    long maxRss = 0;
    // One round of each first, not counted: the directory in the kernel's caches for both.
    for (int round = -1; round < rounds; ++round) {
      const Run d = TimeProcess({self, "--door", dir.string()});
      const Run l = TimeProcess({ls, "-l", dir.string()});
      if (!d.ok || !l.ok) ++failures;
      last = d;
      maxRss = std::max(maxRss, d.maxRssKb);
      if (round < 0) continue;
      door.push_back(d.seconds);
      plain.push_back(l.seconds);
      ratio.push_back(d.seconds / l.seconds);
    }
    if (size.onDisk >= 0) {
      std::printf("control: %d entries listed, only %d of the files on disk\n", size.entries,
                  size.onDisk);
    }
    std::printf(
        "%8d entries: listing %.3f s (%.2f us per entry, %d pages, %zu bytes sent); "
        "ls -l %.4f s; listing / ls -l median of %d pairs %.2fx; max RSS %ld KB\n",
        size.entries, Median(door), Median(door) * 1e6 / size.entries, last.prompts, last.bytes,
        Median(plain), rounds, Median(ratio), maxRss);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(root);
  return failures == 0 ? 0 : 1;
}
