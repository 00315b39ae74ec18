"""The door's clock under faketime: a session that runs into the last minutes across midnight
gets the two-minute warning once and is ended when the time is used up."""

import re
import time
import unittest

from door_harness import Bbs, PipeDoor

# Ten times faster than real time, from two seconds before midnight.
FAKETIME = "@2026-12-20 23:59:58 x10"


class TwoMinuteWarningTest(unittest.TestCase):
    def test_warning_once_then_the_time_runs_out(self):
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        bbs.drop[11] = "4"  # four minutes granted
        door = PipeDoor(bbs, faketime=FAKETIME)
        self.addCleanup(door.close)
        # Started in the second half of 23:59, which counts as midnight already: 3 left at
        # the first prompt (fewer if the machine is slow to start the door).
        first = door.wait_for_prompt()
        # Half a minute past midnight fewer than three minutes are left.
        warned = door.wait_for(b"\r\nOnly Two minutes Left!\r\n", timeout=30, after=first)
        door.settle()
        door.type(b"\r")
        end = door.wait_for_prompt(after=warned)
        left = int(re.search(rb"Time Left: (-?\d+)", door.output()[warned:end]).group(1))
        self.assertIn(left, (1, 2))
        started = time.monotonic()
        self.assertEqual(door.finish(timeout=60), 0)
        # The end came by itself when the minutes were used up (about two fake minutes).
        self.assertLess(time.monotonic() - started, 30)
        self.assertEqual(door.output().count(b"Only Two minutes Left!"), 1)
        self.assertTrue(bbs.user_record_rewritten())
        self.assertEqual(bbs.read("EXITINFO.BBS"), bbs.user_record_before)


if __name__ == "__main__":
    unittest.main()
