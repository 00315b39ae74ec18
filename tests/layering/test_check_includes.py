#!/usr/bin/env python3
"""The include check passes a clean tree and names every upward include it finds."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE / "check_includes.py"


def run(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


class CheckIncludesTest(unittest.TestCase):
    def make_tree(self, root, files):
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp)
            self.make_tree(src, {
                "platform/dos/a.h": "#pragma once\n",
                "platform/link/b.h": '#include "platform/dos/a.h"\n',
                "formats/c.h": '#include "platform/link/b.h"\n#include <string>\n',
                "door/session/d.h": '#include "formats/c.h"\n',
                "door/areas/tags.h": '#include "door/session/d.h"\n',
                "door/transfers/e.cpp": '#include "door/areas/tags.h"\n',
                "door/app/f.cpp": '#include "door/transfers/e.cpp"\n#include "door/areas/tags.h"\n',
                "tools/mvdsz/g.cpp": '#include "formats/c.h"\n#include "tools/mvdsz/g.cpp"\n',
            })
            result = run(src)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_planted_upward_includes_fail(self):
        cases = {
            "platform/dos/a.h": ('#include "platform/link/b.h"\n', "platform/dos must not include"),
            "formats/c.h": ('#include "door/session/d.h"\n', "formats must not include"),
            "door/session/d.h": ('#include "door/areas/tags.h"\n', "door/session must not include"),
            "door/areas/x.cpp": ('#include "door/transfers/e.h"\n', "door/areas must not include"),
            "door/transfers/e.h": ('#include "door/areas/lister.h"\n',
                                   "door/transfers must not include door/areas/lister.h"),
            # The aggregate of all the door's state is the top's: nothing below sees it.
            "door/areas/y.cpp": ('#include "door/app/door.h"\n',
                                 "door/areas must not include door/app/door.h"),
            "door/session/z.cpp": ('#include "door/app/door.h"\n',
                                   "door/session must not include door/app/door.h"),
            "door/transfers/w.cpp": ('#include "door/app/door.h"\n',
                                     "door/transfers must not include door/app/door.h"),
            "tools/mvdsz/g.cpp": ('#include "door/session/d.h"\n', "tools/mvdsz must not include"),
            "editor/h.cpp": ('#include "converters/i.h"\n', "editor must not include"),
        }
        for planted, (text, message) in cases.items():
            with self.subTest(planted=planted), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp)
                self.make_tree(src, {
                    "platform/dos/a.h": "", "platform/link/b.h": "", "formats/c.h": "",
                    "door/session/d.h": "", "door/areas/tags.h": "", "door/areas/lister.h": "",
                    "door/transfers/e.h": "", "converters/i.h": "", "tools/mvdsz/g.cpp": "",
                    "editor/h.cpp": "", "door/app/door.h": "",
                })
                (src / planted).write_text(text)
                result = run(src)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stdout)

    def test_file_outside_every_layer_and_missing_header_fail(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp)
            self.make_tree(src, {"stray.cpp": "", "formats/c.h": '#include "formats/gone.h"\n'})
            result = run(src)
            self.assertEqual(result.returncode, 1)
            self.assertIn("stray.cpp: lies in no layer folder", result.stdout)
            self.assertIn("includes formats/gone.h, which is not under src/", result.stdout)


if __name__ == "__main__":
    unittest.main()
