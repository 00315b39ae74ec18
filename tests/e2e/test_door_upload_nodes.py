"""Two door nodes running in one door directory process uploads into one upload directory at
the same moment, the directory being an area's, while a third node books downloads from that
area's list. Each node's scanner must see that node's own files (the scan batch files are
the node's and the process's), and no line of the list may be lost: every upload is listed
once, every counter ends at the number of downloads of its file."""

import os
import re
import subprocess
import tempfile
import unittest

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))


def program(name):
    for candidate in (os.path.join(BIN, "tests", name), os.path.join(BIN, name)):
        if os.path.exists(candidate):
            return candidate
    raise unittest.SkipTest("%s is not built" % name)


UPLOADS = 60
BOOKINGS = 200
LIST = "A.ZIP        First archive\r\nB.ZIP        [41] Second archive\r\n"


def apply_journal(booker, area, files_bbs, cwd):
    """The list's next rewrite, which applies what its journal holds (a booking that could not
    get the list in time waits there), and then no journal is left."""
    done = subprocess.run([booker, area, files_bbs, "0", "A.ZIP"], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    journal = os.path.join(os.path.dirname(files_bbs), "." + os.path.basename(files_bbs) + ".journal")
    assert not os.path.exists(journal), journal


class UploadNodes(unittest.TestCase):
    def test_two_nodes_upload_while_a_third_books_downloads(self):
        processor = program("upload_processor")
        booker = program("download_booker")
        with tempfile.TemporaryDirectory() as root:
            area = os.path.join(root, "files")
            door = os.path.join(root, "door")
            node3 = os.path.join(root, "node3")
            for d in (area, door, node3):
                os.makedirs(d)
            for name in ("A.ZIP", "B.ZIP"):
                with open(os.path.join(area, name), "wb") as f:
                    f.write(b"x" * 1000)
            files_bbs = os.path.join(area, "FILES.BBS")
            with open(files_bbs, "wb") as f:
                f.write(LIST.encode("cp437"))
            # The scanner notes which node ran it (from its environment) and the file it
            # got; a file it was given that is not there is a fault of the batch files.
            scanner = os.path.join(root, "scan.sh")
            seen = os.path.join(root, "seen.txt")
            with open(scanner, "w") as f:
                f.write('[ -f "$1" ] || { echo "$NODE missing $1" >> %s; exit 0; }\n'
                        'echo "$NODE $(basename "$1")" >> %s\n' % (seen, seen))

            processes = []
            for node in (1, 2):
                env = dict(os.environ, NODE=str(node))
                processes.append(subprocess.Popen(
                    [processor, str(node), area + "/", files_bbs, str(UPLOADS),
                     "sh %s F$" % scanner],
                    cwd=door, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
            processes.append(subprocess.Popen(
                [booker, area + "/", files_bbs, str(BOOKINGS), "A.ZIP", "B.ZIP"], cwd=node3,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE))
            outs = []
            for process in processes:
                out, err = process.communicate(timeout=240)
                self.assertEqual(process.returncode, 0, err.decode(errors="replace"))
                outs.append(out.decode().strip())
            self.assertEqual(outs, [str(UPLOADS), str(UPLOADS), str(BOOKINGS)])

            with open(seen) as f:
                scans = f.read().split("\n")[:-1]
            self.assertEqual(len(scans), 2 * UPLOADS)
            for scan in scans:
                node, name = scan.split(" ", 1)
                self.assertTrue(name.startswith("N%sF" % node), scan)

            apply_journal(booker, area + "/", files_bbs, node3)
            with open(files_bbs, "rb") as f:
                lines = f.read().decode("cp437").split("\r\n")
            self.assertEqual(lines[-1], "")
            lines = lines[:-1]
            self.assertEqual(len(lines), 2 + 2 * UPLOADS)
            self.assertEqual(lines[0], "A.ZIP        [%d]First archive" % (BOOKINGS // 2))
            self.assertEqual(lines[1], "B.ZIP        [%d] Second archive" % (41 + BOOKINGS // 2))
            listed = set()
            for line in lines[2:]:
                match = re.match(r"^(N(\d)F(\d+)\.ZIP) +\[0\] Upload (\d+) of node (\d)$", line)
                self.assertIsNotNone(match, line)
                self.assertEqual((match.group(2), match.group(3)), (match.group(5), match.group(4)))
                listed.add(match.group(1))
            self.assertEqual(len(listed), 2 * UPLOADS)
            with open(os.path.join(door, "Uploads.log"), "rb") as f:
                self.assertEqual(f.read().count(b" JOHN SMITH\r\n"), 2 * UPLOADS)
            # No batch file was left in the door's directory.
            self.assertEqual(sorted(n for n in os.listdir(door) if n.endswith(".bat")), [])


if __name__ == "__main__":
    unittest.main()
