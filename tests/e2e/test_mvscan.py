"""mvscan, the door's scan and convert command, against the real Debian unpackers and
ClamAV's clamscan with a signature database made here (no downloaded signatures): what
it exits with for clean, infected, corrupted and unreadable files, when its tools are
missing or die, and what a conversion leaves in the upload directory."""

import os
import shutil
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
MVSCAN = os.path.join(BIN, "mvscan")
CLAMSCAN = shutil.which("clamscan")
SIGTOOL = shutil.which("sigtool")

CLEAN, VIRUS, BAD = 0, 1, 2


def eicar():
    """The EICAR anti-virus test file, put together here so that no file of the repository
    holds it (a scanner on a developer's machine would flag the repository itself)."""
    parts = ["X5O!P%@AP[4\\PZX54(P^)7CC)7}$", "EICAR-STANDARD-", "ANTIVIRUS-TEST-FILE!$H+H*"]
    return "".join(parts).encode("ascii")


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def arc_archive(entries):
    """An ARC archive of stored members (method 2)."""
    out = b""
    for name, data in entries:
        out += b"\x1a\x02" + name.encode().ljust(13, b"\0")
        out += struct.pack("<IHHHI", len(data), 0x5A21, 0x6000, crc16(data), len(data)) + data
    return out + b"\x1a\x00"


def lzh_archive(entries):
    """An LHA archive of stored (-lh0-) members with level-0 headers."""
    out = b""
    for name, data in entries:
        n = name.encode()
        body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0x5A216000, 0x20, 0, len(n))
        body += n + struct.pack("<H", crc16(data))
        out += bytes([len(body), sum(body) & 0xFF]) + body + data
    return out + b"\0"


def zip_archive(entries):
    path = tempfile.mktemp()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    with open(path, "rb") as f:
        data = f.read()
    os.unlink(path)
    return data


def flip_in_data(archive, payload):
    """`archive` with one byte of the stored `payload` changed: a CRC error."""
    at = archive.index(payload) + len(payload) // 2
    return archive[:at] + bytes([archive[at] ^ 0xFF]) + archive[at + 1:]


TEXT = b"The quick brown fox jumps over the lazy dog.\r\n" * 40


class MvscanCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mvscan-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.uploads = os.path.join(self.dir, "upload")
        os.mkdir(self.uploads)
        self.env = dict(os.environ)
        self.env.pop("MORVA_CLAMSCAN", None)
        self.env.pop("MORVA_CLAMSCAN_DB", None)
        self.env["TMPDIR"] = os.path.join(self.dir, "tmp")
        os.mkdir(self.env["TMPDIR"])
        self.db = None

    def need(self, *programs):
        for program in programs:
            if shutil.which(program) is None:
                self.skipTest(f"{program} is not installed (scripts/setup.sh installs it)")

    def make_database(self):
        """A signature database that knows only the EICAR file, as `sigtool --md5` makes it."""
        self.need("clamscan", "sigtool")
        sample = os.path.join(self.dir, "eicar.com")
        with open(sample, "wb") as f:
            f.write(eicar())
        db = os.path.join(self.dir, "my.hdb")
        with open(db, "wb") as f:
            subprocess.run([SIGTOOL, "--md5", sample], stdout=f, check=True, timeout=60)
        os.unlink(sample)
        self.db = db
        return db

    def put(self, name, data):
        path = os.path.join(self.uploads, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def mvscan(self, *args, env=None):
        started = time.monotonic()
        r = subprocess.run([MVSCAN, *args], env=env or self.env, capture_output=True, timeout=120,
                           cwd=self.dir)
        self.elapsed = time.monotonic() - started
        return r

    def assertExit(self, result, code):
        self.assertEqual(result.returncode, code, result.stderr.decode(errors="replace"))

    def tearDown(self):
        # Nothing of an unpacked archive stays behind in the scratch area.
        self.assertEqual(os.listdir(self.env["TMPDIR"]), [])


class ScanTest(MvscanCase):
    """Clean, infected and corrupted files, with the real tools."""

    def test_clean_infected_and_corrupted_files(self):
        db = self.make_database()
        good_zip = zip_archive([("README.TXT", TEXT), ("SUB/NOTES.TXT", TEXT[::-1])])
        # For the bad-CRC case the member is stored, so that its bytes can be found.
        path = os.path.join(self.dir, "stored.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
            z.writestr("README.TXT", TEXT)
        with open(path, "rb") as f:
            stored = f.read()
        arc = arc_archive([("README.TXT", TEXT), ("B.TXT", b"second\r\n")])
        lzh = lzh_archive([("README.TXT", TEXT), ("SUB\\B.TXT", b"second\r\n")])
        cases = [
            # name, bytes, tools it needs, expected exit
            ("PLAIN.TXT", TEXT, [], CLEAN),
            ("GOOD.ZIP", good_zip, ["unzip"], CLEAN),
            ("EMPTY.ZIP", b"PK\x05\x06" + b"\0" * 18, [], CLEAN),
            ("TRUNC.ZIP", good_zip[: len(good_zip) * 2 // 3], ["unzip"], BAD),
            ("BADCRC.ZIP", flip_in_data(stored, TEXT), ["unzip"], BAD),
            # A ZIP named as something else is still known by its first bytes.
            ("TRUNC.TXT", good_zip[:40], ["unzip"], BAD),
            ("EICAR.COM", eicar(), [], VIRUS),
            ("EICAR.ZIP", zip_archive([("EICAR.COM", eicar()), ("README.TXT", TEXT)]), ["unzip"],
             VIRUS),
            ("GOOD.ARC", arc, ["nomarch"], CLEAN),
            ("BADCRC.ARC", flip_in_data(arc, TEXT), ["nomarch"], BAD),
            ("GOOD.LZH", lzh, ["lha"], CLEAN),
            ("BADCRC.LZH", flip_in_data(lzh, TEXT), ["lha"], BAD),
            # ClamAV does not open LZH itself: the virus is found in the unpacked files.
            ("EICAR.LZH", lzh_archive([("EICAR.COM", eicar())]), ["lha"], VIRUS),
        ]
        times = []
        for name, data, tools, expected in cases:
            with self.subTest(name):
                if any(shutil.which(t) is None for t in tools):
                    continue  # reported below: the whole case list must not be skipped
                path = self.put(name, data)
                r = self.mvscan("--database", db, path)
                self.assertExit(r, expected)
                times.append(self.elapsed)
                # A bad file is reported, never changed or removed.
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)
        missing = sorted({t for _, _, tools, _ in cases for t in tools if shutil.which(t) is None})
        if missing:
            self.skipTest(f"cases left out, not installed: {', '.join(missing)}")
        print(f"\nmvscan with clamscan and a one-signature database: "
              f"{min(times):.2f}s to {max(times):.2f}s per file")

    def test_database_from_the_environment(self):
        db = self.make_database()
        path = self.put("EICAR.COM", eicar())
        env = dict(self.env, MORVA_CLAMSCAN_DB=db)
        self.assertExit(self.mvscan(path, env=env), VIRUS)

    def test_convert_leaves_a_tested_zip_in_place_of_the_original(self):
        self.need("nomarch", "zip", "unzip")
        db = self.make_database()
        members = [("README.TXT", TEXT), ("B.TXT", b"second\r\n")]
        original = self.put("FILE.ARC", arc_archive(members))
        os.chmod(original, 0o640)
        r = self.mvscan("--convert", "ZIP", "--database", db, original)
        self.assertExit(r, CLEAN)
        # The door finds the upload again as FILE.*: exactly one file must match.
        self.assertEqual(os.listdir(self.uploads), ["FILE.ZIP"])
        converted = os.path.join(self.uploads, "FILE.ZIP")
        self.assertEqual(stat.S_IMODE(os.stat(converted).st_mode), 0o640)
        with zipfile.ZipFile(converted) as z:
            self.assertEqual(sorted((i.filename, z.read(i)) for i in z.infolist()), sorted(members))

    def test_convert_an_arj_archive_with_directories(self):
        self.need("arj", "zip", "unzip")
        db = self.make_database()
        src = os.path.join(self.dir, "src")
        os.makedirs(os.path.join(src, "SUB"))
        for name, data in [("A.TXT", TEXT), ("SUB/B.TXT", b"deep\r\n")]:
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        archive = os.path.join(self.uploads, "file.arj")
        subprocess.run(["arj", "a", "-r", "-y", archive, "A.TXT", "SUB"], cwd=src,
                       stdout=subprocess.DEVNULL, check=True, timeout=60)
        self.assertExit(self.mvscan("--convert", "ZIP", "--database", db, archive), CLEAN)
        self.assertEqual(os.listdir(self.uploads), ["file.zip"])
        with zipfile.ZipFile(os.path.join(self.uploads, "file.zip")) as z:
            self.assertEqual(z.read("SUB/B.TXT"), b"deep\r\n")
            self.assertEqual(z.read("A.TXT"), TEXT)

    def test_conversion_that_cannot_be_made_keeps_the_original(self):
        self.need("nomarch", "zip", "unzip")
        db = self.make_database()
        data = arc_archive([("README.TXT", TEXT)])
        original = self.put("FILE.ARC", data)
        # A file of the new name (in another letter case) is never replaced.
        self.put("file.zip", b"someone else's")
        self.assertExit(self.mvscan("--convert", "ZIP", "--database", db, original), CLEAN)
        self.assertEqual(sorted(os.listdir(self.uploads)), ["FILE.ARC", "file.zip"])
        with open(original, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_infected_or_corrupted_archive_is_not_converted(self):
        self.need("lha", "zip", "unzip")
        db = self.make_database()
        for name, data, expected in [
            ("VIRUS.LZH", lzh_archive([("EICAR.COM", eicar())]), VIRUS),
            ("BROKEN.LZH", flip_in_data(lzh_archive([("A.TXT", TEXT)]), TEXT), BAD),
        ]:
            with self.subTest(name):
                path = self.put(name, data)
                self.assertExit(self.mvscan("--convert", "ZIP", "--database", db, path), expected)
                self.assertTrue(os.path.exists(path))
                self.assertFalse(os.path.exists(path[:-3] + "ZIP"))


class CouldNotCheckTest(MvscanCase):
    """Whatever keeps the check from being made ends in 2, never in 0."""

    def fake_clamscan(self, body, mode=0o755):
        fd, path = tempfile.mkstemp(prefix="clamscan-", dir=self.dir)
        with os.fdopen(fd, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, mode)
        return path

    def test_tools_missing_dying_or_failing(self):
        plain = self.put("PLAIN.TXT", TEXT)
        cases = [
            ("no such file", [os.path.join(self.uploads, "MISSING.ZIP")], {}),
            ("a directory", [self.uploads], {}),
            ("no clamscan", [plain], {"MORVA_CLAMSCAN": "/nonexistent/clamscan"}),
            ("clamscan killed", [plain], {"MORVA_CLAMSCAN": self.fake_clamscan("kill -KILL $$")}),
            ("clamscan not executable", [plain],
             {"MORVA_CLAMSCAN": self.fake_clamscan("exit 0", mode=0o644)}),
            ("clamscan error", [plain], {"MORVA_CLAMSCAN": self.fake_clamscan("exit 2")}),
            ("clamscan odd status", [plain], {"MORVA_CLAMSCAN": self.fake_clamscan("exit 126")}),
            # clamscan's size-limit and encryption reports are not a clean result.
            ("clamscan limit", [plain], {"MORVA_CLAMSCAN": self.fake_clamscan(
                'for f; do last=$f; done; echo "$last: Heuristics.Limits.Exceeded.MaxFileSize'
                ' FOUND"; exit 1')}),
            ("bad option", ["--frobnicate", plain], {}),
            ("two files", [plain, plain], {}),
            ("convert to nothing known", ["--convert", "XYZ", plain], {}),
        ]
        for name, args, extra in cases:
            with self.subTest(name):
                r = self.mvscan(*args, env=dict(self.env, **extra))
                self.assertExit(r, BAD)
                self.assertIn(b"mvscan: ", r.stderr)

    def test_no_unpacker_for_an_archive(self):
        # A PATH without unpackers: the archive cannot be tested, so it is not clean.
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        clamscan = os.path.join(bin_dir, "clamscan")
        with open(clamscan, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(clamscan, 0o755)
        path = self.put("GOOD.ARC", arc_archive([("A.TXT", TEXT)]))
        r = self.mvscan(path, env=dict(self.env, PATH=bin_dir))
        self.assertExit(r, BAD)
        self.assertIn(b"no unpacker for ARC", r.stderr)

    def test_archive_test_only_mode_needs_no_clamscan(self):
        self.need("unzip")
        env = dict(self.env, MORVA_CLAMSCAN="/nonexistent/clamscan")
        good = self.put("GOOD.ZIP", zip_archive([("A.TXT", TEXT)]))
        bad = self.put("BAD.ZIP", zip_archive([("A.TXT", TEXT)])[:50])
        self.assertExit(self.mvscan("--archive-test-only", good, env=env), CLEAN)
        self.assertExit(self.mvscan("--archive-test-only", bad, env=env), BAD)

    def test_help_and_version(self):
        for option in ("--help", "--version"):
            with self.subTest(option):
                r = self.mvscan(option)
                self.assertExit(r, 0)
                self.assertIn(b"mvscan", r.stdout)


if __name__ == "__main__":
    unittest.main()
