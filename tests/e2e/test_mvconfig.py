"""mvconfig on a real terminal: the main screen, the configuration form, a value saved.

The editor paints through the curses console, which speaks the terminal's own language,
so a plain pyte screen reads it.
"""

import os
import subprocess
import sys
import tempfile
import unittest

from ansiterm import PtyProgram, TmuxProgram, binary, terminal_env

F8 = b"\x1b[19~"


class MvconfigTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="mvconfig_e2e_")
        self.addCleanup(self.dir.cleanup)

    def start(self):
        prog = PtyProgram([binary("mvconfig")], cwd=self.dir.name)
        self.addCleanup(prog.close)
        return prog

    def test_main_screen_then_configuration_form_saved_with_f8(self):
        prog = self.start()
        prog.wait_for_text("The Morva Vers 1.90")
        s = prog.screen
        self.assertEqual(s.row(1), "░" * 80)
        # the banner: block letters from column 16 on rows 3 to 10
        self.assertEqual(s.row(3)[15:17], "██")
        self.assertIn("█", s.row(9)[15:55])
        self.assertEqual(s.find("Edit File Areas"), (17, 22))
        self.assertEqual(s.find("Edit Door configuration File"), (18, 22))
        self.assertEqual(s.find("Edit Protocol Configuration File"), (19, 22))
        self.assertEqual(s.find("Quit"), (20, 22))
        self.assertEqual(s.row(16)[14:64], "╞" + "═" * 48 + "╡")
        self.assertEqual(s.cell(20, 21).bg, "red")  # Quit is highlighted
        self.assertEqual(s.cell(17, 21).bg, "cyan")

        prog.send(b"\x1b")  # Esc: the door configuration form
        prog.wait_for_text("[ Enter Configuration File Name ]")
        self.assertEqual(s.find("morva.cnf"), (12, 28))
        prog.send(b"\r")
        prog.wait_for_text("[ Editing : morva.cnf ]")
        prog.wait_for_text("Your BBS")
        self.assertEqual(s.find("Enter Full path to System Directory"), (21, 22))

        prog.send(b"\r\r")  # on to field 3, the BBS name
        prog.wait_for_text("Enter Your System Name")
        prog.send(b"Test BBS")
        prog.wait_for_text("Test BBS")
        prog.send(F8)
        prog.wait_for_text("The Morva Vers 1.90")

        with open(os.path.join(self.dir.name, "morva.cnf"), "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(len(lines), 35)  # 34 lines, each ended by CR LF
        self.assertEqual(lines[-1], b"")
        self.assertEqual(lines[0], b"C:\\QUICKPTH")
        self.assertEqual(lines[1], b"Test BBS")
        self.assertEqual(lines[33], b"5")

        prog.send(b"\r")  # Quit
        self.assertEqual(prog.wait_exit(), 0)

    def test_refuses_to_run_without_a_terminal(self):
        result = subprocess.run([binary("mvconfig")], cwd=self.dir.name, env=terminal_env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"mvconfig: needs a terminal", result.stderr)
        self.assertEqual(os.listdir(self.dir.name), [])

    def test_an_unknown_terminal_type_is_named(self):
        prog = PtyProgram([binary("mvconfig")], cwd=self.dir.name, term="no-such-terminal")
        self.addCleanup(prog.close)
        self.assertEqual(prog.wait_exit(), 1)
        self.assertIn(b'mvconfig: needs a terminal: unknown terminal type "no-such-terminal" '
                      b"(TERM)\r\n", bytes(prog.screen.raw))
        self.assertEqual(os.listdir(self.dir.name), [])

    def test_a_terminal_smaller_than_the_screen_is_told_and_shows_what_fits(self):
        prog = PtyProgram([binary("mvconfig")], cwd=self.dir.name, lines=24)
        self.addCleanup(prog.close)
        prog.wait_for_text("The Morva Vers 1.90")
        notice = " Terminal 80x24, needs 80x25: row 25 not shown "
        self.assertEqual(prog.screen.row(24)[:len(notice)], notice)
        self.assertEqual(prog.screen.row(24)[len(notice):].strip(), "")  # nothing behind it
        self.assertEqual(prog.screen.row(23), "░" * 80)
        # The notice goes after a while; the screen's own row 24 is there again.
        prog.wait_until(lambda s: s.row(24) == "░" * 80, timeout=10, what="row 24 again")
        prog.send(b"\r")  # Quit
        self.assertEqual(prog.wait_exit(), 0)

    def test_a_terminal_that_shrinks_and_grows_again_shows_the_whole_form(self):
        prog = TmuxProgram([binary("mvconfig")], cwd=self.dir.name, env=terminal_env())
        self.addCleanup(prog.close)
        prog.wait_for_text("The Morva Vers 1.90")
        prog.send_keys("Escape")
        prog.wait_for_text("[ Enter Configuration File Name ]")
        prog.send_keys("Enter")
        key_line = " [F8]-Quit  [F9]-Abort  [F10]-Save  [PgDn]-Last  [PgUp]-First  [Arrows]-Up/Down"
        rows = prog.wait_for_text(key_line)
        bottom = rows[21]
        self.assertIn("[ Editing : morva.cnf ]", bottom)

        prog.resize(20, 70)
        rows = prog.wait_for_text(" Terminal 70x20, needs 80x25: rows 21-25, columns 71-80 not shown")
        self.assertEqual(len(rows), 20)
        self.assertEqual(rows[0], "░" * 70)  # what fits is still shown

        prog.resize(25, 80)
        rows = prog.wait_for_text(key_line)
        self.assertEqual(rows[21], bottom)
        self.assertEqual(rows[19][:12], "░░░░│  Cmd: ")
        self.assertEqual(rows[0], "░" * 80)


if __name__ == "__main__":
    unittest.main()
