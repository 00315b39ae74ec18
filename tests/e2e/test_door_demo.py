"""The embedded demo BBS (demo/ completed by scripts/demo_bbs.py) in a local session of the
built door, as `bash scripts/demo.sh` starts it: its screens fit, its areas and files are
found, and the caller can look around and log off."""

import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from ansiterm import PtyProgram, binary, terminal_env

SOURCE = os.environ.get("MORVA_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))


def type_slowly(prog, keys, gap=0.2):
    for key in keys:
        prog.send(key)
        time.sleep(gap)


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
        # The scan and convert commands name mvscan: on the PATH, as the demo script has it.
        path = os.path.dirname(binary("mvscan")) + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        env = terminal_env(extra={"MORVA_DRIVE_C": self.bbs,
                                  "DSZLOG": os.path.join(self.bbs, "DSZ.LOG"),
                                  "MORVA_DEMO_DOWNLOADS": self.downloads, "PATH": path})
        for name in ("MORVA_LINK", "MORVA_CONSOLE", "QUICK", "RA"):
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

        type_slowly(door, ["Y"])
        door.wait_for_text("The Morva Stats for JANE CALLER")
        door.wait_for_text("Hit Enter To Continue...")
        self.assertIsNotNone(door.screen.find(" 12 "))  # downloads from the user record
        type_slowly(door, ["\r"])

        door.wait_for_text("Choice >")
        type_slowly(door, ["H"])
        door.wait_for_text("<M>ore <Q>uit >")
        self.assertIsNotNone(door.screen.find("Morva - the file door, in a few words"))
        type_slowly(door, ["q"])

        door.wait_for_text("Choice >")
        type_slowly(door, ["L"])
        door.wait_for_text("File Directories")
        for name in ("Utilities", "Games", "Graphics and ANSI art", "Text files (free)",
                     "New uploads"):
            door.wait_for_text(name)
        self.assertIsNone(door.screen.find("Sysop tools"))  # security 100, the caller has 50
        type_slowly(door, ["="])

        door.wait_for_text("F i l e   T r a n s f e r   D o o r")
        door.wait_for_text("Choice >")
        type_slowly(door, ["G"])
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(self.bbs, "SYSTEM.LOG"), "rb") as f:
            self.assertTrue(f.read().endswith(b"  Normal Loggoff from Morva\r\n"))

    def test_download_on_the_local_screen(self):
        # The demo caller's protocol copies the files, since a terminal takes no ZMODEM;
        # the door books them as it books any download.
        door = self.door
        door.wait_for_text("Choice >")
        type_slowly(door, ["L"])
        door.wait_for_text("File Directories")
        type_slowly(door, ["A"])
        door.wait_for_text("End of List...")
        type_slowly(door, ["T", "D"])
        door.wait_for_text("Download Tagged files? Y/N>")
        type_slowly(door, ["Y"])
        door.wait_for_text("Logoff after Download?")
        type_slowly(door, ["N"])
        door.wait_for_text("Hit enter to start Download")
        type_slowly(door, ["\r"])
        door.wait_until(lambda screen: screen.find("Dl: 13") is not None, what="the booking")
        door.wait_for_text("Choice >")
        with open(os.path.join(self.bbs, "files", "util", "FILES.BBS"), "rb") as f:
            self.assertTrue(f.read().startswith(b"DISKFIX3.ZIP [13] "))
        with open(os.path.join(self.bbs, "files", "util", "diskfix3.zip"), "rb") as f:
            original = f.read()
        with open(os.path.join(self.downloads, "diskfix3.zip"), "rb") as f:
            self.assertEqual(f.read(), original)
        type_slowly(door, ["R"])
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(self.bbs, "EXITINFO.BBS"), "rb") as f:
            record = f.read()
        self.assertEqual(struct.unpack_from("<h", record, 379)[0], 13)  # UserDownloads

    def test_upload_on_the_local_screen(self):
        # The demo caller's protocol copies the files of tosend/ into the upload directory;
        # the demo's scanner entry (mvscan) checks each one before it is listed.
        door = self.door
        door.wait_for_text("Choice >")
        type_slowly(door, ["U"])
        door.wait_for_text("Uploading to The Morva Demo BBS")
        door.wait_for_text("Hit Enter To Continue...")
        type_slowly(door, ["\r"])
        door.wait_for_text("Enter Filename # 1 >")
        type_slowly(door, list("mygame\r"))
        door.wait_for_text("Enter blank line to Quit")
        type_slowly(door, list("My own game\r\r"), gap=0.05)
        door.wait_for_text("Enter Filename # 2 >")
        type_slowly(door, ["\r"])
        door.wait_for_text("Hit enter to start your Upload")
        type_slowly(door, ["\r"])
        door.wait_for_text("No Virus Detected in this File!", timeout=60)
        door.wait_for_text("Enter Description For NOTES.TXT", timeout=60)
        type_slowly(door, list("Notes\r\r"), gap=0.05)
        door.wait_for_text("Choice >", timeout=60)
        with open(os.path.join(self.bbs, "uploads", "FILES.BBS"), "rb") as f:
            listed = f.read()
        self.assertIn(b"MYGAME.ZIP   [0] My own game \r\n", listed)
        self.assertIn(b"NOTES.TXT    [0] Notes \r\n", listed)
        with open(os.path.join(self.bbs, "tosend", "MYGAME.ZIP"), "rb") as f:
            original = f.read()
        with open(os.path.join(self.bbs, "uploads", "MYGAME.ZIP"), "rb") as f:
            self.assertEqual(f.read(), original)
        type_slowly(door, ["R"])
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(self.bbs, "EXITINFO.BBS"), "rb") as f:
            record = f.read()
        self.assertEqual(struct.unpack_from("<h", record, 377)[0], 3 + 2)  # UserUploads


if __name__ == "__main__":
    unittest.main()
