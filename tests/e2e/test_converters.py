"""qb2morva and ra2morva as a sysop runs them: in the directory holding the BBS's area
file, typing the upload path, and getting Flsearch.mv written beside it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pexpect

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
QB2MORVA = os.path.join(BIN, "qb2morva")
RA2MORVA = os.path.join(BIN, "ra2morva")

QB_BANNER = b"Quickbbs Flsearch.ctl to Morva 1.90 Flsearch.mv Converter\n\n"
QB_PROMPT = b"Enter your Default Upload Path >"
QB_DONE = b"Finished!, Now edit file areas with Mvconfig!\n"
RA_BANNER = b"FILES.RA to Morva 1.83 FLSEARCH.MV converter\n\n"
RA_PROMPT = b"Enter your Default Upload Area >"
RA_DONE = b"\nFinished!, Run Mvconfig.exe to edit Flsearch.mv\n"

OLD_TABLE = b'"C:\\OLD\\","Old area",0,"XX","N","C:\\UP\\","C:\\OLD\\FILES.BBS","Y","Y"\r\n'


def area_line(dl, name, security, upload, files_bbs):
    return (b'"%s","%s",%d,"XX","N","%s","%s","Y","Y"\r\n'
            % (dl, name, security, upload, files_bbs))


def ra_record(name, directory):
    record = bytearray(b"\x55" * 126)  # bytes the converter must not read
    record[1:31] = name.ljust(30, b"\0")[:30]
    record[33:73] = directory.ljust(40, b"\0")[:40]
    return bytes(record)


class ConverterTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="morva_conv_")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def put(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def get(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def run_program(self, program, typed):
        done = subprocess.run([program], cwd=self.dir, input=typed, capture_output=True,
                              timeout=30)
        self.assertEqual(done.stderr, b"")
        return done.returncode, done.stdout

    def test_qb2morva_converts_every_usable_line(self):
        self.put("FLSEARCH.CTL",
                 b"C:\\FILES\\UTIL 10 Utility programs\r\n"
                 b"C:\\FILES\\GAMES\\    20     Games, all kinds  \r\n"
                 b"\r\n"
                 b"C:\\FILES\\BROKEN\r\n"
                 b"C:\\FILES\\NOSEC BBS utilities\r\n"
                 b"C:\\FILES\\NONAME 30\r\n"
                 b"C:\\FILES\\LAST 40 Last line without line end")
        self.put("FLSEARCH.MV", OLD_TABLE)
        code, out = self.run_program(QB2MORVA, b"C:\\UPLOADS\n")
        self.assertEqual(out,
                         QB_BANNER + QB_PROMPT + b"\n"
                         b"Line 4 skipped: no security level and no area name after the directory\n"
                         b"Line 6 skipped: no area name after the security level\n" + QB_DONE)
        self.assertEqual(code, 0)
        up = b"C:\\UPLOADS\\"
        self.assertEqual(
            self.get("FLSEARCH.MV"),
            area_line(b"C:\\FILES\\UTIL\\", b"Utility programs", 10, up,
                      b"C:\\FILES\\UTIL\\Files.bbs")
            + area_line(b"C:\\FILES\\GAMES\\", b"Games, all kinds", 20, up,
                        b"C:\\FILES\\GAMES\\Files.bbs")
            + area_line(b"C:\\FILES\\NOSEC\\", b"utilities", 0, up, b"C:\\FILES\\NOSEC\\Files.bbs")
            + area_line(b"C:\\FILES\\LAST\\", b"Last line without line end", 40, up,
                        b"C:\\FILES\\LAST\\Files.bbs"))
        # The table in its existing letter case was replaced; no second one was made.
        self.assertEqual(sorted(os.listdir(self.dir)), ["FLSEARCH.CTL", "FLSEARCH.MV"])

    def test_qb2morva_without_flsearch_ctl_changes_nothing(self):
        self.put("Flsearch.mv", OLD_TABLE)
        code, out = self.run_program(QB2MORVA, b"C:\\UPLOADS\\\n")
        self.assertEqual(out, QB_BANNER + QB_PROMPT + b"\nFlsearch.ctl Not found...\n")
        self.assertEqual(code, 1)
        self.assertEqual(self.get("Flsearch.mv"), OLD_TABLE)
        self.assertEqual(os.listdir(self.dir), ["Flsearch.mv"])

    def test_a_table_that_cannot_be_written_is_reported_not_finished(self):
        self.put("flsearch.ctl", b"C:\\A 5 Area A\r\n")
        os.mkdir(os.path.join(self.dir, "flsearch.mv"))  # in the way of the new table
        code, out = self.run_program(QB2MORVA, b"C:\\UP\n")
        self.assertTrue(out.startswith(QB_BANNER + QB_PROMPT + b"\nCannot write flsearch.mv"),
                        out)
        self.assertNotIn(b"Finished!", out)
        self.assertEqual(code, 1)
        self.assertEqual(sorted(os.listdir(self.dir)), ["flsearch.ctl", "flsearch.mv"])

    def test_end_of_input_at_the_prompt_changes_nothing(self):
        # No answer at all is not an empty answer: nothing is converted.
        cases = [("qb2morva", QB2MORVA, "flsearch.ctl", b"C:\\A 5 Area A\r\n",
                  QB_BANNER + QB_PROMPT),
                 ("ra2morva", RA2MORVA, "files.ra", ra_record(b"Area A", b"C:\\A"),
                  RA_BANNER + RA_PROMPT)]
        for what, program, source, data, start in cases:
            with self.subTest(what):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                self.put(source, data)
                self.put("Flsearch.mv", OLD_TABLE)
                code, out = self.run_program(program, b"")
                self.assertEqual(out, start + b"\nNo upload path was typed (end of input), "
                                 b"flsearch.mv was not changed.\n")
                self.assertEqual(code, 1)
                self.assertEqual(self.get("Flsearch.mv"), OLD_TABLE)
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(["Flsearch.mv", source]))

    def test_ra2morva_repairs_and_reports_what_an_item_cannot_hold(self):
        files_ra = (ra_record(b"Clean", b"C:\\CLEAN")
                    + ra_record(b"Two\r\nlines", b"C:\\NEW\r\n")
                    + ra_record(b'The "best" files', b"C:\\BEST")
                    + ra_record(b'"Tab"\tbed', b"C:\\TAB\x1a"))
        self.put("files.ra", files_ra)
        code, out = self.run_program(RA2MORVA, b"D:\\UP\n")
        self.assertEqual(out,
                         RA_BANNER + RA_PROMPT + b"\n"
                         b"Area 2 (Two  lines): control characters replaced by blanks.\n"
                         b"Area 3 (The best files): double quotes removed.\n"
                         b"Area 4 (Tab bed): control characters replaced by blanks, double quotes "
                         b"removed.\n" + RA_DONE)
        self.assertEqual(code, 0)
        up = b"D:\\UP\\"
        self.assertEqual(
            self.get("flsearch.mv"),
            area_line(b"C:\\CLEAN\\", b"Clean", 0, up, b"C:\\CLEAN\\files.bbs")
            + area_line(b"C:\\NEW  \\", b"Two  lines", 0, up, b"C:\\NEW  \\files.bbs")
            + area_line(b"C:\\BEST\\", b"The best files", 0, up, b"C:\\BEST\\files.bbs")
            + area_line(b"C:\\TAB \\", b"Tab bed", 0, up, b"C:\\TAB \\files.bbs"))

    def test_ra2morva_converts_used_records(self):
        full_dir = b"C:\\" + b"D" * 37
        full_name = b"N" * 30
        files_ra = (ra_record(b"", b"")
                    + ra_record(b"Utilities", b"C:\\FILES\\UTIL")
                    + ra_record(b"Unused slot", b"")
                    + ra_record(full_name, full_dir)
                    + ra_record(b"Games, all", b"C:\\GAMES\\")
                    + ra_record(b"Cut short", b"C:\\CUT")[:100])
        self.put("Files.Ra", files_ra)
        code, out = self.run_program(RA2MORVA, b"  D:\\UP  \n")
        self.assertEqual(out,
                         RA_BANNER + RA_PROMPT + b"\n"
                         b"The last 100 bytes of files.ra are not a whole record and were not "
                         b"converted.\n" + RA_DONE)
        self.assertEqual(code, 0)
        up = b"D:\\UP\\"
        self.assertEqual(
            self.get("flsearch.mv"),
            area_line(b"C:\\FILES\\UTIL\\", b"Utilities", 0, up, b"C:\\FILES\\UTIL\\files.bbs")
            + area_line(full_dir + b"\\", full_name, 0, up, full_dir + b"\\files.bbs")
            + area_line(b"C:\\GAMES\\", b"Games, all", 0, up, b"C:\\GAMES\\files.bbs"))
        self.assertEqual(self.get("Files.Ra"), files_ra)

    def test_ra2morva_without_files_ra_changes_nothing(self):
        self.put("Flsearch.mv", OLD_TABLE)
        code, out = self.run_program(RA2MORVA, b"D:\\UP\n")
        self.assertEqual(out,
                         RA_BANNER + RA_PROMPT + b"\nFILES.RA Not found... flsearch.mv was not "
                         b"changed.\n")
        self.assertEqual(code, 1)
        self.assertEqual(self.get("Flsearch.mv"), OLD_TABLE)
        self.assertEqual(os.listdir(self.dir), ["Flsearch.mv"])  # no empty files.ra made

    def test_an_area_file_without_areas_leaves_the_table_alone(self):
        # An empty files.ra (such as one left behind by an earlier run) or an area file with
        # nothing usable in it must not wipe out the table the sysop has.
        cases = [
            ("empty files.ra", RA2MORVA, "files.ra", b"", RA_BANNER + RA_PROMPT + b"\n"),
            ("only empty slots", RA2MORVA, "files.ra", ra_record(b"Slot", b"") * 3,
             RA_BANNER + RA_PROMPT + b"\n"),
            ("only blank lines", QB2MORVA, "flsearch.ctl", b"\r\n   \r\n",
             QB_BANNER + QB_PROMPT + b"\n"),
            ("only a broken line", QB2MORVA, "flsearch.ctl", b"C:\\BROKEN\r\n",
             QB_BANNER + QB_PROMPT + b"\nLine 1 skipped: no security level and no area name "
             b"after the directory\n"),
        ]
        for what, program, source, data, start in cases:
            with self.subTest(what):
                for name in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, name))
                self.put(source, data)
                self.put("Flsearch.mv", OLD_TABLE)
                code, out = self.run_program(program, b"C:\\UP\n")
                self.assertEqual(out, start + b"No file areas found in " + source.encode()
                                 + b", flsearch.mv was not changed.\n")
                self.assertEqual(code, 1)
                self.assertEqual(self.get("Flsearch.mv"), OLD_TABLE)
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(["Flsearch.mv", source]))

    def test_on_a_terminal_the_screen_is_cleared_and_the_typed_line_echoed(self):
        self.put("flsearch.ctl", b"C:\\A 5 Area A\r\n")
        child = pexpect.spawn(QB2MORVA, cwd=self.dir, timeout=20)
        child.expect_exact(QB_PROMPT)
        self.assertEqual(child.before, b"\x1b[2J\x1b[H" + QB_BANNER.replace(b"\n", b"\r\n"))
        child.sendline("C:\\UP")
        child.expect_exact(QB_DONE.replace(b"\n", b"\r\n"))
        self.assertEqual(child.before, b"C:\\UP\r\n")  # the terminal's echo, nothing added
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual(child.exitstatus, 0)
        self.assertEqual(self.get("flsearch.mv"),
                         area_line(b"C:\\A\\", b"Area A", 5, b"C:\\UP\\", b"C:\\A\\Files.bbs"))


if __name__ == "__main__":
    for program in (QB2MORVA, RA2MORVA):
        if not os.access(program, os.X_OK):
            sys.exit("not built: " + program)
    unittest.main(verbosity=2)
