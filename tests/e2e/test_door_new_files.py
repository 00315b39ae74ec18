"""The built door's new-files scan with an ANSI caller: three areas hold a file of the same
name, the caller tags it from the second area's rows, downloads it with the demo's Zmodem
(mvdsz on the door's side, the real rz on the caller's), and the download is booked in the
second area's list only."""

import os
import tempfile
import time
import unittest

from test_door_download import CallerLine, read_file, transfer_bbs

NEW = time.mktime((2026, 12, 10, 12, 0, 0, 0, 0, -1))
OLD = time.mktime((1998, 6, 1, 12, 0, 0, 0, 0, -1))


class NewFilesScanTest(unittest.TestCase):
    def test_file_tagged_in_the_second_area_is_sent_and_booked_there(self):
        bbs = transfer_bbs(self)
        bbs.drop[9] = "1"  # ANSI: the lister needs it
        root = bbs.path + "/"
        contents = {}
        bbs.areas = []
        for area in ("one", "two", "three"):
            directory = "files/%s/" % area
            bbs.areas.append(
                '"%s","%s",0,"XX","N","%s","%s","Y","Y"\r\n'
                % (root + directory, "Area " + area.capitalize(), root + "uploads/",
                   root + directory + "FILES.BBS"))
            contents[area] = os.urandom(20000 + len(area) * 1000)
            bbs.write(directory + "DUP.ZIP", contents[area])
            bbs.write(directory + "OLD.ZIP", b"old")
            bbs.write(directory + "FILES.BBS",
                      "DUP.ZIP      [4] In area %s\r\nOLD.ZIP      Old\r\n" % area)
            os.utime(bbs.file(directory + "DUP.ZIP"), (NEW, NEW))
            os.utime(bbs.file(directory + "OLD.ZIP"), (OLD, OLD))
        line = CallerLine.on_stdio(bbs)
        self.addCleanup(line.close)

        line.wait_for("Choice \x1b[0;36m>")
        line.type("N")
        line.wait_for("Check For New Files From [")
        line.type("12-01-26\r")
        # The page: 1 " Area One", 2 DUP.ZIP, 3 " Area Two", 4 DUP.ZIP, 5 " Area Three",
        # 6 DUP.ZIP, 7 "End Of List.....". The cursor starts on row 2; down skips the
        # name row to row 4, the second area's file.
        line.wait_for("End Of List.....")
        line.wait_for("T\x1b[0;1;35m)ag/Untag")
        line.type("\x1b[B")
        line.type("T")
        line.wait_for("Tags:\x1b[0;36m1 ")
        line.type("D")
        line.wait_for("Download Tagged files? Y/N>")
        line.type("Y")
        line.start_transfer()
        caller = tempfile.TemporaryDirectory(prefix="morva-caller-")
        self.addCleanup(caller.cleanup)
        downloads = caller.name
        rz = line.receive(["rz"], downloads)
        if rz.returncode != 0:
            self.fail("rz: %s\ndoor: %s" % (rz.stderr.decode(errors="replace"), line.door_errors()))
        self.assertEqual(read_file(downloads, "DUP.ZIP"), contents["two"])
        self.assertEqual(os.listdir(downloads), ["DUP.ZIP"])

        line.wait_for("Updating Download Counters...")
        line.wait_for("Choice \x1b[0;36m>")
        line.type("R")
        self.assertEqual(line.finish(), 0)

        self.assertEqual(bbs.read("files/two/FILES.BBS"),
                         b"DUP.ZIP      [5] In area two\r\nOLD.ZIP      Old\r\n")
        for area in ("one", "three"):
            self.assertEqual(bbs.read("files/%s/FILES.BBS" % area),
                             ("DUP.ZIP      [4] In area %s\r\nOLD.ZIP      Old\r\n"
                              % area).encode())
        log = bbs.read("system.log").decode("cp437")
        self.assertEqual(log.count("  Download "), 1)
        self.assertIn("/FILES/TWO/DUP.ZIP, %d bytes" % len(contents["two"]), log.replace("\\", "/"))
        self.assertEqual(bbs.user_record_after()["UserDownloads"], 3 + 1)


if __name__ == "__main__":
    unittest.main()
