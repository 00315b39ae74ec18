"""Whole downloads through the built door: the door runs the protocol driver mvdsz on the
caller's line, the caller's terminal hands the line to the real rz for the transfer, and the
door books what arrived from the result log (FILES.BBS counters, the system log,
Download.log, the user record handed back).

The door's stdin and stdout are one end of a socket pair; the test is the caller at the
other end. The protocol table is the demo's (Zmodem, Ymodem and Xmodem through mvdsz), so
these runs also show that the table a sysop gets out of the box works."""

import importlib.util
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from door_harness import Bbs, binary, type_slowly

SOURCE = os.environ.get("MORVA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))

# One QuickBBS log line of a download: "dd-Mon-yy hh:mm  Download  PATH, SIZE bytes".
LOG_LINE = r"\d\d-[A-Z][a-z][a-z]-\d\d \d\d:\d\d  Download  "


def demo_protocols():
    spec = importlib.util.spec_from_file_location(
        "demo_bbs", os.path.join(SOURCE, "scripts", "demo_bbs.py"))
    demo = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(demo)
    return demo


def transfer_bbs(test, key="Z"):
    """A BBS whose caller uses the demo's protocol `key` (Z, Y or X), stored as the caller's
    choice; skips when mvdsz is not built."""
    try:
        binary("mvdsz")
    except FileNotFoundError:
        test.skipTest("mvdsz is not built")
    demo = demo_protocols()
    keys = [protocol[0] for protocol in demo.PROTOCOLS]
    test.assertIn(key, keys, "the demo's protocol table offers no %s" % key)
    bbs = Bbs()
    test.addCleanup(bbs.cleanup)
    bbs.protocols = [demo.protocol_table()]
    bbs.stored_protocol = keys.index(key) + 1
    return bbs


def driver_path():
    return os.path.dirname(binary("mvdsz")) + ":" + os.environ.get("PATH", "/usr/bin:/bin")


class CallerLine:
    """The caller's end of the door's line. `wait_for` reads the door's screens (and drops
    what it read up to the text); at the transfer the line is handed to rz, directly
    (`receive`) or through a `Relay`."""

    def __init__(self, sock, proc):
        self.mine = sock
        self.proc = proc
        self.received = bytearray()

    @classmethod
    def on_stdio(cls, bbs):
        bbs.write_files()
        mine, theirs = socket.socketpair()
        proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=theirs, stdout=theirs,
                                stderr=subprocess.PIPE,
                                env=bbs.environment({"PATH": driver_path()}))
        theirs.close()
        return cls(mine, proc)

    def decode(self, data):
        """The door's bytes as its screens show them (a telnet line takes out commands)."""
        return data

    def wait_for(self, text, timeout=30.0):
        data = text.encode("cp437") if isinstance(text, str) else text
        deadline = time.monotonic() + timeout
        self.mine.settimeout(0.2)
        while data not in self.received:
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; got %r"
                                     % (data, bytes(self.received)))
            try:
                chunk = self.mine.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                raise AssertionError("door ended before %r; got %r" % (data, bytes(self.received)))
            self.received.extend(self.decode(chunk))
        at = self.received.find(data) + len(data)
        del self.received[:at]

    def type(self, keys):
        type_slowly(self.mine.sendall, keys)

    def start_transfer(self):
        """Answers the logoff question with N and starts the download with Enter."""
        self.wait_for(">ound Alarm >")
        self.type("N")
        self.wait_for(">bort...")
        self.mine.sendall(b"\r")

    def receive(self, argv, cwd, timeout=60):
        """Runs the caller's `argv` (rz) on the line itself; returns it when it has ended."""
        # Blocking again: the reads above used a timeout, which makes the socket non-blocking.
        self.mine.setblocking(True)
        return subprocess.run(argv, cwd=cwd, stdin=self.mine.fileno(), stdout=self.mine.fileno(),
                              stderr=subprocess.PIPE, timeout=timeout)

    def door_errors(self):
        if self.proc.poll() is None:
            self.proc.kill()
        return self.proc.communicate(timeout=10)[1].decode(errors="replace")

    def finish(self, timeout=30):
        return self.proc.wait(timeout=timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()
        self.mine.close()


class Relay:
    """The caller's terminal program during a transfer: carries the bytes between the line
    and the caller's rz, which runs on a socket pair of its own. `down` changes the bytes on
    their way to rz and `up` on their way back (a telnet client's unescaping and escaping);
    `rate` slows the way down to that many bytes per second."""

    def __init__(self, line, argv, cwd, down=None, up=None, rate=None):
        self.line = line.mine
        self.line.setblocking(True)
        self.rate = rate
        mine, theirs = socket.socketpair()
        self.program = mine
        self.proc = subprocess.Popen(argv, cwd=cwd, stdin=theirs, stdout=theirs,
                                     stderr=subprocess.PIPE)
        theirs.close()
        self.stopped = threading.Event()
        self.leftover = bytearray()
        self.caller = line
        self.messages = b""
        self.threads = [
            threading.Thread(target=self._down, args=(down or (lambda b: b),), daemon=True),
            threading.Thread(target=self._up, args=(up or (lambda b: b),), daemon=True),
            threading.Thread(target=self._messages, daemon=True),  # rz never waits on them
        ]
        for t in self.threads:
            t.start()

    def _down(self, change):
        self.line.settimeout(0.1)
        while not self.stopped.is_set():
            try:
                data = self.line.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            data = change(data)
            # Once rz has ended, what comes is the door's again: kept for the caller's screen.
            if self.proc.poll() is not None:
                self.leftover += data
                return
            if self.rate:
                time.sleep(len(data) / self.rate)
            try:
                self.program.sendall(data)
            except OSError:
                self.leftover += data
                return

    def _up(self, change):
        while True:
            try:
                data = self.program.recv(4096)
            except OSError:
                return
            if not data:
                return
            try:
                self.line.sendall(change(data))
            except OSError:
                return

    def _messages(self):
        self.messages = self.proc.stderr.read()
        self.proc.stderr.close()

    def wait(self, timeout=60):
        """Waits for rz; stops relaying and returns its exit code and messages."""
        try:
            code = self.proc.wait(timeout)
        finally:
            messages = self.stop()
        return code, messages

    def stop(self):
        """Kills rz if it still runs, stops relaying; returns rz's messages."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.stopped.set()
        for t in self.threads:
            t.join(10)
        self.program.close()
        self.line.settimeout(0.2)
        self.caller.received.extend(self.leftover)
        return self.messages.decode(errors="replace")


def read_file(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


class DoorDownload(unittest.TestCase):
    def start(self, bbs):
        line = CallerLine.on_stdio(bbs)
        self.addCleanup(line.close)
        return line

    def downloads(self):
        d = tempfile.TemporaryDirectory(prefix="morva-caller-")
        self.addCleanup(d.cleanup)
        return d.name

    def check_rz(self, line, rz):
        if rz.returncode != 0:
            self.fail("rz: %s\ndoor: %s" % (rz.stderr.decode(errors="replace"), line.door_errors()))

    def leave(self, line, prompt="Choice >"):
        line.wait_for(prompt)
        line.type("R")
        self.assertEqual(line.finish(), 0)

    def test_typed_names_sent_and_booked(self):
        # The demo's two batch protocols; rz tells them apart by itself.
        for key in ("Z", "Y"):
            with self.subTest(protocol=key):
                self.typed_names_sent_and_booked(key)

    def typed_names_sent_and_booked(self, key):
        bbs = transfer_bbs(self, key)
        a = os.urandom(30000)
        b = os.urandom(70000)
        bbs.write("files/util/A.ZIP", a)
        bbs.write("files/util/B.ZIP", b)
        bbs.write("files/util/FILES.BBS", "A.ZIP        First\r\nB.ZIP        [2] Second\r\n")
        line = self.start(bbs)

        line.wait_for("Choice >")
        line.type("D")
        line.wait_for("Enter Filename # 1 >")
        line.type("A\r")
        line.wait_for("Enter Filename # 2 >")
        line.type("b.zip\r")
        line.wait_for("Enter Filename # 3 >")
        line.type("\r")
        line.start_transfer()
        downloads = self.downloads()
        self.check_rz(line, line.receive(["rz"], downloads))
        self.assertEqual(read_file(downloads, "A.ZIP"), a)
        self.assertEqual(read_file(downloads, "B.ZIP"), b)

        line.wait_for("Updating Download Counters...")
        self.leave(line)

        self.assertEqual(bbs.read("files/util/FILES.BBS"),
                         b"A.ZIP        [1]First\r\nB.ZIP        [3] Second\r\n")
        log = bbs.read("system.log").decode("cp437")
        self.assertIn("A.ZIP, 30000 bytes\r\n", log)
        self.assertIn("B.ZIP, 70000 bytes\r\n", log)
        self.assertEqual(log.count("  Download "), 2)
        self.assertIn("B.ZIP, 70000 bytes JOHN SMITH\r\n", bbs.read("Download.log").decode("cp437"))
        after = bbs.user_record_after()
        self.assertEqual(after["UserDownloads"], 3 + 2)
        self.assertEqual(after["UserDownK"], 250 + 29 + 68)
        self.assertFalse(bbs.exists("dsz.log"))

    def test_file_the_caller_already_has_is_skipped_and_not_booked(self):
        bbs = transfer_bbs(self)
        b = os.urandom(70000)
        bbs.write("files/util/A.ZIP", os.urandom(30000))
        bbs.write("files/util/B.ZIP", b)
        bbs.write("files/util/FILES.BBS", "A.ZIP        First\r\nB.ZIP        [2] Second\r\n")
        line = self.start(bbs)

        line.wait_for("Choice >")
        line.type("D")
        line.wait_for("Enter Filename # 1 >")
        line.type("A\r")
        line.wait_for("Enter Filename # 2 >")
        line.type("B\r")
        line.wait_for("Enter Filename # 3 >")
        line.type("\r")
        line.start_transfer()
        downloads = self.downloads()
        with open(os.path.join(downloads, "A.ZIP"), "wb") as f:
            f.write(b"the caller's own")  # rz does not overwrite it: it skips the file
        self.check_rz(line, line.receive(["rz"], downloads))
        self.assertEqual(read_file(downloads, "A.ZIP"), b"the caller's own")
        self.assertEqual(read_file(downloads, "B.ZIP"), b)

        line.wait_for("Updating Download Counters...")
        self.leave(line)
        self.assertEqual(bbs.read("files/util/FILES.BBS"),
                         b"A.ZIP        First\r\nB.ZIP        [3] Second\r\n")
        log = bbs.read("system.log").decode("cp437")
        self.assertEqual(log.count("  Download "), 1)
        self.assertIn("B.ZIP, 70000 bytes\r\n", log)
        after = bbs.user_record_after()
        self.assertEqual(after["UserDownloads"], 3 + 1)
        self.assertEqual(after["UserDownK"], 250 + 68)

    def test_tagged_batch_of_three_with_zmodem(self):
        bbs = transfer_bbs(self)
        bbs.drop[9] = "1"  # ANSI: the lister needs it
        files = {"ALPHA.ZIP": os.urandom(41000), "BETA.ZIP": os.urandom(96000),
                 # every byte value, the protocol's own control bytes among them
                 "GAMMA.ZIP": bytes(range(256)) * 500 + os.urandom(3333)}
        for name, data in files.items():
            bbs.write("files/util/" + name, data)
        bbs.write("files/util/FILES.BBS",
                  "ALPHA.ZIP    First\r\nBETA.ZIP     [07] Second\r\nGAMMA.ZIP    <9> Third\r\n"
                  "DELTA.ZIP    Not on disk\r\n")
        line = self.start(bbs)

        line.wait_for("Choice \x1b[0;36m>")
        line.type("L")
        line.wait_for("File Directories")
        line.wait_for("Choice \x1b[0;36m>")
        line.type("A")
        line.wait_for("T\x1b[0;1;35m)ag/Untag")
        # The cursor starts on ALPHA; each tag moves it on to the next file.
        for count in (1, 2, 3):
            line.type("T")
            line.wait_for("Tags:\x1b[0;36m%d " % count)
        line.type("D")
        line.wait_for("Download Tagged files? Y/N>")
        line.type("Y")
        line.start_transfer()
        downloads = self.downloads()
        self.check_rz(line, line.receive(["rz"], downloads))
        for name, data in files.items():
            self.assertEqual(read_file(downloads, name), data, name)

        line.wait_for("Updating Download Counters...")
        self.leave(line, "Choice \x1b[0;36m>")

        self.assertEqual(bbs.read("files/util/FILES.BBS"),
                         b"ALPHA.ZIP    [1]First\r\nBETA.ZIP     [8] Second\r\n"
                         b"GAMMA.ZIP    <10> Third\r\nDELTA.ZIP    Not on disk\r\n")
        sizes = {name: len(data) for name, data in files.items()}
        log = bbs.read("system.log").decode("cp437")
        booked = bbs.read("Download.log").decode("cp437")
        for name, size in sizes.items():
            self.assertRegex(log, "(?m)^%s.*\\\\%s, %d bytes\r$" % (LOG_LINE, name, size))
            self.assertRegex(booked, "(?m)^%s.*\\\\%s, %d bytes JOHN SMITH\r$"
                             % (LOG_LINE, name, size))
        self.assertEqual(log.count("  Download "), 3)
        self.assertEqual(booked.count("\r\n"), 3)
        after = bbs.user_record_after()
        kilobytes = sum(size // 1024 for size in sizes.values())
        self.assertEqual(after["UserDownloads"], 3 + 3)
        self.assertEqual(after["UserDownK"], 250 + kilobytes)
        self.assertEqual(after["UserTodayK"], 40 + kilobytes)
        self.assertFalse(bbs.exists("dsz.log"))

    def test_transfer_cut_off_books_only_the_file_that_arrived(self):
        # The caller's rz is killed and the line drops with it (the door ends and hands the
        # record back), or the caller stops rz, which cancels the transfer, and stays on
        # (the door goes back to the main menu).
        for hang_up in (True, False):
            with self.subTest(hang_up=hang_up):
                self.cut_off(hang_up)

    def cut_off(self, hang_up):
        bbs = transfer_bbs(self)
        first = os.urandom(20000)
        bbs.write("files/util/FIRST.ZIP", first)
        bbs.write("files/util/SECOND.ZIP", os.urandom(300000))
        bbs.write("files/util/THIRD.ZIP", os.urandom(20000))
        bbs.write("files/util/FILES.BBS",
                  "FIRST.ZIP    One\r\nSECOND.ZIP   Two\r\nTHIRD.ZIP    Three\r\n")
        line = self.start(bbs)

        line.wait_for("Choice >")
        line.type("D")
        for number, name in enumerate(("FIRST", "SECOND", "THIRD"), 1):
            line.wait_for("Enter Filename # %d >" % number)
            line.type(name + "\r")
        line.wait_for("Enter Filename # 4 >")
        line.type("\r")
        line.start_transfer()
        downloads = self.downloads()
        # A slow line, so that the second file is still on its way when the caller's rz ends.
        relay = Relay(line, ["rz"], downloads, rate=60000)
        deadline = time.monotonic() + 60
        while not os.path.exists(os.path.join(downloads, "SECOND.ZIP")):
            self.assertLess(time.monotonic(), deadline, "the second file never started")
            self.assertIsNone(relay.proc.poll(), "rz ended early")
            time.sleep(0.01)
        if hang_up:
            relay.stop()
            line.mine.shutdown(socket.SHUT_RDWR)
        else:
            relay.proc.terminate()  # rz sends the cancel sequence as it goes
            code, messages = relay.wait(30)
            self.assertNotEqual(code, 0, messages)
            line.wait_for("Updating Download Counters...")
            self.leave(line)

        self.assertEqual(line.finish(60), 0)
        self.assertEqual(read_file(downloads, "FIRST.ZIP"), first)
        self.assertEqual(bbs.read("files/util/FILES.BBS"),
                         b"FIRST.ZIP    [1]One\r\nSECOND.ZIP   Two\r\nTHIRD.ZIP    Three\r\n")
        log = bbs.read("system.log").decode("cp437")
        self.assertEqual(log.count("  Download "), 1)
        self.assertIn("FIRST.ZIP, 20000 bytes\r\n", log)
        booked = bbs.read("Download.log").decode("cp437")
        self.assertEqual(booked.count("\r\n"), 1)
        self.assertIn("FIRST.ZIP, 20000 bytes JOHN SMITH\r\n", booked)
        after = bbs.user_record_after()
        self.assertEqual(after["UserDownloads"], 3 + 1)
        self.assertEqual(after["UserDownK"], 250 + 19)
        self.assertEqual(after["UserTodayK"], 40 + 19)
        self.assertFalse(bbs.exists("dsz.log"))

    def test_single_file_with_xmodem(self):
        bbs = transfer_bbs(self, "X")
        data = os.urandom(10000)  # not a whole number of blocks
        bbs.write("files/util/ONE.ZIP", data)
        bbs.write("files/util/FILES.BBS", "ONE.ZIP      [4] Only one\r\nOLD.ZIP      [1] Old\r\n")
        bbs.write("files/util/OLD.ZIP", b"old")
        # A result log left behind by an earlier run names a file this caller never gets.
        bbs.write("dsz.log", "z      3 38400 bps 1 cps 0 errors 0 128 %s 0\r\n"
                  % bbs.file("files/util/OLD.ZIP"))
        line = self.start(bbs)

        line.wait_for("Choice >")
        line.type("D")
        line.wait_for("You may D/L up to 1 File\r\n")
        line.wait_for("Enter Filename # 1 >")
        line.type("ONE\r")
        line.start_transfer()
        downloads = self.downloads()
        self.check_rz(line, line.receive(["rz", "--xmodem", "one.zip"], downloads))
        # XMODEM fills the last 128-byte block with Ctrl-Z.
        self.assertEqual(read_file(downloads, "one.zip"), data + b"\x1a" * (10112 - 10000))

        line.wait_for("Updating Download Counters...")
        self.leave(line)

        self.assertEqual(bbs.read("files/util/FILES.BBS"),
                         b"ONE.ZIP      [5] Only one\r\nOLD.ZIP      [1] Old\r\n")
        log = bbs.read("system.log").decode("cp437")
        self.assertRegex(log, "(?m)^%s.*\\\\ONE.ZIP, 10000 bytes\r$" % LOG_LINE)
        self.assertEqual(log.count("  Download "), 1)
        self.assertIn("ONE.ZIP, 10000 bytes JOHN SMITH\r\n",
                      bbs.read("Download.log").decode("cp437"))
        after = bbs.user_record_after()
        self.assertEqual(after["UserDownloads"], 3 + 1)
        self.assertEqual(after["UserDownK"], 250 + 9)
        self.assertFalse(bbs.exists("dsz.log"))


if __name__ == "__main__":
    unittest.main()
