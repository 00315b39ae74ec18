"""The built door over a file list in the style of a 1990s shareware BBS's FILES.BBS (written
for this test): heading lines, names not padded to 12 columns, a TAB after a name, long
continuation lines, some wider than 80 columns, bracketed words such as [Russian], <ASP>
and [Registered] in the descriptions, and a FILES.BBS line that ends the text search. An
ANSI caller (the sysop) pages through it, tags a file that stands under a wrapped row,
downloads it (the counter is booked, the bracketed words stay), searches the lists for a
word and kills an entry that has continuation lines."""

import os
import re
import shutil
import unittest

from door_harness import Bbs, PipeDoor, protocol_record

SOURCE = os.environ.get("MORVA_SOURCE_DIR",
                        os.path.join(os.path.dirname(__file__), "..", ".."))

WIDE = ("   Includes the complete reference of every command and setting, a tutorial for "
        "first-time users and a list of the boards that carry the newest version")  # 153

LIST_LINES = [
    " ===========================================================================",
    "  Utilities - DOS utilities, archivers and file formats      Updated 12/15/2010",
    " ===========================================================================",
    "au202.zip  12/15/2010 AudioUtil 2.02: plays and converts VOC, WAV and",
    "           SND files from the DOS prompt. Needs a Sound Blaster or",
    "           compatible card. <ASP> Registration $15.",
    "PKZ204G.EXE [112] <ASP> PKZIP 2.04g, the archiver everybody uses",
    WIDE,
    "TDRFMT.DOC   .TDR format description (ARVID) [Russian]",
    "           Russian text, CP866; the tables are in English.",
    "LHA213.EXE\tLHA 2.13, the LZH archiver by H. Yoshizaki. Freeware.",
    "qedit3.zip  [Registered] QEdit 3.0 text editor, fast and small, with macros, "
    "column blocks and a configurable keyboard, for DOS 3.3 and up",
    "           Runs in 64K. Upgrade from 2.x at half price.",
    "FILES.BBS",
    "RUSDOC.ZIP   Russian documentation for everything above (after the end marker)",
]
LIST = ("\r\n".join(LIST_LINES) + "\r\n").encode("cp437")
FILES = {"au202.zip": 30000, "pkz204g.exe": 202574, "tdrfmt.doc": 7311, "lha213.exe": 43561,
         "qedit3.zip": 120000, "rusdoc.zip": 5000}


def head(name, size):
    """The start of an entry's first row: the name field and the size field."""
    return name.ljust(12) + str(size).rjust(7) + " "


class ShareWareListTest(unittest.TestCase):
    def test_page_tag_download_and_search_a_shareware_list(self):
        bbs = Bbs()
        self.addCleanup(bbs.cleanup)
        bbs.drop[9] = "1"  # ANSI
        bbs.drop[10] = "100"  # a sysop: maintenance mode
        bbs.write("files/util/FILES.BBS", LIST)
        for name, size in FILES.items():
            bbs.write("files/util/" + name, bytes([len(name)]) * size)
        # The demo's local protocol: it copies the files and logs them as sent.
        shutil.copy(os.path.join(SOURCE, "demo", "localcopy.sh"), bbs.file("localcopy.sh"))
        bbs.protocols = [protocol_record("L", "Local copy", "sh localcopy.sh B$", "")]
        downloads = bbs.file("downloads")
        door = PipeDoor(bbs, env={"MORVA_DEMO_DOWNLOADS": downloads})
        self.addCleanup(door.close)
        screen = door.caller

        door.wait_for_prompt()
        door.type("L")
        at = door.wait_for(b"Choice \x1b[0;36m>", after=door.wait_for(b"File Directories"))
        door.type("A")
        at = door.wait_for(b"T\x1b[0;1;35m)ag/Untag", after=at)
        door.settle()
        # The page as the lister reads it: every line at its row, the wide ones on the rows
        # they wrap onto.
        rows = [screen.row(r) for r in range(1, 24)]
        self.assertEqual(rows[0].rstrip(), LIST_LINES[0])
        self.assertTrue(rows[3].startswith(head("au202.zip", 30000)), rows[3])
        self.assertTrue(rows[4].startswith(" " * 29 + "VOC, WAV and"), rows[4])
        self.assertEqual(rows[5].rstrip(), LIST_LINES[4])
        self.assertTrue(rows[7].startswith(head("PKZ204G.EXE", 202574)), rows[7])
        self.assertIn("[112] <ASP> PKZIP 2.04g", rows[7])
        self.assertEqual(rows[9], WIDE[:80])  # 153 columns on two rows
        self.assertEqual(rows[10].rstrip(), WIDE[80:])
        self.assertTrue(rows[11].startswith(head("TDRFMT.DOC", 7311)), rows[11])
        self.assertIn(".TDR format description (ARVID) [Russian]", rows[11])
        self.assertTrue(rows[13].startswith(head("LHA213.EXE", 43561)), rows[13])  # the TAB
        self.assertTrue(rows[15].startswith(head("qedit3.zip", 120000)), rows[15])
        self.assertIn("[Registered] QEdit 3.0", rows[15])
        self.assertTrue(rows[19].startswith(head("RUSDOC.ZIP", 5000)), rows[19])
        self.assertTrue(rows[21].startswith(" Tags:0 "), rows[21])

        # Down twice (au202, PKZ204G, TDRFMT: the wrapped rows between are passed over) and
        # tag: the highlight is on TDRFMT.DOC, under the wrapped row.
        door.type("22T")
        at = door.wait_for(b"Tags:\x1b[0;36m1 Tag K:7 ", after=at)
        self.assertEqual(screen.cell(12, 1).bg, "blue")
        self.assertNotEqual(screen.cell(11, 1).bg, "blue")
        door.type("D")
        at = door.wait_for(b"Download Tagged files? Y/N>", after=at)
        door.type("Y")
        at = door.wait_for(b"Logoff after Download?", after=at)
        door.type("N")
        at = door.wait_for(b"Hit enter to start Download", after=at)
        door.type("\r")
        at = door.wait_for_prompt(after=at, timeout=60)
        with open(os.path.join(downloads, "tdrfmt.doc"), "rb") as f:
            self.assertEqual(f.read(), bbs.read("files/util/tdrfmt.doc"))
        # The counter opens the description; the bracketed words and every other line stay.
        booked = bbs.read("files/util/FILES.BBS").decode("cp437").split("\r\n")[:-1]
        self.assertEqual(len(booked), len(LIST_LINES))
        tdr = LIST_LINES.index("TDRFMT.DOC   .TDR format description (ARVID) [Russian]")
        self.assertEqual(booked[tdr], "TDRFMT.DOC   [1].TDR format description (ARVID) [Russian]")
        self.assertEqual(booked[:tdr] + booked[tdr + 1:], LIST_LINES[:tdr] + LIST_LINES[tdr + 1:])

        # The text search, in any letter case: the lines holding the word up to the
        # FILES.BBS line, the entry's line with its new counter and a continuation line.
        door.type("K")
        at = door.wait_for(b"Enter String To Search For >", after=at)
        door.type("russian\r")
        start = door.wait_for(b"Searching...", after=at)
        at = door.wait_for(b"End of Search...", after=start)
        found = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", door.output()[start:at])
        self.assertIn(b"TDRFMT.DOC   [1].TDR format description (ARVID) [Russian]\r\n", found)
        self.assertIn(b"           Russian text, CP866; the tables are in English.\r\n", found)
        self.assertNotIn(b"RUSDOC.ZIP", found)
        self.assertIsNotNone(screen.find("End of Search..."))
        door.type("\r")
        at = door.wait_for_prompt(after=at)

        # The sysop's kill of the first entry, an unpadded name with two continuation
        # lines: the entry goes with them, and its file.
        door.type("L")
        at = door.wait_for(b"File Directories", after=at)
        at = door.wait_for(b"Choice \x1b[0;36m>", after=at)
        door.type("!")
        at = door.wait_for(b"mOn\r\n", after=at)  # "Status: On", in colour
        door.type("A")
        at = door.wait_for(b"T\x1b[0;1;35m)ag/Untag", after=at)
        door.settle()
        self.assertTrue(screen.row(4).startswith("au202.zip"), screen.row(4))
        door.type("K")
        at = door.wait_for(b" Kill This File ? ", after=at)
        door.type("Y")
        at = door.wait_for(b"T\x1b[0;1;35m)ag/Untag", after=at)
        killed = bbs.read("files/util/FILES.BBS").decode("cp437").split("\r\n")[:-1]
        self.assertEqual(killed, booked[:3] + booked[6:])
        self.assertFalse(bbs.exists("files/util/au202.zip"))
        door.type("Q")
        door.wait_for(b"File Directories", after=at)
        door.type("=")
        door.wait_for_prompt(after=at)
        door.type("R")
        self.assertEqual(door.finish(timeout=30), 0)
        self.assertEqual(bbs.user_record_after()["UserDownloads"], 3 + 1)


if __name__ == "__main__":
    unittest.main()
