"""A ZMODEM download through the door on a telnet line (MORVA_LINK=telnet:PORT). The test is
the caller's telnet client in binary mode: it answers the door's option negotiation, and
during the transfer it carries the bytes between the socket and its own rz, taking IAC IAC
as one 255 on the way in and doubling every 255 on the way out. lrzsz does no telnet
escaping itself, so a file full of 255 bytes arrives intact only when the door escapes and
unescapes between its driver and the socket."""

import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from door_harness import type_slowly
from test_door_download import CallerLine, Relay, driver_path, read_file, transfer_bbs

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3


def receive_with_rz(test, line, name, encode):
    """Starts the transfer the door is ready for and receives it with rz through the
    caller's telnet client (`encode` escapes what rz sends); the bytes of `name` as they
    arrived, or the test fails with rz's and the door's messages."""
    line.start_transfer()
    with tempfile.TemporaryDirectory(prefix="morva-caller-") as downloads:
        relay = Relay(line, ["rz"], downloads, down=line.telnet.decode, up=encode)
        code, messages = relay.wait(60)
        if code != 0:
            test.fail("rz: %s\ndoor: %s" % (messages, line.door_errors()))
        return read_file(downloads, name)


class TelnetClient:
    """The client's side of telnet: takes commands out of what the door sends and answers
    its negotiation. Binary mode in both directions is asked for at the start; the door's
    offers of ECHO and SUPPRESS-GO-AHEAD are accepted, everything else refused. Only a
    request that changes an option's state is answered, so that the two ends never loop."""

    def __init__(self, sock, binary=True):
        self.sock = sock
        self.lock = threading.Lock()
        self.state = "data"
        self.command = 0
        self.binary = binary  # False: BINARY refused both ways, never asked for
        self.his = {BINARY: "asked"} if binary else {}   # options the door does (we sent DO)
        self.ours = {BINARY: "asked"} if binary else {}  # options we do (we sent WILL)
        self.agreed = []  # (command, option) the door sent
        if binary:
            self.send(bytes([IAC, WILL, BINARY, IAC, DO, BINARY]))

    def send(self, data):
        with self.lock:
            self.sock.sendall(data)

    def _negotiate(self, command, option):
        self.agreed.append((command, option))
        if command == WILL:
            if self.his.get(option) in ("yes", "asked"):
                self.his[option] = "yes"
            elif option in (ECHO, SGA) or (option == BINARY and self.binary):
                self.his[option] = "yes"
                self.send(bytes([IAC, DO, option]))
            else:
                self.send(bytes([IAC, DONT, option]))
        elif command == DO:
            if self.ours.get(option) in ("yes", "asked"):
                self.ours[option] = "yes"
            elif option == BINARY and self.binary:
                self.ours[option] = "yes"
                self.send(bytes([IAC, WILL, option]))
            else:
                self.send(bytes([IAC, WONT, option]))
        elif command == WONT:
            if self.his.get(option) == "yes":
                self.send(bytes([IAC, DONT, option]))
            self.his[option] = "no"
        elif command == DONT:
            if self.ours.get(option) == "yes":
                self.send(bytes([IAC, WONT, option]))
            self.ours[option] = "no"

    def decode(self, data):
        """The data bytes in `data`, commands taken out (and answered)."""
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(b)
                    self.state = "data"
                elif WILL <= b <= DONT:
                    self.command = b
                    self.state = "option"
                elif b == SB:
                    self.state = "sub"
                else:
                    self.state = "data"
            elif self.state == "option":
                self._negotiate(self.command, b)
                self.state = "data"
            elif self.state == "sub":
                if b == IAC:
                    self.state = "sub-iac"
            elif self.state == "sub-iac":
                self.state = "data" if b == SE else "sub"
        return bytes(out)

    @staticmethod
    def encode(data):
        return data.replace(b"\xff", b"\xff\xff")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, door, timeout=30.0):
    """Connects to the door once it listens."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            if door.poll() is not None:
                raise AssertionError("the door ended before it took the call")
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class TelnetLine(CallerLine):
    def __init__(self, bbs):
        bbs.write_files()
        # The port was free a moment ago; should another program take it first, the door
        # cannot listen and ends: another port is tried.
        for attempt in range(3):
            port = free_port()
            proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                    env=bbs.environment({"PATH": driver_path(),
                                                         "MORVA_LINK": "telnet:%d" % port}))
            try:
                sock = connect(port, proc)
                break
            except (AssertionError, OSError):
                if proc.poll() is None:
                    proc.kill()
                proc.wait()
                proc.stderr.close()
                if attempt == 2:
                    raise
        super().__init__(sock, proc)
        self.telnet = TelnetClient(sock)

    def decode(self, data):
        return self.telnet.decode(data)

    def type(self, keys):
        type_slowly(lambda key: self.telnet.send(TelnetClient.encode(key)), keys)


class TelnetDownload(unittest.TestCase):
    def test_zmodem_over_telnet_carries_every_255_byte(self):
        bbs = transfer_bbs(self)
        # Runs of 255, 255 pairs, and 255 before the bytes of telnet commands.
        data = (b"\xff" * 20000 + bytes(range(256)) * 100 +
                b"\xff\xfb\x01\xff\xfd\x00\xff\xfa\xff\xf0" * 500 + os.urandom(20000) +
                b"\xff\xff\r\x00\r\n" * 1000 + b"\xff")
        bbs.write("files/util/FF.BIN", data)
        bbs.write("files/util/FILES.BBS", "FF.BIN       All the 255s\r\n")
        line = TelnetLine(bbs)
        self.addCleanup(line.close)

        line.wait_for("Choice >")
        line.type("D")
        line.wait_for("Enter Filename # 1 >")
        # The door answers the options we asked for when it reads them, which may be after
        # the menu went out; it read them before the "D" typed after them.
        self.assertIn((DO, BINARY), line.telnet.agreed)
        self.assertIn((WILL, BINARY), line.telnet.agreed)
        line.type("FF.BIN\r")
        line.wait_for("Enter Filename # 2 >")
        line.type("\r")
        received = receive_with_rz(self, line, "FF.BIN", TelnetClient.encode)
        self.assertEqual(len(received), len(data))
        self.assertEqual(received, data)

        line.wait_for("Updating Download Counters...")
        line.wait_for("Choice >")
        line.type("R")
        self.assertEqual(line.finish(), 0)
        self.assertEqual(bbs.read("files/util/FILES.BBS"), b"FF.BIN       [1]All the 255s\r\n")
        self.assertIn("FF.BIN, %d bytes\r\n" % len(data), bbs.read("system.log").decode("cp437"))
        self.assertEqual(bbs.user_record_after()["UserDownloads"], 3 + 1)

    def test_line_dropped_during_the_transfer_books_the_file_that_arrived(self):
        bbs = transfer_bbs(self)
        first = b"\xff" * 10000 + os.urandom(10000)
        bbs.write("files/util/FIRST.ZIP", first)
        bbs.write("files/util/SECOND.ZIP", os.urandom(300000))
        bbs.write("files/util/FILES.BBS", "FIRST.ZIP    One\r\nSECOND.ZIP   Two\r\n")
        line = TelnetLine(bbs)
        self.addCleanup(line.close)

        line.wait_for("Choice >")
        line.type("D")
        line.wait_for("Enter Filename # 1 >")
        line.type("FIRST\r")
        line.wait_for("Enter Filename # 2 >")
        line.type("SECOND\r")
        line.wait_for("Enter Filename # 3 >")
        line.type("\r")
        line.start_transfer()
        with tempfile.TemporaryDirectory(prefix="morva-caller-") as downloads:
            relay = Relay(line, ["rz"], downloads, down=line.telnet.decode,
                          up=TelnetClient.encode, rate=60000)
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(downloads, "SECOND.ZIP")):
                self.assertLess(time.monotonic(), deadline, "the second file never started")
                self.assertIsNone(relay.proc.poll(), "rz ended early")
                time.sleep(0.01)
            relay.stop()
            line.mine.shutdown(socket.SHUT_RDWR)  # the caller hangs up
            self.assertEqual(read_file(downloads, "FIRST.ZIP"), first)

        self.assertEqual(line.finish(60), 0)
        self.assertEqual(bbs.read("files/util/FILES.BBS"),
                         b"FIRST.ZIP    [1]One\r\nSECOND.ZIP   Two\r\n")
        log = bbs.read("system.log").decode("cp437")
        self.assertEqual(log.count("  Download "), 1)
        self.assertIn("FIRST.ZIP, 20000 bytes\r\n", log)
        self.assertEqual(bbs.user_record_after()["UserDownloads"], 3 + 1)
        self.assertFalse(bbs.exists("dsz.log"))


if __name__ == "__main__":
    unittest.main()
