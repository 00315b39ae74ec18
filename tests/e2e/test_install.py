"""Installing the door as a sysop would: `cmake --install` of the build into a scratch
DESTDIR, the installed programs answering --help and --version, a short session of the
installed door on the installed demo BBS (finding its own tools without a PATH entry) and
in a copy of the example door directory, the example logrotate file, the manual pages, the
Debian package that `cpack -G DEB` builds, unpacked with dpkg-deb and judged by lintian, and
the hardening of a Release build's programs."""

import datetime
import email.utils
import glob
import grp
import gzip
import os
import pwd
import re
import shlex
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from ansiterm import PtyProgram, terminal_env
from door_harness import CONFIG_LINES
from test_conventions import check_standard_options

SOURCE = os.environ.get("MORVA_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("MORVA_BINARY_DIR", "")
# OFF when the build was configured without scdoc and so has no manual pages.
MANPAGES_BUILT = os.environ.get("MORVA_MANPAGES_BUILT", "ON") != "OFF"

PROGRAMS = {"morva": "bin", "mvconfig": "bin", "qb2morva": "bin", "ra2morva": "bin",
            "mvdsz": "libexec/morva", "mvscan": "libexec/morva", "mvview": "libexec/morva"}
FILE_PAGES = ["morva.cnf.5", "protocol.mv.5", "flsearch.mv.5", "morva-files.5"]


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(morva VERSION (\S+)", f.read()).group(1)


def release_date():
    """The date of the changelog's newest entry (its trailer line)."""
    with open(os.path.join(SOURCE, "packaging", "changelog"), encoding="utf-8") as f:
        trailer = re.search(r"^ -- .*>  (.*)$", f.read(), re.M).group(1)
    return email.utils.parsedate_to_datetime(trailer).astimezone(datetime.timezone.utc).date()


def manual_page_date():
    """The date the build's manual pages show: SOURCE_DATE_EPOCH's when set, else the
    release date."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch:
        return datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).date()
    return release_date()


def render_man_page(text):
    """The page as man shows it on an 80-column terminal."""
    run = subprocess.run(["groff", "-t", "-man", "-Tutf8", "-rLL=78n", "-P-cbou"], input=text,
                         capture_output=True, text=True, timeout=30)
    return run.stdout


# A door under /srv/bbs in the example files: the door's directory there, and the BBS
# user and group the logrotate file names.
EXAMPLE_DOOR_DIR = "/srv/bbs/doors/morva/"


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
    """Every program is in its place and answers --version and --help as the package's
    programs do."""
    paths = {name: os.path.join(root, where, name) for name, where in PROGRAMS.items()}
    for name, path in paths.items():
        test.assertTrue(os.access(path, os.X_OK), path)
    check_standard_options(test, paths)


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
                     "share/morva/screens/Upload.asc", "share/doc/morva/README.md",
                     "share/doc/morva/copyright", "share/doc/morva/changelog.gz",
                     "share/doc/morva/examples/door/Protocol.mv",
                     "share/doc/morva/examples/door/morva.ans",
                     "share/doc/morva/examples/logrotate.d/morva",
                     "share/doc/morva/examples/systemd/morva-telnet.socket",
                     "share/doc/morva/examples/systemd/morva-telnet@.service",
                     "share/doc/morva/examples/inetd.conf"):
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)
        for script in ("localcopy.sh", "localsend.sh"):
            self.assertTrue(os.access(os.path.join(root, "share/morva/demo", script), os.X_OK),
                            script)
        with open(os.path.join(root, "share/doc/morva/copyright"), encoding="utf-8") as f:
            copyright_file = f.read()
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        self.assertIn("Copyright the Morva developers\n", licence)
        self.assertIn("\nLicense: Expat\n", copyright_file)
        # The whole permission text, paragraph by paragraph, in the copyright file's form.
        for paragraph in licence.split("\n\n")[2:]:
            self.assertIn("\n".join(" " + line for line in paragraph.strip().split("\n")),
                          copyright_file)
        with gzip.open(os.path.join(root, "share/doc/morva/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith("morva (%s) " % project_version()))

    def test_the_installed_manual_pages(self):
        need_manual_pages(self)
        root = install(self)
        for page in [name + ".1" for name in PROGRAMS] + FILE_PAGES:
            with self.subTest(page):
                text = man_page(root, page)
                title = re.search(r'^\.TH "[^"]*" "\d" "([^"]*)" "([^"]*)"', text, re.M)
                self.assertIsNotNone(title, text[:200])
                self.assertEqual(title.groups(), (manual_page_date().isoformat(),
                                                  "Morva " + project_version()))
                if shutil.which("groff"):
                    run = subprocess.run(["groff", "-man", "-ww", "-z"], input=text,
                                         capture_output=True, text=True, timeout=30)
                    self.assertEqual((run.returncode, run.stderr), (0, ""))

    def test_a_manual_page_dated_by_source_date_epoch(self):
        """doc/manpage.sh, which the build runs for every page: the date from
        SOURCE_DATE_EPOCH when it is set, else the release date given; a source whose header
        has no version to fill in is refused."""
        scdoc = shutil.which("scdoc")
        if not scdoc:
            self.skipTest("scdoc is not installed (scripts/setup.sh installs it)")
        tmp = tempfile.TemporaryDirectory(prefix="morva-manpage-")
        self.addCleanup(tmp.cleanup)
        source = os.path.join(SOURCE, "doc", "qb2morva.1.scd")
        output = os.path.join(tmp.name, "qb2morva.1.gz")
        env = dict(os.environ)
        env.pop("SOURCE_DATE_EPOCH", None)
        for epoch, date in (("1700000000", "2023-11-14"), (None, "2027-02-03")):
            with self.subTest(epoch):
                if epoch:
                    env["SOURCE_DATE_EPOCH"] = epoch
                else:
                    env.pop("SOURCE_DATE_EPOCH")
                subprocess.run(["sh", os.path.join(SOURCE, "doc", "manpage.sh"), scdoc, source,
                                output, "9.8.7", "Wed, 03 Feb 2027 23:30:00 +0000"],
                               env=env, check=True, timeout=30)
                with gzip.open(output, "rt") as f:
                    self.assertIn('"%s" "Morva 9.8.7"' % date, f.read())
        plain = os.path.join(tmp.name, "plain.1.scd")
        with open(plain, "w", encoding="utf-8") as f:
            f.write('plain(1) "Morva 1.0" "Morva manual"\n\n# NAME\n\nplain - a page\n')
        run = subprocess.run(["sh", os.path.join(SOURCE, "doc", "manpage.sh"), scdoc, plain,
                              output + ".2", "9.8.7", "Wed, 03 Feb 2027 23:30:00 +0000"],
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 1)
        self.assertIn("@PROJECT_VERSION@", run.stderr)
        self.assertFalse(os.path.exists(output + ".2"))

    def test_the_protocol_commands_stand_whole_in_the_manual_pages(self):
        """The mvdsz entries' commands as a sysop copies them: each on a line of its own,
        never broken or hyphenated across lines of a table cell."""
        need_manual_pages(self)
        if not shutil.which("groff"):
            self.skipTest("groff is not installed")
        root = install(self)
        commands = ["mvdsz %s B$ %s" % (way, kind) for kind in ("zmodem", "ymodem", "xmodem")
                    for way in ("send", "receive")]
        for page in ("protocol.mv.5", "mvdsz.1"):
            with self.subTest(page):
                lines = [line.strip() for line in render_man_page(man_page(root, page)).split("\n")]
                for command in commands:
                    self.assertTrue(any(line.endswith(command) for line in lines), command)

    def test_a_session_of_the_installed_door_in_the_example_door_directory(self):
        """The example door directory, copied as its README says, runs as it is on a BBS
        whose C: drive holds the node's drop file and user record: the caller chooses one
        of its mvdsz protocols and logs off, and the system log it names gets the line."""
        root = install(self)
        examples = os.path.join(root, "share", "doc", "morva", "examples")
        tmp = tempfile.TemporaryDirectory(prefix="morva-example-door-")
        self.addCleanup(tmp.cleanup)
        bbs = os.path.join(tmp.name, "bbs")
        door_dir = os.path.join(bbs, "doors", "morva")
        shutil.copytree(os.path.join(examples, "door"), door_dir)
        for directory in ("NODE1", "FILES", "UPLOADS"):
            os.makedirs(os.path.join(bbs, directory))
        shutil.copy(os.path.join(root, "share", "morva", "demo", "DORINFO1.DEF"),
                    os.path.join(bbs, "NODE1"))
        with open(os.path.join(bbs, "NODE1", "EXITINFO.BBS"), "wb") as f:
            f.write(bytes(644))
        env = terminal_env(extra={"MORVA_DRIVE_C": bbs, "PATH": "/usr/bin:/bin",
                                  "DSZLOG": os.path.join(bbs, "NODE1", "DSZ.LOG")})
        for name in ("MORVA_LINK", "MORVA_CONSOLE", "QUICK", "RA"):
            env.pop(name, None)
        door = PtyProgram([os.path.join(root, "bin", "morva")], env=env, cwd=door_dir)
        self.addCleanup(door.close)
        # No stored choice yet: the door asks for one, from the example's protocol table.
        door.wait_for_text("Choose Your Default Protocol")
        door.wait_for_text("Choice >")
        for entry in ("<Z> Zmodem (batch)", "<Y> Ymodem batch", "<X> Xmodem (one file)"):
            self.assertIsNotNone(door.reader.find(entry), door.reader.text())
        door.settle()
        door.send("Z")
        door.wait_for_text("Make This Selection Permanent")
        door.settle()
        door.send("N")
        door.wait_until(lambda screen: "Choose Your Default" not in screen.text() and
                        screen.find("Choice >") is not None, what="the main menu")
        door.settle()
        door.send("G")
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(bbs, "NODE1", "SYSTEM.LOG"), "rb") as f:
            self.assertTrue(f.read().endswith(b"  Normal Loggoff from Morva\r\n"))
        with open(os.path.join(examples, "logrotate.d", "morva"), encoding="utf-8") as f:
            self.assertIn(EXAMPLE_DOOR_DIR, f.read())
        with open(os.path.join(door_dir, "README"), encoding="utf-8") as f:
            self.assertIn(EXAMPLE_DOOR_DIR.rstrip("/"), f.read())

    def test_the_example_logrotate_file_rotates_the_door_logs(self):
        """The example logrotate file, with a scratch door directory and the tester as the
        BBS's user put in: both logs the door appends to are rotated, and the door's next
        line starts a fresh log."""
        if not shutil.which("logrotate"):
            self.skipTest("logrotate is not installed")
        root = install(self)
        with open(os.path.join(root, "share/doc/morva/examples/logrotate.d/morva"),
                  encoding="utf-8") as f:
            config = f.read()
        tmp = tempfile.TemporaryDirectory(prefix="morva-logrotate-")
        self.addCleanup(tmp.cleanup)
        door_dir = os.path.join(tmp.name, "door") + "/"
        os.makedirs(door_dir)
        config = config.replace(EXAMPLE_DOOR_DIR, door_dir).replace(
            "su bbs bbs", "su %s %s" % (pwd.getpwuid(os.getuid()).pw_name,
                                        grp.getgrgid(os.getgid()).gr_name))
        self.assertEqual(config.count(door_dir), 2, config)
        config_path = os.path.join(tmp.name, "morva.logrotate")
        with open(config_path, "w", encoding="utf-8") as f:
            f.write(config)
        for log in ("Download.log", "Uploads.log"):
            with open(os.path.join(door_dir, log), "wb") as f:
                f.write(b"20-Dec-26 14:05  Download  C:\\FILES\\A.ZIP, 1 bytes JANE\r\n")
        run = subprocess.run(["logrotate", "-f", "-s", os.path.join(tmp.name, "state"),
                              config_path], capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(sorted(os.listdir(door_dir)),
                         ["Download.log", "Download.log.1", "Uploads.log", "Uploads.log.1"])
        for log in ("Download.log", "Uploads.log"):
            self.assertEqual(os.path.getsize(os.path.join(door_dir, log)), 0)

    def test_the_example_telnet_node_runs_the_installed_door(self):
        """The standalone telnet node as the examples set it up, once from the inetd line and
        once from the systemd service (Accept=yes on the socket), run by
        systemd-socket-activate --inetd on the example door directory, the paths put in: a
        telnet caller gets the door, chooses a protocol with hotkeys and logs off."""
        from test_door_zmodem_telnet import TelnetClient
        if not shutil.which("systemd-socket-activate"):
            self.skipTest("systemd-socket-activate is not installed (Debian package systemd)")
        root = install(self)
        examples = os.path.join(root, "share", "doc", "morva", "examples")

        def read(name):
            with open(os.path.join(examples, name), encoding="utf-8") as f:
                return f.read()

        socket_unit = read("systemd/morva-telnet.socket")
        self.assertRegex(socket_unit, r"(?m)^Accept=yes$")
        service = dict(re.findall(r"(?m)^(\w+)=(.*)$", read("systemd/morva-telnet@.service")))
        self.assertEqual((service["StandardInput"], service["StandardOutput"],
                          service["StandardError"]), ("socket", "socket", "journal"))
        service_env = dict(word.split("=", 1) for word in shlex.split(service["Environment"]))
        inetd = [line.split() for line in read("inetd.conf").splitlines()
                 if line.strip() and not line.startswith("#")]
        self.assertEqual(len(inetd), 1)
        fields = inetd[0]
        self.assertEqual(fields[1:4], ["stream", "tcp", "nowait"])
        # /usr/bin/env env -C DIR NAME=VALUE... PROGRAM
        self.assertEqual(fields[5:8], ["/usr/bin/env", "env", "-C"])
        inetd_env = dict(word.split("=", 1) for word in fields[9:] if "=" in word)
        self.assertEqual(inetd_env, service_env)
        self.assertEqual(service_env["MORVA_LINK"], "telnet-stdio")
        ways = {
            "inetd": (fields[8], inetd_env, [w for w in fields[9:] if "=" not in w]),
            "systemd": (service["WorkingDirectory"], service_env, service["ExecStart"].split()),
        }
        for way, (door_dir, env, argv) in ways.items():
            with self.subTest(way):
                self.assertEqual(door_dir.rstrip("/") + "/", EXAMPLE_DOOR_DIR)
                self.assertEqual(argv, ["/usr/bin/morva"])
                self.run_example_node(root, examples, env, TelnetClient)

    def run_example_node(self, root, examples, node_env, client_class):
        tmp = tempfile.TemporaryDirectory(prefix="morva-example-node-")
        self.addCleanup(tmp.cleanup)
        bbs = os.path.join(tmp.name, "bbs")
        door_dir = os.path.join(bbs, "doors", "morva")
        shutil.copytree(os.path.join(examples, "door"), door_dir)
        for directory in ("NODE1", "FILES", "UPLOADS"):
            os.makedirs(os.path.join(bbs, directory))
        # The node's fixed drop file: the demo's, with a caller on a line.
        with open(os.path.join(root, "share", "morva", "demo", "DORINFO1.DEF"), "rb") as f:
            drop = f.read().split(b"\r\n")
        drop[4] = b"38400 BAUD,N,8,1"
        with open(os.path.join(bbs, "NODE1", "DORINFO1.DEF"), "wb") as f:
            f.write(b"\r\n".join(drop))
        with open(os.path.join(bbs, "NODE1", "EXITINFO.BBS"), "wb") as f:
            f.write(bytes(644))
        setenv = ["-E", "PATH=/usr/bin:/bin"]
        for name, value in node_env.items():
            setenv += ["-E", "%s=%s" % (name, value.replace("/srv/bbs", bbs))]
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        activator = subprocess.Popen(
            ["systemd-socket-activate", "--inetd", "-a", "-l", "127.0.0.1:%d" % port] + setenv +
            [os.path.join(root, "bin", "morva")], cwd=door_dir, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

        def stop():
            activator.terminate()
            activator.wait(30)
            activator.stderr.close()
        self.addCleanup(stop)
        deadline = time.monotonic() + 30
        while True:
            try:
                caller = socket.create_connection(("127.0.0.1", port), timeout=30)
                break
            except OSError:
                if activator.poll() is not None:
                    self.skipTest("systemd-socket-activate cannot run here: %r"
                                  % activator.stderr.read())
                self.assertLess(time.monotonic(), deadline, "nothing listens")
                time.sleep(0.05)
        self.addCleanup(caller.close)
        telnet = client_class(caller)
        seen = bytearray()

        def wait_for(text):
            """Reads the door's screens, colours taken out, up to and with `text`."""
            while True:
                seen[:] = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", bytes(seen))
                if text in seen:
                    break
                try:
                    data = caller.recv(4096)
                except socket.timeout:
                    self.fail("no %r from the door: %r" % (text, bytes(seen)))
                self.assertTrue(data, "the door hung up before %r: %r" % (text, bytes(seen)))
                seen.extend(telnet.decode(data))
            del seen[:seen.find(text) + len(text)]

        wait_for(b"Choose Your Default Protocol")
        wait_for(b"Choice >")
        telnet.send(b"Z")
        wait_for(b"Make This Selection Permanent")
        telnet.send(b"N")
        wait_for(b"Choice >")
        telnet.send(b"G")
        while caller.recv(4096):
            pass  # the door ends: the line is closed
        with open(os.path.join(bbs, "NODE1", "SYSTEM.LOG"), "rb") as f:
            self.assertTrue(f.read().endswith(b"  Normal Loggoff from Morva\r\n"))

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
        lines[4] = (b"(command -v mvdsz; command -v mvscan; command -v mvview) > found.tmp && "
                    b"mv found.tmp found.txt")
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
                              for name in ("mvdsz", "mvscan", "mvview")])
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
        self.assertEqual([s.strip() for s in field("Recommends").split(",")],
                         ["lrzsz", "python3", "clamav-daemon"])
        self.assertEqual([s.strip() for s in field("Suggests").split(",")],
                         ["clamav", "unzip", "zip", "arj", "lhasa", "nomarch", "p7zip-full",
                          "unar"])
        self.assertNotRegex(field("Maintainer"), r"@localhost\b")
        with self.subTest("lintian"):
            if not shutil.which("lintian"):
                self.skipTest("lintian is not installed (scripts/setup.sh installs it)")
            # Errors and warnings fail; the overrides shipped in the package apply.
            run = subprocess.run(["lintian", "-EvIL", "+pedantic", "--color", "never",
                                  package], capture_output=True, text=True, timeout=280)
            findings = [line for line in run.stdout.splitlines()
                        if re.match(r"[EW]: ", line)]
            self.assertEqual(findings, [], run.stdout)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)

        unpacked = os.path.join(tmp.name, "unpacked")
        subprocess.run(["dpkg-deb", "-x", package, unpacked], check=True)
        root = os.path.join(unpacked, "usr")
        check_programs(self, root)
        with self.subTest("the manual pages"):
            need_manual_pages(self)
            self.assertIn("DSZLOG", man_page(root, "morva.1"))
            self.assertIn("MaintSecurity", man_page(root, "morva.cnf.5"))
        self.assertTrue(os.path.isfile(os.path.join(root, "share/morva/demo/Morva.cnf")))

    @unittest.skipUnless(shutil.which("readelf"), "needs readelf (binutils)")
    def test_a_release_build_is_hardened(self):
        """A Release configuration of the sources builds with Debian's hardening: the
        protocol driver (one program, for time) calls the fortified C library functions,
        has a stack protector, and its relocations are read-only and bound at start-up."""
        tmp = tempfile.TemporaryDirectory(prefix="morva-release-")
        self.addCleanup(tmp.cleanup)
        build = os.path.join(tmp.name, "build")
        for command in (["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja",
                         "-DCMAKE_BUILD_TYPE=Release", "-DMORVA_TESTS=OFF",
                         "-DMORVA_MANPAGES=OFF"],
                        ["cmake", "--build", build, "--target", "mvdsz", "-j", "4"]):
            run = subprocess.run(command, capture_output=True, text=True, timeout=280)
            self.assertEqual(run.returncode, 0, run.stdout[-3000:] + run.stderr)
        program = os.path.join(build, "mvdsz")

        def readelf(*switches):
            return subprocess.run(["readelf", "-W", *switches, program], capture_output=True,
                                  text=True, check=True, timeout=30).stdout

        symbols = readelf("--dyn-syms")
        self.assertRegex(symbols, r"__\w+_chk@")  # fortified calls
        self.assertIn("__stack_chk_fail", symbols)
        self.assertIn("GNU_RELRO", readelf("--program-headers"))
        self.assertRegex(readelf("--dynamic"), r"\(FLAGS\)\s+BIND_NOW|FLAGS_1\).*\bNOW\b")


if __name__ == "__main__":
    unittest.main()
