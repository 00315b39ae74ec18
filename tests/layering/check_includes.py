#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

The layers, lowest first (a folder may include its own headers and those of the folders it
stands on, never one above or beside it):

  platform/dos < platform/link < platform/screen < formats < door/session
  < door/areas < door/transfers < door/app
  editor, converters and each tools/NAME stand on formats and platform only.

door/transfers may include what door/areas exports: its part of the state, the tag list and
the lister's interface to the transfers (AREAS_EXPORTED); areas reach transfers only through
that interface, whose implementation door/app passes in. The aggregate of all the door's
state (door/app/door.h) is seen by door/app alone.

Usage: check_includes.py SRC_DIR    exit 0 when clean, 1 with one line per fault.
"""
import pathlib
import re
import sys

PLATFORM = ["platform/dos", "platform/link", "platform/screen"]
BASE = PLATFORM + ["formats"]
SESSION = BASE + ["door/session"]
# What door/areas exports to door/transfers: its part of the state, the tag list and the
# interface the lister reaches the transfers through.
AREAS_EXPORTED = ["door/areas/area_session.h", "door/areas/tags.h", "door/areas/lister_transfers.h"]

# folder -> the folders (or single headers) it may include
ALLOWED = {
    "platform/dos": ["platform/dos"],
    "platform/link": ["platform/dos", "platform/link"],
    "platform/screen": PLATFORM,
    "formats": BASE,
    "door/session": SESSION,
    "door/areas": SESSION + ["door/areas"],
    "door/transfers": SESSION + ["door/transfers"] + AREAS_EXPORTED,
    "door/app": SESSION + ["door/areas", "door/transfers", "door/app"],
    "editor": BASE + ["editor"],
    "converters": BASE + ["converters"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(relative):
    """The layer folder a path under src/ belongs to, or None."""
    text = relative.as_posix()
    if text.startswith("tools/"):
        parts = text.split("/")
        return "/".join(parts[:2]) if len(parts) > 2 else None
    for folder in sorted(ALLOWED, key=len, reverse=True):
        if text.startswith(folder + "/"):
            return folder
    return None


def allowed_for(folder):
    if folder.startswith("tools/"):
        return BASE + [folder]
    return ALLOWED[folder]


def permits(rules, header):
    return any(header == rule or header.startswith(rule + "/") for rule in rules)


def check(src):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(src)
        folder = folder_of(relative)
        if folder is None:
            faults.append(f"{relative}: lies in no layer folder")
            continue
        rules = allowed_for(folder)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            if not (src / header).exists():
                faults.append(f"{relative}:{number}: includes {header}, which is not under src/")
            elif not permits(rules, header):
                faults.append(f"{relative}:{number}: {folder} must not include {header}")
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    faults = check(pathlib.Path(argv[1]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
