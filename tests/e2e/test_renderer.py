"""The curses console paints the PC text screen on a real terminal and reads its keys.

screen_demo draws a known screen through the ANSI interpreter and logs the keys it reads;
a plain VT emulator (the renderer speaks the terminal's own language) must show the CP437
characters as Unicode, the PC colours, the cursor, and the decoded PC keys.
"""

import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time
import unittest

import pyte

from ansiterm import PtyProgram, ScreenReader, binary, read_to_end, terminal_env


class SixteenColourScreen(pyte.Screen):
    """pyte reads the bright colours 90-97 as the dark ones plus a bold that later colour
    changes never clear; keep them apart instead, as "bright" + the colour's name."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        rest = []
        for attr in attrs:
            if 90 <= attr <= 97:
                name = pyte.graphics.FG_ANSI[attr - 60]
                self.cursor.attrs = self.cursor.attrs._replace(fg="bright" + name)
            else:
                rest.append(attr)
        if rest or not attrs:
            super().select_graphic_rendition(*rest)


class RendererTest(unittest.TestCase):
    def run_demo(self, term, screen_class=None):
        prog = PtyProgram([binary("screen_demo")], env=terminal_env(term),
                          screen_class=screen_class)
        self.addCleanup(prog.close)
        prog.wait_for_text("Alt-[H]angup")
        prog.wait_for_text("Keys:")
        prog.pump(0.2)
        return prog

    def check_screen(self, prog, bright):
        """`bright(name)` is how the terminal shows a bright foreground: (fg, bold)."""
        s = prog.screen
        # The double frame, CP437 201/205/187/186/200/188, at rows 2-4 from column 5.
        self.assertEqual(s.row(2)[4:10], "╔════╗")
        self.assertEqual(s.row(3)[4:10], "║ Hi ║")
        self.assertEqual(s.row(4)[4:10], "╚════╝")
        # Shades, full block, PC pictures, house and a CP437 letter.
        self.assertEqual(s.row(7)[:13], "░▒▓█ ☺☻♥⌂ été")
        # Bright yellow on blue: yellow is curses' brown made bright.
        frame = s.cell(2, 5)
        self.assertEqual((frame.fg, frame.bold, frame.bg), bright("brown") + ("blue",))
        red = s.cell(6, 1)
        self.assertEqual((red.data, red.fg, red.bold), ("r", "red", False))
        green = s.cell(6, 5)
        self.assertEqual((green.data, green.fg, green.bold), ("g",) + bright("green"))
        # Status line written straight into the cells: bright white on blue.
        status = s.cell(25, 2)
        self.assertEqual((status.data, status.fg, status.bold, status.bg),
                         ("A",) + bright("white") + ("blue",))
        # Grey on black text elsewhere.
        keys = s.cell(10, 1)
        self.assertEqual((keys.data, keys.fg, keys.bg, keys.bold), ("K", "white", "black", False))
        self.assertEqual(s.cursor(), (10, 7))

    def test_paints_characters_colours_and_cursor_on_8_colour_terminal(self):
        self.check_screen(self.run_demo("xterm"), lambda name: (name, True))

    def test_paints_characters_colours_and_cursor_on_256_colour_terminal(self):
        prog = self.run_demo("xterm-256color", SixteenColourScreen)
        self.check_screen(prog, lambda name: ("bright" + name, False))

    def test_decodes_terminal_keys_into_pc_keys(self):
        prog = self.run_demo("xterm")
        typed = [
            (b"A", "<65>"),
            (b"\x1b[A", "<0,72>"),        # Up
            (b"\x1bOP", "<0,59>"),        # F1
            (b"\x1b[Z", "<0,15>"),        # Shift-Tab
            (b"\x1bh", "<0,35>"),         # Alt-H
            (b"\x7f", "<8>"),             # Backspace key
            (b"\r", "<13>"),
            ("é".encode(), "<130>"),      # typed as UTF-8, read as CP437
        ]
        expected = ""
        for data, shown in typed:
            prog.send(data)
            expected += shown
            prog.wait_until(lambda r, e=expected: r.row(12).startswith(e), what=expected)
        # A lone Esc is known only after a short wait for a following byte.
        prog.send(b"\x1b")
        expected += "<27>"
        prog.wait_until(lambda r: r.row(12).startswith(expected), what="a lone Esc")
        prog.send(b"q")
        self.assertEqual(prog.wait_exit(), 0)


class DeviceConsoleTest(unittest.TestCase):
    """A console opened on a tty device by name, while the program's own standard input and
    output are pipes (a remote session with the sysop watching another terminal)."""

    def setUp(self):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.device = os.ttyname(slave)
        os.close(slave)
        self.reader = ScreenReader(bbs=False)
        self.proc = subprocess.Popen([binary("screen_demo"), self.device],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=terminal_env("xterm"))
        self.addCleanup(self.cleanup)

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            f.close()
        if self.master is not None:
            os.close(self.master)

    def pump_until(self, predicate, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not predicate():
            self.assertLess(time.monotonic(), deadline,
                            f"timed out waiting for {what}; screen:\n{self.reader.text()}")
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.reader.feed(os.read(self.master, 65536))
                except OSError:
                    pass

    def test_paints_on_the_device_and_reads_its_keys(self):
        self.pump_until(lambda: self.reader.find("Keys:") is not None, "the screen")
        self.assertEqual(self.reader.row(2)[4:10], "╔════╗")
        os.write(self.master, b"\x1b[B")
        self.pump_until(lambda: self.reader.row(12).startswith("<0,80>"), "the Down key")
        os.write(self.master, b"q")
        self.assertEqual(self.proc.wait(timeout=10), 0)
        self.assertEqual(read_to_end(self.proc.stdout.fileno()), b"",
                         "nothing goes to standard output")

    def test_console_turns_headless_when_the_device_goes_away(self):
        self.pump_until(lambda: self.reader.find("Keys:") is not None, "the screen")
        os.close(self.master)
        self.master = None
        self.assertEqual(self.proc.wait(timeout=10), 3)

    def test_a_device_that_cannot_be_opened_is_reported(self):
        proc = subprocess.run([binary("screen_demo"), "/nonexistent/tty"], capture_output=True,
                              env=terminal_env("xterm"), timeout=10)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"/nonexistent/tty", proc.stderr)


class BbsScreenTest(unittest.TestCase):
    """The helper's reading of ANSI.SYS output, which the other end-to-end tests rely on."""

    def test_ansi_sys_behaviour(self):
        r = ScreenReader(bbs=True)
        r.feed(b"x" * 80)
        self.assertEqual(r.cursor(), (2, 1), "wraps at once after column 80")
        r.feed(b"\x1b[5;10H\x1b[s\x1b[1;1Hab\x1b[uZ")
        self.assertEqual(r.row(5)[9], "Z")
        r.feed(b"\x1b[2J")
        self.assertEqual(r.cursor(), (1, 1), "erase 2 homes")
        self.assertEqual(r.row(5).strip(), "")
        r.feed(b"\xc9\xcd\xbb\x1b[5;31mB\x1b[0mn")
        self.assertEqual(r.row(1)[:5], "╔═╗Bn")
        self.assertEqual(r.screen.blinking, {(1, 4)})
        r.feed(b"more\x0c")
        self.assertEqual(r.row(1).strip(), "", "a form feed clears the screen")
        self.assertEqual(r.cursor(), (1, 1))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
