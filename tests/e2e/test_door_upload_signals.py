"""Signals, kills and dropped lines while the built door processes an upload: one try of
each kind (upload_signals.py; scripts/stress.sh uploads runs many). No file is left where a
caller could fetch it unchecked, and no work file of the door stays behind."""

import random
import shutil
import unittest

import upload_signals
from door_harness import binary


class UploadSignals(unittest.TestCase):
    def setUp(self):
        try:
            binary("mvdsz")
        except FileNotFoundError:
            self.skipTest("mvdsz is not built")
        if shutil.which("sz") is None:
            self.skipTest("sz (lrzsz) is not installed")
        self.source = upload_signals.caller_source()
        self.addCleanup(shutil.rmtree, self.source, True)

    def one(self, kind):
        try:
            upload_signals.one_try(kind, random.Random(1), self.source)
        except upload_signals.Failure as failure:
            self.fail("%s: %s" % (kind, failure))

    def test_sigterm(self):
        self.one("SIGTERM")

    def test_sighup(self):
        self.one("SIGHUP")

    def test_sigkill_and_the_next_start(self):
        self.one("SIGKILL")

    def test_dropped_line(self):
        self.one("dropped line")


if __name__ == "__main__":
    unittest.main()
