#!/usr/bin/env bash
# ZMODEM throughput of a 20 MB download through the door, against the same transfer with no
# door in between.
#
# The door runs a remote session on stdin and stdout, which are two pipes to the caller;
# a small driver types the caller's keys up to "Hit enter to start Download", then hands
# the pipes to rz and times from the Enter to rz's end. The protocol is the demo's Zmodem
# entry (mvdsz send B$ zmodem), the file in a free area so that no limit refuses it.
# Measured the same way over the same kind of pipes:
#   sz | rz            bare lrzsz
#   mvdsz | rz         the driver alone (sz with its reports read, the result log written)
#   door | rz          the door starting the driver through /bin/sh on its line
# and the door's own CPU time while the driver runs (from /proc: it should be nil, the door
# waits for the driver). Then the same download on a telnet line (MORVA_LINK=telnet:PORT),
# where the door relays between the driver and the socket, against sz and rz joined by the
# same caller-side relay (the caller's telnet client, here written in Python) without door.
# The runs go in rounds of one of each, so that a busy moment of the machine falls on all
# alike; prints the median of each, and the ratios as medians of the rounds' pairs (door
# against bare sz on pipes, door against the relay without door on telnet). A one-kilobyte
# download is timed too, to tell what starting a transfer costs from what moving the data
# costs.
#
#   bash bench/door_zmodem_throughput.sh [BUILD_DIR] [RUNS]   (BUILD_DIR default: build;
#   build morva and mvdsz there first, as a Release build)
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${2:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
for program in morva mvdsz; do
  [ -x "$build/$program" ] || { echo "no $build/$program: build it first" >&2; exit 1; }
done
command -v sz >/dev/null && command -v rz >/dev/null ||
  { echo "lrzsz is not installed" >&2; exit 1; }

export MORVA_BINARY_DIR="$build" MORVA_SOURCE_DIR="$root" LC_ALL=C
exec /usr/bin/python3 - "$root" "$build" "$runs" <<'PYTHON'
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

root, build, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
from door_harness import Bbs, area_line, protocol_record  # noqa: E402

SIZE = int(os.environ.get("MORVA_BENCH_MB", "20")) * 1024 * 1024
work = tempfile.mkdtemp(prefix="morva-bench-")
big = os.path.join(work, "BIG.BIN")
with open(big, "wb") as f:
    f.write(os.urandom(SIZE))
# A one-kilobyte file: what a transfer costs whatever its size (starting the programs).
small_dir = os.path.join(work, "small")
os.makedirs(small_dir)
small = os.path.join(small_dir, "BIG.BIN")
with open(small, "wb") as f:
    f.write(os.urandom(1024))
env = dict(os.environ, PATH=build + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
env.pop("MORVA_LINK", None)


def check_received(directory, sent):
    if subprocess.run(["cmp", "-s", sent, os.path.join(directory, "BIG.BIN")]).returncode != 0:
        sys.exit("received file differs")


def fresh(name):
    directory = os.path.join(work, name)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    return directory


def over_pipes(sender, sender_env, sent):
    """Seconds from starting `sender` to rz's end, the two joined by two pipes."""
    to_sender_r, to_sender_w = os.pipe()
    to_rz_r, to_rz_w = os.pipe()
    into = fresh("in")
    start = time.monotonic()
    s = subprocess.Popen(sender, stdin=to_sender_r, stdout=to_rz_w, stderr=subprocess.DEVNULL,
                         env=sender_env)
    r = subprocess.Popen(["rz"], cwd=into, stdin=to_rz_r, stdout=to_sender_w,
                         stderr=subprocess.DEVNULL)
    for fd in (to_sender_r, to_sender_w, to_rz_r, to_rz_w):
        os.close(fd)
    r.wait()
    end = time.monotonic()
    s.wait()
    check_received(into, sent)
    return end - start


def make_bbs(sent=None):
    bbs = Bbs()
    bbs.set_connect_rate(115200)
    bbs.protocols = [protocol_record(
        "Z", "Zmodem (batch)", "mvdsz send B$ zmodem", "mvdsz receive B$ zmodem", 95, "D", 30)]
    bbs.areas = [area_line(bbs.path + "/files/", "Big files", free="Y",
                           files_bbs=bbs.path + "/files/FILES.BBS")]
    os.makedirs(bbs.file("files"), exist_ok=True)
    os.link(sent or big, bbs.file("files/BIG.BIN"))
    bbs.write("files/FILES.BBS", "BIG.BIN      Twenty megabytes\r\n")
    bbs.write_files()
    return bbs


class Caller:
    """The caller's side of the door's line during the menus: `read` and `write` move bytes,
    `wait_for` reads up to a text."""

    def __init__(self, read, write):
        self._read, self._write, self.seen = read, write, bytearray()

    def wait_for(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text.encode() not in self.seen:
            if time.monotonic() > deadline:
                sys.exit("no %r from the door; got %r" % (text, bytes(self.seen[-300:])))
            self.seen.extend(self._read())
        del self.seen[:self.seen.find(text.encode()) + len(text)]

    def type(self, keys):
        for k in keys:
            self._write(k.encode())
            time.sleep(0.15)

    def to_transfer(self):
        self.wait_for("Choice >")
        self.type("D")
        self.wait_for("Enter Filename # 1 >")
        self.type("BIG.BIN\r")
        self.wait_for("Enter Filename # 2 >")
        self.type("\r")
        self.wait_for(">ound Alarm >")
        self.type("N")
        self.wait_for(">bort...")

    def leave(self, door):
        self.wait_for("Updating Download Counters...")
        self.wait_for("Choice >")
        self.type("R")
        if door.wait(60) != 0:
            sys.exit("the door failed")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def reader(fd):
    def read():
        ready, _, _ = select.select([fd], [], [], 1.0)
        if not ready:
            return b""
        data = os.read(fd, 65536)
        if not data:
            sys.exit("the door ended early")
        return data
    return read


def through_door_on_pipes(sent):
    """Seconds from the Enter that starts the download to rz's end; the door's CPU seconds."""
    bbs = make_bbs(sent)
    try:
        to_door_r, to_door_w = os.pipe()
        from_door_r, from_door_w = os.pipe()
        door = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=to_door_r, stdout=from_door_w,
                                stderr=subprocess.DEVNULL, env=bbs.environment(env))
        os.close(to_door_r)
        os.close(from_door_w)
        caller = Caller(reader(from_door_r), lambda b: os.write(to_door_w, b))
        caller.to_transfer()
        into = fresh("in")
        cpu = cpu_seconds(door.pid)
        start = time.monotonic()
        os.write(to_door_w, b"\r")
        subprocess.run(["rz"], cwd=into, stdin=from_door_r, stdout=to_door_w,
                       stderr=subprocess.DEVNULL, check=True)
        seconds = time.monotonic() - start
        cpu = cpu_seconds(door.pid) - cpu
        check_received(into, sent)
        caller.leave(door)
        os.close(to_door_w)
        os.close(from_door_r)
        return seconds, cpu
    finally:
        bbs.cleanup()


# ---- the telnet line ------------------------------------------------------------------

def relay(line, program, telnet, until):
    """The caller's telnet client during the transfer: bytes between `line` and `program`
    (rz's socket), IAC IAC taken as one 255 on the way in and 255 doubled on the way out
    when `telnet`, untouched otherwise. Runs until `until()` is true."""
    for s in (line, program):
        s.setblocking(False)
    down, up = bytearray(), bytearray()
    held_iac = False
    line_open = True
    while not until():
        want_r = []
        if line_open and len(down) < 1 << 20:
            want_r.append(line)
        if len(up) < 1 << 20:
            want_r.append(program)
        want_w = ([program] if down else []) + ([line] if up else [])
        readable, writable, _ = select.select(want_r, want_w, [], 0.05)
        if line in readable:
            data = line.recv(1 << 18)
            if not data:
                line_open = False
            elif telnet:
                if held_iac:
                    data = b"\xff" + data
                held_iac = data.endswith(b"\xff") and \
                    (len(data) - len(data.rstrip(b"\xff"))) % 2 == 1
                if held_iac:
                    data = data[:-1]
                data = data.replace(b"\xff\xff", b"\xff")
            down.extend(data)
        if program in readable:
            data = program.recv(1 << 18)
            if data:
                up.extend(data.replace(b"\xff", b"\xff\xff") if telnet else data)
        for s, buffer in ((program, down), (line, up)):
            if s in writable and buffer:
                try:
                    del buffer[:s.send(buffer)]
                except BlockingIOError:
                    pass
    line.setblocking(True)


def with_relay(start_sender, line, telnet):
    """Starts rz on a socket pair, relays it to `line` until it ends; seconds from
    `start_sender()` to rz's end."""
    mine, theirs = socket.socketpair()
    into = fresh("in")
    start = time.monotonic()
    start_sender()
    rz = subprocess.Popen(["rz"], cwd=into, stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL)
    theirs.close()
    relay(line, mine, telnet, lambda: rz.poll() is not None)
    seconds = time.monotonic() - start
    mine.close()
    if rz.returncode != 0:
        sys.exit("rz failed")
    check_received(into, big)
    return seconds


def relayed_without_door():
    line, theirs = socket.socketpair()
    senders = []

    def start():
        senders.append(subprocess.Popen(["sz", big], stdin=theirs, stdout=theirs,
                                        stderr=subprocess.DEVNULL))
        theirs.close()
    seconds = with_relay(start, line, False)
    senders[0].wait()
    line.close()
    return seconds


def through_door_on_telnet():
    bbs = make_bbs()
    try:
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        door = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=bbs.environment(dict(env, MORVA_LINK="telnet:%d" % port)))
        deadline = time.monotonic() + 30
        while True:
            try:
                line = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                if time.monotonic() > deadline or door.poll() is not None:
                    sys.exit("cannot reach the door on telnet:%d" % port)
                time.sleep(0.05)
        # Binary both ways; the door's offers (ECHO, SUPPRESS-GO-AHEAD) are not answered,
        # which leaves them off, and nothing else is asked.
        line.sendall(bytes([255, 251, 0, 255, 253, 0]))

        def read():
            ready, _, _ = select.select([line], [], [], 1.0)
            return line.recv(65536) if ready else b""
        caller = Caller(read, line.sendall)
        caller.to_transfer()
        cpu = cpu_seconds(door.pid)
        seconds = with_relay(lambda: line.sendall(b"\r"), line, True)
        cpu = cpu_seconds(door.pid) - cpu
        caller.leave(door)
        line.close()
        return seconds, cpu
    finally:
        bbs.cleanup()


try:
    log_env = dict(env, DSZLOG=os.path.join(work, "dsz.log"))
    measures = {
        "bare": lambda: over_pipes(["sz", big], env, big),
        "tool": lambda: over_pipes(["mvdsz", "send", "115200", "zmodem", big], log_env, big),
        "tool_small": lambda: over_pipes(["mvdsz", "send", "115200", "zmodem", small], log_env,
                                         small),
        "door": lambda: through_door_on_pipes(big),
        "door_small": lambda: through_door_on_pipes(small),
        "relayed": relayed_without_door,
        "telnet": through_door_on_telnet,
    }
    results = {name: [] for name in measures}
    for _ in range(runs):
        for name, measure in measures.items():
            results[name].append(measure())
    seconds = {name: sorted(v if isinstance(v, float) else v[0] for v in values)
               for name, values in results.items()}
    door_cpu = max(v[1] for v in results["door"])
    telnet_cpu = max(v[1] for v in results["telnet"])
    telnet_cpu_median = sorted(v[1] for v in results["telnet"])[runs // 2]
finally:
    shutil.rmtree(work, ignore_errors=True)

mb = SIZE / 1048576


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def at(name, i):
    v = results[name][i]
    return v if isinstance(v, float) else v[0]


def paired(a, b):
    return median([at(a, i) / at(b, i) for i in range(runs)])


def line(label, name, extra=""):
    m = median(seconds[name])
    print("%-36s %.3f s %6.1f MB/s (median)%s" % (label, m, mb / m, extra))


print("file %d bytes; %d rounds of one run each; medians" % (SIZE, runs))
line("pipes:  sz | rz", "bare")
line("pipes:  mvdsz | rz", "tool")
line("pipes:  door (mvdsz) | rz", "door", "  door CPU at most %.2f s" % door_cpu)
print("pipes:  1 KB file: mvdsz %.3f s, door %.3f s (the start of any transfer)"
      % (median(seconds["tool_small"]), median(seconds["door_small"])))
print("pipes:  mvdsz / bare sz              %.2f x the time (median of pairs)"
      % paired("tool", "bare"))
print("pipes:  door / bare sz               %.2f x the time (median of pairs)"
      % paired("door", "bare"))
line("telnet: sz | caller relay | rz", "relayed")
line("telnet: door relay | caller | rz", "telnet",
     "  door CPU at most %.2f s, median %.2f s" % (telnet_cpu, telnet_cpu_median))
print("telnet: door / no door               %.2f x the time (median of pairs)"
      % paired("telnet", "relayed"))
PYTHON
