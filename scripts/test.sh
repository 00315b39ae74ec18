#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test:
# unit tests, session tests and end-to-end tests of the built programs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MORVA_TEST_BUILD:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=ON -DMORVA_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" || status=$?

# Formatting is checked after the tests so that a run reports both.
bash scripts/check-format.sh || status=1
exit "$status"
