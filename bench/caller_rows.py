"""The searches and the listing as a caller meets them: the real `morva` of a fixture BBS on
two pipes, the caller answering every page prompt at once, against the tool a sysop would
use instead on the same files, its output read from a pipe the same way.

    name search "S"      find DIRS -iname PATTERN
    text search "K"      grep -i -F -r TEXT LISTDIRS
    new-files scan "N"   find DIRS -newermt DATE
    listing "L", "A"     ls -l DIR

The door is started and taken to the menu before the clock starts; a door run is timed from
the Enter that ends the caller's answer to the search's (or listing's) end text, a tool's
from its start to the end of its output. The runs go in pairs, door then tool, so that a
busy moment of the machine falls on both; the ratio is the median of the pairs' ratios.
Prints one line per row: ROW|work|door median|tool median|ratio|pairs; the work names the
page prompts the door run answered, each a round trip to the caller that the tool does not
make (bench_caller --round-trip measures one).

    python3 bench/caller_rows.py BUILD_DIR PAIRS [ROW ...]   (rows: see ROWS below)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
os.environ["MORVA_BINARY_DIR"] = os.path.abspath(sys.argv[1])
CALLER = os.path.join(os.path.abspath(sys.argv[1]), "bench", "bench_caller")
from door_harness import Bbs, area_line  # noqa: E402

PAIRS = int(sys.argv[2])
PER_AREA = 1000
OLD = time.mktime((2020, 6, 1, 12, 0, 0, 0, 0, -1))
NEW = time.mktime((2026, 11, 15, 12, 0, 0, 0, 0, -1))
NEEDLES = ["needle", "NEEDLE", "Needle", "NeEdLe"]
work = tempfile.mkdtemp(prefix="morva-bench-")


def area_dir(n):
    return os.path.join(work, "files", "a%03d" % n)


def list_dir(n):
    return os.path.join(work, "lists", "a%03d" % n)


def list_text(names):
    """FILES.BBS naming `names` (upper-cased), every hundredth line holding the needle in
    some letter case."""
    out = []
    for i, name in enumerate(names, 1):
        line = "%s  [%d] File number %d of the benchmark, " % (name.upper(), i % 17, i)
        if i % 100 == 50:
            line += "with a %s in it, " % NEEDLES[(i // 100) % 4]
        out.append(line + "a description of ordinary length\r\n")
    return "".join(out).encode("cp437")


def make_areas(count):
    """Areas 1..count of 1,000 empty files each (lower case on disk, every hundredth new),
    their FILES.BBS beside them and a copy apart (the text search reads only those)."""
    for n in range(1, count + 1):
        d, l = area_dir(n), list_dir(n)
        if os.path.isdir(d):
            continue
        os.makedirs(d)
        os.makedirs(l)
        names = ["f%07d.zip" % i for i in range(1, PER_AREA + 1)]
        for i, name in enumerate(names, 1):
            path = os.path.join(d, name)
            open(path, "wb").close()
            t = NEW if i % 100 == 37 else OLD
            os.utime(path, (t, t))
        for target in (d, l):
            with open(os.path.join(target, "FILES.BBS"), "wb") as f:
                f.write(list_text(names))


def make_listing(entries):
    d = os.path.join(work, "list%d" % entries)
    if not os.path.isdir(d):
        os.makedirs(d)
        names = ["f%07d.zip" % i for i in range(1, entries + 1)]
        for name in names:
            open(os.path.join(d, name), "wb").close()
        with open(os.path.join(d, "FILES.BBS"), "wb") as f:
            f.write(b" Benchmark area\r\n" + list_text(names))
    return d


def bbs_with(areas):
    bbs = Bbs()
    bbs.set_connect_rate(115200)
    bbs.config["HotKeys"] = "E"
    bbs.user["UserLastDate"] = "11-01-26"
    bbs.areas = areas
    bbs.write_files()
    return bbs


# The page prompts the last door run answered (its round trips to the caller).
PROMPTS = [0]


def timed_door(areas, keys, answer, end, prompts):
    """Seconds from `answer` (a text to wait for and the keys to type then) to `end`, the
    door taken there by `keys` (such pairs), every prompt of `prompts` answered at once: by
    bench_caller, a caller in C++, so that the caller's own time is small beside the
    door's."""
    bbs = bbs_with(areas)
    try:
        argv = [CALLER]
        for wait, typed in keys:
            argv += ["--step", wait, typed]
        argv += ["--timed", answer[0], answer[1], "--end", end]
        for prompt, typed in prompts:
            argv += ["--prompt", prompt, typed]
        out = subprocess.run(argv + ["--"] + bbs.argv(), cwd=bbs.path, env=bbs.environment(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=900)
        if out.returncode != 0:
            sys.exit("bench_caller failed on %r" % (argv,))
        seconds, _, answered = out.stdout.split()
        PROMPTS[0] = int(answered)
        return float(seconds)
    finally:
        bbs.cleanup()


def timed_tool(argv):
    r, w = os.pipe()
    start = time.monotonic()
    p = subprocess.Popen(argv, stdout=w, stderr=subprocess.DEVNULL)
    os.close(w)
    while os.read(r, 1 << 16):
        pass
    os.close(r)
    p.wait()
    return time.monotonic() - start


def area_lines(count, lists_apart=False):
    return [area_line(area_dir(n) + "/", "Area %d" % n,
                      files_bbs=(list_dir(n) if lists_apart else area_dir(n)) + "/FILES.BBS")
            for n in range(1, count + 1)]


SEARCH_PROMPTS = [("<Q>uit >", " "), ("Hit Enter To Continue...", "\\r")]
LISTER_PROMPTS = [("Q)uit >", "\\r")]


def name_search(count):
    make_areas(count)
    door = lambda: timed_door(area_lines(count), [("Choice >", "S")],
                              ("Search For >", "f0000?37.zip\\r"), "End of Search...",
                              SEARCH_PROMPTS)
    tool = lambda: timed_tool(["find"] + [area_dir(n) for n in range(1, count + 1)] +
                              ["-iname", "f0000?37.zip"])
    return "name search S, %d files" % (count * PER_AREA), door, tool, "find -iname"


def text_search(count):
    make_areas(count)
    door = lambda: timed_door(area_lines(count, True), [("Choice >", "K")],
                              ("Search For >", "needle\\r"), "End of Search...",
                              SEARCH_PROMPTS)
    tool = lambda: timed_tool(["grep", "-i", "-F", "-r", "needle"] +
                              [list_dir(n) for n in range(1, count + 1)])
    return "text search K, %d areas" % count, door, tool, "grep -i -F -r"


def new_files(count):
    make_areas(count)
    door = lambda: timed_door(area_lines(count), [("Choice >", "N")],
                              ("Check For New Files From [", "\\r"), "End Of List.....",
                              LISTER_PROMPTS)
    tool = lambda: timed_tool(["find"] + [area_dir(n) for n in range(1, count + 1)] +
                              ["-newermt", "2026-11-01"])
    return "new-files scan N, %d files" % (count * PER_AREA), door, tool, "find -newermt"


def listing(entries):
    d = make_listing(entries)
    areas = [area_line(d + "/", "Listing", files_bbs=d + "/FILES.BBS")]
    door = lambda: timed_door(areas, [("Choice >", "L")], ("Choice >", "A"), "End of List...",
                              LISTER_PROMPTS)
    tool = lambda: timed_tool(["ls", "-l", d])
    return "listing, %d entries" % entries, door, tool, "ls -l"


ROWS = {
    "S100": lambda: name_search(100),
    "K200": lambda: text_search(200),
    "K400": lambda: text_search(400),
    "N100": lambda: new_files(100),
    "N200": lambda: new_files(200),
    "L20000": lambda: listing(20000),
    "L200000": lambda: listing(200000),
}


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


try:
    for key in sys.argv[3:] or list(ROWS):
        work_text, door, tool, peer = ROWS[key]()
        door()
        tool()  # both in the page cache
        pairs = [(door(), tool()) for _ in range(PAIRS)]
        print("ROW|%s, %d pages|%.3f s|%s %.3f s|%.2fx|%d" % (
            work_text, PROMPTS[0], median(p[0] for p in pairs), peer, median(p[1] for p in pairs),
            median(p[0] / p[1] for p in pairs), PAIRS), flush=True)
finally:
    shutil.rmtree(work, ignore_errors=True)
