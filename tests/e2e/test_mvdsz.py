"""mvdsz, the result-log protocol driver, against the real lrzsz on the other end of the
line: files sent by mvdsz arrive through rz, files sent by sz arrive through mvdsz, and
the DSZLOG result log says which files made it, in the layout the door reads."""

import hashlib
import os
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
MVDSZ = os.path.join(BIN, "mvdsz")


class Line:
    """Two programs joined like a caller's line, over a socket pair each ("socket") or two
    pipes each ("pipe"), with a relay carrying the bytes between them. The relay can slow
    the sender's direction down; when one side goes away it hangs up on the other."""

    def __init__(self, kind, rate=None):
        self.kind = kind
        self.rate = rate  # bytes per second towards the receiver, None for full speed
        self.ends = {}    # name -> (stdin fd, stdout fd) of the program
        self.relay = {}   # name -> (fd the relay reads the program from, fd it writes to)
        self.sockets = []  # the relay's own socket ends
        self.program_sockets = {}
        for name in ("sender", "receiver"):
            if kind == "socket":
                mine, theirs = socket.socketpair()
                self.sockets.append(mine)
                self.program_sockets[name] = theirs
                self.ends[name] = (theirs.fileno(), theirs.fileno())
                self.relay[name] = (mine.fileno(), mine.fileno())
            else:
                to_program_r, to_program_w = os.pipe()
                from_program_r, from_program_w = os.pipe()
                self.ends[name] = (to_program_r, from_program_w)
                self.relay[name] = (from_program_r, to_program_w)
        self.processes = {}
        self.readers = {}
        self.stderr = {}

    def start(self, name, argv, cwd, env):
        stdin, stdout = self.ends[name]
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin, stdout=stdout,
                             stderr=subprocess.PIPE)
        if self.kind == "pipe":
            os.close(stdin)
            os.close(stdout)
        else:
            self.program_sockets.pop(name).close()
        self.processes[name] = p
        self.readers[name] = threading.Thread(target=self._collect, args=(name, p), daemon=True)
        self.readers[name].start()

    def _collect(self, name, p):
        self.stderr[name] = p.stderr.read()
        p.stderr.close()

    def _pump(self, src, dst, limited):
        """Carries bytes from one program to the other. When the input ends, the other
        program's input ends; when the other program is gone, both are hung up on."""
        broken = False
        try:
            while True:
                data = os.read(src, 16384)
                if not data:
                    break
                if limited and self.rate:
                    time.sleep(len(data) / self.rate)
                while data:
                    data = data[os.write(dst, data):]
        except OSError:
            broken = True
        if self.kind == "pipe":
            os.close(src)  # a program still writing to it gets EPIPE
            os.close(dst)
        else:
            shutdown(dst, socket.SHUT_WR)
            if broken:
                for fd, _ in self.relay.values():
                    shutdown(fd, socket.SHUT_RDWR)

    def run(self, timeout=60, while_running=None):
        (sender_out, sender_in), (receiver_out, receiver_in) = (self.relay["sender"],
                                                                self.relay["receiver"])
        pumps = [threading.Thread(target=self._pump, args=a, daemon=True) for a in
                 ((sender_out, receiver_in, True), (receiver_out, sender_in, False))]
        for t in pumps:
            t.start()
        if while_running:
            while_running(self)
        codes = {name: self.processes[name].wait(timeout=timeout) for name in self.processes}
        for t in pumps + list(self.readers.values()):
            t.join(timeout=timeout)
        for s in self.sockets:
            s.close()
        return codes


def shutdown(fd, how):
    with socket.socket(fileno=os.dup(fd)) as s:
        try:
            s.shutdown(how)
        except OSError:
            pass


def door_reads(line):
    """A log line taken apart the way the door does it: the letter in column 1, the size
    in columns 2 to 8, the path after the last blank once the serial field is cut off."""
    line = line.rstrip(" ")
    head = line[:line.rindex(" ")]
    return line[0], int(line[1:8].strip()), head[head.rindex(" ") + 1:]


def tree(root):
    """Every file under root with its contents' digest and permission bits."""
    found = {}
    for parent, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(parent, d), root) + "/"] = "dir"
        for f in files:
            path = os.path.join(parent, f)
            with open(path, "rb") as fh:
                digest = hashlib.sha256(fh.read()).hexdigest()
            found[os.path.relpath(path, root)] = (digest, stat.S_IMODE(os.lstat(path).st_mode))
    return found


class MvdszTest(unittest.TestCase):
    def setUp(self):
        os.umask(0o022)
        self.top = tempfile.mkdtemp(prefix="morva_mvdsz_")
        self.fresh("socket")

    def tearDown(self):
        shutil.rmtree(self.top)

    def fresh(self, kind):
        """A new BBS corner for a transfer over a line of `kind`: download files, an upload
        directory and the result log."""
        self.kind = kind
        self.root = os.path.join(self.top, kind)
        self.files = os.path.join(self.root, "files")
        self.up = os.path.join(self.root, "up")
        os.makedirs(self.files)
        os.makedirs(self.up)
        self.log = os.path.join(self.root, "dsz.log")
        self.env = dict(os.environ, DSZLOG=self.log, LC_ALL="C")

    def put(self, path, data, mode=None):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def get(self, path):
        with open(path, "rb") as f:
            return f.read()

    def log_bytes(self):
        return self.get(self.log) if os.path.exists(self.log) else b""

    def log_lines(self):
        if not os.path.exists(self.log):
            return []
        data = self.get(self.log).decode("latin-1")
        if not data:
            return []
        self.assertTrue(data.endswith("\r\n"), "log lines end with CR LF")
        return [door_reads(line) for line in data.split("\r\n")[:-1]]

    def transfer(self, sender, sender_cwd, receiver, receiver_cwd, rate=None, while_running=None):
        line = Line(self.kind, rate)
        line.start("sender", sender, sender_cwd, self.env)
        line.start("receiver", receiver, receiver_cwd, self.env)
        codes = line.run(while_running=while_running)
        return codes, line.stderr

    # ---- send ----------------------------------------------------------------------------

    def test_batch_from_a_list_arrives_whole_and_is_logged_as_sent(self):
        for kind in ("socket", "pipe"):
            with self.subTest(line=kind):
                if kind != "socket":
                    self.fresh(kind)
                self.check_batch_from_a_list()

    def check_batch_from_a_list(self):
        sizes = {"ONE.ZIP": 1, "TWO.ARJ": 70001, "THREE.LZH": 300017}
        paths = {n: self.put(os.path.join(self.files, n), os.urandom(s)) for n, s in sizes.items()}
        # the door pads names to 12 characters in its lists; CR LF line ends
        dl_lst = self.put(os.path.join(self.root, "DL.LST"),
                          b"".join(p.encode().ljust(len(self.files) + 13) + b"\r\n"
                                   for p in paths.values()))
        codes, err = self.transfer([MVDSZ, "send", "38400", "zmodem", "@" + dl_lst], self.root,
                                   ["rz"], self.up)
        self.assertEqual(codes, {"sender": 0, "receiver": 0}, err)
        for name, path in paths.items():
            self.assertEqual(self.get(os.path.join(self.up, name)), self.get(path), name)
        self.assertEqual(self.log_lines(), [("z", sizes[n], paths[n]) for n in sizes])
        self.assertIn(b"38400 bps", self.get(self.log))

    def test_line_cut_mid_batch_books_only_files_that_arrived(self):
        first = self.put(os.path.join(self.files, "FIRST.ZIP"), os.urandom(100000))
        big = self.put(os.path.join(self.files, "BIG.ZIP"), os.urandom(4000000))
        last = self.put(os.path.join(self.files, "LAST.ZIP"), os.urandom(1000))
        dl_lst = self.put(os.path.join(self.root, "DL.LST"),
                          "".join(p + "\r\n" for p in (first, big, last)).encode())

        def cut_after_first_file(line):
            # Once the first file's line is in the log (whole: mvdsz may be writing it),
            # the line breaks under the sender: what it writes from then on fails, as on a
            # dropped line, and sz ends on that (SIGPIPE). Only then does the receiver go.
            # Killing the receiver first would let sz see the end of its input before a
            # write fails, and end as on a closed line instead, at random.
            deadline = time.monotonic() + 60
            while b"\r\n" not in self.log_bytes() and time.monotonic() < deadline:
                time.sleep(0.02)
            shutdown(line.relay["sender"][0], socket.SHUT_RD)
            line.processes["sender"].wait(timeout=120)
            line.processes["receiver"].send_signal(signal.SIGKILL)

        codes, err = self.transfer([MVDSZ, "send", "19200", "@" + dl_lst], self.root, ["rz"],
                                   self.up, rate=1000000, while_running=cut_after_first_file)
        self.assertEqual(codes["sender"], 128 + signal.SIGPIPE, err)
        self.assertEqual(self.get(os.path.join(self.up, "FIRST.ZIP")), self.get(first))
        partial = os.path.join(self.up, "BIG.ZIP")
        self.assertFalse(os.path.exists(partial) and os.path.getsize(partial) == 4000000)
        self.assertFalse(os.path.exists(os.path.join(self.up, "LAST.ZIP")))
        self.assertEqual(self.log_lines(),
                         [("z", 100000, first), ("L", 4000000, big), ("L", 1000, last)])

    def test_ymodem_batch_logs_a_missing_file_as_failed(self):
        a = self.put(os.path.join(self.files, "A.TXT"), b"a" * 5000)
        b = self.put(os.path.join(self.files, "B.TXT"), b"b" * 3)
        gone = os.path.join(self.files, "GONE.ZIP")
        dl_lst = self.put(os.path.join(self.root, "DL.LST"),
                          "".join(p + "\r\n" for p in (a, gone, b)).encode())
        codes, err = self.transfer([MVDSZ, "send", "2400", "ymodem", "@" + dl_lst], self.root,
                                   ["rz", "--ymodem"], self.up)
        self.assertEqual(codes, {"sender": 1, "receiver": 0}, err)
        self.assertEqual(self.get(os.path.join(self.up, "A.TXT")), self.get(a))
        self.assertEqual(self.get(os.path.join(self.up, "B.TXT")), self.get(b))
        self.assertEqual(sorted(self.log_lines()),
                         sorted([("E", 0, gone), ("b", 5000, a), ("b", 3, b)]))

    def test_xmodem_sends_one_file_and_logs_its_real_size(self):
        data = os.urandom(1000)  # XMODEM pads the last block of 128 bytes
        path = self.put(os.path.join(self.files, "SINGLE.ZIP"), data)
        codes, err = self.transfer([MVDSZ, "send", "9600", "xmodem", path], self.root,
                                   ["rz", "--xmodem", "out.bin"], self.up)
        self.assertEqual(codes, {"sender": 0, "receiver": 0}, err)
        received = self.get(os.path.join(self.up, "out.bin"))
        self.assertEqual(received[:1000], data)
        self.assertEqual(received[1000:], b"\x1a" * 24)
        self.assertEqual(self.log_lines(), [("S", 1000, path)])

    # ---- receive -------------------------------------------------------------------------

    def test_receive_places_good_files_and_refuses_the_rest(self):
        for kind in ("socket", "pipe"):
            with self.subTest(line=kind):
                if kind != "socket":
                    self.fresh(kind)
                self.check_receive()

    def check_receive(self):
        send = os.path.join(self.root, "send")
        good = self.put(os.path.join(send, "GOOD.ZIP"), os.urandom(50000), mode=0o4777)
        self.put(os.path.join(send, "exist.txt"), b"replacement")
        self.put(os.path.join(send, "sub", "X.TXT"), b"in a directory")
        self.put(os.path.join(send, "longname.text"), b"not 8.3")
        self.put(os.path.join(send, "DIR\\EVIL.TXT"), b"a backslash is no separator here")
        self.put(os.path.join(self.root, "OUTSIDE.TXT"), b"escape")
        self.put(os.path.join(self.up, "EXIST.TXT"), b"the caller's earlier upload")
        before = tree(self.root)

        # sz -f sends the names as given, -r resumes (and so overwrites under plain rz);
        # "../OUTSIDE.TXT" makes rz end the session, so it goes last
        names = ["GOOD.ZIP", "exist.txt", "sub/X.TXT", "longname.text", "DIR\\EVIL.TXT",
                 "../OUTSIDE.TXT"]
        codes, err = self.transfer(["sz", "-f", "-r"] + names, send,
                                   [MVDSZ, "receive", "38400", "zmodem"], self.up)
        self.assertEqual(codes["receiver"], 127, err)  # rz's "Security Violation"

        after = tree(self.root)
        placed = {k: v for k, v in after.items() if k not in before and k != "dsz.log"}
        self.assertEqual(list(placed), ["up/GOOD.ZIP"])
        self.assertEqual(self.get(os.path.join(self.up, "GOOD.ZIP")), self.get(good))
        self.assertEqual(placed["up/GOOD.ZIP"][1], 0o644)  # not the sender's set-user-ID 4777
        self.assertEqual({k: after[k] for k in before}, before)  # nothing changed or gone

        lines = self.log_lines()
        self.assertEqual(lines[0], ("Z", 50000, os.path.join(self.up, "GOOD.ZIP")))
        self.assertEqual([l[0] for l in lines[1:]], ["E"] * 5)
        self.assertEqual([l[2] for l in lines[1:]],
                         ["exist.txt", "sub/X.TXT", "longname.text", "DIR\\EVIL.TXT",
                          "../OUTSIDE.TXT"])

    def test_ymodem_batch_naming_a_file_twice_keeps_the_files_before(self):
        for kind in ("socket", "pipe"):
            with self.subTest(line=kind):
                if kind != "socket":
                    self.fresh(kind)
                self.check_file_named_twice()

    def check_file_named_twice(self):
        # rz -p meets the second A.TXT as a file that exists; lrzsz 0.12.21 then aborts
        # with a double free. What arrived before is placed and logged, the repeated name
        # is logged as failed, and nothing half-received is left.
        send = os.path.join(self.root, "send")
        a = self.put(os.path.join(send, "A.TXT"), os.urandom(30000))
        b = self.put(os.path.join(send, "B.TXT"), os.urandom(2000))
        c = self.put(os.path.join(send, "C.TXT"), b"c" * 3)
        codes, err = self.transfer(["sz", "--ymodem", "A.TXT", "B.TXT", "A.TXT", "C.TXT"], send,
                                   [MVDSZ, "receive", "38400", "ymodem"], self.up)
        self.assertNotEqual(codes["receiver"], 0, err)
        self.assertEqual(self.get(os.path.join(self.up, "A.TXT")), self.get(a))
        self.assertEqual(self.get(os.path.join(self.up, "B.TXT")), self.get(b))
        lines = self.log_lines()
        self.assertEqual(lines[:3], [("B", 30000, os.path.join(self.up, "A.TXT")),
                                     ("B", 2000, os.path.join(self.up, "B.TXT")),
                                     ("E", 0, "A.TXT")])
        # An rz without the fault goes on to C.TXT; one with it never learns of C.TXT.
        received_c = os.path.exists(os.path.join(self.up, "C.TXT"))
        self.assertEqual(lines[3:], [("B", 3, os.path.join(self.up, "C.TXT"))] if received_c else [])
        if received_c:
            self.assertEqual(self.get(os.path.join(self.up, "C.TXT")), self.get(c))
        self.assertEqual(sorted(os.listdir(self.up)),
                         ["A.TXT", "B.TXT"] + (["C.TXT"] if received_c else []))

    def test_receive_xmodem_under_the_declared_name(self):
        send = os.path.join(self.root, "send")
        data = os.urandom(1024)
        self.put(os.path.join(send, "whatever.bin"), data)
        self.put(os.path.join(self.up, "TAKEN.ZIP"), b"old")
        codes, err = self.transfer(["sz", "--xmodem", "whatever.bin"], send,
                                   [MVDSZ, "receive", "2400", "xmodem", "UP.ZIP"], self.up)
        self.assertEqual(codes, {"sender": 0, "receiver": 0}, err)
        self.assertEqual(self.get(os.path.join(self.up, "UP.ZIP")), data)
        self.assertEqual(self.log_lines(), [("R", 1024, os.path.join(self.up, "UP.ZIP"))])

        # a name already there (in any case) is refused before anything is received
        done = subprocess.run([MVDSZ, "receive", "2400", "xmodem", "taken.zip"], cwd=self.up,
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"taken.zip refused", done.stderr)
        self.assertEqual(self.log_lines()[1], ("E", 0, "taken.zip"))
        self.assertEqual(self.get(os.path.join(self.up, "TAKEN.ZIP")), b"old")
        self.assertEqual(sorted(os.listdir(self.up)), ["TAKEN.ZIP", "UP.ZIP"])

    def test_bad_command_lines_are_refused_without_a_transfer(self):
        env = dict(self.env)
        del env["DSZLOG"]
        for argv, env_used in (([MVDSZ, "send", "38400", "/x"], env),
                               ([MVDSZ, "send", "fast", "/x"], self.env),
                               ([MVDSZ, "send", "38400"], self.env),
                               ([MVDSZ, "fetch", "38400", "/x"], self.env)):
            done = subprocess.run(argv, cwd=self.up, env=env_used, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=30)
            self.assertEqual(done.returncode, 2, argv)
            self.assertTrue(done.stderr, argv)
        self.assertFalse(os.path.exists(self.log))

        # a log that cannot be written: nothing is sent that the door could not book
        path = self.put(os.path.join(self.files, "A.ZIP"), b"a")
        env = dict(self.env, DSZLOG=os.path.join(self.root, "missing", "dsz.log"))
        done = subprocess.run([MVDSZ, "send", "38400", path], cwd=self.up, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30)
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertIn(b"cannot write the result log", done.stderr)


if __name__ == "__main__":
    unittest.main()
