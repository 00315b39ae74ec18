"""Signals, kills and dropped lines while the built door processes an upload
(scripts/stress.sh uploads, and a few tries in test_door_upload_signals.py).

Each try uploads four announced files with the real sz through the demo's Zmodem entry;
the sysop's scanner (a script that takes a while over each file) is checking them when the
try ends the door: SIGTERM, SIGHUP, SIGKILL (then a second door start) or a dropped line, at
a random moment of the processing. Afterwards no file may be left in the upload directory,
where a caller could fetch it by name, unless the scanner checked it and the list names it;
no work file of the door (s.bat, the scan report, the upload journal) may be left; a door
that was not killed must end with exit code 0.

    /usr/bin/python3 upload_signals.py [TRIES] [SEED] [KIND]

prints one line per kind: test, tries, failures (and the first failures' reasons)."""

import glob
import os
import random
import signal
import sys
import tempfile
import time

from door_harness import Bbs, binary
from test_door_download import CallerLine, demo_protocols

KINDS = ("SIGTERM", "SIGHUP", "SIGKILL", "dropped line")
NAMES = ("ONE.ZIP", "TWO.TXT", "THREE.ZIP", "FOUR.TXT")


class Failure(Exception):
    pass


def check(condition, why):
    if not condition:
        raise Failure(why)


def upload_bbs(scan_seconds):
    """A BBS with the demo's Zmodem entry, scanning on, and a scanner that notes each file
    (before and after its check) and takes `scan_seconds` over it."""
    binary("mvdsz")
    demo = demo_protocols()
    keys = [protocol[0] for protocol in demo.PROTOCOLS]
    bbs = Bbs()
    bbs.protocols = [demo.protocol_table()]
    bbs.stored_protocol = keys.index("Z") + 1
    os.makedirs(bbs.file("uploads"), exist_ok=True)
    bbs.write("scan.sh", ("echo \"$1\" >> %s/started.txt\nsleep %s\necho \"$1\" >> %s/scanned.txt\n"
                          "exit 0\n" % (bbs.path, scan_seconds, bbs.path)).encode())
    command = "sh %s/scan.sh F$" % bbs.path
    bbs.config.update(VirusScan="E", ScanCommand=command, ConvertCommand=command)
    return bbs


def announce(line, names):
    line.wait_for("Choice >")
    line.type("U")
    line.wait_for("Hit Enter To Continue...")
    line.type("\r")
    for number, name in enumerate(names, 1):
        line.wait_for("Enter Filename # %d >" % number)
        line.type(name + "\r")
        line.wait_for("Enter blank line to Quit")
        line.type("File %d\r\r" % number)
    line.wait_for("Enter Filename # %d >" % (len(names) + 1))
    line.type("\r")
    line.wait_for(">bort...")
    line.type("\r")
    line.wait_for("Start your transfer now!.......")


def wait_until(condition, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False


def leftovers(bbs):
    """The door's work files in its directory."""
    found = []
    for pattern in ("s[0-9]*-*.bat", "scan[0-9]*-*.rep", "up[0-9]*-*.job*", "dl[0-9]*-*.bat"):
        found += [os.path.basename(p) for p in glob.glob(os.path.join(bbs.path, pattern))]
    return found


def unchecked_in_reach(bbs):
    """Files in the upload directory that a caller could fetch although the scanner did not
    check them to the end, or that the list does not name."""
    scanned = bbs.read("scanned.txt").decode() if bbs.exists("scanned.txt") else ""
    listed = bbs.read("uploads/Files.bbs").decode("cp437") if bbs.exists(
        "uploads/Files.bbs") else ""
    bad = []
    for name in os.listdir(bbs.file("uploads")):
        if name.lower() == "files.bbs":
            continue
        checked = any(line.endswith("/" + name) for line in scanned.splitlines())
        named = any(line.startswith(name + " ") for line in listed.splitlines())
        if not (checked and named):
            bad.append(name)
    return bad


def one_try(kind, rng, source, scan_seconds=0.3):
    bbs = upload_bbs(scan_seconds)
    try:
        line = CallerLine.on_stdio(bbs)
        try:
            announce(line, NAMES)
            sz = line.receive(["sz", *NAMES], source)
            check(sz.returncode == 0, "sz: %s" % sz.stderr.decode(errors="replace")[-300:])
            # Processing has begun once the scanner has the first file.
            check(wait_until(lambda: bbs.exists("started.txt"), 30), "no scan started")
            time.sleep(rng.uniform(0, scan_seconds * len(NAMES) * 1.2))
            if kind == "dropped line":
                line.mine.close()
            else:
                line.proc.send_signal(getattr(signal, kind))
            code = line.proc.wait(timeout=120)
            if kind != "SIGKILL":
                check(code == 0, "the door ended with %s" % code)
        finally:
            if line.proc.poll() is None:
                line.proc.kill()
                line.proc.wait()
            line.proc.stderr.close()
            try:
                line.mine.close()
            except OSError:
                pass
        if kind == "SIGKILL":
            # The scanner the killed door started may still be at its file: let it end, as
            # the next caller's door start comes later anyway.
            time.sleep(scan_seconds + 0.2)
            again = CallerLine.on_stdio(bbs)
            try:
                again.wait_for("Choice >")
                again.type("R")
                check(again.finish(60) == 0, "the next door start failed")
            finally:
                again.close()
        bad = unchecked_in_reach(bbs)
        check(not bad, "unchecked where a caller can fetch them: %s" % bad)
        left = leftovers(bbs)
        check(not left, "work files left: %s" % left)
    finally:
        bbs.cleanup()


def caller_source():
    source = tempfile.mkdtemp(prefix="morva-caller-")
    for index, name in enumerate(NAMES):
        with open(os.path.join(source, name), "wb") as f:
            f.write(os.urandom(2000 + 3000 * index))
    return source


def main():
    tries = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else int(time.time())
    kinds = [sys.argv[3]] if len(sys.argv) > 3 else KINDS
    rng = random.Random(seed)
    source = caller_source()
    print("seed %d" % seed)
    print("| test | tries | failures |")
    print("|---|---|---|")
    total = 0
    for kind in kinds:
        failures = []
        for _ in range(tries):
            try:
                one_try(kind, rng, source)
            except Exception as failure:  # every way a try can fail counts
                failures.append(str(failure) or type(failure).__name__)
        total += len(failures)
        print("| %s during upload processing | %d | %d |" % (kind, tries, len(failures)))
        for why in failures[:3]:
            print("    %s" % why)
        sys.stdout.flush()
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
