"""The sysop's file maintenance while other nodes use the same lists.

* A node books downloads in area 1 (download_booker) while another runs the maintenance
  commands on it over and over (list_maintainer: an edit, a sort, a move to area 2 and
  back): no line may be lost and every counter must end exactly at its number of
  downloads, the edits and the moves all kept.
* Two door processes: a caller on node 2 sits at the first page of area 1 while the sysop
  on node 1 moves two tagged files of its second page to area 2. The caller's listing holds
  the list only while it reads it, so the move goes through, and the caller's next page is
  read from the new list."""

import fcntl
import os
import subprocess
import tempfile
import unittest

from door_harness import Bbs, PipeDoor, area_line, booked_counts

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))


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


class BookingDuringMaintenance(unittest.TestCase):
    BOOKINGS = 300
    ROUNDS = 25

    def test_no_line_lost_every_counter_exact(self):
        with tempfile.TemporaryDirectory() as root:
            util, games = os.path.join(root, "util"), os.path.join(root, "games")
            os.makedirs(util)
            os.makedirs(games)
            names = ["A.ZIP", "B.ZIP", "C.ZIP", "M.ZIP", "Z.ZIP"]
            for name in names:
                with open(os.path.join(util, name), "wb") as f:
                    f.write(b"x" * 1000)
            list1, list2 = os.path.join(util, "FILES.BBS"), os.path.join(games, "FILES.BBS")
            with open(list1, "wb") as f:
                f.write(b" Utilities\r\n"
                        b"A.ZIP        [5] First\r\n"
                        b"  a continuation of A\r\n"
                        b"B.ZIP        Second\r\n"
                        b"C.ZIP        <0> Third\r\n"
                        b"M.ZIP        Moved to and fro\r\n"
                        b"  about M.ZIP\r\n"
                        b"Z.ZIP        Last\r\n")
            with open(list2, "wb") as f:
                f.write(b"G.ZIP        A game\r\n")
            os.makedirs(os.path.join(root, "node1"))
            os.makedirs(os.path.join(root, "node2"))
            booked = ["A.ZIP", "B.ZIP", "C.ZIP"]
            booker = subprocess.Popen(
                [program("download_booker"), util + "/", list1, str(self.BOOKINGS)] + booked,
                cwd=os.path.join(root, "node1"), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            maintainer = subprocess.Popen(
                [program("list_maintainer"), util + "/", list1, games + "/", list2,
                 str(self.ROUNDS), "A.ZIP", "M.ZIP"],
                cwd=os.path.join(root, "node2"), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for process in (booker, maintainer):
                out, err = process.communicate(timeout=240)
                self.assertEqual(process.returncode, 0, err.decode(errors="replace"))

            apply_journal(program("download_booker"), util + "/", list1, os.path.join(root, "node1"))
            with open(list1, "rb") as f:
                text = f.read().decode("cp437")
            per_name = booked_counts(booked, self.BOOKINGS)
            self.assertEqual(text,
                             " Utilities\r\n"
                             "A.ZIP        [%d] First%s\r\n"
                             "  a continuation of A\r\n"
                             "B.ZIP        [%d]Second\r\n"
                             "C.ZIP        <%d> Third\r\n"
                             "Z.ZIP        Last\r\n"
                             "M.ZIP        Moved to and fro\r\n"
                             "  about M.ZIP\r\n" % (5 + per_name["A.ZIP"], "!" * self.ROUNDS,
                                                       per_name["B.ZIP"], per_name["C.ZIP"]))
            with open(list2, "rb") as f:
                self.assertEqual(f.read(), b"G.ZIP        A game\r\n")
            # (The last round ends with M.ZIP's move back, at the end of the list.)
            # Every file where its list says, and no work file left anywhere.
            self.assertEqual(sorted(os.listdir(util)), sorted(names + ["FILES.BBS"]))
            self.assertEqual(sorted(os.listdir(games)), ["FILES.BBS"])
            for node in ("node1", "node2"):
                leftovers = [n for n in os.listdir(os.path.join(root, node))
                             if n.lower().startswith("files.ba")]
                self.assertEqual(leftovers, [])


def read(path):
    with open(path, "rb") as f:
        return f.read()


def list_held(path):
    """True when another process holds a lock on the file."""
    with open(path, "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        fcntl.flock(f, fcntl.LOCK_UN)
        return False


ANSI_CHOICE = b" Choice \x1b[0;36m>"  # the area menu's prompt in colour
ENTRIES = ["F%02d.ZIP" % i for i in range(1, 31)]
MOVED = ["F25.ZIP", "F26.ZIP"]


def make_nodes():
    sysop = Bbs()
    root = sysop.path + "/"
    sysop.drop[9] = "1"     # ANSI
    sysop.drop[10] = "100"  # the sysop's security reaches MaintSecurity
    sysop.config["SortFilesBbs"] = "D"
    sysop.areas = [area_line(root + "files/util/", "Utilities", files_bbs=root + "files/util/FILES.BBS"),
                   area_line(root + "files/games/", "Games", files_bbs=root + "files/games/FILES.BBS")]
    listing = "".join("%-12s Entry number %d\r\n" % (name, i + 1) for i, name in enumerate(ENTRIES))
    sysop.write("files/util/FILES.BBS", listing)
    sysop.write("files/games/FILES.BBS", "G.ZIP        A game\r\n")
    sysop.write("files/games/G.ZIP", b"g" * 500)
    for i, name in enumerate(ENTRIES):
        sysop.write("files/util/" + name, b"u" * (1000 + i))
    caller = Bbs()
    caller.config["NodeNumber"] = "2"
    caller.areas = sysop.areas
    return sysop, caller


class MoveWhileACallerListens(unittest.TestCase):
    def test_move_while_a_caller_sits_at_a_page(self):
        sysop_bbs, caller_bbs = make_nodes()
        self.addCleanup(sysop_bbs.cleanup)
        self.addCleanup(caller_bbs.cleanup)
        util_list = sysop_bbs.file("files/util/FILES.BBS")
        games_list = sysop_bbs.file("files/games/FILES.BBS")
        with open(util_list, "rb") as f:
            before = f.read()

        with PipeDoor(sysop_bbs) as sysop, PipeDoor(caller_bbs) as caller:
            # The sysop: maintenance mode, area 1, its second page, F25 and F26 tagged.
            at = sysop.wait_for_prompt()
            sysop.type("L")
            at = sysop.wait_for(b"File Directories", after=at)
            at = sysop.wait_for(ANSI_CHOICE, after=at)
            sysop.type("!")
            at = sysop.wait_for(ANSI_CHOICE, after=at + 1)
            self.assertIn(b"Status: \x1b[5;1;31mOn", sysop.output()[at - 2000:])
            sysop.type("A")
            at = sysop.wait_for(b"Q\x1b[0;1;35m)uit", after=at)
            sysop.type("\r")
            at = sysop.wait_for(b"End of List...", after=at)
            at = sysop.wait_for(b"Tags:\x1b[0;36m0", after=at)
            sysop.settle()
            sysop.type("BBBTT")  # down to F25, tag it (the cursor goes on to F26), tag F26
            at = sysop.wait_for(b"Tags:\x1b[0;36m2", after=at)
            sysop.type("M")
            at = sysop.wait_for(b"Move Tagged Files to Which Area", after=at)
            at = sysop.wait_for(ANSI_CHOICE, after=at)

            # The caller on node 2 sits at the first page of area 1.
            page = caller.wait_for_prompt()
            caller.type("L")
            page = caller.wait_for(b"File Directories", after=page)
            caller.wait_for(b"Choice >", after=page)
            caller.type("A")
            page = caller.wait_for(b"Q)uit >", after=page)
            self.assertIn(b"F21.ZIP", caller.output()[:page])
            self.assertNotIn(b"F22.ZIP", caller.output()[:page])
            # The caller at the page holds no list: the move goes through at once.
            self.assertFalse(list_held(util_list))
            # The sysop moves the two files to area 2 ("B").
            sysop.type("B")
            at = sysop.wait_for(b"Updating Files.bbs....", after=at)
            sysop.wait_for(b"File Directories", after=at)
            self.check_moved(sysop_bbs)

            # The caller's next page comes from the new list.
            caller.type("\r")
            end = caller.wait_for(b"End of List...", after=page)
            second = caller.output()[page:end].decode("cp437")
            for name in ("F22.ZIP", "F24.ZIP", "F27.ZIP", "F30.ZIP"):
                self.assertIn(name, second)
            for name in MOVED:
                self.assertNotIn(name, second)
            self.assertNotIn("OFFLINE", second)
            at_menu = []

            for door in (caller, sysop):
                mark = len(door.output())
                if door not in at_menu:
                    door.type("Q")
                    mark = door.wait_for(b"File Directories", after=mark)
                door.settle()
                door.type("=")
                door.wait_for_prompt(after=mark)
                door.type("R")
                self.assertEqual(door.finish(), 0)
        # No work file in either node's directory or beside the lists.
        for bbs in (sysop_bbs, caller_bbs):
            self.assertEqual([n for n in os.listdir(bbs.path) if n.lower().startswith("files.ba")], [])
        self.assertEqual(sorted(os.listdir(sysop_bbs.file("files/games"))),
                         ["F25.ZIP", "F26.ZIP", "FILES.BBS", "G.ZIP"])

    def check_moved(self, bbs):
        lines = read(bbs.file("files/util/FILES.BBS")).decode("cp437").split("\r\n")[:-1]
        self.assertEqual([line.split()[0] for line in lines], [n for n in ENTRIES if n not in MOVED])
        self.assertEqual(read(bbs.file("files/games/FILES.BBS")).decode("cp437"),
                         "G.ZIP        A game\r\n"
                         "F25.ZIP      Entry number 25\r\nF26.ZIP      Entry number 26\r\n")
        for name in MOVED:
            self.assertFalse(bbs.exists("files/util/" + name))
            self.assertEqual(os.path.getsize(bbs.file("files/games/" + name)),
                             1000 + ENTRIES.index(name))


if __name__ == "__main__":
    unittest.main()
