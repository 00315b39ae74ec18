"""Terminal screens for end-to-end tests.

Two ways to read what a program shows:

* ``BbsScreen`` reads a BBS caller's screen the way a BBS terminal shows it: the door speaks
  ANSI as DOS's ANSI.SYS did, not VT100. Unlike a plain pyte screen it wraps at once when a
  character lands in the last column, homes the cursor after ``ESC[2J``, keeps one saved
  cursor position for ``ESC[s`` / ``ESC[u``, clears the screen on a form feed (12), and
  remembers which cells were written blinking. Feed it CP437 bytes (``ScreenReader`` decodes
  them with the incremental 'cp437' codec).
* A plain ``pyte.Screen`` reads a program that speaks the terminal's own language (the curses
  console, the editor): use ``ScreenReader(bbs=False, encoding="utf-8")``.

``PtyProgram`` runs a program under a pseudo-terminal with pexpect and feeds what it writes
into a ``ScreenReader``. Rows and columns are 1-based everywhere here, as on the PC.

    with PtyProgram([binary("screen_demo")]) as prog:
        prog.wait_for_text("Keys:")
        assert prog.screen.row(2).startswith("    ╔")
"""

import codecs
import os
import select
import time

import pexpect
import pyte
from pyte import control as ctrl
from pyte import modes as mo


class BbsScreen(pyte.Screen):
    """A pyte screen with the behaviour of a BBS caller's ANSI terminal."""

    def __init__(self, columns=80, lines=25):
        super().__init__(columns, lines)
        self._saved = (0, 0)
        self._pen_blink = False
        self.blinking = set()  # (row, col), 1-based, of cells written while blink was on

    def reset(self):
        super().reset()
        self._saved = (0, 0)
        self._pen_blink = False
        self.blinking = set()

    def draw(self, data):
        for char in data:
            y, x = self.cursor.y, self.cursor.x
            super().draw(char)
            if self.cursor.x != x or self.cursor.y != y:
                cell = (y + 1, x + 1)
                if self._pen_blink:
                    self.blinking.add(cell)
                else:
                    self.blinking.discard(cell)
            # ANSI.SYS wraps as soon as the last column is written, not on the next character.
            if self.cursor.x >= self.columns and mo.DECAWM in self.mode:
                self.carriage_return()
                self.linefeed()

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.blinking.clear()
            self.cursor_position()

    def erase_in_line(self, how=0, private=False):
        super().erase_in_line(how, private)
        row = self.cursor.y + 1
        col = self.cursor.x + 1
        self.blinking = {
            (r, c) for (r, c) in self.blinking
            if r != row or (how == 0 and c < col) or (how == 1 and c > col)
        }

    def select_graphic_rendition(self, *attrs, **kwargs):
        kwargs.pop("private", None)
        for attr in attrs or (0,):
            if attr == 0 or attr == 25:
                self._pen_blink = False
            elif attr == 5:
                self._pen_blink = True
        super().select_graphic_rendition(*attrs)

    def bbs_save_cursor(self, *args, **kwargs):
        self._saved = (self.cursor.y, self.cursor.x)

    def bbs_restore_cursor(self, *args, **kwargs):
        self.cursor.y, self.cursor.x = self._saved
        self.ensure_hbounds()
        self.ensure_vbounds()

    def bbs_form_feed(self):
        self.erase_in_display(2)


class BbsStream(pyte.Stream):
    """A pyte stream that sends ESC[s / ESC[u and the form feed to ``BbsScreen``."""

    csi = dict(pyte.Stream.csi, s="bbs_save_cursor", u="bbs_restore_cursor")
    basic = dict(pyte.Stream.basic)
    basic[ctrl.FF] = "bbs_form_feed"


class ScreenReader:
    """A screen fed with the bytes a program writes."""

    def __init__(self, columns=80, lines=25, bbs=True, encoding=None, screen_class=None):
        if encoding is None:
            encoding = "cp437" if bbs else "utf-8"
        if bbs:
            self.screen = (screen_class or BbsScreen)(columns, lines)
            self.stream = BbsStream(self.screen)
        else:
            self.screen = (screen_class or pyte.Screen)(columns, lines)
            self.stream = pyte.Stream(self.screen)
        self._decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.raw = bytearray()

    def feed(self, data):
        self.raw.extend(data)
        text = self._decoder.decode(bytes(data))
        if text:
            self.stream.feed(text)

    def row(self, n):
        """The text of row n (1-based), trailing blanks kept (always `columns` long)."""
        return self.screen.display[n - 1]

    def rows(self):
        return list(self.screen.display)

    def text(self):
        return "\n".join(line.rstrip() for line in self.screen.display)

    def cell(self, row, col):
        """The pyte Char at (row, col), 1-based: .data, .fg, .bg, .bold, .reverse."""
        return self.screen.buffer[row - 1][col - 1]

    def cursor(self):
        """(row, col) of the cursor, 1-based."""
        return (self.screen.cursor.y + 1, self.screen.cursor.x + 1)

    def find(self, text):
        """(row, col) where `text` first appears on the screen, or None."""
        for i, line in enumerate(self.screen.display):
            col = line.find(text)
            if col >= 0:
                return (i + 1, col + 1)
        return None


def read_within(fd, timeout, size=65536):
    """What arrives on `fd` within `timeout` seconds: b"" when nothing came, None once the far
    end has closed (end of file, or EIO on a pseudo-terminal whose other side is gone)."""
    ready, _, _ = select.select([fd], [], [], max(0.0, timeout))
    if not ready:
        return b""
    try:
        data = os.read(fd, size)
    except BlockingIOError:
        return b""
    except OSError:
        return None
    return data or None


def read_to_end(fd, timeout=10.0):
    """Everything `fd` holds up to its end of file; AssertionError when it has not ended
    within `timeout` seconds (a child that kept it open, say)."""
    deadline = time.monotonic() + timeout
    data = bytearray()
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"no end of file within {timeout} s; got {bytes(data)!r}")
        chunk = read_within(fd, left)
        if chunk is None:
            return bytes(data)
        data.extend(chunk)


def read_until(fd, done, timeout=10.0):
    """Reads `fd` until done(data) holds for what was read, the far end closes or `timeout`
    seconds pass; returns what was read (the caller checks it)."""
    deadline = time.monotonic() + timeout
    data = b""
    while not done(data):
        left = deadline - time.monotonic()
        if left <= 0:
            break
        chunk = read_within(fd, min(left, 0.1))
        if chunk is None:
            break
        data += chunk
    return data


def process_state(pid):
    """The state of process `pid` as /proc shows it ("S" asleep in a wait, "R" running, "Z"
    ended but not yet reaped, ...), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def wait_until_asleep(pid, timeout=10.0):
    """Waits until process `pid` sleeps in a wait (state S in /proc): a program that has
    written what it had to and waits for input."""
    deadline = time.monotonic() + timeout
    while True:
        state = process_state(pid)
        if state is None:
            raise AssertionError(f"process {pid} is gone")
        if state == "S":
            return
        if time.monotonic() > deadline:
            raise AssertionError(f"process {pid} never waited (state {state})")
        time.sleep(0.01)


def type_slowly(send, keys, gap=0.15):
    """Types `keys` one at a time, `gap` seconds apart, as a person at a keyboard does: for
    the cases whose behaviour is that pacing (each key's echo in turn; a door that takes a
    key only once it has sent what the last one asked for, as on its original line).
    `keys` is text (sent as CP437), bytes, or a list of keys, each given to `send` as it is."""
    if isinstance(keys, str):
        keys = keys.encode("cp437")
    if isinstance(keys, (bytes, bytearray)):
        keys = [keys[i:i + 1] for i in range(len(keys))]
    for key in keys:
        send(key)
        time.sleep(gap)


def binary(name):
    """Path of a built program: the build directory, or its tests/ folder for test programs."""
    build = os.environ.get("MORVA_BINARY_DIR")
    if not build:
        raise RuntimeError("MORVA_BINARY_DIR is not set (run the test through ctest)")
    for candidate in (os.path.join(build, name), os.path.join(build, "tests", name)):
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return candidate
    raise FileNotFoundError(f"{name} is not built in {build}")


def terminal_env(term="xterm", extra=None):
    """An environment for a program on a test terminal: a UTF-8 locale and `term`."""
    env = dict(os.environ)
    env.update({"TERM": term, "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"})
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1")
    if extra:
        env.update(extra)
    return env


class PtyProgram:
    """A program under a pseudo-terminal of `lines` x `columns`, its output on a screen."""

    def __init__(self, argv, env=None, cwd=None, lines=25, columns=80, bbs=False,
                 encoding=None, term="xterm", screen_class=None):
        self.reader = ScreenReader(columns, lines, bbs=bbs, encoding=encoding,
                                   screen_class=screen_class)
        self.child = pexpect.spawn(argv[0], list(argv[1:]), env=env or terminal_env(term),
                                   cwd=cwd, dimensions=(lines, columns), encoding=None)
        self.exit_status = None

    @property
    def screen(self):
        return self.reader

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def pump(self, timeout=0.1):
        """Reads what the program wrote within `timeout` seconds. False once it has ended."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = max(0.0, deadline - time.monotonic())
            try:
                data = self.child.read_nonblocking(65536, timeout=remaining)
            except pexpect.TIMEOUT:
                return True
            except pexpect.EOF:
                return False
            self.reader.feed(data)
            if time.monotonic() >= deadline:
                return True

    def wait_until(self, predicate, timeout=10.0, what="the condition"):
        """Pumps output until predicate(reader) is true; raises AssertionError on timeout."""
        deadline = time.monotonic() + timeout
        while not predicate(self.reader):
            if time.monotonic() >= deadline:
                raise AssertionError(f"timed out waiting for {what}; screen:\n{self.reader.text()}")
            if not self.pump(0.05) and not predicate(self.reader):
                raise AssertionError(f"program ended before {what}; screen:\n{self.reader.text()}")
        return self.reader

    def wait_for_text(self, text, timeout=10.0):
        """Waits until `text` is on the screen; returns its (row, col)."""
        self.wait_until(lambda r: r.find(text) is not None, timeout, repr(text))
        return self.reader.find(text)

    def settle(self, quiet=0.25, timeout=10.0):
        """Waits until the program has written nothing for `quiet` seconds and sleeps in a
        wait: it has painted what it had to and waits for a key. A key typed while a screen
        is still going out can be taken as a stop key or dropped."""
        deadline = time.monotonic() + timeout
        while True:
            before = len(self.reader.raw)
            if not self.pump(quiet):
                return self.reader
            if len(self.reader.raw) == before and process_state(self.child.pid) not in ("R", "D"):
                return self.reader
            if time.monotonic() >= deadline:
                raise AssertionError(f"the program never went quiet; screen:\n{self.reader.text()}")

    def press(self, key):
        """Types `key` once the program waits for it (settle)."""
        self.settle()
        self.send(key)

    def send(self, data):
        """Types bytes (or a str, sent as UTF-8) into the program's terminal."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.child.send(data)

    def wait_exit(self, timeout=10.0):
        """Waits for the program to end, reading its output; returns its exit status."""
        deadline = time.monotonic() + timeout
        while self.pump(0.05):
            if time.monotonic() >= deadline:
                raise AssertionError(f"program did not end; screen:\n{self.reader.text()}")
        self.child.close()
        self.exit_status = (self.child.exitstatus if self.child.exitstatus is not None
                            else -self.child.signalstatus)
        return self.exit_status

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)
        self.child.close()


class TmuxProgram:
    """A program in a detached tmux session of its own (a private tmux server), for what a
    pyte screen cannot show the way a terminal does: a terminal that changes its size drops
    what lies outside the smaller window. Rows are read with ``rows()``, 1-based by index
    ``rows()[n - 1]``."""

    def __init__(self, argv, cwd=None, env=None, lines=25, columns=80):
        import shlex
        import subprocess
        self._subprocess = subprocess
        self.env = dict(env or terminal_env())
        self.socket = f"morva-test-{os.getpid()}-{id(self)}"
        command = " ".join(shlex.quote(a) for a in argv)
        exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in self.env.items()
                           if k.startswith(("ASAN_", "UBSAN_", "LC_", "LANG", "MORVA_")))
        self._tmux("new-session", "-d", "-s", "main", "-x", str(columns), "-y", str(lines),
                   "-c", cwd or os.getcwd(), f"env {exports} {command}")

    def _tmux(self, *args):
        return self._subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                                    env=self.env, capture_output=True, check=True,
                                    timeout=30).stdout.decode("utf-8", "replace")

    def rows(self):
        return self._tmux("capture-pane", "-t", "main", "-p").split("\n")[:-1]

    def wait_until(self, predicate, timeout=10.0, what="the condition"):
        deadline = time.monotonic() + timeout
        while True:
            rows = self.rows()
            if predicate(rows):
                return rows
            if time.monotonic() >= deadline:
                raise AssertionError(f"timed out waiting for {what}; screen:\n" + "\n".join(rows))
            time.sleep(0.1)

    def wait_for_text(self, text, timeout=10.0):
        return self.wait_until(lambda rows: any(text in row for row in rows), timeout, repr(text))

    def send_keys(self, *keys):
        self._tmux("send-keys", "-t", "main", *keys)

    def resize(self, lines, columns):
        self._tmux("resize-window", "-t", "main", "-x", str(columns), "-y", str(lines))

    def close(self):
        self._subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env,
                             capture_output=True, timeout=30)
