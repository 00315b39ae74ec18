"""The door on the telnet lines a BBS host or a superserver gives it: a DOOR32.SYS telnet
handle inherited on a socket (MORVA_LINK=telnet-fd:N) carrying ZMODEM downloads to a client
in binary mode and to one that stays in NVT mode; the socket on stdin and stdout from
systemd-socket-activate --inetd, with a real telnet client typing hotkeys; and the wait for
a caller on telnet:PORT ended by the signals that end the door."""

import os
import shutil
import signal
import socket
import subprocess
import termios
import time
import unittest

import pexpect

from ansiterm import terminal_env
from door_harness import ConsolePty, type_slowly
from test_door_download import CallerLine, driver_path, transfer_bbs
from test_door_zmodem_telnet import BINARY, DO, ECHO, SGA, WILL, TelnetClient, receive_with_rz

# A file full of 255s, with the bytes of telnet commands and of line ends after them.
FF_DATA = (b"\xff" * 30000 + bytes(range(256)) * 64 + b"\xff\xfa\x18\xff\xf0\r\x00\r\n" * 800 +
           os.urandom(20000) + b"\r" * 2000 + b"\xff")


class NvtTelnetClient(TelnetClient):
    """A client that refuses BINARY both ways, as a telnet client left in NVT mode does: a
    CR it receives followed by NUL is one CR (the NUL dropped), and a CR it sends goes out
    as CR NUL."""

    def __init__(self, sock):
        super().__init__(sock, binary=False)
        self.after_cr = False

    def decode(self, data):
        out = bytearray()
        for b in super().decode(data):
            if not (self.after_cr and b == 0):
                out.append(b)
            self.after_cr = b == 13
        return bytes(out)

    @staticmethod
    def encode(data):
        return data.replace(b"\xff", b"\xff\xff").replace(b"\r", b"\r\x00")


class HandleLine(CallerLine):
    """The door started as a DOOR32 host starts it: the caller's socket inherited under its
    own number, named in MORVA_LINK=telnet-fd:N; standard input and output are not the line."""

    def __init__(self, bbs, client_class):
        bbs.write_files()
        mine, theirs = socket.socketpair()
        handle = theirs.fileno()
        proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                pass_fds=(handle,),
                                env=bbs.environment({"PATH": driver_path(),
                                                     "MORVA_LINK": "telnet-fd:%d" % handle}))
        theirs.close()
        super().__init__(mine, proc)
        self.telnet = client_class(mine)

    def decode(self, data):
        return self.telnet.decode(data)

    def type(self, keys):
        type_slowly(lambda key: self.telnet.send(self.telnet.encode(key)), keys)


class TelnetHandleDownload(unittest.TestCase):
    def download_through(self, client_class):
        bbs = transfer_bbs(self)
        bbs.write("files/util/FF.BIN", FF_DATA)
        bbs.write("files/util/FILES.BBS", "FF.BIN       All the 255s\r\n")
        line = HandleLine(bbs, client_class)
        self.addCleanup(line.close)

        line.wait_for("Choice >")
        line.type("D")  # a hotkey: no Enter after it
        line.wait_for("Enter Filename # 1 >")
        # The door asked for binary mode both ways at the connection.
        self.assertIn((WILL, BINARY), line.telnet.agreed)
        self.assertIn((DO, BINARY), line.telnet.agreed)
        self.assertIn((WILL, ECHO), line.telnet.agreed)
        self.assertIn((WILL, SGA), line.telnet.agreed)
        line.type("FF.BIN\r")
        line.wait_for("Enter Filename # 2 >")
        line.type("\r")
        received = receive_with_rz(self, line, "FF.BIN", client_class.encode)
        self.assertEqual(len(received), len(FF_DATA))
        self.assertTrue(received == FF_DATA, "the file arrived changed")

        line.wait_for("Choice >")
        line.type("R")
        self.assertEqual(line.finish(), 0)
        self.assertEqual(bbs.read("files/util/FILES.BBS"), b"FF.BIN       [1]All the 255s\r\n")
        self.assertEqual(bbs.user_record_after()["UserDownloads"], 3 + 1)

    def test_a_binary_client_gets_every_255_byte(self):
        self.download_through(TelnetClient)

    def test_a_client_in_nvt_mode_gets_the_file_intact(self):
        self.download_through(NvtTelnetClient)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def catches(pid, signum):
    """True once process `pid` has a handler for `signum` (its SigCgt mask)."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (signum - 1)))
    except OSError:
        pass
    return False


class ListenerSignals(unittest.TestCase):
    def test_end_signals_end_the_wait_for_a_caller_and_free_the_port(self):
        for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                bbs = transfer_bbs(self)
                bbs.write_files()
                port = free_port()
                proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        env=bbs.environment({"MORVA_LINK": "telnet:%d" % port}))
                try:
                    # The door catches its end signals before it waits; until then a signal
                    # would kill it, which is not what is tested.
                    deadline = time.monotonic() + 30
                    while not catches(proc.pid, signum):
                        self.assertIsNone(proc.poll(), "the door ended before it waited")
                        self.assertLess(time.monotonic(), deadline, "no handler for the signal")
                        time.sleep(0.01)
                    proc.send_signal(signum)
                    self.assertEqual(proc.wait(30), 0)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stderr.close()
                with socket.socket() as again:
                    again.bind(("127.0.0.1", port))  # let go: free to bind


    def test_ctrl_c_on_the_sysops_console_ends_the_wait(self):
        """The telnet demo's terminal is the sysop's console, whose keys the door takes raw:
        Ctrl-C there ends the wait for a caller as the interrupt signal does."""
        bbs = transfer_bbs(self)
        bbs.write_files()
        console = ConsolePty()
        self.addCleanup(console.close)
        port = free_port()
        proc = subprocess.Popen(bbs.argv(), cwd=bbs.path, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env=bbs.environment({"MORVA_LINK": "telnet:%d" % port,
                                                     "MORVA_CONSOLE": console.device}))
        self.addCleanup(proc.stderr.close)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        deadline = time.monotonic() + 30
        # Raw: the console is up (a Ctrl-C typed before would be the terminal's, lost).
        while (termios.tcgetattr(console._slave)[3] & termios.ISIG or
               not catches(proc.pid, signal.SIGINT)):
            console.pump()
            self.assertIsNone(proc.poll(), "the door ended before it waited")
            self.assertLess(time.monotonic(), deadline, "the console never went raw")
            time.sleep(0.01)
        os.write(console.master, b"\x03")
        self.assertEqual(proc.wait(30), 0)
        with socket.socket() as again:
            again.bind(("127.0.0.1", port))


def socket_activate_works():
    """Why systemd-socket-activate cannot run here, or None when it can."""
    tool = shutil.which("systemd-socket-activate")
    if tool is None:
        return "systemd-socket-activate is not installed (Debian package systemd)"
    probe = subprocess.run([tool, "--version"], capture_output=True, timeout=10)
    if probe.returncode != 0:
        return "systemd-socket-activate does not run here: %r" % probe.stderr
    return None


class InetdNode(unittest.TestCase):
    """A standalone telnet node as the packaged morva-telnet.socket runs it: one door per
    connection, the connection on stdin and stdout (telnet-stdio)."""

    def test_a_real_telnet_client_answers_hotkeys(self):
        reason = socket_activate_works()
        if reason:
            self.skipTest(reason)
        client = shutil.which("telnet") or shutil.which("inetutils-telnet")
        if client is None:
            self.skipTest("no telnet client installed (Debian package inetutils-telnet)")
        bbs = transfer_bbs(self)
        bbs.write_files()
        env = bbs.environment({"PATH": driver_path(), "MORVA_LINK": "telnet-stdio"})
        port = free_port()
        setenv = []
        for name in ("PATH", "MORVA_LINK", "DSZLOG", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                     "LSAN_OPTIONS", "TERM"):
            if name in env:
                setenv += ["-E", "%s=%s" % (name, env[name])]
        activator = subprocess.Popen(
            ["systemd-socket-activate", "--inetd", "-a", "-l", "127.0.0.1:%d" % port] + setenv +
            bbs.argv(), cwd=bbs.path, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)

        def stop():
            activator.terminate()
            try:
                activator.wait(10)
            except subprocess.TimeoutExpired:
                activator.kill()
                activator.wait()
            activator.stderr.close()
        self.addCleanup(stop)

        deadline = time.monotonic() + 30
        while True:  # listening once a connection is taken
            try:
                socket.create_connection(("127.0.0.1", port), timeout=5).close()
                break
            except OSError:
                if activator.poll() is not None:
                    self.skipTest("systemd-socket-activate cannot listen here: %r"
                                  % activator.stderr.read())
                self.assertLess(time.monotonic(), deadline, "nothing listens")
                time.sleep(0.05)
        # That probe was a caller too: its door sees the line drop and ends.

        telnet = pexpect.spawn(client, ["127.0.0.1", str(port)], env=terminal_env("xterm"),
                               timeout=30, dimensions=(25, 80))
        self.addCleanup(telnet.close, force=True)
        telnet.expect("Choice")
        telnet.expect(">")
        telnet.send("D")  # a hotkey: the client sends it as it is typed, without Enter
        telnet.expect("Enter Filename # 1 >")
        telnet.send("\r")
        telnet.expect("Choice")
        telnet.expect(">")
        telnet.send("R")
        telnet.expect(pexpect.EOF)
        # The door gave the caller's record back, the download count as it was.
        self.assertEqual(bbs.user_record_after()["UserDownloads"], 3)


if __name__ == "__main__":
    unittest.main()
