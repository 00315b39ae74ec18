"""Whole uploads through the built door: the caller announces files, the door runs the demo's
Zmodem entry (mvdsz receive) in the upload directory on the caller's line, the caller's
terminal hands the line to the real sz, and the door lists, logs and credits what arrived
from the result log. On stdio and on a telnet line, where every 255 byte the caller sends
comes doubled and must arrive single."""

import io
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from door_harness import binary
from test_door_download import CallerLine, Relay, read_file, transfer_bbs
from test_door_zmodem_telnet import TelnetClient, TelnetLine


def caller_files(test, files):
    d = tempfile.TemporaryDirectory(prefix="morva-caller-")
    test.addCleanup(d.cleanup)
    for name, data in files.items():
        with open(os.path.join(d.name, name), "wb") as f:
            f.write(data)
    return d.name


def announce(line, names):
    """From the main menu: "U", past the upload screen's pause, each name with a one-line
    description, Enter, and the start."""
    line.wait_for("Choice >")
    line.type("U")
    line.wait_for("Hit Enter To Continue...")
    line.type("\r")
    for number, (name, description) in enumerate(names, 1):
        line.wait_for("Enter Filename # %d >" % number)
        line.type(name + "\r")
        line.wait_for("Enter blank line to Quit")
        line.type(description + "\r\r")
    line.wait_for("Enter Filename # %d >" % (len(names) + 1))
    line.type("\r")
    line.wait_for(">bort...")
    line.type("\r")
    line.wait_for("Start your transfer now!.......")


class DoorUpload(unittest.TestCase):
    def upload_bbs(self):
        bbs = transfer_bbs(self, "Z")
        os.makedirs(bbs.file("uploads"), exist_ok=True)
        return bbs

    def test_announced_and_unannounced_files_arrive_and_are_booked(self):
        bbs = self.upload_bbs()
        files = {"ONE.ZIP": os.urandom(30000), "TWO.ZIP": bytes(range(256)) * 300,
                 "THREE.ZIP": os.urandom(5000)}
        source = caller_files(self, files)
        line = CallerLine.on_stdio(bbs)
        self.addCleanup(line.close)

        announce(line, [("one", "First file"), ("two.zip", "Second file")])
        sz = line.receive(["sz", "ONE.ZIP", "TWO.ZIP", "THREE.ZIP"], source)
        if sz.returncode != 0:
            self.fail("sz: %s\ndoor: %s" % (sz.stderr.decode(errors="replace"),
                                            line.door_errors()))
        # THREE.ZIP was not announced: its description is asked for now.
        line.wait_for("Enter Description For THREE.ZIP")
        line.type("Third file\r\r")
        line.wait_for("Choice >")
        line.type("R")
        self.assertEqual(line.finish(), 0)

        for name, data in files.items():
            self.assertEqual(bbs.read("uploads/" + name), data, name)
        self.assertEqual(bbs.read("uploads/Files.bbs"),
                         b"ONE.ZIP      [0] First file \r\nTWO.ZIP      [0] Second file \r\n"
                         b"THREE.ZIP    [0] Third file \r\n")
        log = bbs.read("system.log").decode("cp437")
        booked = bbs.read("Uploads.log").decode("cp437")
        for name, data in files.items():
            self.assertRegex(log, r"(?m)^\d\d-\w\w\w-\d\d \d\d:\d\d  Upload  .*\\%s, %d bytes\r$"
                             % (name, len(data)))
            self.assertIn("%s, %d bytes JOHN SMITH\r\n" % (name, len(data)), booked)
        self.assertEqual(log.count("  Upload "), 3)
        after = bbs.user_record_after()
        self.assertEqual(after["UserUploads"], 1 + 3)
        self.assertEqual(after["UserUpK"], 100 + sum(len(d) // 1024 for d in files.values()))
        self.assertFalse(bbs.exists("dsz.log"))

    def test_an_unannounced_archive_is_described_by_its_file_id_diz(self):
        """The door's own mvscan (found on the PATH the door gives its programs) reads the
        FILE_ID.DIZ of an archive nobody announced: nobody is asked, its first line goes on
        the entry and the rest under it. The announced archive keeps the typed text."""
        if shutil.which("unzip") is None:
            self.skipTest("unzip is not installed")
        bbs = self.upload_bbs()
        described = io.BytesIO()
        with zipfile.ZipFile(described, "w") as z:
            z.writestr("README.TXT", "text\r\n")
            z.writestr("FILE_ID.DIZ", "\x1b[1;33mTool v2\x1b[0m\r\n\r\n  by someone\r\n")
        announced = io.BytesIO()
        with zipfile.ZipFile(announced, "w") as z:
            z.writestr("FILE_ID.DIZ", "never shown\r\n")
        files = {"ONE.ZIP": announced.getvalue(), "TOOL.ZIP": described.getvalue()}
        source = caller_files(self, files)
        line = CallerLine.on_stdio(bbs)
        self.addCleanup(line.close)

        announce(line, [("one", "Typed by the caller")])
        sz = line.receive(["sz", "ONE.ZIP", "TOOL.ZIP"], source)
        if sz.returncode != 0:
            self.fail("sz: %s\ndoor: %s" % (sz.stderr.decode(errors="replace"),
                                            line.door_errors()))
        line.wait_for("Description For TOOL.ZIP taken from the archive")
        line.wait_for("Choice >")
        line.type("R")
        self.assertEqual(line.finish(), 0)
        self.assertEqual(bbs.read("uploads/Files.bbs"),
                         b"ONE.ZIP      [0] Typed by the caller \r\n"
                         b"TOOL.ZIP     [0] Tool v2\r\n" + b" " * 17 + b"  by someone\r\n")
        self.assertEqual(bbs.user_record_after()["UserUploads"], 1 + 2)

    def test_file_of_255_bytes_over_telnet(self):
        bbs = self.upload_bbs()
        data = b"\xff" * 30000 + b"\xff\xfb\x01\xff\xfd\x00" * 500 + b"\xff"
        source = caller_files(self, {"FF.BIN": data})
        line = TelnetLine(bbs)
        self.addCleanup(line.close)

        announce(line, [("ff.bin", "All the 255s")])
        relay = Relay(line, ["sz", "FF.BIN"], source, down=line.telnet.decode,
                      up=TelnetClient.encode)
        code, messages = relay.wait(60)
        if code != 0:
            self.fail("sz: %s\ndoor: %s" % (messages, line.door_errors()))
        line.wait_for("Choice >")
        line.type("R")
        self.assertEqual(line.finish(), 0)
        received = bbs.read("uploads/FF.BIN")
        self.assertEqual(len(received), len(data))
        self.assertEqual(received, data)
        self.assertEqual(bbs.read("uploads/Files.bbs"), b"FF.BIN       [0] All the 255s \r\n")
        self.assertEqual(bbs.user_record_after()["UserUploads"], 1 + 1)


class DoorUploadConverted(unittest.TestCase):
    """The shipped converter through the door: mvscan --convert makes BAR.ZIP of an uploaded
    BAR.ARJ, says so in its report, and the door lists BAR.ZIP; the BAR.TXT that was in the
    upload directory before is neither listed again, re-dated nor touched."""

    def test_converted_upload_never_takes_over_a_namesake(self):
        for program in ("arj", "zip", "unzip", "clamscan", "sigtool", "sz"):
            if shutil.which(program) is None:
                self.skipTest("%s is not installed" % program)
        try:
            mvscan = binary("mvscan")
        except FileNotFoundError:
            self.skipTest("mvscan is not built")
        bbs = transfer_bbs(self, "Z")
        os.makedirs(bbs.file("uploads"), exist_ok=True)
        work = tempfile.mkdtemp(prefix="morva-arj-")
        self.addCleanup(shutil.rmtree, work, True)
        # A database that knows only one harmless sample: the check runs, finds nothing.
        sample = os.path.join(work, "sample.bin")
        with open(sample, "wb") as f:
            f.write(b"nothing anyone would upload\n")
        with open(os.path.join(work, "my.hdb"), "wb") as f:
            subprocess.run(["sigtool", "--md5", sample], stdout=f, check=True, timeout=60)
        with open(os.path.join(work, "A.TXT"), "wb") as f:
            f.write(b"The quick brown fox.\r\n" * 50)
        source = caller_files(self, {})
        subprocess.run(["arj", "a", "-y", os.path.join(source, "BAR.ARJ"), "A.TXT"], cwd=work,
                       stdout=subprocess.DEVNULL, check=True, timeout=60)
        bbs.write("uploads/BAR.TXT", b"someone else's notes\r\n")
        bbs.write("uploads/Files.bbs", b"BAR.TXT      [3] Notes\r\n")
        os.utime(bbs.file("uploads/BAR.TXT"), (1000000000, 1000000000))
        bbs.config.update(VirusScan="E", ScanCommand="%s --database %s/my.hdb F$" % (mvscan, work),
                          ConvertCommand="%s --convert ZIP --database %s/my.hdb F$" % (mvscan,
                                                                                       work))
        line = CallerLine.on_stdio(bbs)
        self.addCleanup(line.close)
        announce(line, [("bar.arj", "An archive")])
        sz = line.receive(["sz", "BAR.ARJ"], source)
        if sz.returncode != 0:
            self.fail("sz: %s\ndoor: %s" % (sz.stderr.decode(errors="replace"),
                                            line.door_errors()))
        line.wait_for("Choice >", timeout=120)
        line.type("R")
        self.assertEqual(line.finish(), 0)
        self.assertEqual(sorted(os.listdir(bbs.file("uploads"))),
                         ["BAR.TXT", "BAR.ZIP", "Files.bbs"])
        self.assertEqual(bbs.read("uploads/BAR.TXT"), b"someone else's notes\r\n")
        self.assertEqual(os.stat(bbs.file("uploads/BAR.TXT")).st_mtime, 1000000000)
        self.assertEqual(bbs.read("uploads/Files.bbs"),
                         b"BAR.TXT      [3] Notes\r\nBAR.ZIP      [0] An archive \r\n")
        self.assertIn("\\BAR.ZIP, ", bbs.read("system.log").decode("cp437"))


if __name__ == "__main__":
    unittest.main()
