"""End-to-end runs of the built door.

``Bbs`` builds a small BBS in a temporary directory from a few lines of test code: the door's
configuration (Morva.cnf), the drop file (DORINFOn.DEF), the caller's user record
(EXITINFO.BBS), the protocol table, the area table and a menu screen. The door then runs in
that directory, as the BBS would start it:

* ``PipeDoor``: a remote session on standard input and output (MORVA_LINK unset, so stdio),
  the caller at the far end of two pipes. Its bytes are kept exactly and fed into a BBS
  caller's screen (ansiterm.BbsScreen), which reads them as CP437 or, for a caller on
  MORVA_CALLER_CHARSET=utf-8, as UTF-8.
* ``PtyDoor``: a local session (connect rate 0) on a pseudo-terminal: the door's own terminal
  is the sysop's console, painted with curses and read with a plain pyte screen.
* ``ConsolePty``: a pseudo-terminal to name in MORVA_CONSOLE, so that a remote session has a
  local screen the test can read and a keyboard it can type on.

    bbs = Bbs()
    bbs.drop[4] = "2400 BAUD,N,8,1"
    with PipeDoor(bbs) as door:
        door.wait_for(b"Choice >")
        door.type("R")
        assert door.finish() == 0

Every run can be put under faketime (``faketime="@2026-12-20 23:59:58 x50"``).
"""

import collections
import os
import re
import shutil
import struct
import subprocess
import tempfile
import threading
import time

from ansiterm import (PtyProgram, ScreenReader, binary, process_state, read_to_end, read_within,
                      terminal_env, type_slowly)

USER_RECORD_LENGTH = 644

# The main menu's prompt, plain or in colour.
PROMPT_PATTERN = re.compile(rb"\[(\x1b\[[0-9;]*m)*Time Left: -?\d+(\x1b\[[0-9;]*m)*\]"
                            rb"(\x1b\[[0-9;]*m)* Choice (\x1b\[[0-9;]*m)*>")
PROTOCOL_RECORD_LENGTH = 180

# Morva.cnf, line by line (the 34 lines the editor writes; the door reads 32).
CONFIG_LINES = [
    "BbsPath", "BbsName", "DupeCheckType", "BbsLogPath", "ZipViewer", "RatioExemptFlag",
    "FileRatio", "RatioGrace", "MenuPath", "VirusScan", "ArchiveExt", "HotKeys", "UploadCredit",
    "MinBaud", "DlHoursStart", "DlHoursEnd", "LogoffAllowed", "TapeCommand", "TapeSupport",
    "TapeDir", "AreasPerLine", "BbsType", "PrivateUploads", "NodeNumber", "PrivateDir",
    "ConvertCommand", "ScanCommand", "FilesCounter", "MaintSecurity", "SortFilesBbs",
    "RatioMode", "UploadDir", "SwapMode", "DescLines",
]

# Offsets of the user record fields the door uses: (offset, struct format).
USER_FIELDS = {
    "UserLastDate": (352, "8s"),
    "UserAttrib": (360, "B"),
    "UserFlags": (361, "4s"),
    "UserUploads": (377, "<h"),
    "UserDownloads": (379, "<h"),
    "UserUpK": (381, "<h"),
    "UserDownK": (383, "<h"),
    "UserTodayK": (385, "<h"),
    "UserElapsed": (387, "<h"),
    "UserTimeLimit": (435, "<h"),
    "UserDownloadLimit": (451, "<h"),
}


def encode_user_record(fields, filler=b"\x5a"):
    """The 644 bytes of a user record holding `fields`; every other byte is `filler`."""
    image = bytearray((filler * USER_RECORD_LENGTH)[:USER_RECORD_LENGTH])
    for name, value in fields.items():
        offset, fmt = USER_FIELDS[name]
        if isinstance(value, str):
            value = value.encode("cp437").ljust(8)[:8]
        struct.pack_into(fmt, image, offset, value)
    return bytes(image)


def decode_user_record(image):
    """The fields of a user record image."""
    fields = {}
    for name, (offset, fmt) in USER_FIELDS.items():
        (value,) = struct.unpack_from(fmt, image, offset)
        if isinstance(value, bytes) and name == "UserLastDate":
            value = value.decode("cp437")
        fields[name] = value
    return fields


def protocol_record(key, name, download, upload, efficiency=90, result_type="D", files=10):
    """One 180-byte record of Protocol.mv."""
    def text(value, width):
        return value.encode("cp437").ljust(width)[:width]
    return (text(key, 1) + text(name, 30) + text(download, 72) + text(upload, 72) +
            struct.pack("<h", efficiency) + text(result_type, 1) + struct.pack("<h", files))


def booked_counts(order, bookings):
    """{name: times booked} after `bookings` bookings that take the names of `order` in turn
    from the first, as a booking node of the tests does."""
    return collections.Counter(order[i % len(order)] for i in range(bookings))


def download_counters(text):
    """{name: download counter} of the entries of a FILES.BBS list (bytes or text) that carry
    one: "[n]" or "<n>" after the name."""
    if isinstance(text, bytes):
        text = text.decode("cp437")
    counters = {}
    for line in text.split("\n"):
        match = re.match(r"^(\S+)\s+[\[<](\d+)[\]>]", line)
        if match:
            counters[match.group(1)] = int(match.group(2))
    return counters


def area_line(dl_path, name, security=0, flag="XX", free="N", ul_path="", files_bbs="",
              global_search="Y", show_uploader="Y"):
    """One line of Flsearch.mv."""
    return (f'"{dl_path}","{name}",{security},"{flag}","{free}","{ul_path}","{files_bbs}",'
            f'"{global_search}","{show_uploader}"\r\n')


class Bbs:
    """A BBS directory with sensible defaults; change the attributes, then start a door.

    Defaults: a QuickBBS node 1; the caller JOHN SMITH, remote at 38400 bps, plain text,
    security 10, 60 minutes; DSZLOG naming dsz.log here; one Zmodem protocol; one area
    "Utilities" (files/util); the caller's stored choice of protocol 1 (default.mv); a plain
    menu screen morva.asc holding "MORVA MAIN MENU".
    """

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="morva-e2e-")
        self.path = self._tmp.name
        bbs = self.path + "/"
        self.config = {
            "BbsPath": bbs, "BbsName": "Morva E2E BBS", "DupeCheckType": "D",
            "BbsLogPath": bbs + "system.log", "ZipViewer": "", "RatioExemptFlag": "D2",
            "FileRatio": "10", "RatioGrace": "3", "MenuPath": bbs + "morva.mnu",
            "VirusScan": "D", "ArchiveExt": "ZIP", "HotKeys": "E", "UploadCredit": "1",
            "MinBaud": "2400", "DlHoursStart": "00:01", "DlHoursEnd": "23:59",
            "LogoffAllowed": "E", "TapeCommand": "", "TapeSupport": "D", "TapeDir": bbs + "tape/",
            "AreasPerLine": "3", "BbsType": "QUICKBBS", "PrivateUploads": "D", "NodeNumber": "1",
            "PrivateDir": bbs + "private/", "ConvertCommand": "", "ScanCommand": "",
            "FilesCounter": "E", "MaintSecurity": "100", "SortFilesBbs": "E", "RatioMode": "#",
            "UploadDir": bbs + "uploads/", "SwapMode": "N", "DescLines": "5",
        }
        self.drop = ["MORVA E2E BBS", "SYS", "OP", "COM1", "38400 BAUD,N,8,1", "0", "JOHN",
                     "SMITH", "TESTVILLE", "0", "10", "60"]
        self.user = {
            "UserLastDate": "12-19-26", "UserAttrib": 0, "UserFlags": b"\0\0\0\0",
            "UserUploads": 1, "UserDownloads": 3, "UserUpK": 100, "UserDownK": 250,
            "UserTodayK": 40, "UserElapsed": 12, "UserTimeLimit": 90, "UserDownloadLimit": 500,
        }
        self.user_record_tail = b""
        self.protocols = [protocol_record("Z", "Zmodem", "mvdsz send B$ zmodem",
                                          "mvdsz receive B$ zmodem")]
        self.areas = [area_line(bbs + "files/util/", "Utilities", ul_path=bbs + "uploads/",
                                files_bbs=bbs + "files/util/FILES.BBS")]
        self.env = {"DSZLOG": bbs + "dsz.log"}
        self.words = []
        self.write("files/util/FILES.BBS", b"")
        self.write("morva.asc", b"MORVA MAIN MENU\r\n[Y]our stats [R]eturn [G]oodbye\r\n")
        self.user_record_before = None
        self.stored_protocol = 1  # default.mv: protocol 1 for the caller (0: none, asked)
        # Another host's drop file in place of DORINFOn.DEF: (relative path, bytes); and
        # whether EXITINFO.BBS is written (a host that keeps no user record writes none).
        self.drop_file = None
        self.write_user_record = True

    def cleanup(self):
        self._tmp.cleanup()

    def file(self, relative):
        return os.path.join(self.path, relative)

    def write(self, relative, data):
        path = self.file(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("cp437"))

    def read(self, relative):
        with open(self.file(relative), "rb") as f:
            return f.read()

    def exists(self, relative):
        return os.path.exists(self.file(relative))

    def set_connect_rate(self, baud):
        self.drop[4] = f"{baud} BAUD,N,8,1"

    def write_files(self):
        """Writes the configuration, drop file, user record and tables (done by the doors)."""
        self.write("Morva.cnf", "".join(self.config[n] + "\r\n" for n in CONFIG_LINES))
        if self.drop_file:
            self.write(*self.drop_file)
        else:
            self.write(f"DORINFO{self.config['NodeNumber']}.DEF",
                       "".join(line + "\r\n" for line in self.drop))
        if self.write_user_record:
            self.user_record_before = encode_user_record(self.user) + self.user_record_tail
            self.write("EXITINFO.BBS", self.user_record_before)
            # Dated back, so that a rewrite shows even when it writes the same bytes.
            past = time.time() - 86400
            os.utime(self.file("EXITINFO.BBS"), (past, past))
            self._record_mtime = os.stat(self.file("EXITINFO.BBS")).st_mtime_ns
        self.write("Protocol.mv", b"".join(self.protocols))
        self.write("Flsearch.mv", "".join(self.areas))
        if self.stored_protocol:
            # The caller's stored protocol choice, so that the session starts at the menu.
            name = (self.drop[6] + " " + (self.drop[7] or " ")).encode("cp437")
            self.write("default.mv", name.ljust(40)[:40] + struct.pack("<h", self.stored_protocol))
        os.makedirs(self.file("uploads"), exist_ok=True)

    def user_record_rewritten(self):
        return os.stat(self.file("EXITINFO.BBS")).st_mtime_ns != self._record_mtime

    def user_record_after(self):
        return decode_user_record(self.read("EXITINFO.BBS"))

    def environment(self, extra=None, term="xterm"):
        env = terminal_env(term)
        for name in ("MORVA_LINK", "MORVA_CALLER_CHARSET", "MORVA_CONSOLE", "RA", "QUICK",
                     "DSZLOG"):
            env.pop(name, None)
        env.update(self.env)
        # A sanitized door under faketime: libfaketime is preloaded ahead of the ASan runtime.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "detect_leaks=1") + \
            ":verify_asan_link_order=0"
        if extra:
            env.update(extra)
        return env

    def argv(self, faketime=None):
        argv = [binary("morva")] + self.words
        if faketime:
            argv = [shutil.which("faketime") or "/usr/bin/faketime", "-f", faketime] + argv
        return argv


class PipeDoor:
    """A remote session: the door on stdin/stdout pipes, the caller's bytes collected."""

    def __init__(self, bbs, env=None, faketime=None, stderr=subprocess.PIPE,
                 caller_encoding="cp437"):
        bbs.write_files()
        self.bbs = bbs
        self.proc = subprocess.Popen(bbs.argv(faketime), cwd=bbs.path, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=stderr,
                                     env=bbs.environment(env))
        # The caller's ANSI terminal, in the character set it speaks.
        self.caller = ScreenReader(bbs=True, encoding=caller_encoding)
        self._out = bytearray()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        self.stderr = b""

    def _read(self):
        fd = self.proc.stdout.fileno()
        while not self._stop.is_set():
            data = read_within(fd, 0.1, 4096)
            if data is None:
                return
            if data:
                with self._lock:
                    self._out.extend(data)
                    self.caller.feed(data)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def output(self):
        """Every byte the caller received so far."""
        with self._lock:
            return bytes(self._out)

    def wait_for(self, data, timeout=15.0, after=0):
        """Waits until `data` has arrived (at or after offset `after`); returns its offset."""
        deadline = time.monotonic() + timeout
        while True:
            at = self.output().find(data, after)
            if at >= 0:
                return at
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {data!r}; got {self.output()!r}")
            if self.proc.poll() is not None:
                # The door has ended: what it sent is read once the reader meets the pipe's end.
                self._thread.join(max(0.0, deadline - time.monotonic()))
                if self.output().find(data, after) < 0:
                    raise AssertionError(f"door ended before {data!r}; got {self.output()!r}")
                continue
            time.sleep(0.02)

    def wait_for_prompt(self, after=0, timeout=15.0):
        """Waits for the main menu's prompt ("[Time Left: n] Choice >", in colour or not)
        after offset `after`; returns the offset just past it."""
        deadline = time.monotonic() + timeout
        while True:
            match = PROMPT_PATTERN.search(self.output(), after)
            if match:
                return match.end()
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError(f"no menu prompt; got {self.output()!r}")
            time.sleep(0.02)

    def settle(self, quiet=0.25, timeout=10.0):
        """Waits until the door has sent nothing for `quiet` seconds and sleeps in a wait: it
        has sent its screen and waits for a key (a key that comes while text is still going
        out can be dropped)."""
        deadline = time.monotonic() + timeout
        seen = len(self.output())
        quiet_since = time.monotonic()
        while (time.monotonic() - quiet_since < quiet or
               process_state(self.proc.pid) in ("R", "D")):
            if time.monotonic() > deadline:
                raise AssertionError(f"the door never went quiet; got {self.output()!r}")
            time.sleep(0.02)
            now = len(self.output())
            if now != seen:
                seen, quiet_since = now, time.monotonic()

    def type(self, keys, gap=0.15):
        type_slowly(self._send, keys, gap)

    def _send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def hang_up(self):
        """The caller goes away: the door's input ends (carrier loss)."""
        self.proc.stdin.close()

    def finish(self, timeout=15.0):
        """Waits for the door to end; returns its exit code."""
        status = self.proc.wait(timeout)
        self._thread.join(timeout)
        if self.proc.stderr:
            self.stderr = read_to_end(self.proc.stderr.fileno(), timeout)
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stop.set()
        self._thread.join(5)
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                if f:
                    f.close()
            except OSError:
                pass


class PtyDoor(PtyProgram):
    """A local session: the door on a pseudo-terminal, which is the sysop's console."""

    def __init__(self, bbs, env=None, faketime=None, term="xterm", lines=25):
        bbs.set_connect_rate(0)
        bbs.write_files()
        self.bbs = bbs
        super().__init__(bbs.argv(faketime), env=bbs.environment(env, term), cwd=bbs.path,
                         bbs=False, encoding="utf-8", term=term, lines=lines)

    def type(self, keys, gap=0.15):
        type_slowly(self.send, keys, gap)


class ConsolePty:
    """A pseudo-terminal for MORVA_CONSOLE: the sysop's screen and keyboard beside a remote
    session. Read it with `wait_for_text`, type Alt keys with `type(b"\\x1br")`."""

    def __init__(self, lines=25, columns=80):
        self.master, slave = os.openpty()
        import fcntl
        import termios
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))
        self.device = os.ttyname(slave)
        self._slave = slave
        self.screen = ScreenReader(columns, lines, bbs=False, encoding="utf-8")
        os.set_blocking(self.master, False)

    def pump(self):
        try:
            while True:
                data = os.read(self.master, 65536)
                if not data:
                    return
                self.screen.feed(data)
        except (BlockingIOError, OSError):
            return

    def settle(self, quiet=0.25, timeout=10.0):
        """Waits until the door has painted nothing on this screen for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < quiet:
            if time.monotonic() > deadline:
                raise AssertionError(f"the console never went quiet:\n{self.screen.text()}")
            data = read_within(self.master, 0.02)
            if data:
                self.screen.feed(data)
                quiet_since = time.monotonic()

    def wait_for_text(self, text, timeout=15.0):
        deadline = time.monotonic() + timeout
        while self.screen.find(text) is None:
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {text!r}; console:\n"
                                     f"{self.screen.text()}")
            time.sleep(0.02)
            self.pump()
        return self.screen.find(text)

    def type(self, data):
        os.write(self.master, data)

    def close(self):
        for fd in (self.master, self._slave):
            try:
                os.close(fd)
            except OSError:
                pass
