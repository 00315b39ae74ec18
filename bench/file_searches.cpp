// The text search and the new-files scan over N areas of 1,000 lines and files each, to a
// caller without ANSI at the far end of a pipe who answers every page prompt at once,
// against the tools a sysop would use instead on the same data:
//
//   text search ("K", to "End of Search...")   grep -i -F -r TEXT over the same lists
//   new-files scan ("N", to "End Of List.....") find DIRS -newermt DATE over the same areas
//
// Every list has 1,000 entry lines, about 1 % of them holding the searched text in some
// letter case; every area has 1,000 files on disk, about 1 % of them new, named in upper
// case in FILES.BBS and in lower case on disk (looked up through the directory index).
// Each size runs in a child process of its own, so its peak memory (max RSS) is its own:
// memory that is bounded by one list shows as a max RSS that does not grow with N.
// Linear growth shows as a flat time per line (per file).
//
//   bench_file_searches [text|new] [N ...]     (default both, 25 50 100 200 areas)

#include "door/areas/file_searches.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "door/app/door.h"
#include "door/areas/new_files_scan.h"
#include "door/session/console.h"
#include "door/session/place.h"
#include "door/transfers/lister_commands.h"
#include "platform/dos/dos_path.h"
#include "platform/link/link.h"
#include "platform/os/process.h"

namespace {

constexpr int kPerArea = 1000;
constexpr int kRuns = 7;
constexpr const char* kNeedle = "needle";
const char* const kNeedleForms[] = {"needle", "NEEDLE", "Needle", "NeEdLe"};
// Old files are dated 2020-06-01, new ones 2026-11-15; the scan and find ask from 2026-11-01.
constexpr const char* kSinceDoor = "11-01-26";
constexpr const char* kSinceFind = "2026-11-01";

using Clock = std::chrono::steady_clock;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds on the wall and of processor time (user and system).
struct Timing {
  double wall = 1e9;
  double cpu = 1e9;
};

// Area n's download directory, and the directory of its list for the text search: the
// text search reads the lists only, so its lists lie apart from the files, where grep -r
// reads nothing else either.
std::string AreaDir(const std::filesystem::path& root, int n) {
  char name[16];
  std::snprintf(name, sizeof name, "a%03d", n);
  return (root / "files" / name).string();
}
std::string ListDir(const std::filesystem::path& root, int n) {
  char name[16];
  std::snprintf(name, sizeof name, "a%03d", n);
  return (root / "lists" / name).string();
}

time_t LocalTime(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void SetTime(const std::string& path, time_t when) {
  const std::filesystem::file_time_type t =
      std::filesystem::file_time_type::clock::now() +
      std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
          std::chrono::system_clock::from_time_t(when) - std::chrono::system_clock::now());
  std::filesystem::last_write_time(path, t);
}

// Area n: f0000001.zip ... on disk (every hundredth new), FILES.BBS naming them all, every
// hundredth line (not the same files) holding the needle.
void MakeArea(const std::string& dir, const std::string& listDir, time_t oldTime, time_t newTime) {
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(listDir);
  std::string list;
  for (int i = 1; i <= kPerArea; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%07d.zip", i);
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << "x";
    SetTime(path, i % 100 == 37 ? newTime : oldTime);
    for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(*c));
    list += std::string(name) + "  [" + std::to_string(i % 17) + "] File number " +
            std::to_string(i) + " of the benchmark, ";
    if (i % 100 == 50) list += std::string("with a ") + kNeedleForms[(i / 100) % 4] + " in it, ";
    list += "a description of ordinary length\r\n";
  }
  std::ofstream(dir + "/FILES.BBS", std::ios::binary) << list;
  std::ofstream(listDir + "/FILES.BBS", std::ios::binary) << list;
}

// The caller at the far end of the door's pipes: reads everything, answers each prompt as
// soon as it has come, and notes when `end` arrived.
struct Caller {
  int fromDoor = -1;
  int toDoor = -1;
  std::string end;
  std::string prompt;
  std::string answer;
  std::atomic<bool> ended{false};
  Clock::time_point endedAt{};
  size_t bytes = 0;
  int prompts = 0;

  void Run() {
    std::string tail;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(fromDoor, buffer, sizeof buffer);
      if (n <= 0) return;
      bytes += static_cast<size_t>(n);
      tail.append(buffer, static_cast<size_t>(n));
      for (;;) {
        const size_t e = ended ? std::string::npos : tail.find(end);
        const size_t p = tail.find(prompt);
        const size_t h = tail.find("Hit Enter To Continue...");
        if (e != std::string::npos && (p == std::string::npos || e < p)) {
          endedAt = Clock::now();
          ended = true;
          tail.erase(0, e + end.size());
          continue;
        }
        if (p != std::string::npos && (h == std::string::npos || p < h)) {
          ++prompts;
          if (write(toDoor, answer.data(), answer.size()) < 0) return;
          tail.erase(0, p + prompt.size());
          continue;
        }
        if (h != std::string::npos) {
          if (write(toDoor, "\r", 1) < 0) return;
          tail.erase(0, h + 1);
          continue;
        }
        break;
      }
      if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
  }
};

enum class Run { kTextSearch, kNewFilesScan };

// In the child: the door on pipes over the first `areas` areas. Writes its figures to
// `resultFd`.
int RunInChild(Run run, const std::filesystem::path& root, int areas, int resultFd) {
  using namespace morva;
  int toDoor[2];
  int fromDoor[2];
  if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) return 1;
  bench::RemoteDoor remote(MakeStreamLink(toDoor[0], fromDoor[1]), 115200, 600);
  Door& door = remote.door;
  door.session.GraphicsMode = "0";
  door.settings.HotKeys = "E";
  door.session.DailyKLeft = 10000;
  door.user.UserLastDate = kSinceDoor;
  for (int n = 1; n <= areas; ++n) {
    const std::string dir = AreaDir(root, n);
    AccessibleArea area;
    area.AreaName = "Area " + std::to_string(n);
    area.DlPath = CanonicalDosPath(dir) + "\\";
    for (char& c : area.DlPath) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    area.FilesBbsPath =
        CanonicalDosPath((run == Run::kTextSearch ? ListDir(root, n) : dir) + "/FILES.BBS");
    area.FreeArea = "N";
    area.GlobalSearch = "Y";
    door.areas.Accessible.push_back(area);
  }

  Caller caller;
  caller.fromDoor = fromDoor[0];
  caller.toDoor = toDoor[1];
  std::string typed;
  if (run == Run::kTextSearch) {
    caller.end = "End of Search...";
    caller.prompt = "<Q>uit >";
    caller.answer = " ";
    typed = std::string(kNeedle) + "\r";
  } else {
    caller.end = "End Of List.....";
    caller.prompt = "Q)uit >";
    caller.answer = "\r";
    typed = "\r";  // the caller's last call
  }
  if (write(toDoor[1], typed.data(), typed.size()) < 0) return 1;
  std::thread callerThread([&caller] { caller.Run(); });

  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const Clock::time_point start = Clock::now();
  if (run == Run::kTextSearch) {
    SearchText(door);
  } else {
    ListerTransferCommands transfers(door);
    ScanNewFiles(door, transfers, 0.0f);
  }
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  FlushOutput(door);
  remote.link->Release();
  close(fromDoor[1]);
  callerThread.join();
  if (!caller.ended) return 1;
  // The door's seconds to the end text, its thread's processor seconds (the caller's
  // thread not counted), the pages, the bytes the caller got.
  char result[160];
  const int n = std::snprintf(result, sizeof result, "%.6f %.6f %d %zu\n",
                              SecondsBetween(start, caller.endedAt),
                              CpuSeconds(after) - CpuSeconds(before), caller.prompts, caller.bytes);
  if (write(resultFd, result, static_cast<size_t>(n)) < 0) return 1;
  return 0;
}

// The tool over the first `areas` areas, its output read from a pipe as a caller would.
Timing TimeTool(Run run, const std::filesystem::path& root, int areas) {
  std::vector<std::string> args;
  if (run == Run::kTextSearch) {
    args = {"grep", "-i", "-F", "-r", kNeedle};
  } else {
    args = {"find"};
  }
  for (int n = 1; n <= areas; ++n) {
    args.push_back(run == Run::kTextSearch ? ListDir(root, n) : AreaDir(root, n));
  }
  if (run == Run::kNewFilesScan) args.insert(args.end(), {"-newermt", kSinceFind});
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const Clock::time_point start = Clock::now();
  morva::ProcessSpec spec;
  spec.argv = args;
  spec.out_fd = out[1];
  const pid_t child = morva::SpawnProcess(spec);
  if (child < 0) return {};
  close(out[1]);
  char buffer[65536];
  while (read(out[0], buffer, sizeof buffer) > 0) {
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  return Timing{SecondsBetween(start, Clock::now()), CpuSeconds(usage)};
}

// One run of the door in a child process of its own: its seconds, pages, bytes, max RSS.
struct DoorRun {
  double seconds = 0.0;
  double cpu = 0.0;
  int pages = 0;
  size_t bytes = 0;
  long maxRssKb = 0;
  bool ok = false;
};
DoorRun RunDoor(Run run, const std::filesystem::path& root, int areas) {
  DoorRun out;
  int result[2];
  if (pipe(result) != 0) return out;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    _exit(RunInChild(run, root, areas, result[1]));
  }
  close(result[1]);
  char buffer[160] = {};
  const ssize_t n = read(result[0], buffer, sizeof buffer - 1);
  close(result[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  out.maxRssKb = usage.ru_maxrss;
  out.ok =
      n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(buffer, "%lf %lf %d %zu", &out.seconds, &out.cpu, &out.pages, &out.bytes) == 4;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::vector<Run> runs = {Run::kTextSearch, Run::kNewFilesScan};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "text") {
      runs = {Run::kTextSearch};
    } else if (arg == "new") {
      runs = {Run::kNewFilesScan};
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {25, 50, 100, 200};
  int most = 0;
  for (int n : sizes) most = std::max(most, n);

  std::string dirTemplate =
      (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
  if (mkdtemp(dirTemplate.data()) == nullptr) return 1;
  const std::filesystem::path root = dirTemplate;
  const time_t oldTime = LocalTime(2020, 6, 1);
  const time_t newTime = LocalTime(2026, 11, 15);
  for (int n = 1; n <= most; ++n) MakeArea(AreaDir(root, n), ListDir(root, n), oldTime, newTime);
  // Warm the caches the same for everyone.
  TimeTool(Run::kTextSearch, root, most);
  TimeTool(Run::kNewFilesScan, root, most);
  std::printf("%d areas of %d lines and files each; every figure the fastest of %d runs\n", most,
              kPerArea, kRuns);

  // The machine is shared: every figure is the fastest of several runs, the door's and
  // the tool's taken in turns.
  int failures = 0;
  for (Run run : runs) {
    const bool text = run == Run::kTextSearch;
    for (int areas : sizes) {
      Timing door, tool;
      DoorRun figures;
      for (int i = 0; i < kRuns; ++i) {
        const Timing t = TimeTool(run, root, areas);
        tool.wall = std::min(tool.wall, t.wall);
        tool.cpu = std::min(tool.cpu, t.cpu);
        const DoorRun one = RunDoor(run, root, areas);
        if (!one.ok) {
          ++failures;
          continue;
        }
        door.wall = std::min(door.wall, one.seconds);
        door.cpu = std::min(door.cpu, one.cpu);
        figures.pages = one.pages;
        figures.bytes = one.bytes;
        figures.maxRssKb = std::max(figures.maxRssKb, one.maxRssKb);
      }
      const double items = static_cast<double>(areas) * kPerArea;
      std::printf(
          "%-11s %3d areas, %6.0f %s, %3d pages, %6zu bytes: door %.4f s (%.3f us each, cpu "
          "%.4f s, max RSS %5ld KB); %s %.4f s (cpu %.4f s); door / %s = %.2fx (cpu %.2fx)\n",
          text ? "text search" : "new files", areas, items, text ? "lines" : "files", figures.pages,
          figures.bytes, door.wall, door.wall * 1e6 / items, door.cpu, figures.maxRssKb,
          text ? "grep -i -F -r" : "find -newermt", tool.wall, tool.cpu, text ? "grep" : "find",
          door.wall / tool.wall, door.cpu / tool.cpu);
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(root);
  return failures == 0 ? 0 : 1;
}
