// Resolving DOS names against a directory whose files are named in lower case, as a file
// listing does for every entry of a FILES.BBS: the cost per name must stay flat as the
// directory grows (the directory index is built once and reused), so the whole listing is
// linear in its length. Prints, for N = 1,000, 10,000 and 100,000 files, the time to
// resolve all N upper-cased names (HostPath, and FindFile which adds the size and date),
// the cost per name, and the ratio to a plain stat() of the exact lower-case names. The
// "settled" and "fresh" passes alternate, their order swapped every round, after a pass
// that warms the kernel's caches (its negative lookups among them) for both; the figures
// are medians over the rounds, the ratios medians of each pass against its own stat().
//
//   bench_path_resolve [rounds]     (default 5)

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/dos/dos_find.h"
#include "platform/dos/dos_path.h"

namespace {

using Clock = std::chrono::steady_clock;
using morva::bench::Median;
using morva::bench::SecondsSince;

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%07d.zip", i);
  return name;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

struct Figures {
  double stat = 0;
  double hostPath = 0;
  double findFile = 0;
};

// Marks the directory as just changed (its time stamp now).
void Touch(const std::string& dir) {
  const timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  utimensat(AT_FDCWD, dir.c_str(), now, 0);
}

// One pass over all names; the directory index starts cold each time. `fresh`: the
// directory has just changed when the pass starts, so the index cannot yet trust its time
// stamp and checks every hit; otherwise it was last changed long ago.
Figures Measure(const std::string& dir, int n, bool fresh) {
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  if (!fresh) utimensat(AT_FDCWD, dir.c_str(), past, 0);
  Figures f;
  std::vector<std::string> hostNames, dosNames;
  for (int i = 0; i < n; ++i) {
    hostNames.push_back(dir + "/" + Name(i));
    dosNames.push_back("C:\\FILES\\" + Upper(Name(i)));
  }
  struct stat st;
  auto start = Clock::now();
  for (const std::string& host : hostNames) {
    if (stat(host.c_str(), &st) != 0) std::abort();
  }
  f.stat = SecondsSince(start);

  morva::ForgetDirectoryIndexes();
  if (fresh) Touch(dir);
  start = Clock::now();
  for (int i = 0; i < n; ++i) {
    if (morva::HostPath(dosNames[i]) != hostNames[i]) std::abort();
  }
  f.hostPath = SecondsSince(start);

  morva::ForgetDirectoryIndexes();
  if (fresh) Touch(dir);
  morva::FoundFile found;
  start = Clock::now();
  for (const std::string& dos : dosNames) {
    if (!morva::FindFile(dos, found)) std::abort();
  }
  f.findFile = SecondsSince(start);
  return f;
}

void Print(const char* label, int n, const std::vector<Figures>& runs) {
  std::vector<double> stat, hostPath, findFile, hostRatio, findRatio;
  for (const Figures& f : runs) {
    stat.push_back(f.stat);
    hostPath.push_back(f.hostPath);
    findFile.push_back(f.findFile);
    hostRatio.push_back(f.hostPath / f.stat);
    findRatio.push_back(f.findFile / f.stat);
  }
  std::printf(
      "%-8s N=%7d  stat %8.1f ms (%5.2f us/name)  HostPath %8.1f ms (%5.2f us/name, %4.2fx)"
      "  FindFile %8.1f ms (%5.2f us/name, %4.2fx)  medians of %zu\n",
      label, n, Median(stat) * 1e3, Median(stat) * 1e6 / n, Median(hostPath) * 1e3,
      Median(hostPath) * 1e6 / n, Median(hostRatio), Median(findFile) * 1e3,
      Median(findFile) * 1e6 / n, Median(findRatio), runs.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char pattern[] = "/tmp/morva-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  morva::DriveMap drives;
  drives.Set('C', root);
  morva::SetDriveMap(drives);
  for (int n : {1000, 10000, 100000}) {
    const std::string dir = root + "/files";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (int i = 0; i < n; ++i) {
      int fd = open((dir + "/" + Name(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) return 1;
      close(fd);
    }
    Measure(dir, n, false);  // warms the caches for both kinds of pass
    std::vector<Figures> settled, fresh;
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        settled.push_back(Measure(dir, n, false));  // as download directories mostly are
        fresh.push_back(Measure(dir, n, true));
      } else {
        fresh.push_back(Measure(dir, n, true));
        settled.push_back(Measure(dir, n, false));
      }
    }
    Print("settled", n, settled);
    Print("fresh", n, fresh);
  }
  std::filesystem::remove_all(root);
  return 0;
}
