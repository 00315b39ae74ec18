"""Many nodes on one big file list on slow storage (scripts/stress.sh slow).

The areas lie on a FUSE passthrough that moves data at RATE bytes a second (slowfs.py). One
area's FILES.BBS is padded to LIST_MB megabytes. NODES download_booker processes book
BOOKINGS downloads each, two upload_processor nodes list UPLOADS uploads each, the sysop's
list_maintainer runs ROUNDS rounds (an edit, a sort, a move away and back), and a caller on a
real door pages the area PASSES times (each pass: the area's first two pages, then back to the
area menu). Afterwards the list's next rewrite applies its journal, and the list must hold
every counter, every upload's line and every other line once.

    /usr/bin/python3 slow_lists.py

Sizes from the environment: MORVA_SLOW_NODES (16), MORVA_SLOW_BOOKINGS (200),
MORVA_SLOW_LIST_MB (30), MORVA_SLOW_PASSES (100), MORVA_SLOW_ROUNDS (5), MORVA_SLOW_UPLOADS (3
per uploading node), MORVA_SLOW_RATE (8 MiB/s). Prints test, tries, failures per check and the
longest booking and wait; exit code 0 when every check had 0 failures, 1 otherwise, 2 when the
slow storage could not be mounted (nothing was checked then)."""

import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from door_harness import Bbs, PipeDoor, area_line, booked_counts, download_counters

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
HERE = os.path.dirname(os.path.abspath(__file__))
NODES = int(os.environ.get("MORVA_SLOW_NODES", "16"))
BOOKINGS = int(os.environ.get("MORVA_SLOW_BOOKINGS", "200"))
LIST_MB = float(os.environ.get("MORVA_SLOW_LIST_MB", "30"))
PASSES = int(os.environ.get("MORVA_SLOW_PASSES", "100"))
ROUNDS = int(os.environ.get("MORVA_SLOW_ROUNDS", "5"))
UPLOADS = int(os.environ.get("MORVA_SLOW_UPLOADS", "3"))
RATE = int(os.environ.get("MORVA_SLOW_RATE", str(8 * 1024 * 1024)))

BOOKED = ["B%02d.ZIP" % i for i in range(1, 9)]
EDITED, MOVED = "E.ZIP", "M.ZIP"


def program(name):
    path = os.path.join(BIN, "tests", name)
    return path if os.path.exists(path) else os.path.join(BIN, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def big_list():
    """The list: a heading, the booked entries, E.ZIP and M.ZIP, then filler entries up to
    LIST_MB megabytes. Returns its bytes and the filler names."""
    head = [" Utilities on slow storage"]
    head += ["%-12s A booked file %s" % (n, n[:3]) for n in BOOKED]
    head += ["%-12s Edited" % EDITED, "%-12s Moved to and fro" % MOVED]
    text = "".join(line + "\r\n" for line in head)
    filler = []
    line_size = 72
    count = max(0, int(LIST_MB * 1024 * 1024 - len(text)) // line_size)
    parts = [text]
    for i in range(count):
        name = "F%07d.ZIP" % i
        filler.append(name)
        parts.append(("%-12s filler entry number %07d of the big list, kept as it is"
                      % (name, i)).ljust(line_size - 2)[:line_size - 2] + "\r\n")
    return "".join(parts).encode("cp437"), filler


def mount(root, point):
    """Starts slowfs on `point`; returns the process, or None when it does not mount."""
    process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "slowfs.py"), root, point,
                                str(RATE), "20"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if os.path.ismount(point):
            return process
        if process.poll() is not None:
            break
        time.sleep(0.05)
    process.kill()
    out = process.communicate()[0].decode(errors="replace")
    print("slow: the slow storage did not mount: %s" % out.strip(), file=sys.stderr)
    return None


def unmount(point, process):
    subprocess.run(["fusermount3", "-u", point], check=False)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()


def wait_for_either(caller, patterns, after, timeout=900):
    """Waits until one of `patterns` appears after `after`; returns (pattern, its end)."""
    deadline = time.monotonic() + timeout
    while True:
        out = caller.output()
        found = [(out.find(p, after), p) for p in patterns if out.find(p, after) >= 0]
        if found:
            at, pattern = min(found)
            return pattern, at + len(pattern)
        if time.monotonic() > deadline:
            raise AssertionError("none of %r came" % (patterns,))
        time.sleep(0.02)


def pager_pass(caller, at):
    """One pass: the area's first two pages and back to the area menu; a share error is
    counted and answered with Enter. Returns (share errors, the longest wait for a page in
    seconds, where the output stands)."""
    errors = 0
    longest = 0.0
    caller.type("A")
    for page in range(2):
        started = time.monotonic()
        pattern, at = wait_for_either(caller, [b"Q)uit >", b"Hit Enter"], at)
        longest = max(longest, time.monotonic() - started)
        if pattern == b"Hit Enter":
            errors += 1
            caller.type("\r")
            return errors, longest, caller.wait_for(b"Choice >", after=at, timeout=900)
        caller.type("\r" if page == 0 else "Q")
    return errors, longest, caller.wait_for(b"Choice >", after=at, timeout=900)


def run(work, point):
    caller_bbs = Bbs()
    root = caller_bbs.path + "/"
    util, games = point + "/util/", point + "/games/"
    os.makedirs(util)
    os.makedirs(games)
    util_list, games_list = util + "FILES.BBS", games + "FILES.BBS"
    caller_bbs.areas = [area_line(util, "Utilities", files_bbs=util_list),
                        area_line(games, "Games", files_bbs=games_list)]
    caller_bbs.config["NodeNumber"] = "20"
    caller_bbs.user["UserTimeLimit"] = 600
    caller_bbs.drop[11] = "600"
    listing, filler = big_list()
    with open(util_list, "wb") as f:
        f.write(listing)
    with open(games_list, "wb") as f:
        f.write(b"G.ZIP        A game\r\n")
    for name in BOOKED + [EDITED, MOVED]:
        with open(util + name, "wb") as f:
            f.write(b"u" * 1000)
    scanner = os.path.join(work, "scan.sh")
    with open(scanner, "w") as f:
        f.write("exit 0\n")
    print("slow: %d nodes x %d bookings, %d uploads, %d rounds, %d passes; list %.1f MB on "
          "storage at %.1f MB/s" % (NODES, BOOKINGS, 2 * UPLOADS, ROUNDS, PASSES,
                                    len(listing) / 1e6, RATE / 1e6), flush=True)

    started = time.monotonic()
    workers = []
    orders = {}
    for node in range(NODES):
        cwd = os.path.join(work, "node%d" % node)
        os.makedirs(cwd)
        k = node % len(BOOKED)
        orders[node] = BOOKED[k:] + BOOKED[:k]
        workers.append(subprocess.Popen(
            [program("download_booker"), util, util_list, str(BOOKINGS)] + orders[node],
            cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
    for node in (31, 32):
        cwd = os.path.join(work, "up%d" % node)
        os.makedirs(cwd)
        workers.append(subprocess.Popen(
            [program("upload_processor"), str(node), util, util_list, str(UPLOADS),
             "sh %s F$" % scanner], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
    os.makedirs(os.path.join(work, "sysop"))
    workers.append(subprocess.Popen(
        [program("list_maintainer"), util, util_list, games, games_list, str(ROUNDS), EDITED,
         MOVED], cwd=os.path.join(work, "sysop"), stdout=subprocess.PIPE, stderr=subprocess.PIPE))

    share_errors = 0
    longest_wait = 0.0
    passes = 0
    with PipeDoor(caller_bbs) as caller:
        at = caller.wait_for_prompt(timeout=120)
        caller.type("L")
        at = caller.wait_for(b"Choice >", after=at, timeout=600)
        while passes < PASSES:
            errors, waited, at = pager_pass(caller, at)
            if waited > 5 or errors:
                print("slow: pass %d waited %.1f s for a page (at %.0f s)%s"
                      % (passes + 1, waited, time.monotonic() - started,
                         "; a share error" if errors else ""), flush=True)
            share_errors += errors
            longest_wait = max(longest_wait, waited)
            passes += 1
        caller.type("=")
        caller.wait_for_prompt(after=at, timeout=600)
        caller.type("R")
        caller.finish(timeout=600)
    results = []
    longest = 0
    for process in workers:
        out, err = process.communicate(timeout=24 * 3600)
        if process.returncode != 0:
            print("slow: a node failed: %s" % err.decode(errors="replace"), file=sys.stderr)
            results.append(("node exit codes", 1, 1))
        match = re.search(rb"longest booking (\d+) ms", err)
        if match:
            longest = max(longest, int(match.group(1)))
    elapsed = time.monotonic() - started

    # The list's next rewrite applies its journal.
    subprocess.run([program("download_booker"), util, util_list, "0", BOOKED[0]],
                   cwd=os.path.join(work, "node0"), check=True, timeout=3600)
    journal_left = os.path.exists(util + ".FILES.BBS.journal")

    text = read(util_list).decode("cp437")
    lines = text.split("\r\n")
    counters = download_counters(text)
    booked = collections.Counter()
    for node in range(NODES):
        booked += booked_counts(orders[node], BOOKINGS)
    lost_counters = sum(max(0, booked[n] - (counters.get(n) or 0)) for n in BOOKED)
    extra_counters = sum(max(0, (counters.get(n) or 0) - booked[n]) for n in BOOKED)
    entry_names = collections.Counter(line.split(" ")[0] for line in lines if line[:1] not in ("", " "))
    lost_lines = sum(1 for n in filler + BOOKED + [EDITED, MOVED] if entry_names[n] != 1)
    uploads = ["N%dF%d.ZIP" % (node, i) for node in (31, 32) for i in range(1, UPLOADS + 1)]
    lost_uploads = sum(1 for n in uploads if entry_names[n] != 1)
    edited = [line for line in lines if line.startswith(EDITED)]
    edits_kept = len(edited) == 1 and edited[0].endswith("Edited" + "!" * ROUNDS)
    log = read(os.path.join(work, "system.log")).decode("cp437") if os.path.exists(
        os.path.join(work, "system.log")) else ""
    given_up = log.count("not raised")

    results += [
        ("counters booked", NODES * BOOKINGS, lost_counters + extra_counters + given_up),
        ("upload lines", len(uploads), lost_uploads),
        ("other list lines", len(filler) + len(BOOKED) + 2, lost_lines + (0 if edits_kept else 1)),
        ("pager passes without a share error", passes, share_errors),
        ("journal applied by the next rewrite", 1, 1 if journal_left else 0),
    ]
    print("slow: test, tries, failures")
    for name, tries, failures in results:
        print("slow: %s, %d, %d" % (name, tries, failures))
    print("slow: longest booking %d ms; longest wait of the pager for the first page %.1f s; "
          "%.0f s in all" % (longest, longest_wait, elapsed), flush=True)
    caller_bbs.cleanup()
    return all(failures == 0 for _, _, failures in results)


def main():
    work = tempfile.mkdtemp(prefix="morva-slow-")
    disk, point = os.path.join(work, "disk"), os.path.join(work, "slow")
    os.makedirs(disk)
    os.makedirs(point)
    fs = mount(disk, point)
    if fs is None:
        shutil.rmtree(work, ignore_errors=True)
        return 2
    try:
        good = run(work, point)
    finally:
        unmount(point, fs)
        shutil.rmtree(work, ignore_errors=True)
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
