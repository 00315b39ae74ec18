"""Installing the door as a sysop would: `cmake --install` of the build into a scratch
DESTDIR, the installed programs answering --help and --version, a short session of the
installed door on the installed demo BBS (finding its own tools without a PATH entry), the
manual pages, and the Debian package that `cpack -G DEB` builds, unpacked with dpkg-deb."""

import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from ansiterm import PtyProgram, terminal_env
from door_harness import CONFIG_LINES

SOURCE = os.environ.get("MORVA_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("MORVA_BINARY_DIR", "")
# OFF when the build was configured without scdoc and so has no manual pages.
MANPAGES_BUILT = os.environ.get("MORVA_MANPAGES_BUILT", "ON") != "OFF"

PROGRAMS = {"morva": "bin", "mvconfig": "bin", "qb2morva": "bin", "ra2morva": "bin",
            "mvdsz": "libexec/morva", "mvscan": "libexec/morva"}
FILE_PAGES = ["morva.cnf.5", "protocol.mv.5", "flsearch.mv.5", "morva-files.5"]


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(morva VERSION (\S+)", f.read()).group(1)


def install(test, prefix="/usr"):
    """Installs the build into a fresh DESTDIR; returns DESTDIR + prefix."""
    if not BUILD:
        test.skipTest("MORVA_BINARY_DIR is not set (run the test through ctest)")
    tmp = tempfile.TemporaryDirectory(prefix="morva-install-")
    test.addCleanup(tmp.cleanup)
    destdir = os.path.join(tmp.name, "root")
    run = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                         env=dict(os.environ, DESTDIR=destdir), capture_output=True, text=True,
                         timeout=120)
    test.assertEqual(run.returncode, 0, run.stderr)
    return destdir + prefix


def check_programs(test, root):
    """Every program is in its place and answers --version and --help on stdout."""
    version = project_version()
    for name, where in PROGRAMS.items():
        with test.subTest(name):
            path = os.path.join(root, where, name)
            test.assertTrue(os.access(path, os.X_OK), path)
            run = subprocess.run([path, "--version"], capture_output=True, text=True,
                                 timeout=30)
            test.assertEqual((run.returncode, run.stdout, run.stderr),
                             (0, "%s (Morva) %s\n" % (name, version), ""))
            run = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=30)
            test.assertEqual(run.returncode, 0)
            test.assertTrue(run.stdout.startswith("usage: " + name), run.stdout)
            test.assertIn("--version", run.stdout)


def need_manual_pages(test):
    if not MANPAGES_BUILT:
        test.skipTest("the manual pages are not built: scdoc was not found when the build "
                      "was configured (scripts/setup.sh installs it)")


def man_page(root, page):
    section = page.rsplit(".", 1)[1]
    with gzip.open(os.path.join(root, "share", "man", "man" + section, page + ".gz"), "rt",
                   encoding="utf-8") as f:
        return f.read()


class InstallTest(unittest.TestCase):
    def test_the_installed_tree(self):
        root = install(self)
        check_programs(self, root)
        for path in ("share/morva/demo/Morva.cnf", "share/morva/demo/DORINFO1.DEF",
                     "share/morva/demo/files/games/FILES.BBS", "share/morva/demo/localcopy.sh",
                     "share/morva/demo/converters/flsearch.ctl", "share/morva/demo_bbs.py",
                     "share/morva/screens/morva.ans", "share/morva/screens/Help.mv",
                     "share/morva/screens/Upload.asc", "share/doc/morva/README.md"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)

    def test_the_installed_manual_pages(self):
        need_manual_pages(self)
        root = install(self)
        for page in [name + ".1" for name in PROGRAMS] + FILE_PAGES:
            with self.subTest(page):
                text = man_page(root, page)
                self.assertIn(".TH", text)
                if shutil.which("groff"):
                    run = subprocess.run(["groff", "-man", "-ww", "-z"], input=text,
                                         capture_output=True, text=True, timeout=30)
                    self.assertEqual((run.returncode, run.stderr), (0, ""))

    def test_a_session_of_the_installed_door_on_the_installed_demo(self):
        root = install(self)
        tmp = tempfile.TemporaryDirectory(prefix="morva-installed-demo-")
        self.addCleanup(tmp.cleanup)
        bbs = os.path.join(tmp.name, "bbs")
        shutil.copytree(os.path.join(root, "share", "morva", "demo"), bbs,
                        ignore=shutil.ignore_patterns("converters"))
        subprocess.run(["/usr/bin/python3", os.path.join(root, "share", "morva", "demo_bbs.py"),
                        bbs], check=True)
        # The archive viewer's command (line 5) tells where the door's programs find the
        # tools shipped with it, on a PATH that does not name them.
        config = os.path.join(bbs, "Morva.cnf")
        with open(config, "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[4] = b"(command -v mvdsz; command -v mvscan) > found.tmp && mv found.tmp found.txt"
        with open(config, "wb") as f:
            f.write(b"\r\n".join(lines))
        env = terminal_env(extra={"MORVA_DRIVE_C": bbs, "DSZLOG": os.path.join(bbs, "DSZ.LOG"),
                                  "PATH": "/usr/bin:/bin"})
        for name in ("MORVA_LINK", "MORVA_CONSOLE", "QUICK", "RA"):
            env.pop(name, None)
        door = PtyProgram([os.path.join(root, "bin", "morva")], env=env, cwd=bbs)
        self.addCleanup(door.close)
        door.wait_for_text("Choice >")
        door.send("V")
        door.wait_until(lambda screen: os.path.exists(os.path.join(bbs, "found.txt")),
                        what="the archive viewer's command")
        door.wait_for_text("Choice >")
        door.settle()
        door.send("G")
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(bbs, "found.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read().split(),
                             [os.path.join(root, "libexec", "morva", name)
                              for name in ("mvdsz", "mvscan")])
        with open(os.path.join(bbs, "SYSTEM.LOG"), "rb") as f:
            self.assertTrue(f.read().endswith(b"  Normal Loggoff from Morva\r\n"))


class ManualsTest(unittest.TestCase):
    """The manuals keep up with the programs: every line of Morva.cnf, every environment
    variable the sources read."""

    @classmethod
    def setUpClass(cls):
        cls.pages = {}
        for path in glob.glob(os.path.join(SOURCE, "doc", "*.scd")):
            with open(path, encoding="utf-8") as f:
                cls.pages[os.path.basename(path)[:-4]] = f.read()

    def test_every_program_and_file_has_its_page(self):
        self.assertEqual(sorted(self.pages),
                         sorted([name + ".1" for name in PROGRAMS] + FILE_PAGES))

    def test_every_configuration_line_is_described_by_number_and_name(self):
        page = self.pages["morva.cnf.5"]
        for number, name in enumerate(CONFIG_LINES, 1):
            with self.subTest(name):
                self.assertRegex(page, r"\*(%d %s|\d+ \w+\*[^\n]*\*%d %s)\*" %
                                 (number, name, number, name))

    def test_every_environment_variable_the_programs_read_is_documented(self):
        names = {"MORVA_DRIVE_C", "QUICK", "RA"}
        pattern = re.compile(r'(?:getenv|GetEnvironment|Environment\([^,()]*,)\s*\(?"([A-Z_]+)"')
        for path in glob.glob(os.path.join(SOURCE, "src", "**", "*.cpp"), recursive=True):
            with open(path, encoding="utf-8") as f:
                names.update(pattern.findall(f.read()))
        self.assertIn("MORVA_LINK", names)  # the pattern finds what it should
        text = "\n".join(self.pages.values())
        for name in sorted(names):
            with self.subTest(name):
                self.assertIn("*" + name + "*", text)


class PackageTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb") and
                         shutil.which("dpkg-shlibdeps"), "needs cpack, dpkg-deb, dpkg-shlibdeps")
    def test_the_debian_package(self):
        if not BUILD:
            self.skipTest("MORVA_BINARY_DIR is not set (run the test through ctest)")
        tmp = tempfile.TemporaryDirectory(prefix="morva-package-")
        self.addCleanup(tmp.cleanup)
        run = subprocess.run(["cpack", "-G", "DEB", "--config",
                              os.path.join(BUILD, "CPackConfig.cmake"), "-B", tmp.name],
                             capture_output=True, text=True, timeout=280)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        packages = glob.glob(os.path.join(tmp.name, "*.deb"))
        self.assertEqual(len(packages), 1, packages)
        package = packages[0]

        def field(name):
            return subprocess.run(["dpkg-deb", "-f", package, name], capture_output=True,
                                  text=True, check=True).stdout.strip()

        self.assertEqual(field("Package"), "morva")
        self.assertEqual(field("Version"), project_version())
        depends = [d.strip().split()[0] for d in field("Depends").split(",")]
        for library in ("libc6", "libstdc++6", "libncursesw6", "libtinfo6"):
            self.assertIn(library, depends)
        self.assertEqual(field("Recommends"), "lrzsz")
        self.assertEqual([s.strip() for s in field("Suggests").split(",")],
                         ["clamav", "unzip", "arj", "lhasa", "unar"])

        unpacked = os.path.join(tmp.name, "unpacked")
        subprocess.run(["dpkg-deb", "-x", package, unpacked], check=True)
        root = os.path.join(unpacked, "usr")
        check_programs(self, root)
        with self.subTest("the manual pages"):
            need_manual_pages(self)
            self.assertIn("DSZLOG", man_page(root, "morva.1"))
            self.assertIn("MaintSecurity", man_page(root, "morva.cnf.5"))
        self.assertTrue(os.path.isfile(os.path.join(root, "share/morva/demo/Morva.cnf")))


if __name__ == "__main__":
    unittest.main()
