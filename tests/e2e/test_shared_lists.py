"""Many nodes on one file list, and nodes that die in the middle of a rewrite.

* Nodes: 16 door processes (download_booker) book downloads from one area's FILES.BBS while
  a caller on a real door pages through the area over and over and the sysop's maintenance
  (list_maintainer: an edit, a sort, a move to another area and back, round after round)
  rewrites it. Every counter must end exact, no line may be lost, torn or duplicated, and
  every pass of the caller's listing shows every entry once, in order, although the list is
  replaced under it all the time.
* Crash safety: a node booking downloads is killed (SIGKILL) at a random moment, again and
  again. The list is always the list after some number of whole bookings, never a torn one,
  and the work files the killed nodes left are removed by the next rewrite of the list. The
  same with a list big enough that its counters gather in the journal between rewrites:
  after each kill the next rewrite applies the journal, and the list holds every whole
  booking once.

The sizes here are those ctest runs; scripts/stress.sh runs the full sizes (see README):
MORVA_STRESS_BOOKINGS (bookings per node), MORVA_STRESS_ROUNDS (maintenance rounds) and
MORVA_STRESS_KILLS."""

import collections
import fcntl
import os
import random
import re
import signal
import subprocess
import tempfile
import time
import unittest

from door_harness import Bbs, PipeDoor, area_line, booked_counts, download_counters

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))

NODES = 16
BOOKINGS = int(os.environ.get("MORVA_STRESS_BOOKINGS", "25"))
ROUNDS = int(os.environ.get("MORVA_STRESS_ROUNDS", "5"))
KILLS = int(os.environ.get("MORVA_STRESS_KILLS", "200"))


def program(name):
    path = os.path.join(BIN, "tests", name)
    return path if os.path.exists(path) else os.path.join(BIN, name)


def apply_journal(booker, area, files_bbs, cwd):
    """The list's next rewrite, which applies what its journal holds (a booking that could not
    get the list in time waits there), and then no journal is left."""
    done = subprocess.run([booker, area, files_bbs, "0", "A.ZIP"], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    journal = os.path.join(os.path.dirname(files_bbs), "." + os.path.basename(files_bbs) + ".journal")
    assert not os.path.exists(journal), journal


def read(path):
    with open(path, "rb") as f:
        return f.read()


def work_files(directory):
    """The hidden work files of FILES.BBS rewrites in `directory`."""
    return sorted(n for n in os.listdir(directory) if re.match(r"^\.FILES\.BBS\.\d+\.\d+\.tmp$", n))


# The area's list: a heading, entries A01 to A20 and N01 to N20 with M.ZIP between them (the
# one the sysop moves away and back; it comes back at the end of the list and the next sort
# puts it in its place), continuation lines, a stray Ctrl-Z inside a description, a line
# ended by a lone LF, and a Ctrl-Z as the list's last byte.
ENTRIES = ["A%02d.ZIP" % i for i in range(1, 21)] + ["N%02d.ZIP" % i for i in range(1, 21)]
MOVED = "M.ZIP"
EDITED = "A05.ZIP"
BOOKED = ["A01.ZIP", "A05.ZIP", "A12.ZIP", "A20.ZIP", "N03.ZIP", "N11.ZIP", "N20.ZIP"]
START = {"A12.ZIP": "[5] ", "N11.ZIP": "<0> "}  # counters already there


def entry_line(name, counter=None, edits=0):
    """The line of `name` (its text, without the line end), its counter raised to `counter`."""
    description = {"N05.ZIP": "Has a \x1a inside", EDITED: "Edited" + "!" * edits}.get(
        name, "Entry " + name[:3])
    start = START.get(name)
    if counter is None:
        return "%-12s %s%s" % (name, start or "", description)
    if start:
        return "%-12s %s%d%s %s" % (name, start[0], counter, start[-2], description)
    return "%-12s [%d]%s" % (name, counter, description)


def list_bytes(counters, edits, moved_at_end, filler=0):
    """The whole list: `counters` maps booked names to their counters (None: as at first);
    `filler` more entries after the others make it bigger."""
    lines = [" Utilities, tested hard"]
    names = ENTRIES[:20] + ([] if moved_at_end else [MOVED]) + ENTRIES[20:]
    for name in names:
        if name == MOVED:
            lines.append("%-12s Moved to and fro" % MOVED)
            continue
        lines.append(entry_line(name, counters.get(name), edits))
        if name in ("A03.ZIP", "N15.ZIP"):
            lines.append("   a continuation of " + name)
    if moved_at_end:
        lines.append("%-12s Moved to and fro" % MOVED)
    lines += ["F%07d.ZIP  A filler entry of a bigger list" % i for i in range(filler)]
    text = "".join(line + ("\n" if line.startswith("N07.ZIP") else "\r\n") for line in lines)
    return (text + "\x1a").encode("cp437")


def booked_order(node):
    """The order node `node` books the names in: each node starts elsewhere."""
    k = node % len(BOOKED)
    return BOOKED[k:] + BOOKED[:k]


def listed_names(page_text):
    """The names of the entry rows of a listing (the name field at the start of a row)."""
    names = []
    for row in page_text.replace("\f", "").split("\r\n"):
        match = re.match(r"^([A-Z]\d\d\.ZIP|M\.ZIP) ", row)
        if match:
            names.append(match.group(1))
    return names


class Nodes(unittest.TestCase):
    maxDiff = None

    def test_nodes_book_while_a_caller_pages_and_the_sysop_rewrites(self):
        caller_bbs = Bbs()
        self.addCleanup(caller_bbs.cleanup)
        root = caller_bbs.path + "/"
        util, games = root + "files/util/", root + "files/games/"
        util_list, games_list = util + "FILES.BBS", games + "FILES.BBS"
        caller_bbs.areas = [area_line(util, "Utilities", files_bbs=util_list),
                            area_line(games, "Games", files_bbs=games_list)]
        caller_bbs.config["NodeNumber"] = "17"
        caller_bbs.write("files/util/FILES.BBS", list_bytes({}, 0, False))
        caller_bbs.write("files/games/FILES.BBS", b"G.ZIP        A game\r\n")
        for name in ENTRIES + [MOVED]:
            caller_bbs.write("files/util/" + name, b"u" * 1000)

        started = time.monotonic()
        nodes = []
        for node in range(NODES):
            cwd = root + "node%d" % node
            os.makedirs(cwd)
            nodes.append(subprocess.Popen(
                [program("download_booker"), util, util_list, str(BOOKINGS)] + booked_order(node),
                cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        os.makedirs(root + "sysop")
        maintainer = subprocess.Popen(
            [program("list_maintainer"), util, util_list, games, games_list, str(ROUNDS),
             EDITED, MOVED],
            cwd=root + "sysop", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        workers = nodes + [maintainer]

        passes = 0
        with PipeDoor(caller_bbs) as caller:
            at = caller.wait_for_prompt()
            caller.type("L")
            at = caller.wait_for(b"Choice >", after=at)
            # Pass after pass through the listing while the others work (at least two).
            while passes < 2 or any(p.poll() is None for p in workers):
                caller.type("A")
                start = caller.wait_for(b"\f", after=at)
                pages = []
                while True:
                    bar = caller.wait_for(b"Q)uit >", after=start, timeout=60)
                    pages.append(caller.output()[start:bar].decode("cp437"))
                    if b"End of List..." in caller.output()[start:bar]:
                        break
                    caller.type("\r")
                    start = caller.wait_for(b"\f", after=bar)
                shown = listed_names("\r\n".join(pages))
                # Every entry once and in order. M.ZIP may be away meanwhile, or shown once in
                # its place and once more at the end, where its move back put it later.
                self.assertEqual([n for n in shown if n != MOVED], ENTRIES, "pass %d" % passes)
                self.assertLessEqual(shown.count(MOVED), 2, "pass %d" % passes)
                self.assertNotIn("Share Error", "".join(pages))
                passes += 1
                caller.type("\r")
                at = caller.wait_for(b"Choice >", after=bar)
            caller.type("=")
            caller.wait_for_prompt(after=at)
            caller.type("R")
            self.assertEqual(caller.finish(), 0)
        elapsed = time.monotonic() - started

        longest = 0
        for process in workers:
            out, err = process.communicate(timeout=60)
            self.assertEqual(process.returncode, 0, err.decode(errors="replace"))
            match = re.search(rb"longest booking (\d+) ms", err)
            if match:
                longest = max(longest, int(match.group(1)))
        booked = collections.Counter()
        for node in range(NODES):
            booked += booked_counts(booked_order(node), BOOKINGS)
        counters = {name: booked[name] for name in BOOKED}
        counters["A12.ZIP"] += 5
        apply_journal(program("download_booker"), util, util_list, root + "node0")
        # The last round ends with M.ZIP's move back, at the end of the list.
        self.assertEqual(read(util_list).decode("cp437"),
                         list_bytes(counters, ROUNDS, True).decode("cp437"))
        self.assertEqual(read(games_list), b"G.ZIP        A game\r\n")

        # Every booking logged once, whole; no counter was given up.
        log = read(root + "system.log").decode("cp437")
        self.assertNotIn("not raised", log)
        downloads = [line for line in log.split("\r\n") if "  Download " in line]
        self.assertEqual(len(downloads), NODES * BOOKINGS)
        for line in downloads:
            self.assertRegex(line, r"^\d\d-\w{3}-\d\d \d\d:\d\d  Download  \S+\.ZIP, 1000 bytes$")
        # No work file left beside the lists.
        self.assertEqual(work_files(util), [])
        self.assertEqual(work_files(games), [])
        print("\n%d nodes x %d bookings, %d maintenance rounds, %d listing passes: %.1f s, "
              "longest booking %d ms" % (NODES, BOOKINGS, ROUNDS, passes, elapsed, longest))


def counters_in(text):
    """The counters of the booked names in a list (None for a name without one)."""
    return {name: n for name, n in download_counters(text).items() if name in BOOKED}


class JournalWhileHeld(unittest.TestCase):
    """A list held all along by another node (a rewrite of a big list on slow storage): the
    bookings and the uploads of four nodes go to the list's journal and finish while the
    list is still held; the list's next rewrite then holds every counter and every line."""

    def test_nodes_finish_while_the_list_is_held_and_nothing_is_lost(self):
        with tempfile.TemporaryDirectory() as root:
            area = os.path.join(root, "files") + "/"
            os.makedirs(area)
            files_bbs = area + "FILES.BBS"
            with open(files_bbs, "wb") as f:
                f.write(list_bytes({}, 0, False))
            scanner = os.path.join(root, "scan.sh")
            with open(scanner, "w") as f:
                f.write("exit 0\n")
            holder = open(files_bbs, "rb")
            fcntl.flock(holder, fcntl.LOCK_EX)
            workers = []
            for node in range(3):
                cwd = os.path.join(root, "node%d" % node)
                os.makedirs(cwd)
                workers.append(subprocess.Popen(
                    [program("download_booker"), area, files_bbs, "5"] + booked_order(node),
                    cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
            door = os.path.join(root, "door")
            os.makedirs(door)
            workers.append(subprocess.Popen(
                [program("upload_processor"), "4", area, files_bbs, "3", "sh %s F$" % scanner],
                cwd=door, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
            for process in workers:
                out, err = process.communicate(timeout=240)
                self.assertEqual(process.returncode, 0, err.decode(errors="replace"))
            # All done while the list is held: nothing in it changed, all is in its journal.
            self.assertEqual(read(files_bbs), list_bytes({}, 0, False))
            journal = read(area + ".FILES.BBS.journal")
            self.assertEqual(journal.count(b"MJ1 C "), 3 * 5)
            self.assertEqual(journal.count(b"MJ1 L "), 3)
            fcntl.flock(holder, fcntl.LOCK_UN)
            holder.close()

            apply_journal(program("download_booker"), area, files_bbs, os.path.join(root, "node0"))
            booked = collections.Counter()
            for node in range(3):
                booked += booked_counts(booked_order(node), 5)
            base = counters_in(list_bytes({}, 0, False))
            counters = {name: base.get(name, 0) + n for name, n in booked.items()}
            text = read(files_bbs).decode("cp437")
            self.assertEqual(counters_in(read(files_bbs)), {**base, **counters})
            for i in range(1, 4):
                self.assertEqual(len(re.findall(r"\r\nN4F%d\.ZIP +\[0\] Upload %d of node 4\r\n" % (i, i),
                                                text)), 1, text[-400:])
            log = read(os.path.join(root, "system.log")).decode("cp437")
            self.assertNotIn("not raised", log)


class CrashSafety(unittest.TestCase):
    def test_a_node_killed_in_a_rewrite_leaves_the_old_list_or_the_new(self):
        left, made = self.kill_bookings(filler=0)
        print("\n%d kills: every list whole; %d kills left a work file, each removed by the "
              "next rewrite; %d bookings made" % (KILLS, left, made))

    def test_a_node_killed_while_counters_gather_leaves_them_for_the_next_rewrite(self):
        # A list of some 200 KB: a booking mostly appends to the journal, and every few
        # bookings one rewrites the list with them. After each kill the next rewrite (a
        # node that books nothing) applies the journal: the list then holds every whole
        # booking once.
        left, made = self.kill_bookings(filler=4000)
        print("\n%d kills while counters gather: every list whole after the next rewrite; %d "
              "kills left a work file; %d bookings made" % (KILLS, left, made))

    def kill_bookings(self, filler):
        """KILLS kills of a booking node at random moments; returns how many left a work
        file and how many bookings were made."""
        names = BOOKED[:3]
        with tempfile.TemporaryDirectory() as root:
            area = os.path.join(root, "files") + "/"
            os.makedirs(area)
            files_bbs = area + "FILES.BBS"
            journal = area + ".FILES.BBS.journal"
            node = os.path.join(root, "node")
            os.makedirs(node)
            with open(files_bbs, "wb") as f:
                f.write(list_bytes({}, 0, False, filler))
            for name in names:  # the files booked are there
                with open(area + name, "wb") as f:
                    f.write(b"u" * 1000)
            base = counters_in(read(files_bbs))  # A12.ZIP's counter is there from the start
            left = 0
            made = 0
            rng = random.Random(12)

            def journal_bytes():
                return read(journal) if os.path.exists(journal) else b""

            for kill in range(KILLS):
                before, journal_before = read(files_bbs), journal_bytes()
                process = subprocess.Popen(
                    [program("download_booker"), area, files_bbs, "1000000"] + names,
                    cwd=node, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # Killed once its bookings have begun, at a random moment among them.
                deadline = time.monotonic() + 30
                while (read(files_bbs) == before and journal_bytes() == journal_before
                       and time.monotonic() < deadline):
                    time.sleep(0.001)
                time.sleep(rng.uniform(0, 0.03))
                process.send_signal(signal.SIGKILL)
                process.wait()
                leftovers = work_files(area)
                if filler:
                    # The next rewrite applies the journal (and removes a work file left).
                    subprocess.run([program("download_booker"), area, files_bbs, "0", names[0]],
                                   cwd=node, check=True, timeout=60,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    self.assertFalse(os.path.exists(journal), "kill %d" % kill)
                    self.assertEqual(work_files(area), [], "kill %d" % kill)

                # The list after some number k of this run's whole bookings (each run books
                # the names in turn from the first), every other byte as it was.
                after = read(files_bbs)
                counters = counters_in(after)
                k = sum(counters.get(n, 0) - base.get(n, 0) for n in names)
                self.assertGreater(k, 0, "kill %d" % kill)
                expected = dict(base)
                for name, count in booked_counts(names, k).items():
                    expected[name] = expected.get(name, 0) + count
                self.assertEqual(after, list_bytes(expected, 0, False, filler), "kill %d" % kill)
                base = expected
                made += k
                # This run's rewrites removed the work files earlier kills left; only its
                # own may be left.
                self.assertLessEqual(len(leftovers), 1, leftovers)
                for name in leftovers:
                    self.assertEqual(name.split(".")[3], str(process.pid), leftovers)
                    left += 1
            # The next rewrite removes what the last killed node left.
            self.assertGreater(left, 0, "no kill came during a rewrite")
            finished = subprocess.run(
                [program("download_booker"), area, files_bbs, "1"] + names, cwd=node,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(finished.returncode, 0, finished.stderr.decode(errors="replace"))
            if filler:
                subprocess.run([program("download_booker"), area, files_bbs, "0", names[0]],
                               cwd=node, check=True, timeout=60,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertEqual(work_files(area), [])
            base[names[0]] = base.get(names[0], 0) + 1
            self.assertEqual(read(files_bbs), list_bytes(base, 0, False, filler))
            return left, made + 1
