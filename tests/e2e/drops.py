"""Ending a remote session from outside at a chosen moment: the caller's line drops, or the
door gets SIGTERM, SIGINT or SIGHUP. Used by test_door_drops.py (a few fixed runs) and by
`scripts/stress.sh drops` (many random ones).

Each run builds a BBS with one area of 40 files and a protocol whose driver books the first
file in the result log and then, with a child of its own (`sleep`), reads the line until it
ends, as a driver in the middle of a long transfer does. At the moment chosen (the main menu, the area listing, the lister's
page prompt, the download name prompt, or during the transfer) the line drops or the signal
comes, and then:

* the door ends within a few seconds, with exit code 0;
* the user record is handed back, with the download booked when the driver had logged it
  (and then the file's counter raised once and the result log gone);
* the driver and the program it started are gone.

    python3 drops.py [RUNS] [SEED]     # random runs on pipes and on telnet, a line a run
"""

import os
import random
import signal
import subprocess
import sys
import threading
import time

from door_harness import Bbs, protocol_record, read_within, type_slowly
from test_door_zmodem_telnet import TelnetClient, connect, free_port

MOMENTS = ("menu", "listing", "lister", "download prompt", "transfer")
EVENTS = ("drop", "SIGTERM", "SIGINT", "SIGHUP")
LINES = ("pipes", "telnet")
FILES = 40
DRIVER = """printf 'z   2048 38400 bps 3600 cps 0 errors 0 1024 %sfiles/util/F01.ZIP 0\\r\\n' > dsz.log
sleep 60 &
echo $! > sleeper.pid
echo $$ > driver.pid
cat > /dev/null
kill $!
"""


def make_bbs():
    bbs = Bbs()
    bbs.protocols = [protocol_record("Z", "Hanging driver", "sh " + bbs.path + "/driver.sh", "",
                                     result_type="D", files=10)]
    bbs.write("driver.sh", DRIVER % (bbs.path + "/"))
    listing = b""
    for n in range(1, FILES + 1):
        name = "F%02d.ZIP" % n
        bbs.write("files/util/" + name, os.urandom(2048))
        listing += name.ljust(13).encode() + b"File number %d\r\n" % n
    bbs.write("files/util/FILES.BBS", listing)
    return bbs


class PipeCaller:
    """The caller at the far end of the door's stdin and stdout pipes."""

    def __init__(self, bbs):
        bbs.write_files()
        self.proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=bbs.environment())
        self.out = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = read_within(self.proc.stdout.fileno(), 0.1, 4096)
            if data is None:
                return
            with self.lock:
                self.out += data

    def received(self):
        with self.lock:
            return bytes(self.out)

    def type(self, keys):
        def send(data):
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        type_slowly(send, keys)

    def drop(self):
        self.proc.stdin.close()


class TelnetCaller:
    """The caller on a telnet line (MORVA_LINK=telnet:PORT)."""

    def __init__(self, bbs):
        bbs.write_files()
        port = free_port()
        self.proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     env=bbs.environment({"MORVA_LINK": "telnet:%d" % port}))
        self.sock = connect(port, self.proc)
        self.telnet = TelnetClient(self.sock)
        self.out = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        self.sock.settimeout(0.1)
        while True:
            try:
                data = self.sock.recv(4096)
            except TimeoutError:
                continue
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.out += self.telnet.decode(data)

    def received(self):
        with self.lock:
            return bytes(self.out)

    def type(self, keys):
        type_slowly(lambda b: self.telnet.send(TelnetClient.encode(b)), keys)

    def drop(self):
        self.sock.close()


def wait_until(test, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not test():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def process_gone(pid, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        # A zombie whose parent is gone counts as gone once its parent has reaped it.
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().split(")")[-1].split()[0] == "Z":
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False


def run(line, moment, event, delay=0.0):
    """One run; raises AssertionError with the reason when something is wrong."""
    bbs = make_bbs()
    try:
        caller = (PipeCaller if line == "pipes" else TelnetCaller)(bbs)
        door = caller.proc
        try:
            def seen(text, after=0):
                wait_until(lambda: text in caller.received()[after:], repr(text))

            seen(b"Choice >")
            if moment in ("listing", "lister"):
                caller.type("L")
                seen(b"<=>Quit")
                mark = len(caller.received())
                caller.type("A")
                if moment == "lister":
                    seen(b")ownload", mark)
            elif moment in ("download prompt", "transfer"):
                caller.type("D")
                seen(b"Enter Filename # 1 >")
                if moment == "transfer":
                    caller.type("F01\r")
                    seen(b"Enter Filename # 2 >")
                    caller.type("\r")
                    seen(b">ound Alarm >")
                    caller.type("N")
                    seen(b">bort...")
                    caller.type("\r")
                    wait_until(lambda: bbs.exists("sleeper.pid") and bbs.exists("driver.pid"),
                               "the driver")
            time.sleep(delay)
            if event == "drop":
                caller.drop()
            else:
                door.send_signal(getattr(signal, event))
            try:
                code = door.wait(15)
            except subprocess.TimeoutExpired:
                raise AssertionError("the door did not end")
            # A program left behind would hold stderr open: read only what has come.
            errors = (read_within(door.stderr.fileno(), 1.0) or b"").decode(errors="replace")
            if code != 0:
                raise AssertionError("exit code %d: %s" % (code, errors))
            if not bbs.user_record_rewritten():
                raise AssertionError("the user record was not handed back: " + errors)
            record = bbs.user_record_after()
            booked = moment == "transfer"
            if record["UserDownloads"] != 3 + booked:
                raise AssertionError("UserDownloads %d" % record["UserDownloads"])
            if booked:
                listing = bbs.read("files/util/FILES.BBS")
                if not listing.startswith(b"F01.ZIP      [1]File number 1\r\n"):
                    raise AssertionError("counter: %r" % listing[:40])
                if bbs.exists("dsz.log"):
                    raise AssertionError("the result log is left")
                for name in ("driver.pid", "sleeper.pid"):
                    pid = int(bbs.read(name))
                    if not process_gone(pid):
                        raise AssertionError("%s %d is still running" % (name, pid))
        finally:
            if door.poll() is None:
                door.kill()
                door.wait()
            door.stderr.close()
    finally:
        bbs.cleanup()


def main(argv):
    runs = int(argv[1]) if len(argv) > 1 else 200
    seed = int(argv[2]) if len(argv) > 2 else int(time.time())
    rng = random.Random(seed)
    print("seed", seed)
    failures = 0
    for n in range(runs):
        line = LINES[n % len(LINES)]
        moment = rng.choice(MOMENTS)
        event = rng.choice(EVENTS)
        delay = rng.uniform(0, 0.3)
        try:
            run(line, moment, event, delay)
            print("ok     %3d %-6s %-15s %-7s %.2f" % (n + 1, line, moment, event, delay))
        except AssertionError as e:
            failures += 1
            print("FAILED %3d %-6s %-15s %-7s %.2f: %s" % (n + 1, line, moment, event, delay, e))
        sys.stdout.flush()
    print("%d runs, %d failed" % (runs, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
