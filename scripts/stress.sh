#!/usr/bin/env bash
# Long runs of the end-to-end checks that ctest runs a few of, or runs smaller.
#
#   bash scripts/stress.sh drops [RUNS] [SEED]
#       RUNS (200) sessions of the built door, alternately on pipes and on telnet, each
#       ended at a random moment (menu, listing, lister, download prompt, transfer) by a
#       dropped line, SIGTERM, SIGINT or SIGHUP; each run must hand the record back with
#       what was booked, end with exit code 0 and leave no process behind.
#   bash scripts/stress.sh nodes [TIMES]
#       16 nodes x 200 bookings from one list while a caller pages through it and the
#       sysop's maintenance rewrites it 40 rounds (tests/e2e/test_shared_lists.py).
#   bash scripts/stress.sh crash [TIMES]
#       1000 kills of a node in the middle of its bookings, on a small list and on one big
#       enough that its counters gather in the journal (each kill then followed by the next
#       rewrite); the same file.
#   bash scripts/stress.sh lists [TIMES]
#       both of the above.
#   bash scripts/stress.sh moves [KILLS]
#       KILLS (200) SIGKILLs of the sysop's move of files between two areas, each followed by
#       the next maintenance command, while another node books downloads of the moved files;
#       counts files listed in both areas, copies left unlisted, files lost and counters
#       lost (tests/e2e/test_move_kills.py): test, tries, failures.
#   bash scripts/stress.sh slow
#       the lists on slow storage: a FUSE passthrough at 8 MiB/s (tests/e2e/slowfs.py), a
#       30 MB FILES.BBS, 16 nodes x 200 bookings, two nodes' uploads, the sysop's maintenance
#       and a caller paging 100 times (tests/e2e/slow_lists.py; MORVA_SLOW_* change the
#       sizes): test, tries, failures, the longest booking and the pager's longest wait
#       (and each page it waited more than 5 s for). On another build (a Release one with
#       the tests): cd tests/e2e && MORVA_BINARY_DIR=BUILD /usr/bin/python3 slow_lists.py
#       Needs /dev/fuse, fuse3 and python3-fuse; exit code 2 when it cannot mount.
#   bash scripts/stress.sh uploads [TRIES] [SEED]
#       signals during upload processing: TRIES (40) uploads of four files through the built
#       door for each of SIGTERM, SIGHUP, SIGKILL and a dropped line, at a random moment of
#       the scan; prints test, tries, failures (tests/e2e/upload_signals.py).
#   bash scripts/stress.sh archives [TRIES] [SEED]
#       hostile archives built at run time against mvscan (bombs, deep trees, path tricks,
#       a hanging unpacker; TRIES (20) of each, twice as many signals of each kind during a
#       conversion): prints test, tries, failures (tests/e2e/hostile_archives.py).
#
# TIMES (1) runs a suite that many times over; the first failure stops it.
# MORVA_STRESS_BOOKINGS, MORVA_STRESS_ROUNDS and MORVA_STRESS_KILLS change the sizes.
# The programs are taken from MORVA_TEST_BUILD (build/test), brought up to date first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizer-env.sh
build=${MORVA_TEST_BUILD:-build/test}
what=${1:-}

# Configures and builds the sanitizer build the suites run (only what changed), so that a
# suite never runs programs older than the sources.
build_programs() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=ON \
    -DMORVA_WERROR=ON >/dev/null
  cmake --build "$build" -j 4
}

lists() {
  local times=${1:-1}
  shift
  build_programs
  export MORVA_SOURCE_DIR=$PWD MORVA_BINARY_DIR=$PWD/$build PYTHONDONTWRITEBYTECODE=1
  export MORVA_STRESS_BOOKINGS=${MORVA_STRESS_BOOKINGS:-200}
  export MORVA_STRESS_ROUNDS=${MORVA_STRESS_ROUNDS:-40}
  export MORVA_STRESS_KILLS=${MORVA_STRESS_KILLS:-1000}
  cd tests/e2e
  for ((run = 1; run <= times; ++run)); do
    echo "stress: run $run of $times"
    /usr/bin/python3 -m unittest -v "$@"
  done
}

case "$what" in
  drops)
    shift
    build_programs
    export MORVA_SOURCE_DIR=$PWD MORVA_BINARY_DIR=$PWD/$build PYTHONDONTWRITEBYTECODE=1
    cd tests/e2e
    exec /usr/bin/python3 drops.py "${1:-200}" ${2:+"$2"}
    ;;
  archives)
    shift
    build_programs
    export MORVA_BINARY_DIR=$PWD/$build PYTHONDONTWRITEBYTECODE=1
    cd tests/e2e
    exec /usr/bin/python3 hostile_archives.py "${1:-20}" ${2:+"$2"}
    ;;
  moves)
    build_programs
    export MORVA_BINARY_DIR=$PWD/$build PYTHONDONTWRITEBYTECODE=1
    export MORVA_STRESS_MOVE_KILLS=${2:-200}
    cd tests/e2e
    exec /usr/bin/python3 -m unittest -v test_move_kills
    ;;
  slow)
    build_programs
    export MORVA_BINARY_DIR=$PWD/$build PYTHONDONTWRITEBYTECODE=1
    cd tests/e2e
    exec /usr/bin/python3 slow_lists.py
    ;;
  uploads)
    shift
    build_programs
    export MORVA_SOURCE_DIR=$PWD MORVA_BINARY_DIR=$PWD/$build PYTHONDONTWRITEBYTECODE=1
    cd tests/e2e
    exec /usr/bin/python3 upload_signals.py "${1:-40}" ${2:+"$2"}
    ;;
  nodes) lists "${2:-1}" test_shared_lists.Nodes ;;
  crash) lists "${2:-1}" test_shared_lists.CrashSafety ;;
  lists) lists "${2:-1}" test_shared_lists.Nodes test_shared_lists.CrashSafety ;;
  *)
    echo "usage: bash scripts/stress.sh drops [RUNS] [SEED] | archives [TRIES] [SEED] |" \
      "uploads [TRIES] [SEED] | moves [KILLS] | slow |" \
      "nodes|crash|lists [TIMES]" >&2
    exit 2
    ;;
esac
