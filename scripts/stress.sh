#!/usr/bin/env bash
# Runs the shared-list suites (tests/e2e/test_shared_lists.py) at their full sizes; ctest
# runs them smaller. Builds as scripts/test.sh does first.
#
#   scripts/stress.sh nodes [TIMES]   16 nodes x 200 bookings from one list, a caller paging
#                                     through it, 40 rounds of the sysop's maintenance
#   scripts/stress.sh crash [TIMES]   1000 kills of a node in the middle of its bookings
#   scripts/stress.sh all [TIMES]     both
#
# TIMES (default 1) runs the suite that many times over; the first failure stops it.
# MORVA_STRESS_BOOKINGS, MORVA_STRESS_ROUNDS and MORVA_STRESS_KILLS change the sizes.
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
times=${2:-1}
case "$what" in
  nodes) cases=(test_shared_lists.Nodes) ;;
  crash) cases=(test_shared_lists.CrashSafety) ;;
  all) cases=(test_shared_lists.Nodes test_shared_lists.CrashSafety) ;;
  *)
    echo "usage: $0 nodes|crash|all [TIMES]" >&2
    exit 2
    ;;
esac

build=${MORVA_TEST_BUILD:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=ON -DMORVA_BENCH=ON >/dev/null
cmake --build "$build" -j 4 >/dev/null

export MORVA_SOURCE_DIR=$PWD
export MORVA_BINARY_DIR=$PWD/$build
export PYTHONDONTWRITEBYTECODE=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export MORVA_STRESS_BOOKINGS=${MORVA_STRESS_BOOKINGS:-200}
export MORVA_STRESS_ROUNDS=${MORVA_STRESS_ROUNDS:-40}
export MORVA_STRESS_KILLS=${MORVA_STRESS_KILLS:-1000}

cd tests/e2e
for ((run = 1; run <= times; ++run)); do
  echo "stress: run $run of $times"
  /usr/bin/python3 -m unittest -v "${cases[@]}"
done
