"""mvview, the door's archive viewer, on a pipe as the caller's line: what it shows for each
kind of archive in the areas of Flsearch.mv, what it says for names it will not look up,
files that are missing or no archive, and listers that hang; that everything it sends ends
lines with CR LF and names no host path, and that nothing a caller types is ever run."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from test_mvscan import TEXT, arc_archive, lzh_archive, zip_archive  # noqa: E402

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
MVVIEW = os.path.join(BIN, "mvview")
PROMPT = b"Archive to view (Enter to go back): "


class MvviewTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="mvview-test-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.door = os.path.join(self.root, "door")
        for d in ("door", "files/util", "files/games", "uploads"):
            os.makedirs(os.path.join(self.root, d))
        # DOS paths on drive C:, mapped as the door maps them; the second area in lower case.
        with open(os.path.join(self.door, "Flsearch.mv"), "wb") as f:
            f.write(b'"C:\\FILES\\UTIL\\","Utilities",0,"XX","N","C:\\UPLOADS\\",'
                    b'"C:\\FILES\\UTIL\\FILES.BBS","Y","Y"\r\n'
                    b'"c:\\files\\games","Games",0,"XX","N","C:\\UPLOADS\\",'
                    b'"C:\\FILES\\GAMES\\FILES.BBS","Y","Y"\r\n')
        self.env = dict(os.environ, MORVA_DRIVE_C=self.root)

    def put(self, area, name, data):
        with open(os.path.join(self.root, "files", area, name), "wb") as f:
            f.write(data)

    def view(self, *names, env=None, args=()):
        """The caller types each name and Enter, then Enter alone; what mvview sent."""
        typed = b"".join(n + b"\r\n" for n in names) + b"\r\n"
        r = subprocess.run([MVVIEW, *args], input=typed, capture_output=True, cwd=self.door,
                           env=env or self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout
        self.assertNotIn(self.root.encode(), out)  # no host path reaches the caller
        self.assertEqual(out.count(b"\n"), out.count(b"\r\n"), out)
        self.assertEqual(out.count(b"\r"), out.count(b"\r\n"), out)
        self.assertEqual(out.count(PROMPT), len(names) + 1)
        return out

    def test_each_kind_is_listed_from_its_area(self):
        src = os.path.join(self.root, "src")
        os.mkdir(src)
        with open(os.path.join(src, "ARJMEMB.TXT"), "wb") as f:
            f.write(TEXT)
        cases = [
            # name on disk, area, bytes (None: made by a tool here), tool, member shown
            ("cool.zip", "util", zip_archive([("ZIPMEMB.TXT", TEXT)]), "unzip", b"ZIPMEMB.TXT"),
            ("GAME.LZH", "games", lzh_archive([("LZHMEMB.TXT", TEXT)]), "lha", b"LZHMEMB.TXT"),
            ("OLD.ARC", "util", arc_archive([("ARCMEMB.TXT", TEXT)]), "nomarch", b"ARCMEMB.TXT"),
            ("OLD.PAK", "util", arc_archive([("PAKMEMB.TXT", TEXT)]), "nomarch", b"PAKMEMB.TXT"),
            ("TOOL.ARJ", "util", None, "arj", b"ARJMEMB.TXT"),
            ("SEVEN.7Z", "games", None, "7z", b"ARJMEMB.TXT"),
            ("BOOK.RAR", "games", None, "7z", None),
            ("PETS.ZOO", "games", None, "lsar", None),
        ]
        shown = 0
        for name, area, data, tool, member in cases:
            with self.subTest(name):
                if shutil.which(tool) is None:
                    continue
                if data is None and name.endswith(".ARJ"):
                    subprocess.run(["arj", "a", "-y", os.path.join(self.root, "files", area, name),
                                    "ARJMEMB.TXT"], cwd=src, stdout=subprocess.DEVNULL,
                                   check=True, timeout=60)
                elif data is None and name.endswith(".7Z"):
                    subprocess.run(["7z", "a", "-bd", os.path.join(self.root, "files", area, name),
                                    "ARJMEMB.TXT"], cwd=src, stdout=subprocess.DEVNULL,
                                   check=True, timeout=60)
                elif data is None:
                    continue  # no packer for RAR or ZOO here: their listers are the same code
                else:
                    self.put(area, name, data)
                out = self.view(name.lower().encode())
                self.assertIn(member.lower(), out.lower())  # lha shows DOS names in lower case
                self.assertNotIn(b"not an archive", out)
                shown += 1
        self.assertGreater(shown, 0, "no unpacker installed")

    def test_names_it_refuses_or_cannot_find(self):
        self.put("util", "READ.ME", TEXT)
        self.put("util", "BROKEN.ZIP", zip_archive([("A.TXT", TEXT)])[:40])
        os.mkdir(os.path.join(self.root, "files", "util", "DIR.ZIP"))
        marker = os.path.join(self.root, "ran")
        cases = [
            (b"..\\..\\etc\\passwd", b"without a drive or a path"),
            (b"C:PASSWD", b"without a drive or a path"),
            (b"/etc/passwd", b"without a drive or a path"),
            (b"*.ZIP", b"not a file name"),
            (b"$(touch " + marker.encode() + b")", b"without a drive or a path"),
            (b"`id`.ZIP", b"No file called `ID`.ZIP"),
            (b"MISSING.ZIP", b"No file called MISSING.ZIP in the file areas."),
            (b"DIR.ZIP", b"No file called DIR.ZIP"),
            (b"read.me", b"READ.ME is not an archive the viewer can show"),
            (b"BROKEN.ZIP", b"BROKEN.ZIP could not be listed"),
        ]
        for typed, said in cases:
            with self.subTest(typed=typed):
                self.assertIn(said, self.view(typed))
        self.assertFalse(os.path.exists(marker))

    def test_member_names_cannot_drive_the_callers_terminal(self):
        self.need("lha")  # lha prints a member's name as it stands
        self.put("util", "ESC.LZH", lzh_archive([("\x1b[2JEVIL\x07.TXT", TEXT)]))
        out = self.view(b"ESC.LZH")
        self.assertIn(b"?[2jevil?.txt", out.lower())
        # A lister that prints them as they stand: they reach the caller as "?".
        self.put("util", "RAW.ZIP", zip_archive([("A.TXT", TEXT)]))
        env = self.fake_lister("printf 'name\\033[2Jone\\007\\tx\\r\\nnext\\n'")
        out = self.view(b"RAW.ZIP", env=env)
        self.assertIn(b"name?[2Jone?    x\r\nnext\r\n", out)
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"\x07", out)
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"\x07", out)

    def test_a_long_listing_comes_a_page_at_a_time(self):
        self.need("unzip")
        self.put("util", "MANY.ZIP", zip_archive([(f"F{i:03d}.TXT", b"x") for i in range(60)]))
        # Q at the first "More" stops the listing: the later names never come.
        typed = b"MANY.ZIP\r\nQ\r\n\r\n"
        r = subprocess.run([MVVIEW], input=typed, capture_output=True, cwd=self.door,
                           env=self.env, timeout=120)
        self.assertIn(b"-- More", r.stdout)
        self.assertIn(b"F000.TXT", r.stdout)
        self.assertNotIn(b"F059.TXT", r.stdout)
        # Enter goes on to the end.
        r = subprocess.run([MVVIEW], input=b"MANY.ZIP\r\n\r\n\r\n\r\n\r\n", capture_output=True,
                           cwd=self.door, env=self.env, timeout=120)
        self.assertIn(b"F059.TXT", r.stdout)

    def fake_lister(self, body):
        """An unzip of its own first on PATH, running `body`."""
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        with open(os.path.join(bin_dir, "unzip"), "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(os.path.join(bin_dir, "unzip"), 0o755)
        return dict(self.env, PATH=bin_dir + ":" + self.env["PATH"])

    def test_a_hanging_lister_is_stopped(self):
        self.put("util", "SLOW.ZIP", zip_archive([("A.TXT", TEXT)]))
        env = self.fake_lister("exec sleep 600")
        out = self.view(b"SLOW.ZIP", env=env, args=("--time-limit", "1"))
        self.assertIn(b"took too long", out)

    def test_security_leaves_out_the_areas_above_it(self):
        self.need("unzip")
        with open(os.path.join(self.door, "Flsearch.mv"), "ab") as f:
            f.write(b'"C:\\FILES\\SYSOP\\","Sysop",100,"XX","N","C:\\UPLOADS\\",'
                    b'"C:\\FILES\\SYSOP\\FILES.BBS","N","Y"\r\n'
                    b'"C:\\FILES\\FLAG\\","Flagged",0,"A1","N","C:\\UPLOADS\\",'
                    b'"C:\\FILES\\FLAG\\FILES.BBS","N","Y"\r\n')
        for area, name in (("sysop", "SECRET.ZIP"), ("flag", "FLAGGED.ZIP"), ("util", "OPEN.ZIP")):
            os.makedirs(os.path.join(self.root, "files", area), exist_ok=True)
            self.put(area, name, zip_archive([(name[:-4] + ".TXT", TEXT)]))
        for args, shown in (((), {"SECRET", "FLAGGED", "OPEN"}), (("--security", "10"), {"OPEN"}),
                            (("--security", "100"), {"SECRET", "OPEN"})):
            with self.subTest(args=args):
                out = self.view(b"SECRET.ZIP", b"FLAGGED.ZIP", b"OPEN.ZIP", args=args)
                for name in ("SECRET", "FLAGGED", "OPEN"):
                    self.assertEqual((name + ".TXT").encode() in out, name in shown, name)

    def test_a_caller_who_hangs_up_ends_it(self):
        r = subprocess.run([MVVIEW], input=b"", capture_output=True, cwd=self.door, env=self.env,
                           timeout=60)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.count(PROMPT), 1)

    def test_without_its_areas_it_says_so(self):
        os.unlink(os.path.join(self.door, "Flsearch.mv"))
        r = subprocess.run([MVVIEW], input=b"\r\n", capture_output=True, cwd=self.door,
                           env=self.env, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"cannot find the file areas", r.stdout)
        self.assertNotIn(self.root.encode(), r.stdout)

    def need(self, program):
        if shutil.which(program) is None:
            self.skipTest(f"{program} is not installed (scripts/setup.sh installs it)")


if __name__ == "__main__":
    unittest.main()
