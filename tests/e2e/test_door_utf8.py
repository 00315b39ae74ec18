"""A caller on a UTF-8 terminal (MORVA_CALLER_CHARSET=utf-8): the built door sends its PC
characters in UTF-8 and takes the caller's UTF-8 keys as PC characters, while the sysop's
screen, the files and the transfers keep the line's own bytes."""

import shutil
import subprocess
import tempfile
import time
import unittest

from ansiterm import PtyProgram, ScreenReader, terminal_env
from door_harness import Bbs, ConsolePty, PipeDoor, area_line
from test_door_download import CallerLine, Relay, read_file, transfer_bbs
from test_door_zmodem_telnet import TelnetClient, TelnetLine, free_port

UTF8 = {"MORVA_CALLER_CHARSET": "utf-8"}

# Area 66 of the menu has the hot key of byte 130, which is "é" in CP437.
CAFE = "Café Über"
CAFE_LIST = "CREPES.ZIP Crème brûlée, ╔═╗ boxed\r\n"


def menu_bbs():
    bbs = Bbs()
    bbs.drop[9] = "1"  # ANSI
    util = bbs.path + "/files/util/"
    bbs.areas += [area_line(util, "Area %d" % n, files_bbs=util + "FILES.BBS")
                  for n in range(2, 66)]
    cafe = bbs.path + "/files/cafe/"
    bbs.areas.append(area_line(cafe, CAFE, files_bbs=cafe + "FILES.BBS"))
    bbs.write("files/cafe/FILES.BBS", CAFE_LIST)
    bbs.write("files/cafe/crepes.zip", b"c" * 1234)
    return bbs


class Utf8CallerTest(unittest.TestCase):
    def test_menu_and_keys_on_a_utf8_terminal(self):
        bbs = menu_bbs()
        self.addCleanup(bbs.cleanup)
        console = ConsolePty()
        self.addCleanup(console.close)
        door = PipeDoor(bbs, env=dict(UTF8, MORVA_CONSOLE=console.device),
                        caller_encoding="utf-8")
        self.addCleanup(door.close)
        door.wait_for_prompt()
        door.type("L")
        at = door.wait_for(b"Choice \x1b[0;36m>", after=door.wait_for(b"File Directories"))
        door.settle()
        # The menu runs past 25 rows: read it on a taller terminal, where nothing scrolls.
        tall = ScreenReader(80, 60, bbs=True, encoding="utf-8")
        tall.feed(door.output())
        self.assertEqual(tall.row(1).rstrip(), "╔" + "═" * 24 + "╗")
        self.assertEqual(tall.row(2).rstrip(), "║    File Directories    ║")
        self.assertEqual(tall.row(3).rstrip(), "╚" + "═" * 24 + "╝")
        # Area 66 ends the 22nd row of three, in the third column like area 3.
        self.assertEqual(tall.find("<é> " + CAFE),
                         (tall.find("<A> Utilities")[0] + 21, tall.find("<C> Area 3")[1]))
        self.assertIsNotNone(door.caller.find("<é> " + CAFE), door.caller.text())
        # The sysop's screen shows the same PC characters: it was not given UTF-8.
        console.wait_for_text("<é> " + CAFE)

        # "é" in UTF-8, its two bytes typed apart: the door takes it as byte 130, the hot
        # key of area 66, and lists that area.
        door.type("é".encode("utf-8"))
        door.wait_for("Crème brûlée".encode("utf-8"), after=at)
        door.settle()
        row, _ = door.caller.find("CREPES.ZIP")
        self.assertIn("Crème brûlée, ╔═╗ boxed", door.caller.row(row))
        console.wait_for_text("Crème brûlée, ╔═╗ boxed")
        door.type("Q")
        door.wait_for(b"File Directories", after=at)
        door.type("=")
        end = door.wait_for_prompt(after=at)
        door.type("R")
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"Returning to", door.output()[end:])
        # Every byte the caller got is UTF-8: no PC character went out as it is.
        door.output().decode("utf-8")
        self.assertEqual(bbs.read("files/cafe/FILES.BBS"), CAFE_LIST.encode("cp437"))

    def test_a_character_set_the_door_does_not_know_stops_it_untouched(self):
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        door = PipeDoor(bbs, env={"MORVA_CALLER_CHARSET": "latin1"})
        self.addCleanup(door.close)
        self.assertEqual(door.finish(), 0)
        self.assertIn(b'morva: MORVA_CALLER_CHARSET: "latin1": unknown character set '
                      b'(use cp437, utf-8 or auto)', door.stderr)
        self.assertEqual(door.output(), b"")
        self.assertFalse(bbs.user_record_rewritten())

    def test_a_download_gets_the_files_bytes_untranslated(self):
        bbs = transfer_bbs(self)
        bbs.env.update(UTF8)
        data = bytes(range(256)) * 200
        bbs.write("files/util/A.ZIP", data)
        bbs.write("files/util/FILES.BBS", "A.ZIP        Für alle\r\n")
        line = CallerLine.on_stdio(bbs)
        self.addCleanup(line.close)
        line.wait_for(b"Choice >")
        line.type("D")
        line.wait_for(b"Enter Filename # 1 >")
        line.type("A\r")
        line.wait_for(b"Enter Filename # 2 >")
        line.type("\r")
        line.start_transfer()
        downloads = tempfile.TemporaryDirectory(prefix="morva-caller-")
        self.addCleanup(downloads.cleanup)
        rz = line.receive(["rz"], downloads.name)
        self.assertEqual(rz.returncode, 0, rz.stderr.decode(errors="replace"))
        self.assertEqual(read_file(downloads.name, "A.ZIP"), data)
        line.wait_for(b"Updating Download Counters...")
        line.wait_for(b"Choice >")
        line.type("R")
        self.assertEqual(line.finish(), 0)
        self.assertEqual(bbs.read("files/util/FILES.BBS"), "A.ZIP        [1]Für alle\r\n"
                         .encode("cp437"))
        self.assertIn(b"A.ZIP, 51200 bytes", bbs.read("system.log"))

    def test_a_relayed_download_on_telnet_gets_the_files_bytes_untranslated(self):
        bbs = transfer_bbs(self)
        bbs.env.update(UTF8)
        data = bytes(range(256)) * 200 + b"\xff" * 3000
        bbs.write("files/util/A.BIN", data)
        bbs.write("files/util/FILES.BBS", "A.BIN        Für alle\r\n")
        line = TelnetLine(bbs)
        self.addCleanup(line.close)
        line.wait_for(b"Choice >")
        line.type("D")
        line.wait_for(b"Enter Filename # 1 >")
        line.type("A.BIN\r")
        line.wait_for(b"Enter Filename # 2 >")
        line.type("\r")
        line.start_transfer()
        with tempfile.TemporaryDirectory(prefix="morva-caller-") as downloads:
            relay = Relay(line, ["rz"], downloads, down=line.telnet.decode,
                          up=TelnetClient.encode)
            code, messages = relay.wait(60)
            if code != 0:
                self.fail("rz: %s\ndoor: %s" % (messages, line.door_errors()))
            self.assertEqual(read_file(downloads, "A.BIN"), data)
        line.wait_for(b"Choice >")
        line.type("R")
        self.assertEqual(line.finish(), 0)
        self.assertIn(b"A.BIN, %d bytes" % len(data), bbs.read("system.log"))


if __name__ == "__main__":
    unittest.main()


class AutoCharsetTest(unittest.TestCase):
    """MORVA_CALLER_CHARSET=auto on a telnet line: a real telnet client on a VT terminal
    reports its type (TTYPE), gets UTF-8, and its screen is cleared for the menu."""

    def test_a_telnet_client_on_xterm_gets_utf8_and_a_cleared_screen(self):
        client = shutil.which("telnet") or shutil.which("inetutils-telnet")
        if client is None:
            self.skipTest("no telnet client installed (Debian package inetutils-telnet)")
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        bbs.drop[9] = "1"  # ANSI
        bbs.write("morva.ans", "╔═══╗ MORVA MAIN MENU ░▒▓\r\n".encode("cp437"))
        bbs.write_files()
        port = free_port()
        env = bbs.environment({"MORVA_LINK": "telnet:%d" % port, "MORVA_CALLER_CHARSET": "auto"})
        door = subprocess.Popen(bbs.argv(), cwd=bbs.path, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(door.stderr.close)
        self.addCleanup(lambda: door.poll() is None and door.kill())
        deadline = time.monotonic() + 30
        while True:  # the client tries again until the door listens
            caller = PtyProgram([client, "127.0.0.1", str(port)], env=terminal_env("xterm"),
                                encoding="utf-8")
            self.addCleanup(caller.close)
            try:
                caller.wait_until(lambda s: s.find("Connected") is not None or
                                  s.find("Choice") is not None, timeout=2,
                                  what="the connection")
                break
            except AssertionError:
                caller.close()
                self.assertIsNone(door.poll(), "the door ended before it took the call")
                self.assertLess(time.monotonic(), deadline, "the door does not listen")
        caller.wait_until(lambda s: s.find("Choice") is not None, timeout=15, what="the menu")
        # Cleared and homed: the menu stands on row 1, the client's own lines are gone.
        self.assertEqual(caller.screen.row(1).rstrip(), "╔═══╗ MORVA MAIN MENU ░▒▓")
        self.assertIsNone(caller.screen.find("Connected"))
        caller.send(b"R")
        self.assertEqual(door.wait(15), 0)
