// ShowTextFile of a 1 MB text file to a caller on a pipe, against `cat` of the same file
// into a pipe. Before every character the door reads the input alert (the line's fd is
// watched for input), mirrors every character on the local screen through the ANSI
// interpreter, and writes through the link's buffer.
//
//   bench_show_text_file [megabytes]     (default 1)

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "door/session/console.h"
#include "door/session/door.h"
#include "platform/dos/clock.h"
#include "platform/link/link.h"
#include "platform/screen/curses_console.h"

namespace {

// Reads a pipe to its end; returns the bytes read.
size_t Drain(int fd) {
  static thread_local char buffer[65536];
  size_t total = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morva;
  const int megabytes = argc > 1 ? std::atoi(argv[1]) : 1;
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

  // The door to a caller on a pipe; the caller types nothing.
  int toDoor[2];
  int fromDoor[2];
  if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) return 1;
  std::unique_ptr<Link> link = MakeStreamLink(toDoor[0], fromDoor[1]);
  link->Initialise();
  std::unique_ptr<LocalConsole> console = MakeHeadlessConsole();
  std::unique_ptr<Clock> clock = MakeSystemClock();
  Door door(*link, *console, *clock);
  door.session.RemoteMode = true;
  door.session.ConnectBaud = 38400;
  door.session.TimeAllowed = 60;
  door.session.HotKeySet = "DUVRGHTCSYLNK";
  size_t doorBytes = 0;
  std::thread doorCaller([&] { doorBytes = Drain(fromDoor[0]); });
  auto start = std::chrono::steady_clock::now();
  ShowTextFile(door, base);
  FlushOutput(door);
  link->Release();
  close(fromDoor[1]);
  doorCaller.join();
  const double doorSeconds = Seconds(start);

  // cat of the same file into a pipe.
  int catPipe[2];
  if (pipe(catPipe) != 0) return 1;
  start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(catPipe[1], 1);
    close(catPipe[0]);
    close(catPipe[1]);
    execlp("cat", "cat", (base + ".asc").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(catPipe[1]);
  const size_t catBytes = Drain(catPipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const double catSeconds = Seconds(start);
  std::filesystem::remove_all(dir);

  const double mb = static_cast<double>(fileSize) / (1024.0 * 1024.0);
  std::printf("show_text_file: %.2f MB file, door sent %zu bytes, cat %zu bytes\n", mb, doorBytes,
              catBytes);
  std::printf("show_text_file: door %.4f s (%.1f MB/s), cat %.4f s (%.1f MB/s), ratio %.1fx\n",
              doorSeconds, mb / doorSeconds, catSeconds, mb / catSeconds, doorSeconds / catSeconds);
  return doorBytes == fileSize && catBytes == fileSize ? 0 : 1;
}
