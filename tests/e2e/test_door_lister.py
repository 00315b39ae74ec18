"""The built door's file lister: an ANSI caller picks an area in the area menu, moves the
lister's cursor with the arrow keys and tags two files. Once on the door's own terminal (a
local session under a pseudo-terminal, the arrows decoded from the terminal's keys) and
once as a remote caller whose terminal sends the arrows as ESC [ A / ESC [ B."""

import unittest

from ansiterm import ScreenReader
from door_harness import Bbs, ConsolePty, PipeDoor, PtyDoor

DOWN = b"\x1b[B"
UP = b"\x1b[A"

LIST = (b" Utilities for the demanding\r\n"
        b"ALPHA.ZIP First file\r\n"
        b"BETA.ZIP Second file, with a description long enough to run past fifty columns\r\n"
        b"GAMMA.ZIP Third file\r\n"
        b"DELTA.ZIP Not on disk\r\n")


def make_bbs():
    bbs = Bbs()
    bbs.drop[9] = "1"  # ANSI
    bbs.write("files/util/FILES.BBS", LIST)
    bbs.write("files/util/alpha.zip", b"a" * 3000)
    bbs.write("files/util/beta.zip", b"b" * 5000)
    bbs.write("files/util/gamma.zip", b"g" * 7000)
    return bbs


class ListerTest(unittest.TestCase):
    def check_page(self, screen):
        """The listing rows as the lister reads them back, and the tags."""
        self.assertEqual(screen.row(1).rstrip(), " Utilities for the demanding")
        self.assertTrue(screen.row(2).startswith("ALPHA.ZIP      3000 "), screen.row(2))
        self.assertTrue(screen.row(3).startswith("BETA.ZIP       5000 "), screen.row(3))
        self.assertTrue(screen.row(4).startswith(" " * 29 + "run past fifty columns"), screen.row(4))
        self.assertTrue(screen.row(5).startswith("GAMMA.ZIP      7000 "), screen.row(5))
        self.assertTrue(screen.row(6).startswith("DELTA.ZIP    OFFLINE   Not on disk"),
                        screen.row(6))
        self.assertEqual(screen.row(7).rstrip(), "End of List...")

    def test_local_caller_tags_two_files_with_the_arrow_keys(self):
        bbs = make_bbs()
        self.addCleanup(bbs.cleanup)
        door = PtyDoor(bbs)
        self.addCleanup(door.close)
        door.wait_for_text("Choice >")
        door.type("L")
        door.wait_for_text("File Directories")
        door.wait_for_text("Choice >")
        door.type("A")
        door.wait_for_text("T)ag/Untag")
        self.check_page(door.screen)
        # The cursor starts on ALPHA (row 1 is a comment); down to BETA, tag it: the cursor
        # goes on over BETA's second row to GAMMA; tag GAMMA (the cursor goes on to DELTA);
        # up to GAMMA, up over BETA's second row to BETA, down again to GAMMA; untag it and
        # tag it once more.
        door.settle()
        for keys in (DOWN, b"t", b"t"):
            door.send(keys)
            door.settle()
        door.wait_for_text(" Tags:2 Tag K:10 ")
        for keys in (UP, UP, DOWN, b"T"):
            door.send(keys)
            door.settle()
        door.wait_for_text(" Tags:1 Tag K:4 ")
        door.send(b"T")
        door.wait_for_text(" Tags:2 Tag K:10 ")
        self.assertIn("Limit K:500 DLTime:1 RemTime:", door.screen.row(22))
        self.assertEqual(door.screen.row(23).rstrip(),
                         "D)ownload U)pload 8)Up 2)Dn T)ag/Untag C)lrTags Q)uit >")
        door.type("Q")
        door.wait_for_text("File Directories")
        door.type("=")
        door.wait_for_text("MORVA MAIN MENU")
        door.settle()
        door.type("R")
        self.assertEqual(door.wait_exit(), 0)

    def test_remote_caller_tags_two_files_with_the_arrow_keys(self):
        bbs = make_bbs()
        self.addCleanup(bbs.cleanup)
        door = PipeDoor(bbs)
        self.addCleanup(door.close)
        door.wait_for_prompt()
        door.type("L")
        at = door.wait_for(b"Choice \x1b[0;36m>", after=door.wait_for(b"File Directories"))
        door.type("A")
        door.wait_for(b"T\x1b[0;1;35m)ag/Untag", after=at)
        door.settle()
        self.check_page(door.caller)
        # ESC [ B: the lister reads ESC and "[" and takes the B as the down key.
        door.type(DOWN + b"T" + b"T")
        door.wait_for(b"Tags:\x1b[0;36m2 Tag K:10 ", after=at)
        self.assertTrue(door.caller.row(22).startswith(
            " Tags:2 Tag K:10 Limit K:500 DLTime:1 RemTime:"), door.caller.row(22))
        # The tagged names stand out on the caller's screen (bright white on blue).
        for row in (3, 5):
            self.assertEqual(door.caller.cell(row, 1).bg, "blue", row)
        self.assertNotEqual(door.caller.cell(2, 1).bg, "blue")
        door.type("Q")
        door.wait_for(b"File Directories", after=at)
        door.type("=")
        end = door.wait_for_prompt(after=at)
        door.type("R")
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"Returning to", door.output()[end:])


    def test_long_lines_take_the_rows_they_wrap_onto(self):
        # A list in the style of the old shareware lists: unpadded names, continuation lines
        # of 79, 80, 81 and 200 columns. An 80-column line takes two rows (the door's screen
        # wraps as the 80th column is written, as ANSI.SYS does), and the 200-column one no
        # longer fits on the first page; its second row, "TRAP.ZIP ...", is no file row.
        # The caller's bytes make the same screen on a BBS terminal and on an xterm-class
        # one, which defers the wrap (plain pyte), and the door's own screen (painted on
        # the sysop's console) agrees with both.
        lines = [b" Shareware, as it came"]
        lines += [b"F%02d.ZIP Entry %d" % (i, i) for i in range(1, 14)]
        lines += [b" " + b"a" * 78, b" " + b"b" * 79, b" " + b"c" * 80,
                  b"calcu.zip Calculator",
                  b" " + b"d" * 79 + b"TRAP.ZIP     9999 " + b"e" * 102,
                  b"zed.zip Last one"]
        bbs = Bbs()
        bbs.drop[9] = "1"
        bbs.write("files/util/FILES.BBS", b"\r\n".join(lines) + b"\r\n")
        for i in range(1, 14):
            bbs.write("files/util/f%02d.zip" % i, b"f" * 100)
        bbs.write("files/util/calcu.zip", b"c" * 2048)
        bbs.write("files/util/zed.zip", b"z" * 4096)
        self.addCleanup(bbs.cleanup)
        console = ConsolePty()
        self.addCleanup(console.close)
        door = PipeDoor(bbs, env={"MORVA_CONSOLE": console.device})
        self.addCleanup(door.close)

        def screens():
            """The caller's BBS terminal, an xterm fed the same bytes, the door's screen."""
            xterm = ScreenReader(bbs=False, encoding="cp437")
            xterm.feed(door.output())
            console.settle()
            return {"BBS terminal": door.caller, "xterm": xterm, "door": console.screen}

        door.wait_for_prompt()
        door.type("L")
        at = door.wait_for(b"Choice \x1b[0;36m>", after=door.wait_for(b"File Directories"))
        door.type("A")
        at = door.wait_for(b"T\x1b[0;1;35m)ag/Untag", after=at)
        door.settle()
        for kind, screen in screens().items():
            with self.subTest(screen=kind, page=1):
                for i in range(1, 14):
                    self.assertTrue(screen.row(i + 1).startswith("F%02d.ZIP" % i),
                                    screen.row(i + 1))
                self.assertEqual(screen.row(15), " " + "a" * 78 + " ")
                self.assertEqual(screen.row(16), " " + "b" * 79)
                self.assertEqual(screen.row(17).rstrip(), "")
                self.assertEqual(screen.row(18), " " + "c" * 79)
                self.assertEqual(screen.row(19).rstrip(), "c")
                self.assertTrue(screen.row(20).startswith("calcu.zip      2048 "),
                                screen.row(20))
                self.assertEqual(screen.row(21).rstrip(), "")
                self.assertTrue(screen.row(22).startswith(" Tags:0 "), screen.row(22))
        # Down from F01 over the long lines to calcu.zip, and tag it: its name lights up.
        door.type("2" * 13 + "T")
        at = door.wait_for(b"Tags:\x1b[0;36m1 Tag K:2 ", after=at)
        door.settle()
        for kind, screen in screens().items():
            with self.subTest(screen=kind, tagged="calcu.zip"):
                self.assertTrue(screen.row(20).startswith("calcu.zip"), screen.row(20))
                self.assertEqual(screen.cell(20, 1).bg, "blue")
                self.assertNotEqual(screen.cell(19, 1).bg, "blue")
        door.type("\r")
        at = door.wait_for(b"T\x1b[0;1;35m)ag/Untag", after=at)
        door.settle()
        for kind, screen in screens().items():
            with self.subTest(screen=kind, page=2):
                self.assertEqual(screen.row(1), " " + "d" * 79)
                self.assertTrue(screen.row(2).startswith("TRAP.ZIP     9999 eee"),
                                screen.row(2))
                self.assertTrue(screen.row(4).startswith("zed.zip        4096 "), screen.row(4))
        # The cursor starts on zed.zip, not on the wrapped row that looks like a name.
        door.type("T")
        door.wait_for(b"Tags:\x1b[0;36m2 Tag K:6 ", after=at)
        door.settle()
        for kind, screen in screens().items():
            with self.subTest(screen=kind, tagged="zed.zip"):
                self.assertEqual(screen.cell(4, 1).bg, "blue")
                self.assertNotEqual(screen.cell(2, 1).bg, "blue")
        door.type("Q")
        door.wait_for(b"File Directories", after=at)
        door.type("=")
        end = door.wait_for_prompt(after=at)
        door.type("R")
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"Returning to", door.output()[end:])


if __name__ == "__main__":
    unittest.main()
