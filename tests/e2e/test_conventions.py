"""What every program of the package answers alike: --version and --help on standard output
(the version line, the copyright and licence line, for --help the usage text), exit code 1
when that text cannot be written. And the door's own diagnostics, which name host paths:
on a host that gives the door a pty as stdin, stdout and stderr, they stay off the
caller's screen."""

import os
import pty
import re
import select
import subprocess
import time
import unittest

SOURCE = os.environ.get("MORVA_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("MORVA_BINARY_DIR", "")
PROGRAMS = ["morva", "mvconfig", "qb2morva", "ra2morva", "mvdsz", "mvscan", "mvview"]


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(morva VERSION (\S+)", f.read()).group(1)


def check_standard_options(test, paths):
    """Each program (its name to its path) answers --version and --help as the package's
    programs do."""
    with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
        licence = f.read()
    test.assertIn("MIT License", licence)
    test.assertIn("Copyright the Morva developers", licence)
    head = "%%s (Morva) %s\nCopyright the Morva developers. MIT licence.\n" % project_version()
    test.assertEqual(sorted(paths), sorted(PROGRAMS))
    for name, path in sorted(paths.items()):
        for option in ["--version", "--help"]:
            with test.subTest(name=name, option=option):
                run = subprocess.run([path, option], capture_output=True, text=True,
                                     timeout=30, stdin=subprocess.DEVNULL)
                test.assertEqual((run.returncode, run.stderr), (0, ""))
                if option == "--version":
                    test.assertEqual(run.stdout, head % name)
                else:
                    test.assertTrue(run.stdout.startswith(head % name + "\nUsage: " + name),
                                    run.stdout)
                    test.assertIn("--version", run.stdout)
                    test.assertTrue(run.stdout.endswith("\n"))
                with open("/dev/full", "w") as full:
                    run = subprocess.run([path, option], stdout=full, stderr=subprocess.PIPE,
                                         stdin=subprocess.DEVNULL, timeout=30)
                test.assertEqual(run.returncode, 1, "%s %s > /dev/full" % (name, option))


class StandardOptionsTest(unittest.TestCase):
    def test_every_program_answers_help_and_version(self):
        if not BUILD:
            self.skipTest("MORVA_BINARY_DIR is not set")
        check_standard_options(self, {n: os.path.join(BUILD, n) for n in PROGRAMS})


def run_on_pty(argv, env, cwd, timeout=30.0):
    """Runs `argv` with a pty as its stdin, stdout and stderr, as a host giving the door a
    pty does; answers each pause with Enter. Returns everything the pty showed and the
    exit status."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(argv[0], argv, env)
    seen = b""
    deadline = time.monotonic() + timeout
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], deadline - time.monotonic())
            if not ready:
                continue
            try:
                data = os.read(master, 4096)
            except OSError:  # the door has ended and closed the pty
                break
            if not data:
                break
            seen += data
            if b"Hit Enter" in data:
                os.write(master, b"\r")
    finally:
        os.close(master)
    _, status = os.waitpid(pid, 0)
    return seen, status


class DoorDiagnosticsTest(unittest.TestCase):
    """Start-up failures whose reasons name host paths, with stderr on the caller's pty: the
    caller sees the door's message and a pointer to the journal, never the path; with
    stderr elsewhere (the BBS's log) the reason is there in full."""

    def setUp(self):
        if not BUILD:
            self.skipTest("MORVA_BINARY_DIR is not set")
        from door_harness import Bbs  # needs pyte, as the door's own tests do
        self.bbs = Bbs()
        self.addCleanup(self.bbs.cleanup)
        self.bbs.write_files()

    def test_reasons_with_host_paths_stay_off_the_callers_pty(self):
        cases = [
            # A remote session whose area table cannot be read.
            ("area table", [], "Flsearch.mv", b"Error in FLSEARCH.MV! Check your Configuration!!"),
            # A configuration that is not there: nothing known of the session yet.
            ("configuration", ["/CNOTHERE.CNF"], "NOTHERE.CNF", b"Door.cfg error...Check your setup!"),
        ]
        for what, words, named, message in cases:
            with self.subTest(what):
                if what == "area table":
                    os.remove(self.bbs.file("Flsearch.mv"))
                    os.mkdir(self.bbs.file("Flsearch.mv"))
                self.bbs.words = words
                host_path = os.path.join(self.bbs.path, named).encode()
                seen, status = run_on_pty(self.bbs.argv(), self.bbs.environment(),
                                          self.bbs.path)
                self.assertEqual(os.waitstatus_to_exitcode(status), 0)
                # The door may give the path in another letter case (its DOS names).
                self.assertNotIn(self.bbs.path.lower().encode(), seen.lower())
                self.assertIn(b"morva: " + message + b" (the reason is in the system journal)",
                              seen)
                # The same failure with stderr apart from the line: the whole reason.
                run = subprocess.run(self.bbs.argv(), env=self.bbs.environment(),
                                     cwd=self.bbs.path, input=b"\r\r", capture_output=True,
                                     timeout=30)
                self.assertIn(host_path.lower(), run.stderr.lower())
                self.assertNotIn(self.bbs.path.lower().encode(), run.stdout.lower())


if __name__ == "__main__":
    unittest.main()
