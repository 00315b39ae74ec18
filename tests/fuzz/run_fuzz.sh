#!/usr/bin/env bash
# Runs one fuzz target for a while: run_fuzz.sh [--fresh] BINARY SEEDS SCRATCH SECONDS
# New corpus entries go to SCRATCH/corpus (emptied first with --fresh), crash, leak and
# timeout inputs to SCRATCH/artifacts; the seeds in SEEDS are only read. The status is
# libFuzzer's: non-zero for a crash, a sanitizer report, a leak, a hang (-timeout) or
# running out of memory.
set -euo pipefail
fresh=0
if [ "${1:-}" = "--fresh" ]; then
  fresh=1
  shift
fi
binary=$1 seeds=$2 scratch=$3 seconds=$4
if ((fresh)); then rm -rf "$scratch/corpus"; fi
mkdir -p "$scratch/corpus" "$scratch/artifacts"
exec "$binary" -max_total_time="$seconds" -timeout="${MORVA_FUZZ_TIMEOUT:-10}" \
  -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" "$seeds"
