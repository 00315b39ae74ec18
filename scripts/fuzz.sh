#!/usr/bin/env bash
# The long fuzzing run: builds the libFuzzer targets with clang (build/fuzz) and runs every
# target, for 10 minutes in all by default.
#
#   MORVA_FUZZ_SECONDS  the whole run's wall-clock time (600)
#   MORVA_FUZZ_JOBS     targets run at once (4); each gets SECONDS * JOBS / targets
#   MORVA_FUZZ_TIMEOUT  seconds one input may take before it counts as a hang (10)
#   MORVA_FUZZ_BUILD    the build dir (build/fuzz)
#   arguments           target names (config_file, telnet_input, ...) to run only those
#
# New corpus entries are kept in BUILD/scratch/NAME/corpus (never in the tree), inputs that
# crashed, leaked or hung in BUILD/scratch/NAME/artifacts, each run's output in
# BUILD/scratch/NAME.log. Exits non-zero when any target found anything.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${MORVA_FUZZ_BUILD:-build/fuzz}
total=${MORVA_FUZZ_SECONDS:-600}
jobs=${MORVA_FUZZ_JOBS:-4}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DMORVA_WERROR=ON \
  -DMORVA_FUZZ=ON -DMORVA_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target fuzz_targets

if (($#)); then
  targets=("$@")
else
  mapfile -t targets < <(cd tests/fuzz && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//')
fi
each=$((total * jobs / ${#targets[@]}))
if ((each > total)); then each=$total; fi
if ((each < 1)); then each=1; fi
echo "fuzz: ${#targets[@]} targets, $jobs at a time, ${each}s each"

source scripts/sanitizer-env.sh
scratch=$build/scratch
mkdir -p "$scratch"
run() {
  local name=$1
  if bash tests/fuzz/run_fuzz.sh "$build/tests/fuzz/fuzz_$name" "tests/fuzz/corpus/$name" \
    "$scratch/$name" "$each" >"$scratch/$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -E '^#[0-9]+.*DONE' "$scratch/$name.log" | tail -1)"
  else
    echo "fuzz: $name: FAILED (see $scratch/$name.log and $scratch/$name/artifacts)"
    return 1
  fi
}

status=0
running=0
pids=()
for name in "${targets[@]}"; do
  if [ ! -x "$build/tests/fuzz/fuzz_$name" ]; then
    echo "fuzz: no target $name" >&2
    status=1
    continue
  fi
  run "$name" &
  pids+=($!)
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"
