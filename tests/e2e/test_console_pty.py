"""The door console on a real caller line: under a pseudo-terminal and over pipes, the far end
gets exactly the bytes the door sends (no line-end translation, nothing added), and the keys
it types come back through InputLine and GetKey. Closing the line ends the session cleanly.
"""

import os
import subprocess
import tempfile
import threading
import time
import unittest

from ansiterm import (PtyProgram, binary, read_until, read_within, terminal_env, type_slowly,
                      wait_until_asleep)

PROBE = "console_probe"


class PipeProgram:
    """The probe with its caller line on two pipes, its output collected by a thread."""

    def __init__(self, args):
        self.proc = subprocess.Popen([binary(PROBE)] + args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=terminal_env())
        self.out = bytearray()
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while self.proc.stdout:
            data = read_within(self.proc.stdout.fileno(), 0.1, 4096)
            if data is None:
                return
            with self.lock:
                self.out.extend(data)

    def output(self):
        with self.lock:
            return bytes(self.out)

    def wait_for(self, data, timeout=10.0):
        deadline = time.monotonic() + timeout
        while data not in self.output():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {data!r}; got {self.output()!r}")
            time.sleep(0.01)

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def finish(self, timeout=10.0):
        status = self.proc.wait(timeout)
        self.reader.join(timeout)
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(5)
        for f in (self.proc.stdin, self.proc.stdout):
            try:
                f.close()
            except OSError:
                pass


class ConsoleOnPtyTest(unittest.TestCase):
    def spawn(self, args):
        prog = PtyProgram([binary(PROBE)] + args, env=terminal_env(), bbs=True)
        self.addCleanup(prog.close)
        return prog

    def test_exact_bytes_and_typed_line(self):
        prog = self.spawn(["send:A", "crlf", "input:12"])
        prog.wait_until(lambda r: b"Name: " in r.raw, what="the prompt")
        type_slowly(prog.send, [b"h", b"i", b"x", b"\x7f", b"!", b"\r"], gap=0.05)
        self.assertEqual(prog.wait_exit(), 0)
        # DEL (127), the Backspace key of today's terminals, erases as BS (8) does.
        self.assertEqual(bytes(prog.screen.raw), b"A\r\nName: hix\b \b!\r\n[hi!]\r\n")
        self.assertEqual(prog.screen.row(1).rstrip(), "A")
        self.assertEqual(prog.screen.row(3).rstrip(), "[hi!]")

    def test_backspace_and_length_limit(self):
        prog = self.spawn(["input:3"])
        prog.wait_until(lambda r: b"Name: " in r.raw, what="the prompt")
        type_slowly(prog.send, [b"\b", b"a", b"b", b"\b", b"c", b"d"], gap=0.05)
        self.assertEqual(prog.wait_exit(), 0)
        # Backspace first sends nothing; the third character ends the line without Enter.
        self.assertEqual(bytes(prog.screen.raw), b"Name: ab\b \bcd\r\n[acd]\r\n")

    def test_burst_typed_at_the_prompt_arrives_whole(self):
        # A paste: every key is waiting while the door echoes the first; none is lost.
        prog = self.spawn(["ansi", "input:20", "input:20"])
        prog.wait_until(lambda r: b"Name: " in r.raw, what="the prompt")
        prog.send(b"diskfix3\rsecond line\r")
        self.assertEqual(prog.wait_exit(), 0)
        self.assertIn(b"[diskfix3]\r\n", bytes(prog.screen.raw))
        self.assertIn(b"[second line]\r\n", bytes(prog.screen.raw))

    def test_hang_up_ends_the_session(self):
        # The far end of the terminal goes away while the door waits for a key.
        master, slave = os.openpty()
        proc = subprocess.Popen([binary(PROBE), "send:ready", "key", "send:never"],
                                stdin=slave, stdout=slave, env=terminal_env(),
                                start_new_session=True)
        os.close(slave)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        got = read_until(master, lambda data: b"ready" in data)
        self.assertEqual(got, b"ready")
        wait_until_asleep(proc.pid)  # the door is waiting in GetKey now
        os.close(master)
        # The door takes the hang-up as carrier loss and leaves at once, with exit code 0.
        self.assertEqual(proc.wait(5), 0)


    def test_stop_key_cuts_a_long_display_short(self):
        # The far end types a stop key while a long file is still being shown: the display
        # stops at once, the rest of the file never goes out, and the key is the answer.
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        base = os.path.join(tmp.name, "long")
        line = b"PKZ204G.EXE   202574  02-01-93  PKWARE's compression utility, the latest\r\n"
        text = b"".join(b"%05d " % i + line for i in range(5000))
        with open(base + ".asc", "wb") as f:
            f.write(text)
        master, slave = os.openpty()
        proc = subprocess.Popen([binary(PROBE), "hotkeys:DUV", "show:" + base],
                                stdin=slave, stdout=slave, env=terminal_env(),
                                start_new_session=True)
        os.close(slave)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.addCleanup(os.close, master)
        got = read_until(master, lambda data: b"00010 " in data)
        self.assertIn(b"00010 ", got)
        os.write(master, b"d")  # lower case: the stop set holds D
        # Up to the answer, or until the door has ended and closed the line.
        got += read_until(master, lambda data: (got + data).endswith(b"}\r\n"))
        self.assertEqual(proc.wait(5), 0)
        self.assertTrue(got.endswith(b"{d}\r\n"), got[-200:])
        shown = got[:-len(b"{d}\r\n")]
        self.assertEqual(shown, text[:len(shown)])
        self.assertLess(len(shown), len(text) // 2)


class SysopShellTest(unittest.TestCase):
    def test_alt_j_runs_the_shell_on_the_local_terminal(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        marker = os.path.join(tmp.name, "ran")
        env = terminal_env(extra={"SHELL": "/bin/sh", "PS1": "shell-ready> "})
        prog = PtyProgram([binary(PROBE), "local", "send:ready", "key", "send:back"], env=env)
        self.addCleanup(prog.close)
        prog.wait_for_text("ready")
        prog.send(b"\x1bj")  # Alt-J on the sysop's keyboard
        prog.wait_for_text("Sysop has Shelled to DOS, Please Wait....")
        prog.wait_for_text("shell-ready>")  # the shell has started and prompts
        # The shell has the terminal in its normal modes: a typed line runs.
        prog.send(f"echo shell-ran > {marker}; exit\r")
        prog.wait_for_text("<00 24>")
        prog.wait_for_text("back")
        self.assertEqual(prog.wait_exit(), 0)
        with open(marker) as f:
            self.assertEqual(f.read(), "shell-ran\n")


class ConsoleOnPipesTest(unittest.TestCase):
    def spawn(self, args):
        prog = PipeProgram(args)
        self.addCleanup(prog.close)
        return prog

    def test_exact_bytes_and_typed_keys(self):
        prog = self.spawn(["ansi", "send:A", "crlf", "input:4", "key"])
        prog.wait_for(b"Name: ")
        type_slowly(prog.send, [b"o", b"k", b"\r"], gap=0.05)
        prog.wait_for(b"[ok]\r\n")
        prog.send(b"\x00")
        self.assertEqual(prog.finish(), 0)
        self.assertEqual(prog.output(),
                         b"A\r\nName: " + b"    \x1b[4D" + b"ok" + b"\x1b[0;1;36m\x1b[0m\r\n"
                         b"[ok]\r\n<00>\r\n")

    def test_burst_typed_at_the_prompt_arrives_whole(self):
        # Typed before the prompt has even gone out, in one write: every key reaches the
        # prompt, and the one after it reaches the next read.
        prog = self.spawn(["send:" + "x" * 2000, "crlf", "input:20", "key"])
        prog.send(b"diskfix3\rq")
        self.assertEqual(prog.finish(), 0)
        self.assertTrue(prog.output().endswith(b"Name: diskfix3\r\n[diskfix3]\r\n<71>\r\n"),
                        prog.output()[-80:])

    def test_end_of_input_is_carrier_loss(self):
        prog = self.spawn(["send:wait", "key", "send:never"])
        prog.wait_for(b"wait")
        started = time.monotonic()
        prog.proc.stdin.close()
        self.assertEqual(prog.finish(), 0)
        self.assertLess(time.monotonic() - started, 5.0)
        self.assertEqual(prog.output(), b"wait")


if __name__ == "__main__":
    unittest.main()
