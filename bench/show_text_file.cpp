// ShowTextFile of a 1 MB text file to a caller on a pipe, against `cat` of the same file
// into a pipe, both as whole processes: each is started (fork and exec, this program in
// its door role for the door) with its output on a pipe that this process drains, and is
// timed from the fork to the end of its output and its exit. The door's process polls its
// line and keyboard before every write to the line, mirrors the text on the local screen
// through the ANSI interpreter, and writes through the link's buffer. Runs alternate, door
// then cat, so that a busy moment of the machine falls on both alike; prints the medians
// and the median of the paired ratios.
//
//   bench_show_text_file [megabytes [rounds]]     (default 1 and 15)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "door/session/console.h"

namespace {

using morva::bench::Median;

// Reads a pipe to its end; returns the bytes read.
size_t Drain(int fd) {
  static char buffer[65536];
  size_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

// The door's role: shows `base` to the caller on stdin and stdout (pipes).
int DoorRole(const std::string& base) {
  using namespace morva;
  bench::RemoteDoor remote(MakeLinkFromEnvironment(), 38400, 60);
  Door& door = remote.door;
  door.session.HotKeySet = "DUVRGHTCSYLNK";
  ShowTextFile(door, base);
  FlushOutput(door);
  remote.link->Release();
  return 0;
}

struct Run {
  double seconds = 0;
  size_t bytes = 0;
};

// Starts `argv` with stdin an idle pipe (the caller types nothing) and stdout a pipe read
// to its end here.
Run TimeProcess(const std::vector<std::string>& argv) {
  const morva::bench::PipedChild child = morva::bench::SpawnOnPipes(argv);
  Run run;
  run.bytes = Drain(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  run.seconds = morva::bench::SecondsSince(child.started);
  close(child.output);
  close(child.input);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) run.bytes = 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--door") return DoorRole(argv[2]);
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 1;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  std::string dirTemplate =
      (std::filesystem::temp_directory_path() / "morva-bench-XXXXXX").string();
  if (mkdtemp(dirTemplate.data()) == nullptr) return 1;
  const std::filesystem::path dir = dirTemplate;
  const std::string base = (dir / "bench").string();
  size_t fileSize = 0;
  {
    std::ofstream out(base + ".asc", std::ios::binary);
    const std::string line =
        "PKZ204G.EXE   202574  02-01-93  PKWARE's compression utility, the latest  \r\n";
    while (fileSize < static_cast<size_t>(megabytes) * 1024 * 1024) {
      out << line;
      fileSize += line.size();
    }
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string cat = "/usr/bin/cat";
  if (!std::filesystem::exists(cat)) cat = "/bin/cat";
  setenv("MORVA_LINK", "stdio", 1);

  std::vector<double> door, plain, ratio;
  bool ok = true;
  // One round of each first, not counted: the file and both programs in the page cache.
  for (int round = -1; round < rounds; ++round) {
    const Run d = TimeProcess({self, "--door", base});
    const Run c = TimeProcess({cat, base + ".asc"});
    ok = ok && d.bytes == fileSize && c.bytes == fileSize;
    if (round < 0) continue;
    door.push_back(d.seconds);
    plain.push_back(c.seconds);
    ratio.push_back(d.seconds / c.seconds);
  }
  std::filesystem::remove_all(dir);

  const double mb = static_cast<double>(fileSize) / (1024.0 * 1024.0);
  std::printf("show_text_file: %.2f MB file to a pipe, whole processes, %d paired rounds%s\n", mb,
              rounds, ok ? "" : " (a run sent the wrong number of bytes)");
  std::printf(
      "show_text_file: door median %.4f s (%.1f MB/s), cat median %.4f s (%.1f MB/s), "
      "door / cat median of pairs %.2fx\n",
      Median(door), mb / Median(door), Median(plain), mb / Median(plain), Median(ratio));
  return ok ? 0 : 1;
}
