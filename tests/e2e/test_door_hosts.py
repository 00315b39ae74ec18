"""The door as today's BBS hosts run it, each on the drop file it writes (written here by hand,
as each host's documentation gives it; no host is installed): the caller downloads a file with
the daily limit checked (a file too large for it is refused), the download is booked (FILES.BBS
counter, Download.log, the caller's record), the statistics screen shows the host's values and
the door ends with exit code 0. Where the door keeps the caller's record itself (callers.db) or
the host's EXITINFO.BBS carries it, a second session of the same caller the same day sees the
first one's kilobytes.

The line is standard input and output (a socket pair), or, for a DOOR32.SYS telnet handle, a
socket handed to the door under the number the drop file names."""

import os
import re
import socket
import subprocess
import threading
import time
import unittest

from door_harness import PROMPT_PATTERN, Bbs, decode_user_record, protocol_record, read_within
from test_door_zmodem_telnet import TelnetClient

FAKETIME = "@2026-12-20 14:00:00"
NO_LIMIT = 2147483647
SMALL_K, LARGE_K = 30, 150

# The protocol driver: books every file of its list in the result log, as sent whole.
DRIVER = r"""for a in "$@"; do case "$a" in @*) list="${a#@}";; esac; done
tr -d '\r' < "$list" | while IFS= read -r f; do
  printf 'z%7d 38400 bps 3600 cps 0 errors 0 1024 %s 0\r\n' "$(stat -c %s "$f")" "$f"
done > "$DSZLOG"
"""


def lines(values, end="\r\n"):
    return "".join(str(v) + end for v in values)


def door_sys(node, graphics="GR", uploads=4, downloads=9, today_k=0, limit_k=0, up_k=700,
             down_k=2000):
    """A DOOR.SYS of 52 lines for MARY JONES on COM1: at 57600, security 30, 60 minutes."""
    v = ["0"] * 52
    v[0], v[1], v[3], v[9], v[14], v[18], v[19] = ("COM1:", "57600", str(node), "MARY JONES",
                                                    "30", "60", graphics)
    v[27], v[28], v[29], v[30], v[47], v[48] = (uploads, downloads, today_k, limit_k, up_k,
                                                down_k)
    return lines(v)


def door32_sys(node, handle):
    """A DOOR32.SYS for MARY JONES on a telnet line: comm type 2, the socket's handle."""
    return lines([2, handle, 57600, "THE HOST BBS", 77, "MARY JONES", "MARY", 30, 60, 1, node])


def dorinfo(rate_line, end="\r\n"):
    return lines(["THE HOST BBS", "MARY", "JONES", "COM1", rate_line, "0", "MARY", "JONES",
                  "SOMEWHERE", "1", "30", "60"], end)


# name: (drop file, its text (given the handle for DOOR32.SYS), command switches, the user
# record (EXITINFO.BBS) or None, the line, the limit, (downloads, uploads, down K, up K) before
# the session, today's K before it, whether a second session sees the first one's K).
HOSTS = {
    # Synchronet, native with standard I/O, GAP DOOR.SYS in the node directory; it sets no
    # daily limit, so the sysop gives one with /K.
    "Synchronet DOOR.SYS": ("sbbs/node1/DOOR.SYS", lambda h: door_sys(1), ["/K100"], None,
                            "stdio", 100, (9, 4, 2000, 700), 0, False),
    # Synchronet's QuickBBS files: EXITINFO.BBS with LastDate as MM/DD/YY and a limit of 0.
    "Synchronet EXITINFO.BBS": (
        "DORINFO1.DEF", lambda h: dorinfo("57600 BAUD,N,8,1"), ["/K100"],
        {"UserLastDate": "12/20/26", "UserTodayK": 20, "UserDownloadLimit": 0},
        "stdio", 100, (3, 1, 250, 100), 20, True),
    "Mystic DORINFO1.DEF": ("mystic/temp1/DORINFO1.DEF", lambda h: dorinfo("57600 BAUD,N,8,1"),
                            ["/N1", "/K100"], None, "stdio", 100, (0, 0, 0, 0), 0, True),
    "Mystic DOOR32.SYS": ("mystic/temp2/DOOR32.SYS", lambda h: door32_sys(2, h), ["/K100"],
                          None, "telnet handle", 100, (0, 0, 0, 0), 0, True),
    # ENiGMA: DORINFO with the rate alone on line 5 and LF line ends; no /K: no limit.
    "ENiGMA DORINFO1.DEF": ("enigma/node1/DORINFO1.DEF", lambda h: dorinfo("57600", "\n"),
                            ["/N1"], None, "stdio", None, (0, 0, 0, 0), 0, False),
    "Talisman DOOR.SYS": ("talisman/node3/DOOR.SYS",
                          lambda h: door_sys(3, today_k=20, limit_k=100), [], None, "stdio", 100,
                          (9, 4, 2000, 700), 20, False),
    "Maximus-NG door32.sys": ("max/node4/door32.sys", lambda h: door32_sys(4, h), ["/K100"],
                              None, "telnet handle", 100, (0, 0, 0, 0), 0, False),
}


def strip_ansi(data):
    return re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", data)


class HostLine:
    """The caller's end of the door's line: stdio on a socket pair, or a socket passed to the
    door under the handle the DOOR32.SYS names (the door speaks telnet on it)."""

    def __init__(self, bbs, drop_path, drop_text, line, words):
        mine, theirs = socket.socketpair()
        self.mine = mine
        bbs.drop_file = (drop_path, drop_text(theirs.fileno()))
        bbs.words = ["/D" + bbs.file(drop_path)] + words
        bbs.write_files()
        env = bbs.environment({"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        if line == "stdio":
            self.proc = subprocess.Popen(bbs.argv(FAKETIME), cwd=bbs.path, stdin=theirs,
                                         stdout=theirs, stderr=subprocess.PIPE, env=env)
            self.telnet = None
        else:
            self.proc = subprocess.Popen(bbs.argv(FAKETIME), cwd=bbs.path,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, env=env,
                                         pass_fds=(theirs.fileno(),))
            self.telnet = TelnetClient(mine)
        theirs.close()
        self.out = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = read_within(self.mine.fileno(), 0.1, 4096)
            if data is None:
                return
            if data and self.telnet:
                data = self.telnet.decode(data)
            with self.lock:
                self.out += data

    def output(self):
        with self.lock:
            return bytes(self.out)

    def wait_for(self, pattern, after=0, timeout=30.0):
        """Waits for `pattern` (bytes or a compiled pattern) at or after `after`; returns
        the offset just past it."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.output()
            if isinstance(pattern, bytes):
                at = out.find(pattern, after)
                if at >= 0:
                    return at + len(pattern)
            else:
                match = pattern.search(out, after)
                if match:
                    return match.end()
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError(f"no {pattern!r}; got {out[after:]!r}; "
                                     f"stderr {self.stderr_so_far()!r}")
            time.sleep(0.02)

    def stderr_so_far(self):
        if self.proc.poll() is None:
            return b""
        return self.proc.stderr.read() if self.proc.stderr else b""

    def type(self, keys):
        for key in keys.encode("cp437"):
            data = bytes([key])
            if self.telnet:
                self.telnet.send(TelnetClient.encode(data))
            else:
                self.mine.sendall(data)
            time.sleep(0.1)

    def to_menu(self, after):
        """Answers the pauses until the main menu's prompt; returns the offset past it."""
        while True:
            out = self.output()
            prompt = PROMPT_PATTERN.search(out, after)
            pause = out.find(b"Hit Enter To Continue...", after)
            if prompt and (pause < 0 or prompt.start() < pause):
                return prompt.end()
            if pause >= 0:
                after = pause + 1
                time.sleep(0.3)
                self.type("\r")
                continue
            self.wait_for(re.compile(PROMPT_PATTERN.pattern + rb"|Hit Enter To Continue"),
                          after)

    def statistics(self, after):
        """Shows the statistics screen; returns its figures and the offset after it."""
        self.type("Y")
        end = self.wait_for(b"Hit Enter To Continue...", after)
        screen = strip_ansi(self.output()[after:end]).decode("cp437")
        figures = {}
        for label, names in (("Number of Uploads", ("downloads", "uploads")),
                             ("Amount of Upload K", ("down_k", "up_k")),
                             ("Daily K Limit", ("time_left", "daily_k_left"))):
            match = re.search(re.escape(label) + r"\s*\r\n\s*(-?\d+)\s+(-?\d+)", screen)
            assert match, f"no {label} on {screen!r}"
            figures.update(zip(names, (int(match.group(1)), int(match.group(2)))))
        time.sleep(0.3)
        self.type("\r")
        return figures, end

    def finish(self, timeout=30.0):
        status = self.proc.wait(timeout)
        self.mine.close()
        return status

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.mine.close()
        if self.proc.stderr:
            self.proc.stderr.close()


class HostSessions(unittest.TestCase):
    def make_bbs(self, user):
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        bbs.drop[6], bbs.drop[7] = "MARY", "JONES"  # default.mv holds her protocol choice
        bbs.protocols = [protocol_record("Z", "Test driver", "sh " + bbs.file("driver.sh"), "",
                                         result_type="D", files=10)]
        bbs.write("driver.sh", DRIVER)
        bbs.write("files/util/SMALL.ZIP", os.urandom(SMALL_K * 1024))
        bbs.write("files/util/LARGE.ZIP", os.urandom(LARGE_K * 1024))
        bbs.write("files/util/FILES.BBS",
                  b"SMALL.ZIP    [0] Small one\r\nLARGE.ZIP    [0] Large one\r\n")
        bbs.write_user_record = user is not None
        if user:
            bbs.user.update(user)
        return bbs

    def session(self, bbs, spec):
        drop_path, drop_text, words, _, line, _, _, _, _ = spec
        door = HostLine(bbs, drop_path, drop_text, line, words)
        self.addCleanup(door.close)
        return door

    def test_download_booked_and_limited_then_statistics(self):
        for name, spec in HOSTS.items():
            with self.subTest(host=name):
                self.run_host(name, spec)

    def run_host(self, name, spec):
        _, _, _, user, _, limit, before, today_k, second = spec
        bbs = self.make_bbs(user)
        door = self.session(bbs, spec)
        at = door.wait_for(PROMPT_PATTERN)
        door.type("D")
        at = door.wait_for(b"Enter Filename # 1 >", at)
        door.type("LARGE\r")
        booked = [SMALL_K]
        if limit is not None:
            at = door.wait_for(b"Sorry, This File Will Exceed Your Daily Download Limit..", at)
            at = door.wait_for(b"Hit Enter To Continue...", at)
            time.sleep(0.3)
            door.type("\r")
            at = door.wait_for(b"Enter Filename # 1 >", at)
        else:
            booked.append(LARGE_K)
            at = door.wait_for(b"Enter Filename # 2 >", at)
        door.type("SMALL\r")
        at = door.wait_for(b"Enter Filename # %d >" % (len(booked) + 1), at)
        door.type("\r")
        at = door.wait_for(b"Logoff after Download?", at)
        door.type("N")
        at = door.wait_for(b"Hit enter to start Download", at)
        door.type("\r")
        at = door.to_menu(at)

        figures, at = door.statistics(at)
        downloads, uploads, down_k, up_k = before
        left = (NO_LIMIT if limit is None else limit) - today_k - sum(booked)
        self.assertEqual(figures["downloads"], downloads + len(booked), name)
        self.assertEqual(figures["uploads"], uploads, name)
        self.assertEqual(figures["down_k"], down_k + sum(booked), name)
        self.assertEqual(figures["up_k"], up_k, name)
        self.assertEqual(figures["daily_k_left"], left, name)
        at = door.to_menu(at)
        door.type("R")
        self.assertEqual(door.finish(), 0, name)

        listing = bbs.read("files/util/FILES.BBS").decode("cp437")
        self.assertIn("SMALL.ZIP    [1]", listing, name)
        self.assertIn("LARGE.ZIP    [%d]" % (len(booked) - 1), listing, name)
        log = bbs.read("Download.log").decode("cp437")
        self.assertEqual(log.count("MARY JONES"), len(booked), name)
        if user is None:
            self.assertFalse(bbs.exists("EXITINFO.BBS"), name)
            self.assertTrue(bbs.exists("callers.db"), name)
        else:
            record = bbs.user_record_after()
            self.assertEqual(record["UserTodayK"], today_k + sum(booked), name)
            self.assertEqual(record["UserLastDate"], "12/20/26", name)

        if not second:
            return
        # The same caller again, the same day: the first session's kilobytes count.
        if user is not None:
            bbs.user = decode_user_record(bbs.read("EXITINFO.BBS"))
        again = self.session(bbs, spec)
        at = again.wait_for(PROMPT_PATTERN)
        figures, at = again.statistics(at)
        self.assertEqual(figures["daily_k_left"], left, name + ", second session")
        self.assertEqual(figures["downloads"], downloads + len(booked), name + ", second session")
        at = again.to_menu(at)
        again.type("R")
        self.assertEqual(again.finish(), 0, name + ", second session")


if __name__ == "__main__":
    unittest.main()


class SerialHandle(unittest.TestCase):
    def test_door32_comm_type_1_takes_its_handle_as_a_serial_line(self):
        """A DOOR32.SYS serial handle (here a pseudo-terminal's, which has no modem lines) is
        the caller's line: the menu and the way back to the BBS go over it."""
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        bbs.drop[6], bbs.drop[7] = "MARY", "JONES"
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        bbs.drop_file = ("node5/DOOR32.SYS", lines([1, slave, 38400, "THE HOST BBS", 77,
                                                     "MARY JONES", "MARY", 30, 60, 0, 5]))
        bbs.words = ["/D" + bbs.file("node5/DOOR32.SYS")]
        bbs.write_files()
        proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=bbs.environment(), pass_fds=(slave,))
        os.close(slave)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        out = bytearray()

        def until(pattern):
            deadline = time.monotonic() + 30
            while not re.search(pattern, bytes(out)):
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise AssertionError(f"no {pattern!r}; got {bytes(out)!r}")
                data = read_within(master, 0.1, 4096)
                if data:
                    out.extend(data)
        until(PROMPT_PATTERN)
        os.write(master, b"R")
        until(rb"Returning to THE HOST BBS")
        self.assertEqual(proc.wait(30), 0)
        self.assertEqual(proc.stderr.read(), b"")
        proc.stderr.close()
