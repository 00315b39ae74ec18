"""The sysop's move of files between two areas, killed (SIGKILL) at a random moment, again and
again; after each kill the next maintenance command (file_mover finishing what the killed one
left, as the next door start does) must leave every file moved or not moved: listed in one
area, on disk in that area's directory only. A file listed in both areas, a copy left unlisted
in the other directory, or a file lost counts as a failure.

Meanwhile another node books downloads of the same files as its caller tagged them, in area 1
(move_booker), wherever the files lie by then: at the end every file's counter must be
exactly its number of downloads, none lost with a move in flight, a killed one, or a file
that had already left area 1.

The number of kills is MORVA_STRESS_MOVE_KILLS (40 here; scripts/stress.sh moves runs 200). The
test prints test, tries, failures, and how many kills had left a move half done that the next
command then finished or rolled back."""

import os
import random
import re
import signal
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("MORVA_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
KILLS = int(os.environ.get("MORVA_STRESS_MOVE_KILLS", "40"))
NAMES = ["A.ZIP", "B.ZIP", "C.ZIP"]


def program(name):
    path = os.path.join(BIN, "tests", name)
    return path if os.path.exists(path) else os.path.join(BIN, name)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def entries(list_path, name):
    """How many entry lines of `name` the list holds."""
    return sum(1 for line in read(list_path).decode("cp437").split("\r\n")
               if line.split(" ")[0].upper() == name)


def state(dirs, lists):
    """Per name: (the areas whose list names it, the areas whose directory holds it)."""
    return {name: ([i for i in (0, 1) if entries(lists[i], name) > 0],
                   [i for i in (0, 1) if os.path.exists(os.path.join(dirs[i], name))])
            for name in NAMES}


def counter(list_path, name):
    """The download counter of the entry of `name` (0 without one)."""
    for line in read(list_path).decode("cp437").split("\r\n"):
        if line.split(" ")[0].upper() == name:
            found = re.match(r"\S+\s+[\[<](\d*)[\]>]", line)
            return int(found.group(1) or 0) if found else 0
    return 0


def faults(seen):
    """The names that are doubled, stray or lost in a state()."""
    bad = []
    for name, (listed, on_disk) in seen.items():
        if len(listed) != 1 or on_disk != listed:
            bad.append("%s listed in %s, on disk in %s" % (name, listed, on_disk))
    return bad


class MoveKills(unittest.TestCase):
    def test_a_killed_move_happened_or_did_not(self):
        with tempfile.TemporaryDirectory() as root:
            dirs = [os.path.join(root, "util") + "/", os.path.join(root, "games") + "/"]
            lists = [d + "FILES.BBS" for d in dirs]
            node = os.path.join(root, "node")
            for d in dirs + [node]:
                os.makedirs(d)
            with open(lists[0], "wb") as f:
                f.write(b" Utilities\r\n" + b"".join(
                    b"%-12s File %s\r\n  about %s\r\n" % (n.encode(), n[:1].encode(), n.encode())
                    for n in NAMES))
            with open(lists[1], "wb") as f:
                f.write(b"G.ZIP        A game\r\n")
            for i, name in enumerate(NAMES):
                with open(dirs[0] + name, "wb") as f:
                    f.write(bytes([65 + i]) * (200000 + i))
            with open(dirs[1] + "G.ZIP", "wb") as f:
                f.write(b"g" * 100)
            mover = [program("file_mover"), dirs[0], lists[0], dirs[1], lists[1]]

            stop = os.path.join(root, "stop")
            booker_node = os.path.join(root, "booker")
            os.makedirs(booker_node)
            booker = subprocess.Popen([program("move_booker")] + mover[1:] + [stop] + NAMES,
                                      cwd=booker_node, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
            self.addCleanup(lambda: booker.poll() is None and booker.kill())

            rng = random.Random(27)
            failures = []
            half_done = 0
            for kill in range(KILLS):
                before = (read(lists[0]), read(lists[1]))
                process = subprocess.Popen(mover + ["1000000"] + NAMES, cwd=node,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # Killed once its moves have begun, at a random moment among them.
                deadline = time.monotonic() + 30
                while ((read(lists[0]), read(lists[1])) == before and not os.listdir(node)
                       and time.monotonic() < deadline):
                    time.sleep(0.001)
                time.sleep(rng.uniform(0, 0.05))
                process.send_signal(signal.SIGKILL)
                process.wait()
                if faults(state(dirs, lists)):
                    half_done += 1
                # The next maintenance command finishes or rolls back what was left.
                finished = subprocess.run(mover + ["0"] + NAMES, cwd=node, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(finished.returncode, 0, finished.stderr.decode(errors="replace"))
                bad = faults(state(dirs, lists))
                if bad:
                    failures.append("kill %d: %s" % (kill, "; ".join(bad)))
                self.assertEqual([n for n in os.listdir(node) if re.match(r"(?i)mv\d+-\d+\.int$", n)],
                                 [], "kill %d" % kill)
                # Every byte of every file where it is.
                for name, (listed, _) in state(dirs, lists).items():
                    if listed:
                        i = NAMES.index(name)
                        self.assertEqual(read(dirs[listed[0]] + name),
                                         bytes([65 + i]) * (200000 + i), name)
            with open(stop, "w"):
                pass
            out, err = booker.communicate(timeout=120)
            self.assertEqual(booker.returncode, 0, err.decode(errors="replace"))
            booked = {line.split()[0]: int(line.split()[1]) for line in out.decode().splitlines()}
            # The lists' next rewrites apply what their journals still hold.
            for i in (0, 1):
                done = subprocess.run([program("download_booker"), dirs[i], lists[i], "0", "A.ZIP"],
                                      cwd=booker_node, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
            counted = {name: counter(lists[0], name) + counter(lists[1], name) for name in NAMES}
            lost = sum(booked.get(name, 0) - counted[name] for name in NAMES)
            print("\nmove killed: %d tries, %d failures (doubled, stray or lost); %d kills had "
                  "left a move half done; %d downloads booked meanwhile, %d counters lost" %
                  (KILLS, len(failures), half_done, sum(booked.values()), lost))
            self.assertEqual(failures, [])
            self.assertEqual(counted, {name: booked.get(name, 0) for name in NAMES})
            self.assertGreater(sum(booked.values()), 0)
            self.assertGreater(half_done, 0, "no kill came in the middle of a move")


if __name__ == "__main__":
    unittest.main()
