#!/usr/bin/python3
"""Completes a copy of demo/ into a runnable BBS: writes the binary files (the caller's user
record EXITINFO.BBS, the protocol table Protocol.mv, the stored protocol choice default.mv)
and the files that the FILES.BBS lists name, dated relative to today so that some are new
since the demo caller's last call; and the demo's uploads: the files in outbox/ that its
local upload protocol sends, with demo.hdb, a virus signature database for the scanner that
knows one of them, and their names on the upload screen.

    /usr/bin/python3 scripts/demo_bbs.py DIRECTORY            a local session
    /usr/bin/python3 scripts/demo_bbs.py --telnet DIRECTORY   a caller on a telnet line

A local session offers only the demo's local copy protocol, since a terminal takes no
ZMODEM; for a telnet caller the drop file gets a connect rate and the protocol table the
ZMODEM, YMODEM and XMODEM entries of the shipped driver mvdsz.

Entries marked below as off line are left out on purpose: the listing shows them OFFLINE.
"""

import datetime
import hashlib
import io
import os
import random
import struct
import sys
import zipfile

OFF_LINE = {"STARTRK2.ZIP", "FONTS12.ZIP"}
CALLER = "JANE CALLER"
LAST_CALL_DAYS_AGO = 7

TELNET_CONNECT_RATE = 38400

# key, name, download command, upload command, efficiency, result type, files allowed
LOCAL_PROTOCOLS = [
    # The sysop at the keyboard is the caller, and a terminal takes no ZMODEM: the files are
    # copied instead (demo/localcopy.sh to downloads/, demo/localsend.sh from outbox/; an
    # upload runs in the upload directory, one below the door's).
    ("L", "Local copy (demo)", "sh localcopy.sh B$", "sh ../localsend.sh B$", 100, "D", 30),
]
# The shipped driver's entries, for a caller on a real line (also the end-to-end tests').
PROTOCOLS = [
    ("Z", "Zmodem (batch)", "mvdsz send B$ zmodem", "mvdsz receive B$ zmodem", 95, "D", 30),
    ("Y", "Ymodem batch", "mvdsz send B$ ymodem", "mvdsz receive B$ ymodem", 90, "D", 30),
    ("X", "Xmodem (one file)", "mvdsz send B$ xmodem", "mvdsz receive B$ xmodem", 80, "D", 1),
]

# What the demo caller uploads: a clean archive, a damaged one, and a file that the demo's
# signature database (demo.hdb) names as a virus. None of them is real malware.
FAKE_VIRUS = b"This file stands in for a virus in the Morva demo: demo.hdb knows it.\r\n"
VIRUS_NAME = "Morva.Demo.Test-Signature"


def outbox_files():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("FILE_ID.DIZ", "Space Quest for Two: a new game, freshly uploaded\r\n")
        archive.writestr("SPACEQ2.EXE", random.Random(2).randbytes(30000))
    good = buffer.getvalue()
    return {"SPACEQ2.ZIP": good, "DAMAGED.ZIP": good[:len(good) // 2],
            "FAKEVIRS.COM": FAKE_VIRUS}


# What the upload screen adds for the local session, whose protocol sends the outbox: the
# names to type at the upload prompts (the screen is shown before the first of them).
OUTBOX_NOTE = [
    ("", "The demo's Local copy protocol sends its outbox: type these names"),
    ("SPACEQ2.ZIP", "a clean game, listed in the upload area"),
    ("DAMAGED.ZIP", "a broken archive, kept for the sysop"),
    ("FAKEVIRS.COM", "a virus to the demo's scanner, deleted"),
]


def add_outbox_note(root):
    """Appends the outbox's file names to the upload screens (Upload.asc, Upload.ans)."""
    plain = ["  * " + OUTBOX_NOTE[0][1]]
    ansi = ["\x1b[0;1;33m  *\x1b[0;37m " + OUTBOX_NOTE[0][1]]
    for name, what in OUTBOX_NOTE[1:]:
        plain.append("      %-13s %s" % (name, what))
        ansi.append("      \x1b[0;1;37m%-13s\x1b[0;37m %s" % (name, what))
    for screen, lines, tail in (("Upload.asc", plain, ""), ("Upload.ans", ansi, "\x1b[0m")):
        path = os.path.join(root, screen)
        with open(path, "rb") as f:
            text = f.read().decode("cp437")
        if tail and text.endswith(tail):
            text = text[:-len(tail)]
        text += "".join(line + "\r\n" for line in lines) + tail
        with open(path, "wb") as f:
            f.write(text.encode("cp437"))


def text_field(value, width):
    return value.encode("cp437").ljust(width)[:width]


def protocol_table(protocols=None):
    """The protocol table of `protocols`, by default the mvdsz entries of a real line."""
    records = []
    for key, name, down, up, efficiency, result, files in protocols or PROTOCOLS:
        records.append(text_field(key, 1) + text_field(name, 30) + text_field(down, 72) +
                       text_field(up, 72) + struct.pack("<h", efficiency) +
                       text_field(result, 1) + struct.pack("<h", files))
    return b"".join(records)


def user_record(last_call):
    image = bytearray(644)
    image[1:1 + len(CALLER)] = CALLER.encode("cp437")  # the BBS's own name field
    image[352:360] = last_call.strftime("%m-%d-%y").encode("ascii")
    fields = {377: 3, 379: 12, 381: 800, 383: 2450, 385: 0, 387: 5, 435: 60, 451: 2000}
    for offset, value in fields.items():
        struct.pack_into("<h", image, offset, value)
    return bytes(image)


def default_choice():
    return text_field(CALLER, 40) + struct.pack("<h", 1)


def list_entries(files_bbs):
    """(name, description) of every file entry of a FILES.BBS list."""
    with open(files_bbs, "rb") as f:
        for raw in f.read().decode("cp437").split("\r\n"):
            if not raw or raw[0] == " " or raw.startswith("FILES.B"):
                continue
            name, _, description = raw.partition(" ")
            yield name, description.strip()


def file_bytes(name, description):
    seed = int.from_bytes(hashlib.sha256(name.encode()).digest()[:8], "little")
    rng = random.Random(seed)
    size = rng.randint(6, 380) * 1024 + rng.randint(0, 1023)
    if name.endswith(".ZIP"):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr("FILE_ID.DIZ", description + "\r\n", zipfile.ZIP_DEFLATED)
            archive.writestr("README.TXT", f"{name}\r\n\r\n{description}\r\n" * 20,
                             zipfile.ZIP_DEFLATED)
            archive.writestr(name[:-4] + ".EXE", rng.randbytes(size), zipfile.ZIP_STORED)
        return buffer.getvalue()
    if name.endswith(".TXT"):
        words = description.split() or ["text"]
        lines = [" ".join(rng.choice(words) for _ in range(12)) for _ in range(size // 80)]
        return ("\r\n".join(lines) + "\r\n").encode("cp437")
    return b"GIF89a" + rng.randbytes(size)


def build(root, telnet=False):
    today = datetime.date.today()
    last_call = today - datetime.timedelta(days=LAST_CALL_DAYS_AGO)
    with open(os.path.join(root, "EXITINFO.BBS"), "wb") as f:
        f.write(user_record(last_call))
    with open(os.path.join(root, "Protocol.mv"), "wb") as f:
        f.write(protocol_table(PROTOCOLS if telnet else LOCAL_PROTOCOLS))
    if telnet:
        drop_file = os.path.join(root, "DORINFO1.DEF")
        with open(drop_file, "rb") as f:
            lines = f.read().split(b"\r\n")
        lines[4] = b"%d BAUD,N,8,1" % TELNET_CONNECT_RATE
        with open(drop_file, "wb") as f:
            f.write(b"\r\n".join(lines))
    if not telnet:
        add_outbox_note(root)
    outbox = os.path.join(root, "outbox")
    os.makedirs(outbox, exist_ok=True)
    for name, data in outbox_files().items():
        with open(os.path.join(outbox, name), "wb") as f:
            f.write(data)
    with open(os.path.join(root, "demo.hdb"), "w", encoding="ascii") as f:
        f.write("%s:%d:%s\n" % (hashlib.md5(FAKE_VIRUS).hexdigest(), len(FAKE_VIRUS), VIRUS_NAME))
    with open(os.path.join(root, "default.mv"), "wb") as f:
        f.write(default_choice())
    for directory in ("files/util", "files/games", "files/gfx", "files/text", "files/sysop",
                      "uploads"):
        folder = os.path.join(root, directory)
        for number, (name, description) in enumerate(list_entries(os.path.join(folder,
                                                                                 "FILES.BBS"))):
            if name in OFF_LINE:
                continue
            path = os.path.join(folder, name.lower())
            with open(path, "wb") as f:
                f.write(file_bytes(name, description))
            # Every other file is newer than the caller's last call.
            days = 1 + number if number % 2 == 0 else LAST_CALL_DAYS_AGO + 10 + number * 9
            when = datetime.datetime.combine(today - datetime.timedelta(days=days),
                                             datetime.time(12, 0)).timestamp()
            os.utime(path, (when, when))
    for directory in ("tape", "private"):
        os.makedirs(os.path.join(root, directory), exist_ok=True)


if __name__ == "__main__":
    args = sys.argv[1:]
    telnet = args[:1] == ["--telnet"]
    if telnet:
        args = args[1:]
    if len(args) != 1:
        sys.exit("usage: demo_bbs.py [--telnet] DIRECTORY")
    build(args[0], telnet)
