"""The built door with a local screen: a local session on the door's own terminal (the
caller is the sysop at the keyboard), and a remote session on pipes whose sysop watches
the terminal named by MORVA_CONSOLE and steps in from its keyboard."""

import os
import pty
import shutil
import time
import unittest

from ansiterm import TmuxProgram, read_until, wait_until_asleep
from door_harness import Bbs, ConsolePty, PipeDoor, PtyDoor

ALT_R = b"\x1br"
ALT_H = b"\x1bh"
STATUS_KEYS = " Alt-[H]angup [C]hat [R]eturn to BBS [J]ump to DOS  PgUp-Add Time PgDn-Del Time"


class LocalSessionTest(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs()
        self.addCleanup(self.bbs.cleanup)

    def start(self):
        door = PtyDoor(self.bbs)
        self.addCleanup(door.close)
        return door

    def test_menu_statistics_and_sysop_return(self):
        door = self.start()
        door.wait_for_text("MORVA MAIN MENU")
        door.wait_for_text("Choice >")
        screen = door.screen
        self.assertEqual(screen.row(1).rstrip(), "MORVA MAIN MENU")
        self.assertEqual(screen.row(25).rstrip(), STATUS_KEYS)
        self.assertIn(" Local ", screen.row(24))
        self.assertIn("JOHN SMITH", screen.row(24))
        door.type("Y")
        door.wait_for_text("The Morva Stats for JOHN SMITH")
        door.wait_for_text("Hit Enter To Continue...")
        door.type("x")
        door.wait_for_text("MORVA MAIN MENU")
        door.settle()
        door.send(ALT_R)  # the sysop sends the caller back to the BBS at once
        self.assertEqual(door.wait_exit(), 0)
        self.assertTrue(self.bbs.user_record_rewritten())
        self.assertEqual(self.bbs.read("EXITINFO.BBS"), self.bbs.user_record_before)
        self.assertFalse(self.bbs.exists("system.log"))

    def test_closed_terminal_ends_the_session_at_once(self):
        # The caller of a local session is at the door's terminal: when it goes away the
        # door hands the record back and ends, as on a lost carrier, without waiting for
        # the inactivity time-out (three minutes) first.
        self.bbs.set_connect_rate(0)
        self.bbs.write_files()
        argv = self.bbs.argv()
        env = self.bbs.environment()
        pid, master = pty.fork()  # the door's controlling terminal is the pty
        if pid == 0:
            os.chdir(self.bbs.path)
            os.execve(argv[0], argv, env)
        self.addCleanup(self._reap, pid)
        seen = read_until(master, lambda data: b"Choice" in data, timeout=15)
        self.assertIn(b"Choice", seen)
        os.close(master)  # the sysop's terminal goes away: the door gets SIGHUP
        deadline = time.monotonic() + 10
        while not self.bbs.user_record_rewritten() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(self.bbs.user_record_rewritten())
        self.assertEqual(self.bbs.read("EXITINFO.BBS"), self.bbs.user_record_before)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)

    def test_a_terminal_that_cannot_be_driven_ends_the_session_at_once(self):
        # An unknown terminal type, and one that cannot place the cursor, show the caller
        # nothing: the session ends as for a closed terminal, the record handed back, long
        # before the inactivity time-out (three minutes).
        for term, why in (("xyz", b'unknown terminal type "xyz"'),
                          ("dumb", b'terminal type "dumb" cannot place the cursor')):
            with self.subTest(term=term):
                bbs = Bbs()
                self.addCleanup(bbs.cleanup)
                door = PtyDoor(bbs, term=term)
                self.addCleanup(door.close)
                self.assertEqual(door.wait_exit(timeout=30), 0)
                self.assertTrue(bbs.user_record_rewritten())
                self.assertEqual(bbs.read("EXITINFO.BBS"), bbs.user_record_before)
                shown = bytes(door.screen.raw)
                self.assertIn(why, shown)
                self.assertIn(b"it ends", shown)
                self.assertNotIn(b"MORVA MAIN MENU", shown)

    def test_a_terminal_of_24_rows_is_told_it_lacks_the_key_line(self):
        door = PtyDoor(self.bbs, lines=24)
        self.addCleanup(door.close)
        door.wait_for_text("Choice >")
        notice = " Terminal 80x24, needs 80x25: row 25 not shown "
        # The notice alone: no tail of the status line it stands over.
        self.assertEqual(door.screen.row(24).rstrip(), notice.rstrip())
        self.assertEqual(door.screen.row(1).rstrip(), "MORVA MAIN MENU")
        # A few seconds later row 24 shows the caller's status line again.
        door.wait_until(lambda screen: " Local " in screen.row(24), timeout=10,
                        what="the status line")
        door.type("R")
        self.assertEqual(door.wait_exit(), 0)

    @staticmethod
    def _reap(pid):
        try:
            if os.waitpid(pid, os.WNOHANG) == (0, 0):
                os.kill(pid, 9)
                os.waitpid(pid, 0)
        except ChildProcessError:
            pass

    def test_interrupt_key_in_the_viewer_ends_the_viewer_only(self):
        # The archive viewer runs on the door's terminal; the sysop's Ctrl-C is its own.
        self.bbs.config["ZipViewer"] = "printf 'VIEWER READY'; read answer"
        door = self.start()
        door.wait_for_text("Choice >")
        door.type("V")
        door.wait_for_text("VIEWER READY")
        door.settle()
        door.send(b"\x03")
        # The door is still there: it paints its menu screen again over the viewer's text.
        door.wait_until(lambda screen: screen.find("VIEWER READY") is None and
                        screen.find("Choice >") is not None, what="the menu again")
        door.settle()
        door.type("R")
        self.assertEqual(door.wait_exit(), 0)
        self.assertTrue(self.bbs.user_record_rewritten())
        self.assertEqual(self.bbs.read("EXITINFO.BBS"), self.bbs.user_record_before)

    @unittest.skipUnless(shutil.which("tmux"), "needs tmux")
    def test_a_program_run_for_the_caller_shows_on_the_doors_screen(self):
        # A terminal with an alternate screen (tmux, xterm): the archive viewer writes on
        # the door's screen, at the door's cursor, and never on the lines the terminal
        # showed before the door; the door's screen comes back whole afterwards.
        self.bbs.config["ZipViewer"] = "printf 'VIEWER READY'; read answer"
        self.bbs.set_connect_rate(0)  # a local session: the terminal is the door's console
        self.bbs.write_files()
        shell = "printf 'OLD TERMINAL TEXT\\n'; exec env DSZLOG=\"$1\" \"$0\""
        argv = ["sh", "-c", shell] + self.bbs.argv() + [self.bbs.env["DSZLOG"]]
        term = TmuxProgram(argv, cwd=self.bbs.path, env=self.bbs.environment())
        self.addCleanup(term.close)
        term.wait_for_text("Choice >")
        term.send_keys("V")
        rows = term.wait_for_text("VIEWER READY")
        self.assertFalse(any("OLD TERMINAL TEXT" in row for row in rows), rows)
        self.assertEqual(rows[0].rstrip(), "MORVA MAIN MENU")  # the door's screen behind
        self.assertIn("Choice >VIEWER READY", "\n".join(rows))  # at the door's cursor
        term.send_keys("Enter")
        rows = term.wait_until(lambda rows: not any("VIEWER READY" in row for row in rows),
                               what="the door's screen again")
        self.assertEqual(rows[0].rstrip(), "MORVA MAIN MENU")
        self.assertIn(" Local ", rows[23])
        term.send_keys("R")
        term.wait_for_text("OLD TERMINAL TEXT")  # the door gone, the terminal's own lines

    def test_start_up_failure_waits_for_the_sysop(self):
        del self.bbs.env["DSZLOG"]
        door = self.start()
        door.wait_for_text("DSZLOG Enviromental Variable not set! Read the DOCS!")
        door.wait_for_text("Hit Enter To Continue...")
        door.settle()
        self.assertTrue(door.child.isalive())
        door.type("\r")
        self.assertEqual(door.wait_exit(), 0)
        self.assertFalse(self.bbs.user_record_rewritten())


class WatchedRemoteSessionTest(unittest.TestCase):
    def test_sysop_watches_and_returns_the_caller(self):
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        console = ConsolePty()
        self.addCleanup(console.close)
        door = PipeDoor(bbs, env={"MORVA_CONSOLE": console.device})
        self.addCleanup(door.close)
        end = door.wait_for_prompt()
        # The sysop sees what the caller sees, and the status lines.
        console.wait_for_text("MORVA MAIN MENU")
        console.wait_for_text("Choice >")
        self.assertIn(" 38400 Baud ", console.screen.row(24))
        self.assertEqual(console.screen.row(25).rstrip(), STATUS_KEYS)
        console.settle()
        console.type(ALT_R)
        self.assertEqual(door.finish(), 0)
        # No message and no hang-up: the caller got nothing more.
        self.assertEqual(len(door.output()), end)
        self.assertTrue(bbs.user_record_rewritten())
        self.assertEqual(bbs.read("EXITINFO.BBS"), bbs.user_record_before)

    def test_a_console_that_closes_leaves_the_session_going_headless(self):
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        console = ConsolePty()
        door = PipeDoor(bbs, env={"MORVA_CONSOLE": console.device})
        self.addCleanup(door.close)
        end = door.wait_for_prompt()
        console.wait_for_text("Choice >")
        console.close()  # the sysop's screen goes away; the caller is still there
        wait_until_asleep(door.proc.pid)  # woken by the hang-up, the door waits for a key again
        self.assertIsNone(door.proc.poll())
        door.type("Y")
        door.wait_for(b"Hit Enter To Continue...", after=end)
        door.type("xR")
        door.wait_for(b"Returning to MORVA E2E BBS", after=end)
        self.assertEqual(door.finish(), 0)
        self.assertTrue(bbs.user_record_rewritten())

    def test_unopenable_console_leaves_the_session_headless(self):
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        door = PipeDoor(bbs, env={"MORVA_CONSOLE": bbs.file("no-such-tty")})
        self.addCleanup(door.close)
        door.wait_for_prompt()
        door.type("R")
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"MORVA_CONSOLE", door.stderr)
        self.assertIn(b"Returning to MORVA E2E BBS", door.output())


if __name__ == "__main__":
    unittest.main()
