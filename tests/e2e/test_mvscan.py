"""mvscan, the door's scan and convert command, against the real Debian unpackers and
ClamAV's clamscan with a signature database made here (no downloaded signatures): what
it exits with and reports for clean, infected, corrupted and unreadable files, when its
tools are missing, die or hang, what hostile archives and signals leave behind, and what
a conversion leaves in the upload directory."""

import fcntl
import glob
import os
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib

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


def zip_bomb(entries, size_each, name="F{:03d}.TXT"):
    """A ZIP of `entries` members, each `size_each` zero bytes deflated: the compressed
    stream is made once and shared, so a bomb of many gigabytes is built in a moment."""
    chunk = b"\0" * (1 << 20)
    comp = zlib.compressobj(9, zlib.DEFLATED, -15)
    crc, data, left = 0, [], size_each
    while left > 0:
        piece = chunk[:min(left, len(chunk))]
        crc = zlib.crc32(piece, crc)
        data.append(comp.compress(piece))
        left -= len(piece)
    data.append(comp.flush())
    stream = b"".join(data)
    out, central = b"", b""
    for i in range(entries):
        n = name.format(i).encode()
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc,
                               len(stream), size_each, len(n), 0, 0, 0, 0, 0, len(out)) + n
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(stream),
                           size_each, len(n), 0) + n + stream
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, entries, entries, len(central), len(out), 0)
    return out + central + end


def read_report(path):
    """The report as a dict of its lines; None when there is none."""
    if not os.path.exists(path):
        return None
    report = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            report[key] = value
    return report


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1].startswith("Z")
    except OSError:
        return True


def wait_for(condition, what, timeout=60):
    """Waits for `condition()` (a condition, not a time: the machine may be loaded)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout}s for {what}")
        time.sleep(0.02)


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
        for name in ("MORVA_SCAN_REPORT", "MORVA_SCAN_TIME_LIMIT", "MORVA_SCAN_SIZE_LIMIT",
                     "MORVA_SCAN_ENTRY_LIMIT", "MORVA_SCAN_SCRATCH"):
            self.env.pop(name, None)
        self.env["TMPDIR"] = os.path.join(self.dir, "tmp")
        os.mkdir(self.env["TMPDIR"])
        self.report = os.path.join(self.dir, "report")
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

    def assertReport(self, **expected):
        """The report has these lines (None: the line is not there)."""
        report = read_report(self.report)
        self.assertIsNotNone(report, "no report written")
        for key, value in expected.items():
            self.assertEqual(report.get(key), value, f"{key} in {report}")
        return report

    def fake_tools(self, **scripts):
        """A directory of shell scripts put first on PATH, each named by its keyword."""
        bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        for name, body in scripts.items():
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, 0o755)
        return dict(self.env, PATH=bin_dir + ":" + self.env["PATH"])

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
            # name, bytes, tools it needs, expected exit (the report's verdict follows it,
            # BAD being a corrupted archive here)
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
                r = self.mvscan("--database", db, "--report", self.report, path)
                self.assertExit(r, expected)
                self.assertReport(status=str(expected), file=name,
                                  verdict={CLEAN: "clean", VIRUS: "virus", BAD: "corrupted"}[expected])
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
            ("no signature database", ["--database", os.path.join(self.dir, "none.hdb"), plain],
             {"MORVA_CLAMSCAN": CLAMSCAN or "/nonexistent/clamscan"}),
            ("bad option", ["--frobnicate", plain], {}),
            ("bad limit", ["--time-limit", "0", plain], {}),
            ("bad limit from the environment", [plain], {"MORVA_SCAN_SIZE_LIMIT": "lots"}),
            ("two files", [plain, plain], {}),
            ("convert to nothing known", ["--convert", "XYZ", plain], {}),
        ]
        for name, args, extra in cases:
            with self.subTest(name):
                r = self.mvscan(*args, env=dict(self.env, MORVA_SCAN_REPORT=self.report, **extra))
                self.assertExit(r, BAD)
                self.assertIn(b"mvscan: ", r.stderr)
                # Never taken for a corrupted archive: the file itself was not judged.
                self.assertReport(status="2", verdict="unchecked")

    def test_encrypted_archive_is_not_called_corrupted(self):
        self.need("unzip", "zip")
        src = os.path.join(self.dir, "SECRET.TXT")
        with open(src, "wb") as f:
            f.write(TEXT)
        path = os.path.join(self.uploads, "SECRET.ZIP")
        subprocess.run(["zip", "-q", "-j", "-P", "pw", path, src], check=True, timeout=60)
        r = self.mvscan("--archive-test-only", "--report", self.report, path)
        self.assertExit(r, BAD)
        self.assertReport(verdict="unchecked", file="SECRET.ZIP")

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


class ReportTest(MvscanCase):
    """The report names exactly the file a conversion made; a file that was in the upload
    directory before is never taken for the upload."""

    def arj(self, name, members):
        src = os.path.join(self.dir, "src-" + name)
        os.mkdir(src)
        for member, data in members:
            with open(os.path.join(src, member), "wb") as f:
                f.write(data)
        path = os.path.join(self.uploads, name)
        subprocess.run(["arj", "a", "-y", path, *[m for m, _ in members]], cwd=src,
                       stdout=subprocess.DEVNULL, check=True, timeout=60)
        return path

    def test_conversion_reports_the_new_file_and_leaves_a_namesake_alone(self):
        self.need("arj", "zip", "unzip")
        db = self.make_database()
        innocent = self.put("BAR.TXT", b"someone else's notes\r\n")
        upload = self.arj("BAR.ARJ", [("A.TXT", TEXT)])
        env = dict(self.env, MORVA_SCAN_REPORT=self.report)
        self.assertExit(self.mvscan("--convert", "ZIP", "--database", db, upload, env=env), CLEAN)
        self.assertReport(status="0", verdict="clean", file="BAR.ZIP", made="BAR.ZIP")
        self.assertEqual(sorted(os.listdir(self.uploads)), ["BAR.TXT", "BAR.ZIP"])
        with open(innocent, "rb") as f:
            self.assertEqual(f.read(), b"someone else's notes\r\n")

    def test_no_conversion_reports_the_original(self):
        self.need("arj", "zip", "unzip")
        db = self.make_database()
        self.put("bar.zip", b"someone else's")
        upload = self.arj("BAR.ARJ", [("A.TXT", TEXT)])
        cases = [("a namesake is there", ["--convert", "ZIP"]), ("not asked to", [])]
        for name, args in cases:
            with self.subTest(name):
                r = self.mvscan(*args, "--database", db, "--report", self.report, upload)
                self.assertExit(r, CLEAN)
                self.assertReport(verdict="clean", file="BAR.ARJ", made=None)
        self.assertEqual(sorted(os.listdir(self.uploads)), ["BAR.ARJ", "bar.zip"])


class LimitsTest(MvscanCase):
    """Every tool runs within the time limit; an archive unpacks only within the size and
    entry limits; whatever runs out is "could not check", never clean."""

    def test_a_hanging_scanner_is_killed_with_its_group(self):
        pids = os.path.join(self.dir, "pids")
        env = self.fake_tools(clamscan=f"sleep 600 & echo $! > {pids}; wait")
        env["MORVA_SCAN_TIME_LIMIT"] = "1"
        path = self.put("PLAIN.TXT", TEXT)
        r = self.mvscan("--report", self.report, path, env=env)
        self.assertExit(r, BAD)
        report = self.assertReport(verdict="unchecked", file="PLAIN.TXT")
        self.assertIn("ran out of time", report["reason"])
        with open(pids) as f:
            child = int(f.read())
        wait_for(lambda: gone(child), "the scanner's own child to be killed")

    def test_a_slow_test_of_a_big_archive_runs_out_of_time(self):
        # 40 entries of 200 MB zeros: unzip -t takes far longer than a second.
        self.need("unzip")
        path = self.put("BOMB.ZIP", zip_bomb(40, 200 << 20))
        r = self.mvscan("--archive-test-only", "--size-limit", "100G", "--time-limit", "1",
                        "--report", self.report, path)
        self.assertExit(r, BAD)
        self.assertIn("ran out of time", self.assertReport(verdict="unchecked")["reason"])

    def test_archives_over_the_limits_by_their_listing(self):
        self.need("unzip", "arj", "lha")
        big = os.path.join(self.dir, "ZEROS.BIN")
        with open(big, "wb") as f:
            f.truncate(20 << 20)
        arj = os.path.join(self.uploads, "BIG.ARJ")
        subprocess.run(["arj", "a", "-y", "-e", arj, big], stdout=subprocess.DEVNULL, check=True,
                       timeout=120)
        many = zip_archive([(f"F{i:03d}.TXT", b"x") for i in range(300)])
        lzh = lzh_archive([(f"F{i}.TXT", b"y" * (1 << 20)) for i in range(3)])
        cases = [
            # name, bytes (None: there already), options, expected exit
            ("BOMB.ZIP", zip_bomb(40, 50 << 20), [], BAD),  # 2 GB, the default limit 1 GB
            ("MANY.ZIP", many, ["--entry-limit", "100"], BAD),
            ("MANY.ZIP", many, [], CLEAN),
            ("BIG.ARJ", None, ["--size-limit", "10M"], BAD),
            ("BIG.ARJ", None, ["--size-limit", "30M"], CLEAN),
            ("BIG.LZH", lzh, ["--size-limit", "2M"], BAD),
        ]
        for name, data, options, expected in cases:
            with self.subTest(name=name, options=options):
                path = self.put(name, data) if data is not None else arj
                r = self.mvscan("--archive-test-only", "--report", self.report, *options, path)
                self.assertExit(r, expected)
                if expected == BAD:
                    self.assertIn("over the limit", self.assertReport(verdict="unchecked")["reason"])
                self.assertLess(self.elapsed, 60)

    def test_unpacking_that_cannot_be_listed_is_watched(self):
        # nomarch lists no sizes: ARC archives are stopped while they unpack.
        self.need("nomarch", "zip", "unzip")
        db = self.make_database()
        arc = self.put("BIG.ARC", arc_archive([(f"F{i}.TXT", b"z" * (1 << 20)) for i in range(3)]))
        for options in (["--size-limit", "1M"], ["--entry-limit", "2"]):
            with self.subTest(options=options):
                r = self.mvscan("--convert", "ZIP", "--database", db, "--report", self.report,
                                *options, arc)
                self.assertExit(r, BAD)
                self.assertIn("over the limit", self.assertReport(verdict="unchecked")["reason"])
                self.assertEqual(os.listdir(self.uploads), ["BIG.ARC"])

    def test_an_unpacker_that_never_stops_writing_is_stopped(self):
        env = self.fake_tools(nomarch='[ "$1" = -t ] && exit 0\n'
                                      'i=0; while :; do i=$((i+1)); head -c 1048576 /dev/zero > F$i; done')
        path = self.put("ENDLESS.ARC", arc_archive([("A.TXT", TEXT)]))
        r = self.mvscan("--convert", "ZIP", "--archive-test-only", "--size-limit", "20M",
                        "--time-limit", "120", "--report", self.report, path, env=env)
        self.assertExit(r, BAD)
        self.assertIn("over the limit", self.assertReport(verdict="unchecked")["reason"])


# A fake nomarch whose unpacking writes one file and then hangs (in its own process, so that
# a kill of mvscan shows whether the unpacker dies with it).
HANGING_NOMARCH = ('[ "$1" = -t ] && exit 0\n'
                   'echo $$ > "$MARK"\n'
                   'head -c 65536 /dev/zero > F1.TXT\n'
                   'exec sleep 600')


class SignalsTest(MvscanCase):
    """An end signal during a conversion ends the check as "could not check" with nothing
    left behind; after kill -9 the next run removes what is left, and never what a running
    mvscan still uses."""

    def start_hanging(self, name, scratch=None, **popen):
        self.mark = os.path.join(self.dir, name + ".pid")
        env = self.fake_tools(nomarch=HANGING_NOMARCH)
        env.update(MARK=self.mark, MORVA_SCAN_REPORT=os.path.join(self.dir, name + ".report"))
        if scratch:
            env["MORVA_SCAN_SCRATCH"] = scratch
        path = self.put(name, arc_archive([("A.TXT", TEXT)]))
        parent = scratch or self.env["TMPDIR"]
        trees = os.path.join(parent, "mvscan.*")
        before = set(glob.glob(trees))
        p = subprocess.Popen([MVSCAN, "--convert", "ZIP", "--archive-test-only", path], env=env,
                             stderr=subprocess.DEVNULL, **popen)
        self.addCleanup(p.kill)
        wait_for(lambda: any(os.path.exists(os.path.join(d, "files", "F1.TXT"))
                             for d in set(glob.glob(trees)) - before), "the unpacker to write")
        with open(self.mark) as f:
            self.unpacker = int(f.read())
        self.addCleanup(lambda: gone(self.unpacker) or os.kill(self.unpacker, signal.SIGKILL))
        return p

    def test_end_signals_remove_the_scratch_tree(self):
        elsewhere = os.path.join(self.dir, "scratch")
        os.mkdir(elsewhere)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for group in (False, True):
                with self.subTest(signal=sig.name, group=group):
                    name = f"{sig.name[3:]}{int(group)}.ARC"
                    p = self.start_hanging(name, scratch=elsewhere, start_new_session=group)
                    # A whole-group kill, as a BBS gives a door's programs, or mvscan alone.
                    (os.killpg if group else os.kill)(p.pid, sig)
                    self.assertEqual(p.wait(timeout=60), BAD)
                    self.assertEqual(os.listdir(elsewhere), [])
                    wait_for(lambda: gone(self.unpacker), "the unpacker to be killed")
                    report = read_report(os.path.join(self.dir, name + ".report"))
                    self.assertEqual(report["verdict"], "unchecked")
                    self.assertIn("ended by signal", report["reason"])
                    self.assertEqual(report["file"], name)
                    os.unlink(os.path.join(self.uploads, name))

    def test_after_kill_9_the_next_run_cleans_up_but_spares_a_running_check(self):
        stale_report = os.path.join(self.dir, "KILLED.ARC.report")
        with open(stale_report, "w") as f:
            f.write("status 0\nverdict clean\n")
        killed = self.start_hanging("KILLED.ARC")
        killed.send_signal(signal.SIGKILL)
        killed.wait(timeout=60)
        # The unpacker dies with it; the report of an earlier run is not taken for its own.
        wait_for(lambda: gone(self.unpacker), "the unpacker to die with mvscan")
        self.assertFalse(os.path.exists(stale_report))
        [left] = glob.glob(os.path.join(self.env["TMPDIR"], "mvscan.*"))
        running = self.start_hanging("RUNNING.ARC")
        [in_use] = [d for d in glob.glob(os.path.join(self.env["TMPDIR"], "mvscan.*")) if d != left]
        # Neither the running check's tree nor its files go; the killed one's does.
        self.assertFalse(os.path.exists(left))
        self.assertTrue(os.path.exists(os.path.join(in_use, "files", "F1.TXT")))
        plain = self.put("PLAIN.TXT", TEXT)
        self.assertExit(self.mvscan("--archive-test-only", plain), CLEAN)
        self.assertTrue(os.path.exists(os.path.join(in_use, "files", "F1.TXT")))
        running.terminate()
        self.assertEqual(running.wait(timeout=60), BAD)

    def test_stale_hidden_copies_are_removed_and_live_ones_kept(self):
        old = time.time() - 3600
        copies = {}
        for name in (".mvscan-AAAAAA", ".mvscan-BBBBBB", ".mvscan-CCCCCC"):
            copies[name] = self.put(name, b"half a zip")
        os.utime(copies[".mvscan-AAAAAA"], (old, old))  # its writer is long gone
        os.utime(copies[".mvscan-BBBBBB"], (old, old))  # a slow writer that holds its lock
        held = open(copies[".mvscan-BBBBBB"], "rb")
        self.addCleanup(held.close)
        fcntl.flock(held, fcntl.LOCK_EX)
        # .mvscan-CCCCCC is being made right now: not locked yet, but new.
        self.assertExit(self.mvscan("--archive-test-only", self.put("PLAIN.TXT", TEXT)), CLEAN)
        self.assertEqual(sorted(n for n in os.listdir(self.uploads) if n.startswith(".")),
                         [".mvscan-BBBBBB", ".mvscan-CCCCCC"])


def start_clamd(test, db_file):
    """A clamd of its own on a private socket, with the database `db_file`; run as the user
    clamav when we are root, so that it cannot read a 0700 upload directory by its path.
    Skips the test when clamd cannot start here."""
    clamd = shutil.which("clamd") or ("/usr/sbin/clamd" if os.path.exists("/usr/sbin/clamd")
                                      else None)
    if clamd is None:
        test.skipTest("clamd is not installed (scripts/setup.sh installs clamav-daemon)")
    home = tempfile.mkdtemp(prefix="mvscan-clamd-")
    test.addCleanup(shutil.rmtree, home, True)
    os.mkdir(os.path.join(home, "db"))
    shutil.copy(db_file, os.path.join(home, "db", "my.hdb"))
    sock = os.path.join(home, "clamd.sock")
    conf = os.path.join(home, "clamd.conf")
    lines = [f"LocalSocket {sock}", f"DatabaseDirectory {home}/db", "Foreground yes",
             f"LogFile {home}/clamd.log", "AlertExceedsMax yes", "AlertEncrypted yes"]
    as_clamav = False
    if os.geteuid() == 0:
        try:
            import pwd
            uid = pwd.getpwnam("clamav").pw_uid
            for path in (home, os.path.join(home, "db"), os.path.join(home, "db", "my.hdb")):
                os.chown(path, uid, -1)
            os.chmod(home, 0o755)
            lines.append("User clamav")
            as_clamav = True
        except KeyError:
            pass
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    p = subprocess.Popen([clamd, "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    test.addCleanup(lambda: (p.kill(), p.wait(), p.stderr.close()))
    deadline = time.monotonic() + 120
    while not os.path.exists(sock):
        if p.poll() is not None or time.monotonic() > deadline:
            test.skipTest(f"clamd could not start here: {p.stderr.read().decode(errors='replace')}")
        time.sleep(0.05)
    return sock, conf, as_clamav


class FakeClamd:
    """A unix-socket server that takes one FILDES command per connection and answers with
    `reply(n)` for the n-th connection (bytes; None: close without a word)."""

    def __init__(self, test, reply):
        import socket
        import threading
        self.path = os.path.join(tempfile.mkdtemp(prefix="fake-clamd-"), "sock")
        test.addCleanup(shutil.rmtree, os.path.dirname(self.path), True)
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(8)
        self.fds = 0
        self.reply = reply
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        test.addCleanup(self.server.close)

    def serve(self):
        import socket
        n = 0
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                data, ancillary = b"", []
                while not data.endswith(b"\0") or (b"FILDES" in data and not ancillary):
                    msg, anc, _, _ = conn.recvmsg(64, socket.CMSG_SPACE(4))
                    if not msg:
                        break
                    data += msg.rstrip(b"\0") + (b"\0" if b"\0" in msg else b"")
                    ancillary += anc
                for level, kind, payload in ancillary:
                    if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                        self.fds += 1
                        os.close(struct.unpack("i", payload[:4])[0])
                answer = self.reply(n)
                n += 1
                if answer is not None:
                    conn.sendall(answer)


class ClamdTest(MvscanCase):
    """--clamd: every file goes to clamd by descriptor; no clamd means clamscan; a clamd
    that fails never makes a file clean."""

    def test_a_real_clamd_reads_files_it_may_not_open(self):
        db = self.make_database()
        sock, conf, as_clamav = start_clamd(self, db)
        os.chmod(self.uploads, 0o700)  # clamd (as clamav) cannot open a file in here by name
        cases = [("PLAIN.TXT", TEXT, [], CLEAN), ("EICAR.COM", eicar(), [], VIRUS),
                 ("EICAR.ZIP", zip_archive([("EICAR.COM", eicar())]), ["unzip"], VIRUS),
                 # LZH members are unpacked into the private scratch tree and passed too.
                 ("EICAR.LZH", lzh_archive([("README.TXT", TEXT), ("EICAR.COM", eicar())]),
                  ["lha"], VIRUS),
                 ("GOOD.LZH", lzh_archive([("README.TXT", TEXT)]), ["lha"], CLEAN)]
        env = dict(self.env, MORVA_CLAMSCAN="/nonexistent/clamscan", MORVA_CLAMD_CONF=conf)
        for name, data, tools, expected in cases:
            if any(shutil.which(t) is None for t in tools):
                continue
            for option in ("--clamd=" + sock, "--clamd"):  # the second from clamd.conf
                with self.subTest(name=name, option=option):
                    path = self.put(name, data)
                    r = self.mvscan(option, "--report", self.report, path, env=env)
                    self.assertExit(r, expected)
                    self.assertReport(status=str(expected),
                                      verdict={CLEAN: "clean", VIRUS: "virus"}[expected])
                    self.assertNotIn(b"clamscan", r.stderr)
        r = self.mvscan("--check", "--clamd=" + sock, env=env)
        self.assertExit(r, 0)
        self.assertIn(f"clamd at {sock}: ClamAV".encode(), r.stdout)
        if not as_clamav:
            print("\nclamd ran as this user: the 0700 directory was readable to it as well")

    def test_no_clamd_falls_back_to_clamscan(self):
        db = self.make_database()
        path = self.put("EICAR.COM", eicar())
        missing = os.path.join(self.dir, "no-such.sock")
        for args in (["--clamd=" + missing], ["--clamd"]):
            with self.subTest(args=args):
                env = dict(self.env, MORVA_CLAMD_CONF=os.path.join(self.dir, "none.conf"))
                r = self.mvscan(*args, "--database", db, "--report", self.report, path, env=env)
                self.assertExit(r, VIRUS)
                self.assertIn(b"scanning with clamscan instead", r.stderr)
        # Without clamscan either, nothing was checked.
        env = dict(self.env, MORVA_CLAMSCAN="/nonexistent/clamscan")
        self.assertExit(self.mvscan("--clamd=" + missing, path, env=env), BAD)
        r = self.mvscan("--check", "--clamd=" + missing, "--database",
                        os.path.join(self.dir, "none.hdb"), env=env)
        self.assertExit(r, BAD)
        self.assertIn(b"not ready", r.stdout)

    def test_a_clamd_that_fails_never_makes_a_file_clean(self):
        self.need("lha")
        lzh = lzh_archive([("A.TXT", TEXT), ("B.TXT", b"second\r\n")])
        no_clamscan = dict(self.env, MORVA_CLAMSCAN="/nonexistent/clamscan")
        cases = [
            # name, reply for the n-th connection, file, expected exit
            ("dies mid-reply", lambda n: b"fd[5]: O", "PLAIN.TXT", BAD),
            ("closes at once", lambda n: None, "PLAIN.TXT", BAD),
            ("an error", lambda n: b"fd[5]: Can't open file ERROR\0", "PLAIN.TXT", BAD),
            ("nonsense", lambda n: b"fd[5]: perhaps\0", "PLAIN.TXT", BAD),
            ("a size limit", lambda n: b"fd[5]: Heuristics.Limits.Exceeded.MaxFileSize FOUND\0",
             "PLAIN.TXT", BAD),
            ("all clean", lambda n: b"fd[5]: OK\0", "PLAIN.TXT", CLEAN),
            # The archive, then its members: the second file's answer is cut short.
            ("dies after the first file", lambda n: b"fd[5]: OK\0" if n == 0 else b"fd[", "A.LZH",
             BAD),
            ("a virus in a member", lambda n: b"fd[5]: OK\0" if n < 2 else b"fd[5]: Evil FOUND\0",
             "A.LZH", VIRUS),
        ]
        self.put("PLAIN.TXT", TEXT)
        self.put("A.LZH", lzh)
        for name, reply, file, expected in cases:
            with self.subTest(name):
                fake = FakeClamd(self, reply)
                r = self.mvscan("--clamd=" + fake.path, "--report", self.report,
                                os.path.join(self.uploads, file), env=no_clamscan)
                self.assertExit(r, expected)
                self.assertReport(verdict={CLEAN: "clean", VIRUS: "virus", BAD: "unchecked"}[expected])
                self.assertGreater(fake.fds, 0)
        # A clamd that takes the file and never answers is given up at the time limit.
        fake = FakeClamd(self, lambda n: time.sleep(30) or None)
        r = self.mvscan("--clamd=" + fake.path, "--time-limit", "1", "--report", self.report,
                        os.path.join(self.uploads, "PLAIN.TXT"), env=no_clamscan)
        self.assertExit(r, BAD)
        self.assertIn("in time", self.assertReport(verdict="unchecked")["reason"])


class DizTest(MvscanCase):
    """--diz prints the description an archive holds, within the limits of a check, and
    tells "none" from "could not read"."""

    def diz(self, path, *options):
        r = self.mvscan("--diz", *options, path)
        return r.returncode, r.stdout

    def test_descriptions_from_each_kind(self):
        diz = (b"\x1b[1;33mSUPER UTIL\x1b[0m v2.1\r\n\tby Someone\x07\r\n" + b"x" * 60 +
               b"\r\n" + b"".join(b"line %d\r\n" % i for i in range(3, 15)) + b"\x1a junk")
        expected = (b"SUPER UTIL v2.1\n by Someone\n" + b"x" * 45 + b"\n" +
                    b"".join(b"line %d\n" % i for i in range(3, 10)))
        sdi = b"From DESC.SDI\r\n"
        cases = [
            # name, bytes, tools it needs, expected exit, expected output
            ("A.ZIP", zip_archive([("README.TXT", TEXT), ("file_id.diz", diz)]), ["unzip"], 0,
             expected),
            ("B.ZIP", zip_archive([("DESC.SDI", sdi)]), ["unzip"], 0, b"From DESC.SDI\n"),
            # FILE_ID.DIZ comes first; one in a subdirectory is not the archive's.
            ("C.ZIP", zip_archive([("DESC.SDI", sdi), ("FILE_ID.DIZ", b"the DIZ\r\n")]),
             ["unzip"], 0, b"the DIZ\n"),
            ("D.ZIP", zip_archive([("SUB/FILE_ID.DIZ", diz), ("A.TXT", TEXT)]), ["unzip"], 1,
             b""),
            ("E.ZIP", zip_archive([("FILE_ID.DIZ", b"\x1b[0m\r\n \r\n")]), ["unzip"], 1, b""),
            ("F.LZH", lzh_archive([("FILE_ID.DIZ", b"An LZH\r\n")]), ["lha"], 0, b"An LZH\n"),
            ("G.ARC", arc_archive([("FILE_ID.DIZ", b"An ARC\r\n")]), ["nomarch"], 0,
             b"An ARC\n"),
            ("PLAIN.TXT", TEXT, [], 1, b""),
            ("BROKEN.ZIP", zip_archive([("FILE_ID.DIZ", diz)])[:60], ["unzip"], 2, b""),
        ]
        for name, data, tools, code, out in cases:
            with self.subTest(name):
                if any(shutil.which(t) is None for t in tools):
                    continue
                self.assertEqual(self.diz(self.put(name, data)), (code, out))
        self.assertEqual(self.diz(os.path.join(self.uploads, "MISSING.ZIP"))[0], 2)

    def test_limits_and_hostile_archives(self):
        self.need("unzip", "lha")
        bomb = self.put("BOMB.ZIP", zip_bomb(40, 50 << 20))
        self.assertEqual(self.diz(bomb), (2, b""))
        many = self.put("MANY.ZIP", zip_archive([(f"F{i}.TXT", b"x") for i in range(50)] +
                                                 [("FILE_ID.DIZ", b"many\r\n")]))
        self.assertEqual(self.diz(many, "--entry-limit", "10"), (2, b""))
        self.assertEqual(self.diz(many), (0, b"many\n"))
        # A description that is a symbolic link to a host file is never read.
        src = os.path.join(self.dir, "src")
        os.mkdir(src)
        os.symlink("/etc/passwd", os.path.join(src, "FILE_ID.DIZ"))
        link = os.path.join(self.uploads, "LINK.ZIP")
        subprocess.run(["zip", "-q", "-y", link, "FILE_ID.DIZ"], cwd=src, check=True, timeout=60)
        code, out = self.diz(link)
        self.assertNotIn(b"root", out)
        self.assertEqual(code, 2)


if __name__ == "__main__":
    unittest.main()
