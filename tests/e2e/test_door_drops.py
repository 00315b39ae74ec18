"""A remote session ended from outside at a few moments (drops.py says how): the caller's line
drops, or the door gets SIGTERM, SIGINT or SIGHUP. The record is handed back with what was
booked, the door ends at once, and no program it started is left running. The many random
runs are `scripts/stress.sh drops`."""

import unittest

import drops


class DropsTest(unittest.TestCase):
    def check(self, line, moment, event):
        try:
            drops.run(line, moment, event)
        except AssertionError as e:
            self.fail("%s, %s, %s: %s" % (line, moment, event, e))

    def test_line_drops_during_a_transfer_on_pipes(self):
        self.check("pipes", "transfer", "drop")

    def test_sigterm_during_a_transfer_on_telnet(self):
        self.check("telnet", "transfer", "SIGTERM")

    def test_sighup_at_the_lister_on_pipes(self):
        self.check("pipes", "lister", "SIGHUP")

    def test_sigint_at_the_download_prompt_on_telnet(self):
        self.check("telnet", "download prompt", "SIGINT")

    def test_sigterm_during_the_listing_on_pipes(self):
        self.check("pipes", "listing", "SIGTERM")

    def test_line_drops_at_the_menu_on_telnet(self):
        self.check("telnet", "menu", "drop")


if __name__ == "__main__":
    unittest.main()
