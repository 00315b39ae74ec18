#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test:
# unit tests, session tests and end-to-end tests of the built programs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MORVA_TEST_BUILD:-build/test}
# The fuzz targets, built with clang in a build dir of their own; ctest runs each briefly.
fuzz_build=$build-fuzz
fuzz_option=(-DMORVA_FUZZ_BUILD=)
if command -v clang++ >/dev/null; then
  cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DMORVA_WERROR=ON \
    -DMORVA_FUZZ=ON -DMORVA_TESTS=OFF >/dev/null
  fuzz_option=(-DMORVA_FUZZ_BUILD="$(cd "$fuzz_build" && pwd)")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=ON -DMORVA_BENCH=ON -DMORVA_WERROR=ON \
  "${fuzz_option[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
if [ "${fuzz_option[0]}" != -DMORVA_FUZZ_BUILD= ]; then cmake --build "$fuzz_build" -j "$(nproc)" --target fuzz_targets; fi

source scripts/sanitizer-env.sh
status=0
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)" || status=$?

# Formatting is checked after the tests so that a run reports both.
bash scripts/check-format.sh || status=1
exit "$status"
