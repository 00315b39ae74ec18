"""The built door in a remote session on standard input and output: the caller at the far
end of two pipes, as a BBS hands a native door its connection."""

import unittest

from door_harness import Bbs, PipeDoor



class RemoteSessionTest(unittest.TestCase):
    def setUp(self):
        self.bbs = Bbs()
        self.addCleanup(self.bbs.cleanup)

    def start(self, **kwargs):
        door = PipeDoor(self.bbs, **kwargs)
        self.addCleanup(door.close)
        return door

    def test_slow_caller_is_refused(self):
        self.bbs.set_connect_rate(2400)
        self.bbs.config["MinBaud"] = "9600"
        door = self.start()
        door.wait_for(b"Hit Enter To Continue...")
        door.type(b"\r")
        self.assertEqual(door.finish(), 0)
        self.assertEqual(door.output(),
                         b"\f\r\nSorry, minimum baud rate for transfers is 9600 baud\r\n"
                         b"Hit Enter To Continue...\fReturning to MORVA E2E BBS . . .")
        self.assertTrue(self.bbs.user_record_rewritten())
        self.assertEqual(self.bbs.read("EXITINFO.BBS"), self.bbs.user_record_before)

    def test_return_hands_back_the_user_record_unchanged(self):
        self.bbs.user_record_tail = b"the next caller's record, untouched" * 20
        door = self.start()
        end = door.wait_for_prompt()
        door.type("R")
        self.assertEqual(door.finish(), 0)
        self.assertEqual(door.output()[end:], b"\fReturning to MORVA E2E BBS . . .")
        self.assertTrue(self.bbs.user_record_rewritten())
        self.assertEqual(self.bbs.read("EXITINFO.BBS"), self.bbs.user_record_before)
        self.assertFalse(self.bbs.exists("system.log"))

    def test_goodbye_writes_the_log_line(self):
        door = self.start(faketime="@2026-12-20 14:03:27")
        door.wait_for_prompt()
        door.type("G")
        self.assertEqual(door.finish(), 0)
        self.assertTrue(door.output().endswith(b"Thanks for using the Morva!....Bye..."))
        self.assertEqual(self.bbs.read("system.log"),
                         b"20-Dec-26 14:03  Normal Loggoff from Morva\r\n")
        self.assertTrue(self.bbs.user_record_rewritten())

    def test_statistics_in_colour_on_the_callers_screen(self):
        self.bbs.drop[9] = "1"
        self.bbs.write("morva.ans", b"\x1b[1;33mCOLOUR MENU\r\n")
        door = self.start()
        door.wait_for_prompt()
        door.type("Y")
        door.wait_for(b"Hit Enter To Continue...")
        screen = door.caller
        self.assertEqual(screen.row(1).strip(), "The Morva Stats for JOHN SMITH")
        self.assertIn("Number of Downloads", screen.text())
        row, col = screen.find("Your D/L Ratio")
        self.assertEqual(screen.cell(row, col).fg, "green")
        self.assertTrue(screen.cell(row, col).bold)
        at = len(door.output())
        door.type("x")
        door.wait_for_prompt(after=at)
        door.type("R")
        self.assertEqual(door.finish(), 0)

    def test_carrier_drop_at_the_menu(self):
        door = self.start()
        end = door.wait_for_prompt()
        door.hang_up()
        self.assertEqual(door.finish(), 0)
        self.assertEqual(len(door.output()), end)  # nothing more was sent
        self.assertTrue(self.bbs.user_record_rewritten())
        self.assertEqual(self.bbs.read("EXITINFO.BBS"), self.bbs.user_record_before)

    def test_headless_start_up_failure_is_told_on_standard_error(self):
        del self.bbs.env["DSZLOG"]
        door = self.start()
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"morva: DSZLOG Enviromental Variable not set! Read the DOCS!", door.stderr)
        self.assertEqual(door.output(), b"")  # the caller's line was never prepared
        self.assertFalse(self.bbs.user_record_rewritten())


if __name__ == "__main__":
    unittest.main()
