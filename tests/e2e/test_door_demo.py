"""The embedded demo BBS (demo/ completed by scripts/demo_bbs.py) in a local session of the
built door, as `bash scripts/demo.sh` starts it: its screens fit, its areas and files are
found, the caller (a sysop) can look around, page through an area, switch maintenance mode
on and log off; its local upload protocol and its scanner entry work offline; and the
telnet demo's BBS takes a caller on a telnet line."""

import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from ansiterm import PtyProgram, binary, terminal_env, type_slowly

SOURCE = os.environ.get("MORVA_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))


class DemoBbsTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="morva-demo-test-")
        self.addCleanup(tmp.cleanup)
        self.bbs = os.path.join(tmp.name, "bbs")
        shutil.copytree(os.path.join(SOURCE, "demo"), self.bbs,
                        ignore=shutil.ignore_patterns("converters"))
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "scripts", "demo_bbs.py"),
                        self.bbs], check=True)
        self.downloads = os.path.join(tmp.name, "downloads")
        # The scan and convert entries name mvscan: on the PATH, with the demo's signature
        # database, as the demo script runs the door.
        path = os.path.dirname(binary("mvscan")) + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        env = terminal_env(extra={"MORVA_DRIVE_C": self.bbs,
                                  "DSZLOG": os.path.join(self.bbs, "DSZ.LOG"),
                                  "MORVA_DEMO_DOWNLOADS": self.downloads, "PATH": path,
                                  "MORVA_CLAMSCAN_DB": os.path.join(self.bbs, "demo.hdb")})
        for name in ("MORVA_LINK", "MORVA_CONSOLE", "QUICK", "RA", "MORVA_DEMO_UPLOADS"):
            env.pop(name, None)
        self.door = PtyProgram([binary("morva")], env=env, cwd=self.bbs)
        self.addCleanup(self.door.close)

    def test_look_around_and_log_off(self):
        door = self.door
        door.wait_for_text("F i l e   T r a n s f e r   D o o r")
        row, _ = door.wait_for_text("Choice >")
        self.assertLessEqual(row, 23)  # the menu screen and its prompt fit the text window
        self.assertEqual(door.screen.row(1), "╔" + "═" * 77 + "╗ ")
        self.assertIn("JANE CALLER", door.screen.row(24))

        door.press("Y")
        door.wait_for_text("The Morva Stats for JANE CALLER")
        door.wait_for_text("Hit Enter To Continue...")
        self.assertIsNotNone(door.screen.find(" 12 "))  # downloads from the user record
        door.press("\r")

        door.wait_for_text("Choice >")
        door.press("H")
        door.wait_for_text("<M>ore <Q>uit >")
        self.assertIsNotNone(door.screen.find("Morva - the file door, in a few words"))
        door.press("q")

        door.wait_for_text("Choice >")
        door.press("L")
        door.wait_for_text("File Directories")
        for name in ("Utilities", "Games", "Graphics and ANSI art", "Text files (free)",
                     "New uploads"):
            door.wait_for_text(name)
        door.wait_for_text("Sysop tools")  # security 100: the demo caller is a sysop
        door.press("=")

        door.wait_for_text("F i l e   T r a n s f e r   D o o r")
        door.wait_for_text("Choice >")
        door.press("G")
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(self.bbs, "SYSTEM.LOG"), "rb") as f:
            self.assertTrue(f.read().endswith(b"  Normal Loggoff from Morva\r\n"))

    def test_download_on_the_local_screen(self):
        # The demo caller's protocol copies the files, since a terminal takes no ZMODEM;
        # the door books them as it books any download.
        door = self.door
        door.wait_for_text("Choice >")
        door.press("L")
        door.wait_for_text("File Directories")
        door.press("A")
        door.wait_for_text("End of List...")
        door.press("T")
        door.press("D")
        door.wait_for_text("Download Tagged files? Y/N>")
        door.press("Y")
        door.wait_for_text("Logoff after Download?")
        door.press("N")
        door.wait_for_text("Hit enter to start Download")
        door.press("\r")
        door.wait_until(lambda screen: screen.find("Dl: 13") is not None, what="the booking")
        door.wait_for_text("Choice >")
        with open(os.path.join(self.bbs, "files", "util", "FILES.BBS"), "rb") as f:
            self.assertTrue(f.read().startswith(b"DISKFIX3.ZIP [13] "))
        with open(os.path.join(self.bbs, "files", "util", "diskfix3.zip"), "rb") as f:
            original = f.read()
        with open(os.path.join(self.downloads, "diskfix3.zip"), "rb") as f:
            self.assertEqual(f.read(), original)
        door.press("R")
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(self.bbs, "EXITINFO.BBS"), "rb") as f:
            record = f.read()
        self.assertEqual(struct.unpack_from("<h", record, 379)[0], 13)  # UserDownloads

    def test_an_area_pages_with_multi_line_descriptions(self):
        door = self.door
        door.wait_for_text("Choice >")
        door.press("L")
        door.wait_for_text("File Directories")
        door.press("B")  # Games
        door.wait_for_text("Q)uit >")
        self.assertIsNotNone(door.screen.find("ORBITWAR.ZIP"))
        self.assertIsNotNone(door.screen.find("gravity, hyperspace"))  # a continuation line
        self.assertIsNone(door.screen.find("End of List..."))
        pages = 1
        last_entry_seen = False  # the list's last entry, on the last page or the one before
        while door.screen.find("End of List...") is None:
            self.assertLess(pages, 10)
            door.press("\r")
            door.wait_until(lambda screen: screen.find("Q)uit >") is not None and
                            screen.find("ORBITWAR.ZIP") is None, what="the next page")
            door.settle()
            pages += 1
            last_entry_seen = last_entry_seen or door.screen.find("CRIBBAGE.ZIP") is not None
        self.assertGreaterEqual(pages, 3)
        self.assertTrue(last_entry_seen)

    def test_the_sysop_switches_maintenance_mode_on(self):
        door = self.door
        door.wait_for_text("Choice >")
        door.press("L")
        door.wait_for_text("Toggle Sysop Maint Mode - Status: Off")
        door.press("!")
        door.wait_for_text("Toggle Sysop Maint Mode - Status: On")
        door.press("A")
        door.wait_for_text("M)oveTags")
        self.assertIsNone(door.screen.find("D)ownload"))

    @unittest.skipUnless(shutil.which("clamscan") and shutil.which("unzip"),
                         "needs clamscan and unzip")
    def test_upload_through_the_door_is_scanned(self):
        # The local protocol sends the three files of outbox/; the demo's scanner entry
        # passes the clean archive, which is listed, keeps the damaged one for the sysop
        # and deletes the one its signature database names.
        door = self.door
        door.wait_for_text("Choice >")
        door.press("U")
        door.wait_for_text("Hit Enter To Continue...")
        door.press("\r")
        door.wait_for_text("Enter Filename # 1 >")
        type_slowly(door.send, "spaceq2\r", gap=0.2)
        door.wait_for_text("Enter blank line to Quit")
        type_slowly(door.send, "A space game\r\r", gap=0.05)
        door.wait_for_text("Enter Filename # 2 >")
        door.press("\r")
        door.wait_for_text("Hit enter to start your Upload")
        door.press("\r")
        door.wait_for_text("Virus Detected in", timeout=120)
        door.press("\r")
        door.wait_for_text("Choice >", timeout=120)
        uploads = os.path.join(self.bbs, "uploads")
        with open(os.path.join(uploads, "FILES.BBS"), "rb") as f:
            listed = f.read()
        self.assertIn(b"SPACEQ2.ZIP  [0] A space game \r\n", listed)
        self.assertNotIn(b"DAMAGED", listed)
        self.assertNotIn(b"FAKEVIRS", listed)
        self.assertEqual(sorted(n.upper() for n in os.listdir(uploads)),
                         ["FILES.BBS", "SPACEQ2.ZIP", "TINYTERM.ZIP"])
        with open(os.path.join(self.bbs, "outbox", "DAMAGED.ZIP"), "rb") as f, \
                open(os.path.join(self.bbs, "CHECK", "DAMAGED.ZIP"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        with open(os.path.join(self.bbs, "SYSTEM.LOG"), "rb") as f:
            log = f.read()
        self.assertIn(b"  Virus Detected! ", log)
        self.assertIn(b"CHECK\\DAMAGED.ZIP Check Upload!", log)
        door.press("R")
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(self.bbs, "EXITINFO.BBS"), "rb") as f:
            record = f.read()
        self.assertEqual(struct.unpack_from("<h", record, 377)[0], 3 + 1)  # UserUploads


class DemoUploadTest(unittest.TestCase):
    """The demo's local upload protocol (demo/localsend.sh) and its scanner entry (mvscan with
    the demo's own signature database), without the door."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="morva-demo-upload-")
        self.addCleanup(tmp.cleanup)
        self.bbs = os.path.join(tmp.name, "bbs")
        shutil.copytree(os.path.join(SOURCE, "demo"), self.bbs,
                        ignore=shutil.ignore_patterns("converters"))
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "scripts", "demo_bbs.py"),
                        self.bbs], check=True)
        self.log = os.path.join(self.bbs, "DSZ.LOG")
        self.uploads = os.path.join(self.bbs, "uploads")

    def send(self, *args):
        env = dict(os.environ, DSZLOG=self.log)
        env.pop("MORVA_DEMO_UPLOADS", None)
        return subprocess.run(["sh", "../localsend.sh", "2400"] + list(args), cwd=self.uploads,
                              env=env, stdout=subprocess.DEVNULL, timeout=30).returncode

    def log_lines(self):
        with open(self.log, "rb") as f:
            return [line.split() for line in f.read().decode("ascii").splitlines()]

    def test_uploads_land_in_the_upload_directory_and_are_logged_as_received(self):
        with open(os.path.join(self.uploads, "fakevirs.com"), "wb") as f:
            f.write(b"already here")
        self.assertEqual(self.send(), 1)  # one file could not be placed
        lines = {os.path.basename(words[-2]): words for words in self.log_lines()}
        self.assertEqual(sorted(lines), ["DAMAGED.ZIP", "FAKEVIRS.COM", "SPACEQ2.ZIP"])
        for name in ("SPACEQ2.ZIP", "DAMAGED.ZIP"):
            path = os.path.join(self.uploads, name)
            self.assertEqual(lines[name][:2], ["Z", str(os.path.getsize(path))])
            self.assertEqual(lines[name][-2], path)
            with open(os.path.join(self.bbs, "outbox", name), "rb") as f, open(path, "rb") as g:
                self.assertEqual(f.read(), g.read())
        self.assertEqual(lines["FAKEVIRS.COM"][0][0], "E")  # never overwritten
        with open(os.path.join(self.uploads, "fakevirs.com"), "rb") as f:
            self.assertEqual(f.read(), b"already here")

    def test_one_named_file_and_names_that_would_leave_the_directory(self):
        self.assertEqual(self.send("spaceq2.zip"), 0)
        self.assertTrue(os.path.exists(os.path.join(self.uploads, "spaceq2.zip")))
        self.assertEqual([words[0][0] for words in self.log_lines()], ["Z"])
        self.assertEqual(self.send("../SPACEQ2.ZIP"), 0)  # no such file in the outbox
        self.assertEqual(len(self.log_lines()), 1)
        self.assertFalse(os.path.exists(os.path.join(self.bbs, "SPACEQ2.ZIP")))

    @unittest.skipUnless(shutil.which("clamscan") and shutil.which("unzip"),
                         "needs clamscan and unzip")
    def test_the_scanner_entry_judges_the_three_uploads_offline(self):
        with open(os.path.join(self.bbs, "Morva.cnf"), "rb") as f:
            scan_command = f.read().split(b"\r\n")[26].decode("ascii")
        self.assertEqual(scan_command, "mvscan F$")
        env = dict(os.environ, MORVA_CLAMSCAN_DB=os.path.join(self.bbs, "demo.hdb"))
        for name, code in (("SPACEQ2.ZIP", 0), ("DAMAGED.ZIP", 2), ("FAKEVIRS.COM", 1)):
            with self.subTest(name):
                run = subprocess.run([binary("mvscan"), os.path.join(self.bbs, "outbox", name)],
                                     env=env, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(run.returncode, code, run.stderr)


class DemoTelnetTest(unittest.TestCase):
    """The BBS that `bash scripts/demo.sh telnet` runs: a caller with a connect rate, the
    mvdsz protocols, and the door answering on a telnet line."""

    def test_a_telnet_caller_gets_the_menu_and_the_driver_protocols(self):
        tmp = tempfile.TemporaryDirectory(prefix="morva-demo-telnet-")
        self.addCleanup(tmp.cleanup)
        bbs = os.path.join(tmp.name, "bbs")
        shutil.copytree(os.path.join(SOURCE, "demo"), bbs,
                        ignore=shutil.ignore_patterns("converters"))
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "scripts", "demo_bbs.py"),
                        "--telnet", bbs], check=True)
        with open(os.path.join(bbs, "Protocol.mv"), "rb") as f:
            table = f.read()
        self.assertEqual(len(table), 3 * 180)
        self.assertEqual([table[i * 180:i * 180 + 1] for i in range(3)], [b"Z", b"Y", b"X"])
        self.assertTrue(table[31:103].startswith(b"mvdsz send B$ zmodem "))
        with open(os.path.join(bbs, "DORINFO1.DEF"), "rb") as f:
            self.assertEqual(f.read().split(b"\r\n")[4], b"38400 BAUD,N,8,1")

        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        env = dict(os.environ, MORVA_DRIVE_C=bbs, DSZLOG=os.path.join(bbs, "DSZ.LOG"),
                   MORVA_LINK="telnet:%d" % port)
        for name in ("MORVA_CONSOLE", "QUICK", "RA"):
            env.pop(name, None)
        door = subprocess.Popen([binary("morva")], cwd=bbs, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(door.stderr.close)
        self.addCleanup(lambda: door.poll() is None and door.kill())
        deadline = time.monotonic() + 30
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                self.assertIsNone(door.poll(), "the door ended before it took the call")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
        self.addCleanup(sock.close)
        received = b""
        while b"Choice >" not in re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", received):
            try:
                data = sock.recv(65536)
            except TimeoutError:
                self.fail("no menu; the caller got %r" % received[-300:])
            self.assertTrue(data, "the door hung up before its menu")
            received += data
        self.assertIn(b"F i l e   T r a n s f e r   D o o r", received)
        sock.sendall(b"G")
        self.assertEqual(door.wait(timeout=30), 0)
        with open(os.path.join(bbs, "SYSTEM.LOG"), "rb") as f:
            self.assertTrue(f.read().endswith(b"  Normal Loggoff from Morva\r\n"))


if __name__ == "__main__":
    unittest.main()
