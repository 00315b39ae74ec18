"""Two door nodes booking downloads from the same area at the same moment: each raises the
download counters in the area's FILES.BBS 200 times. Every counter must end exactly at the
number of downloads of its file, and no line of the list may be lost or torn."""

import os
import subprocess
import tempfile
import unittest

from door_harness import booked_counts

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
BOOKER = os.path.join(BIN, "tests", "download_booker")
if not os.path.exists(BOOKER):
    BOOKER = os.path.join(BIN, "download_booker")

BOOKINGS = 200
NAMES = ["A.ZIP", "B.ZIP", "C.ZIP"]
LIST = (
    "; Utilities\r\n"
    "A.ZIP        First archive\r\n"
    "    a continuation line\r\n"
    "AB.ZIP       [7] Not booked: a longer name with the same start\r\n"
    "B.ZIP        [41] Second archive\r\n"
    "C.ZIP        <0> Third archive, angle brackets\r\n"
    "Z.ZIP        Never booked\r\n"
)


def apply_journal(booker, area, files_bbs, cwd):
    """The list's next rewrite, which applies what its journal holds (a booking that could not
    get the list in time waits there), and then no journal is left."""
    done = subprocess.run([booker, area, files_bbs, "0", "A.ZIP"], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    journal = os.path.join(os.path.dirname(files_bbs), "." + os.path.basename(files_bbs) + ".journal")
    assert not os.path.exists(journal), journal


class TwoNodes(unittest.TestCase):
    def test_counters_of_two_nodes_booking_at_once(self):
        with tempfile.TemporaryDirectory() as root:
            area = os.path.join(root, "files")
            os.makedirs(area)
            for name in NAMES + ["AB.ZIP", "Z.ZIP"]:
                with open(os.path.join(area, name), "wb") as f:
                    f.write(b"x" * 1000)
            files_bbs = os.path.join(area, "FILES.BBS")
            with open(files_bbs, "wb") as f:
                f.write(LIST.encode("cp437"))

            # Each node in its own directory, as two nodes of one BBS; node 2 books the
            # names in the other order so that both touch every line all the time.
            nodes = []
            for node, names in ((1, NAMES), (2, list(reversed(NAMES)))):
                cwd = os.path.join(root, "node%d" % node)
                os.makedirs(cwd)
                nodes.append(
                    (cwd, subprocess.Popen(
                        [BOOKER, area + "/", files_bbs, str(BOOKINGS)] + names,
                        cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)))
            for cwd, process in nodes:
                out, err = process.communicate(timeout=240)
                self.assertEqual(process.returncode, 0, err.decode(errors="replace"))
                self.assertEqual(out.strip(), str(BOOKINGS).encode())

            apply_journal(BOOKER, area + "/", files_bbs, nodes[0][0])
            with open(files_bbs, "rb") as f:
                text = f.read().decode("cp437")
            lines = text.split("\r\n")
            self.assertEqual(lines[-1], "")  # every line ended by CR LF
            lines = lines[:-1]
            self.assertEqual(len(lines), len(LIST.split("\r\n")) - 1, text)

            per_name = booked_counts(NAMES, BOOKINGS) + booked_counts(NAMES[::-1], BOOKINGS)
            self.assertEqual(lines[0], "; Utilities")
            self.assertEqual(lines[1], "A.ZIP        [%d]First archive" % per_name["A.ZIP"])
            self.assertEqual(lines[2], "    a continuation line")
            self.assertEqual(lines[3], "AB.ZIP       [7] Not booked: a longer name with the same start")
            self.assertEqual(lines[4], "B.ZIP        [%d] Second archive" % (41 + per_name["B.ZIP"]))
            self.assertEqual(lines[5], "C.ZIP        <%d> Third archive, angle brackets" % per_name["C.ZIP"])
            self.assertEqual(lines[6], "Z.ZIP        Never booked")

            # The logs: one whole line per booking, in each node's Download.log and in the
            # system log both nodes share.
            for cwd, _ in nodes:
                with open(os.path.join(cwd, "Download.log"), "rb") as f:
                    own = f.read().decode("cp437").split("\r\n")[:-1]
                self.assertEqual(len(own), BOOKINGS)
                for line in own:
                    self.assertRegex(line, r"^\d\d-\w{3}-\d\d \d\d:\d\d  Download  \S+\.ZIP, 1000 bytes JOHN SMITH$")
            with open(os.path.join(root, "system.log"), "rb") as f:
                shared = f.read().decode("cp437").split("\r\n")
            self.assertEqual(shared[-1], "")
            self.assertEqual(len(shared) - 1, 2 * BOOKINGS)
            for line in shared[:-1]:
                self.assertRegex(line, r"^\d\d-\w{3}-\d\d \d\d:\d\d  Download  \S+\.ZIP, 1000 bytes$")
            # No work file was left behind beside the list.
            self.assertEqual(sorted(os.listdir(area)), sorted(NAMES + ["AB.ZIP", "Z.ZIP", "FILES.BBS"]))


if __name__ == "__main__":
    unittest.main()
