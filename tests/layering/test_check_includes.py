#!/usr/bin/env python3
"""The include check passes a clean tree, names every include its layer table forbids, and
takes the layers from that table (the one the build writes from its dependency lists)."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECK = HERE / "check_includes.py"

# A table of the build's shape: an interface library gathering the platform, a library
# linking a system library, the door's four layers, a tool.
LAYERS = {
    "morva_platform_dos": ("platform/dos", ""),
    "morva_platform_link": ("platform/link", "morva_platform_dos"),
    "morva_platform_screen": ("platform/screen", "morva_platform_link morva_platform_dos dl"),
    "morva_platform": ("", "morva_platform_screen morva_platform_link morva_platform_dos"),
    "morva_formats": ("formats", "morva_platform_dos"),
    "morva_converters": ("converters", "morva_formats morva_platform"),
    "morva_door_session": ("door/session", "morva_formats morva_platform"),
    "morva_door_areas": ("door/areas", "morva_door_session"),
    "morva_door_transfers": ("door/transfers", "morva_door_session morva_door_areas"),
    "morva_door_app": ("door/app", "morva_door_areas morva_door_transfers"),
    "morva_editor": ("editor", "morva_formats morva_platform"),
    "morva_tool_mvdsz": ("tools/mvdsz", "morva_formats morva_platform"),
}

# One empty file in each layer folder, for planted includes to name.
FILES = {
    "platform/dos/a.h": "", "platform/link/b.h": "", "platform/screen/s.h": "",
    "formats/c.h": "", "door/session/d.h": "", "door/areas/tags.h": "",
    "door/areas/lister.h": "", "door/transfers/e.h": "", "door/app/door.h": "",
    "converters/i.h": "", "tools/mvdsz/g.cpp": "", "editor/h.cpp": "",
}


def write_table(path, layers):
    lines = ["# library\tfolders of src/\tlibraries it links (written by CMake)"]
    lines += [f"{name}\t{folders}\t{links}" for name, (folders, links) in layers.items()]
    path.write_text("\n".join(lines) + "\n")


class CheckIncludesTest(unittest.TestCase):
    def run_check(self, files, layers=LAYERS):
        """Runs the check on a tree of `files` under a table of `layers`."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        root = pathlib.Path(tmp.name)
        src = root / "src"
        for name, text in files.items():
            path = src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        write_table(root / "layers.txt", layers)
        return subprocess.run([sys.executable, str(CHECK), str(root / "layers.txt"), str(src)],
                              capture_output=True, text=True)

    def test_clean_tree_passes(self):
        result = self.run_check({
            "platform/dos/a.h": "#pragma once\n",
            "platform/link/b.h": '#include "platform/dos/a.h"\n',
            "platform/screen/s.h": '#include "platform/link/b.h"\n',
            "formats/c.h": '#include "platform/dos/a.h"\n#include <string>\n',
            "door/session/d.h": '#include "formats/c.h"\n#include "platform/screen/s.h"\n',
            "door/areas/tags.h": '#include "door/session/d.h"\n',
            "door/transfers/e.cpp": '#include "door/areas/tags.h"\n#include "formats/c.h"\n'
                                    '#include "door/areas/area_session.h"\n'
                                    '#include "door/areas/lister_transfers.h"\n',
            "door/areas/area_session.h": '#include "door/session/d.h"\n',
            "door/areas/lister_transfers.h": "",
            "door/app/f.cpp": '#include "door/transfers/e.cpp"\n#include "door/areas/tags.h"\n',
            "editor/h.cpp": '#include "platform/screen/s.h"\n',
            "tools/mvdsz/g.cpp": '#include "formats/c.h"\n#include "tools/mvdsz/g.cpp"\n',
        })
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_planted_includes_from_below_or_beside_fail(self):
        cases = [
            ("platform/dos/a.h", "platform/link/b.h", "platform/dos must not include"),
            ("platform/link/b.h", "platform/screen/s.h", "platform/link must not include"),
            ("formats/c.h", "platform/link/b.h", "formats must not include platform/link/b.h"),
            ("formats/c.h", "door/session/d.h", "formats must not include"),
            ("door/session/d.h", "door/areas/tags.h", "door/session must not include"),
            ("door/areas/x.cpp", "door/transfers/e.h", "door/areas must not include"),
            ("door/transfers/e.h", "door/areas/lister.h",
             "door/transfers must not include door/areas/lister.h"),
            # The door's top, with the aggregate of all state, is seen by nothing below it.
            ("door/areas/lister.h", "door/app/door.h",
             "door/areas must not include door/app/door.h"),
            ("door/session/d.h", "door/app/door.h",
             "door/session must not include door/app/door.h"),
            ("door/transfers/e.h", "door/app/door.h",
             "door/transfers must not include door/app/door.h"),
            ("tools/mvdsz/g.cpp", "door/session/d.h", "tools/mvdsz must not include"),
            ("editor/h.cpp", "converters/i.h", "editor must not include"),
        ]
        for planted, header, message in cases:
            with self.subTest(planted=planted, header=header):
                result = self.run_check(dict(FILES, **{planted: f'#include "{header}"\n'}))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"{planted}:1: {message}", result.stdout)

    def test_the_layers_come_from_the_table(self):
        # The same include is clean or a fault as the table says the folder links.
        files = dict(FILES, **{"formats/c.h": '#include "platform/screen/s.h"\n'})
        self.assertEqual(self.run_check(files).returncode, 1)
        wider = dict(LAYERS, morva_formats=("formats", "morva_platform"))
        result = self.run_check(files, wider)
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        # A folder no library is built from lies in no layer.
        narrower = {k: v for k, v in LAYERS.items() if k != "morva_editor"}
        result = self.run_check(FILES, narrower)
        self.assertEqual(result.returncode, 1)
        self.assertIn("editor/h.cpp: lies in no layer folder", result.stdout)

    def test_file_outside_every_layer_and_missing_header_fail(self):
        result = self.run_check({"stray.cpp": "", "formats/c.h": '#include "formats/gone.h"\n'})
        self.assertEqual(result.returncode, 1)
        self.assertIn("stray.cpp: lies in no layer folder", result.stdout)
        self.assertIn("includes formats/gone.h, which is not under src/", result.stdout)

    def test_a_table_that_cannot_be_read_is_an_error_not_a_clean_tree(self):
        for layers, message in [({}, "no library with folders"),
                                ({"broken line": None}, "not NAME<tab>FOLDERS<tab>LIBRARIES")]:
            with self.subTest(message):
                with tempfile.TemporaryDirectory() as tmp:
                    root = pathlib.Path(tmp)
                    (root / "src").mkdir()
                    text = "".join(f"{k}\n" for k in layers)
                    (root / "layers.txt").write_text(text)
                    result = subprocess.run([sys.executable, str(CHECK), str(root / "layers.txt"),
                                             str(root / "src")], capture_output=True, text=True)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
        result = subprocess.run([sys.executable, str(CHECK), "/nonexistent/layers.txt", "."],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn("cannot read the layer table", result.stderr)


if __name__ == "__main__":
    unittest.main()
