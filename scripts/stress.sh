#!/usr/bin/env bash
# Long runs of the end-to-end checks that ctest runs a few of.
#
#   bash scripts/stress.sh drops [RUNS] [SEED]
#       RUNS (200) sessions of the built door, alternately on pipes and on telnet, each
#       ended at a random moment (menu, listing, lister, download prompt, transfer) by a
#       dropped line, SIGTERM, SIGINT or SIGHUP; each run must hand the record back with
#       what was booked, end with exit code 0 and leave no process behind.
#
# The door is taken from MORVA_TEST_BUILD (build/test), built first when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${MORVA_TEST_BUILD:-build/test}
what=${1:-}
case "$what" in
  drops)
    shift
    if [[ ! -x "$build/morva" ]]; then
      cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=ON >/dev/null
      cmake --build "$build" -j 4
    fi
    export MORVA_SOURCE_DIR=$PWD MORVA_BINARY_DIR=$PWD/$build PYTHONDONTWRITEBYTECODE=1
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    cd tests/e2e
    exec /usr/bin/python3 drops.py "${1:-200}" ${2:+"$2"}
    ;;
  *)
    echo "usage: bash scripts/stress.sh drops [RUNS] [SEED]" >&2
    exit 2
    ;;
esac
