"""Hostile archives against the built mvscan, many times over (scripts/stress.sh archives).

Each case builds its archive at run time and checks what mvscan must guarantee: a bomb,
a hanging unpacker or a limit is "could not check" (exit 2) and never clean, nothing is
written outside the scratch tree, the scratch tree and hidden copies are gone afterwards
(after kill -9: after the next run), and the upload directory holds either the original or
the converted archive, exactly as the report says.

    /usr/bin/python3 hostile_archives.py [TRIES] [SEED]

prints one line per case: test, tries, failures (and the first failures' reasons)."""

import glob
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from test_mvscan import MVSCAN, TEXT, lzh_archive, read_report, zip_bomb

CLEAN, VIRUS, BAD = 0, 1, 2


class Failure(Exception):
    pass


def check(condition, why):
    if not condition:
        raise Failure(why)


class Place:
    """A fresh upload directory, scratch parent and report for one try."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="mvscan-stress-")
        self.uploads = os.path.join(self.root, "upload")
        self.scratch = os.path.join(self.root, "scratch")
        self.report = os.path.join(self.root, "report")
        os.mkdir(self.uploads)
        os.mkdir(self.scratch)
        self.env = dict(os.environ, MORVA_SCAN_SCRATCH=self.scratch, MORVA_SCAN_REPORT=self.report,
                        TMPDIR=self.scratch)
        self.env.pop("MORVA_CLAMSCAN", None)

    def put(self, name, data):
        path = os.path.join(self.uploads, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run(self, *args, env=None, timeout=300):
        return subprocess.run([MVSCAN, *args], env=env or self.env, capture_output=True,
                              timeout=timeout, cwd=self.root)

    def leftovers(self):
        """What a check must not leave: scratch trees and hidden copies."""
        return (glob.glob(os.path.join(self.scratch, "mvscan.*")) +
                glob.glob(os.path.join(self.uploads, ".mvscan-*")))

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def expect_unchecked(place, result, what):
    check(result.returncode == BAD, f"{what}: exit {result.returncode}, not 2")
    report = read_report(place.report)
    check(report is not None and report.get("verdict") == "unchecked", f"{what}: report {report}")
    check(not place.leftovers(), f"{what}: left {place.leftovers()}")


def zip_bomb_listed(place, rng):
    # Many highly compressible entries: declared far over the size limit.
    path = place.put("BOMB.ZIP", zip_bomb(rng.randint(20, 60), 64 << 20))
    started = time.monotonic()
    r = place.run("--archive-test-only", path)
    expect_unchecked(place, r, "zip bomb")
    check(time.monotonic() - started < 30, "zip bomb: took %.1fs" % (time.monotonic() - started))


def zip_bomb_timed(place, rng):
    # The listing allowed (a huge size limit): the test itself must run out of time.
    path = place.put("BOMB.ZIP", zip_bomb(40, 256 << 20))
    started = time.monotonic()
    r = place.run("--archive-test-only", "--size-limit", "1000G", "--time-limit", "2", path)
    expect_unchecked(place, r, "timed bomb")
    took = time.monotonic() - started
    check(took < 60, f"timed bomb: took {took:.1f}s")


def arj_bomb(place, rng):
    zeros = os.path.join(place.root, "ZEROS.BIN")
    with open(zeros, "wb") as f:
        f.truncate(rng.choice([200, 400]) << 20)
    path = os.path.join(place.uploads, "BOMB.ARJ")
    subprocess.run(["arj", "a", "-y", "-e", path, zeros], stdout=subprocess.DEVNULL, check=True,
                   timeout=300)
    os.unlink(zeros)
    r = place.run("--convert", "ZIP", "--archive-test-only", "--size-limit", "100M", path)
    expect_unchecked(place, r, "arj bomb")
    check(os.listdir(place.uploads) == ["BOMB.ARJ"], f"arj bomb: {os.listdir(place.uploads)}")


def deep_tree(place, rng):
    src = os.path.join(place.root, "src")
    depth = rng.randint(50, 120)
    deep = os.path.join(src, *["D"] * depth)
    os.makedirs(deep)
    with open(os.path.join(deep, "DEEP.TXT"), "wb") as f:
        f.write(TEXT)
    path = os.path.join(place.uploads, "DEEP.ARJ")
    subprocess.run(["arj", "a", "-r", "-y", path, "D"], cwd=src, stdout=subprocess.DEVNULL,
                   check=True, timeout=120)
    r = place.run("--convert", "ZIP", "--archive-test-only", path)
    deep_tree.outcomes[r.returncode] = deep_tree.outcomes.get(r.returncode, 0) + 1
    check(not place.leftovers(), f"deep tree: left {place.leftovers()}")
    report = read_report(place.report)
    check(report is not None and report.get("file") in os.listdir(place.uploads),
          f"deep tree: report {report} against {os.listdir(place.uploads)}")
    check(r.returncode in (CLEAN, BAD), f"deep tree: exit {r.returncode}")


deep_tree.outcomes = {}


def path_tricks(place, rng):
    names = ["../ESCAPE1.TXT", "/tmp/ESCAPE2.TXT", "SUB/../../ESCAPE3.TXT", "..\\ESCAPE4.TXT",
             "\\ESCAPE5.TXT"]
    rng.shuffle(names)
    path = place.put("TRICK.LZH", lzh_archive([(n, TEXT) for n in names] + [("OK.TXT", TEXT)]))
    r = place.run("--convert", "ZIP", "--archive-test-only", path)
    check(r.returncode in (CLEAN, BAD), f"path tricks: exit {r.returncode}")
    escaped = [p for d in (place.root, place.uploads, place.scratch, "/tmp")
               for p in glob.glob(os.path.join(d, "ESCAPE*.TXT"))]
    check(not escaped, f"path tricks: wrote {escaped}")
    check(not place.leftovers(), f"path tricks: left {place.leftovers()}")


def slow_unpacker(place, rng):
    bin_dir = os.path.join(place.root, "bin")
    os.mkdir(bin_dir)
    fake = os.path.join(bin_dir, "lha")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\ncase \"$1\" in l) exit 1;; t*) exit 0;; esac\n"
                "head -c 4096 /dev/zero > \"${1#xqw=}/F.TXT\"; sleep 600 & sleep 600\n")
    os.chmod(fake, 0o755)
    env = dict(place.env, PATH=bin_dir + ":" + place.env["PATH"])
    path = place.put("SLOW.LZH", lzh_archive([("A.TXT", TEXT)]))
    limit = rng.randint(1, 3)
    started = time.monotonic()
    r = place.run("--archive-test-only", "--time-limit", str(limit), path, env=env)
    expect_unchecked(place, r, "slow unpacker")
    check(time.monotonic() - started < limit + 30, "slow unpacker: not stopped in time")
    left = subprocess.run(["pgrep", "-f", f"^sleep 600$"], capture_output=True, text=True)
    # Only sleeps started from this try's fake can be told apart: by their environment.
    for pid in left.stdout.split():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                mine = place.root.encode() in f.read()
        except OSError:
            continue
        check(not mine, "slow unpacker: its child outlived the time limit")


def big_arj(place, rng):
    """An ARJ of a few MB of poorly compressible text, so that a conversion takes a while."""
    src = os.path.join(place.root, "src")
    os.mkdir(src)
    for i in range(8):
        with open(os.path.join(src, f"F{i}.TXT"), "wb") as f:
            f.write(bytes(rng.getrandbits(8) for _ in range(1 << 16)) * 8)
    path = os.path.join(place.uploads, "CONV.ARJ")
    subprocess.run(["arj", "a", "-y", path, "*.TXT"], cwd=src, stdout=subprocess.DEVNULL,
                   check=True, timeout=120)
    shutil.rmtree(src)
    return path


def signal_during_conversion(sig):
    def case(place, rng):
        path = big_arj(place, rng)
        p = subprocess.Popen([MVSCAN, "--convert", "ZIP", "--archive-test-only", path],
                             env=place.env, stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(rng.uniform(0, 0.6))
        try:
            os.killpg(p.pid, sig)  # the whole group, as a BBS ends a door's programs
        except ProcessLookupError:
            pass
        status = p.wait(timeout=120)
        report = read_report(place.report)
        if sig == signal.SIGKILL:
            # The next run cleans up after the killed one.
            place.run("--archive-test-only", place.put("PLAIN.TXT", TEXT),
                      env=dict(place.env, MORVA_SCAN_REPORT=""))
            os.unlink(os.path.join(place.uploads, "PLAIN.TXT"))
        check(not place.leftovers(), f"{sig.name}: left {place.leftovers()}")
        names = sorted(os.listdir(place.uploads))
        check(names in (["CONV.ARJ"], ["CONV.ZIP"]), f"{sig.name}: upload directory {names}")
        if sig == signal.SIGKILL and status != CLEAN:
            check(report is None or report.get("file") == names[0],
                  f"{sig.name}: report {report} against {names}")
            return
        if status == -sig:
            # It came before mvscan set up its handlers, at its very start: nothing was
            # begun, so nothing may be there but the upload as it came.
            check(report is None and names == ["CONV.ARJ"], f"{sig.name}: died with {report}")
            return
        check(status in (CLEAN, BAD), f"{sig.name}: exit {status}")
        check(report is not None and report.get("file") == names[0],
              f"{sig.name}: report {report} against {names}")
        check((status == CLEAN) == (report.get("verdict") == "clean"), f"{sig.name}: {report}")
        check(("made" in report) == (names == ["CONV.ZIP"]), f"{sig.name}: {report}")
    return case


CASES = [
    ("zip bomb, by its listing", zip_bomb_listed, 1),
    ("zip bomb, by the time limit", zip_bomb_timed, 1),
    ("arj bomb, converting", arj_bomb, 1),
    ("deep tree, converting", deep_tree, 1),
    ("path tricks, converting", path_tricks, 1),
    ("hanging unpacker", slow_unpacker, 1),
    ("SIGTERM during conversion", signal_during_conversion(signal.SIGTERM), 2),
    ("SIGINT during conversion", signal_during_conversion(signal.SIGINT), 2),
    ("SIGHUP during conversion", signal_during_conversion(signal.SIGHUP), 2),
    ("SIGKILL during conversion", signal_during_conversion(signal.SIGKILL), 2),
]


def main():
    tries = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else random.randrange(1 << 30)
    rng = random.Random(seed)
    print(f"hostile archives: seed {seed}; test, tries, failures")
    total = 0
    for name, case, weight in CASES:
        failures = []
        for _ in range(tries * weight):
            place = Place()
            try:
                case(place, rng)
            except Failure as e:
                failures.append(str(e))
            finally:
                place.close()
        total += len(failures)
        print(f"{name}, {tries * weight}, {len(failures)}", flush=True)
        for why in failures[:3]:
            print(f"    {why}", flush=True)
    print(f"deep tree exit codes: {deep_tree.outcomes}")
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
