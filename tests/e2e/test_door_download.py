"""A whole download through the built door: the caller asks for two files at the download
prompt, the door runs the ZMODEM driver mvdsz on its own line, the caller's rz receives the
files, and the door books them from the result log (counters, logs, user record)."""

import os
import socket
import subprocess
import tempfile
import time
import unittest

from door_harness import Bbs, binary, type_slowly

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))


class CallerLine:
    """The door on one end of a socket pair (its stdin and stdout), the caller on the
    other: the test reads the door's screens here, and hands the line to rz for the
    transfer."""

    def __init__(self, bbs):
        bbs.write_files()
        self.mine, theirs = socket.socketpair()
        env = bbs.environment({"PATH": os.path.dirname(binary("mvdsz")) + ":" +
                               os.environ.get("PATH", "/usr/bin:/bin")})
        self.proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=theirs, stdout=theirs,
                                     stderr=subprocess.PIPE, env=env)
        theirs.close()
        self.received = bytearray()

    def wait_for(self, text, timeout=20.0):
        data = text.encode("cp437")
        deadline = time.monotonic() + timeout
        self.mine.settimeout(0.2)
        while data not in self.received:
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; got %r" % (data, bytes(self.received)))
            try:
                chunk = self.mine.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                raise AssertionError("door ended before %r; got %r" % (data, bytes(self.received)))
            self.received.extend(chunk)
        at = self.received.find(data) + len(data)
        del self.received[:at]

    def type(self, keys):
        type_slowly(self.mine.sendall, keys)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()
        self.mine.close()


class DoorDownload(unittest.TestCase):
    def test_typed_names_sent_with_zmodem_and_booked(self):
        try:
            binary("mvdsz")
        except FileNotFoundError:
            self.skipTest("mvdsz is not built")
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        a = os.urandom(30000)
        b = os.urandom(70000)
        bbs.write("files/util/A.ZIP", a)
        bbs.write("files/util/B.ZIP", b)
        bbs.write("files/util/FILES.BBS", "A.ZIP        First\r\nB.ZIP        [2] Second\r\n")
        line = CallerLine(bbs)
        self.addCleanup(line.close)

        line.wait_for("Choice >")
        line.type("D")
        line.wait_for("Enter Filename # 1 >")
        line.type("A\r")
        line.wait_for("Enter Filename # 2 >")
        line.type("b.zip\r")
        line.wait_for("Enter Filename # 3 >")
        line.type("\r")
        line.wait_for(">ound Alarm >")
        line.type("N")
        line.wait_for(">bort...")
        line.mine.sendall(b"\r")

        # The caller's terminal program receives (on a blocking line: the reads above used
        # a timeout, which makes the socket non-blocking).
        line.mine.setblocking(True)
        with tempfile.TemporaryDirectory() as downloads:
            rz = subprocess.run(["rz"], cwd=downloads, stdin=line.mine.fileno(),
                                stdout=line.mine.fileno(), stderr=subprocess.PIPE, timeout=120)
            if rz.returncode != 0:
                line.close()
                self.fail("rz: %s\ndoor: %s" % (rz.stderr.decode(errors="replace"),
                                                 line.proc.stderr.read().decode(errors="replace")))
            with open(os.path.join(downloads, "A.ZIP"), "rb") as f:
                self.assertEqual(f.read(), a)
            with open(os.path.join(downloads, "B.ZIP"), "rb") as f:
                self.assertEqual(f.read(), b)

        line.wait_for("Updating Download Counters...")
        line.wait_for("Choice >")
        line.type("R")
        self.assertEqual(line.proc.wait(timeout=20), 0)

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


if __name__ == "__main__":
    unittest.main()
