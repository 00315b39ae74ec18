#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer it does not stand on.

The layers are the libraries of src/, read from the table the build writes when it is
configured (BUILD/layers.txt, from the dependency lists in CMakeLists.txt): each library's
folders and the libraries it links. A folder may include its own headers and those of every
folder its library stands on, directly or through the libraries below, never one above or
beside it. So the build's dependency lists are the one order of the layers, and this check
holds the includes to it.

One thing a link list cannot say: door/transfers stands on door/areas for a few headers
only, those door/areas exports to it (EXPORTED below: its part of the state, the tag list
and the lister's interface to the transfers); the rest of the areas stay closed to it, and
the areas reach the transfers only through that interface, which door/app passes in.

Usage: check_includes.py LAYERS SRC_DIR    exit 0 when clean, 1 with one line per fault,
2 when the layer table cannot be read.
"""
import pathlib
import re
import sys

# folder -> {folder it stands on -> the only headers of that folder it may include}
EXPORTED = {
    "door/transfers": {
        "door/areas": [
            "door/areas/area_session.h",  # the areas' part of the state
            "door/areas/tags.h",  # the tag list
            "door/areas/lister_transfers.h",  # the interface the transfers implement
        ]
    },
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


class TableError(Exception):
    pass


def read_layers(path):
    """{library: (folders, libraries it links)} from the build's layer table."""
    libraries = {}
    try:
        text = pathlib.Path(path).read_text()
    except OSError as error:
        raise TableError(f"cannot read the layer table: {error}")
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 3 or not fields[0]:
            raise TableError(f"{path}:{number}: not NAME<tab>FOLDERS<tab>LIBRARIES: {line!r}")
        name, folders, links = fields
        libraries[name] = (folders.split(), links.split())
    if not any(folders for folders, _ in libraries.values()):
        raise TableError(f"{path}: no library with folders of src/")
    return libraries


def stands_on(libraries, name):
    """The libraries below `name`, directly or through others (names not in the table, such
    as system libraries, are left out)."""
    below, todo = set(), list(libraries[name][1])
    while todo:
        link = todo.pop()
        if link in libraries and link not in below:
            below.add(link)
            todo.extend(libraries[link][1])
    return below


def rules_of(libraries):
    """{folder: the folders (or single headers) it may include}."""
    rules = {}
    for name, (folders, _) in libraries.items():
        below = sorted({f for lib in stands_on(libraries, name) for f in libraries[lib][0]})
        for folder in folders:
            narrowed = EXPORTED.get(folder, {})
            allowed = list(folders)
            for other in below:
                allowed.extend(narrowed.get(other, [other]))
            rules[folder] = allowed
    return rules


def folder_of(rules, relative):
    """The layer folder a path under src/ belongs to (the longest that holds it), or None."""
    text = relative.as_posix()
    for folder in sorted(rules, key=len, reverse=True):
        if text.startswith(folder + "/"):
            return folder
    return None


def permits(rules, header):
    return any(header == rule or header.startswith(rule + "/") for rule in rules)


def check(libraries, src):
    rules = rules_of(libraries)
    faults = [f"the exported headers name {folder}, which no library is built from"
              for folder in EXPORTED if folder not in rules]
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(src)
        folder = folder_of(rules, relative)
        if folder is None:
            faults.append(f"{relative}: lies in no layer folder")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            if not (src / header).exists():
                faults.append(f"{relative}:{number}: includes {header}, which is not under src/")
            elif not permits(rules[folder], header):
                faults.append(f"{relative}:{number}: {folder} must not include {header}")
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().split("Usage: ")[1].splitlines()[0], file=sys.stderr)
        return 2
    try:
        libraries = read_layers(argv[1])
    except TableError as error:
        print(f"check_includes: {error}", file=sys.stderr)
        return 2
    faults = check(libraries, pathlib.Path(argv[2]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
