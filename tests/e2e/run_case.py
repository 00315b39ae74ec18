"""Runs end-to-end test cases as `python3 -m unittest -v` does, for ctest, and tells skipped
from passed by the exit code: 0 when every case (and every subtest) ran and passed, 77
(SKIPPED) when they passed but one was skipped, so that ctest reports it as not run, 1 on a
failure, an error, or no case at all.

    run_case.py test_door_pipes.PipeTest.test_slow_caller_is_refused ...
"""

import sys
import unittest

SKIPPED = 77


def main(names):
    if not names:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 1
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    if result.skipped:
        print("run_case: skipped: " + "; ".join(reason for _, reason in result.skipped))
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
