// A door waiting at a key prompt on a real pipe link: the CPU time it uses while nobody
// types. The door sleeps in poll() on the line until the next whole second (the guard's
// checks run once a second), so the figure should stay far below 1% of one core.
//
//   bench_idle_wait [seconds]     (default 30)

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench_support.h"
#include "door/app/door.h"
#include "door/session/console.h"
#include "door/session/guard.h"
#include "platform/link/link.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morva;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  int toDoor[2];
  int fromDoor[2];
  if (pipe(toDoor) != 0 || pipe(fromDoor) != 0) return 1;

  bench::RemoteDoor remote(MakeStreamLink(toDoor[0], fromDoor[1]), 38400, 24 * 60);
  Door& door = remote.door;
  door.session.CarrierWatch = true;

  // The caller: reads what the door sends, and types one key after `seconds`.
  std::thread drain([&] {
    char buffer[4096];
    while (read(fromDoor[0], buffer, sizeof buffer) > 0) {
    }
  });
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const char key = 'x';
    if (write(toDoor[1], &key, 1) != 1) std::abort();
  });

  SendText(door, "Choice >");
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  const std::string key = GetKey(door, true);
  const double cpu = CpuSeconds() - cpuStart;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  caller.join();
  remote.link->Release();
  close(fromDoor[1]);
  drain.join();

  std::printf("idle_wait: key %s after %.2f s waiting at a prompt\n",
              key == "x" ? "received" : "MISSING", wall);
  std::printf("idle_wait: CPU time %.4f s = %.4f%% of one core (target < 1%%)\n", cpu,
              100.0 * cpu / wall);
  return key == "x" ? 0 : 1;
}
