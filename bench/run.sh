#!/usr/bin/env bash
# Every benchmark row in one run: builds the Release build with the benchmarks
# (build/rel), measures each row on the real programs as a caller meets them, in
# interleaved pairs against the tool a sysop would compare with, and prints one table:
# work, door, peer, ratio (the median of the pairs' ratios), pairs.
#
#   bash bench/run.sh [PAIRS] [ROW ...]
#
# PAIRS defaults to 7. ROWs (default all): text S100 K200 K400 N100 N200 L20000 L200000
# prompt zmodem idle. The search and listing rows name the page prompts the door answered:
# each is a round trip to the caller that the tool does not make, and the prompt row
# measures one (the median of 2,000). The ZMODEM rows move MORVA_BENCH_MB (default 200) MB. MORVA_BENCH_BUILD
# names another build directory (already built; nothing is built then). The machine may
# be busy: a busy moment falls on both sides of a pair, and a noisy row can be run again
# alone.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pairs=${1:-7}
shift || true
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(text S100 K200 K400 N100 N200 L20000 L200000 prompt zmodem idle)

build=${MORVA_BENCH_BUILD:-}
if [ -z "$build" ]; then
  build="$root/build/rel"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVA_BENCH=ON \
    -DMORVA_TESTS=OFF >/dev/null
  cmake --build "$build" >/dev/null
fi
build=$(realpath "$build")
export LC_ALL=C

results=$(mktemp)
trap 'rm -f "$results"' EXIT
row() { printf '%s\n' "$1" >>"$results"; }

for name in "${rows[@]}"; do
  case "$name" in
    text)
      out=$("$build/bench/bench_show_text_file" 1 "$pairs")
      row "$(sed -n 's/^show_text_file: door median \([0-9.]*\) s.*cat median \([0-9.]*\) s.*pairs \([0-9.]*\)x$/ROW|1 MB text to a caller, with start-up|\1 s|cat \2 s|\3x/p' <<<"$out")|$pairs"
      ;;
    S* | K* | N* | L*)
      /usr/bin/python3 "$root/bench/caller_rows.py" "$build" "$pairs" "$name" | grep '^ROW|' >>"$results"
      ;;
    prompt)
      row "page prompt round trip on pipes, caller answering at once|$("$build/bench/bench_caller" --round-trip 2000) us|-|-|2000"
      ;;
    zmodem)
      out=$(MORVA_BENCH_MB=${MORVA_BENCH_MB:-200} bash "$root/bench/door_zmodem_throughput.sh" \
        "$build" "$pairs")
      ZMODEM_OUT="$out" /usr/bin/python3 - "$pairs" >>"$results" <<'PYTHON'
import os, re, sys
out = os.environ["ZMODEM_OUT"]
pairs = sys.argv[1]
def median(label):
    return re.search(re.escape(label) + r"\s+([0-9.]+) s", out).group(1)
def ratio(label):
    return re.search(re.escape(label) + r"\s+([0-9.]+) x", out).group(1)
cpu = re.search(r"door relay \| caller \| rz.*door CPU at most [0-9.]+ s, median ([0-9.]+) s",
                out).group(1)
size = re.search(r"file (\d+) bytes", out).group(1)
mb = int(size) // 1048576
print("ROW|ZMODEM %d MB download, pipes|%s s|bare lrzsz %s s|%sx|%s" % (
    mb, median("pipes:  door (mvdsz) | rz"), median("pipes:  sz | rz"),
    ratio("pipes:  door / bare sz"), pairs))
print("ROW|ZMODEM %d MB download, telnet|%s s|lrzsz, no door %s s|%sx|%s" % (
    mb, median("telnet: door relay | caller | rz"), median("telnet: sz | caller relay | rz"),
    ratio("telnet: door / no door"), pairs))
print("ROW|telnet relay CPU per 200 MB (median, from %d MB)|%.2f s|-|-|%s" % (
    mb, float(cpu) * 200 / mb, pairs))
PYTHON
      ;;
    idle)
      out=$("$build/bench/bench_idle_wait")
      row "$(sed -n 's/^idle_wait: CPU time \([0-9.]*\) s = \([0-9.]*\)% of one core.*/ROW|idle door at a prompt, 30 s|\1 s CPU (\2% of a core)|-|-|1/p' <<<"$out")"
      ;;
    *)
      echo "unknown row $name" >&2
      exit 2
      ;;
  esac
done

printf '| %s | %s | %s | %s | %s |\n' work door peer ratio pairs
printf '|---|---|---|---|---|\n'
sed 's/^ROW|//' "$results" | while IFS='|' read -r work door peer ratio n; do
  printf '| %s | %s | %s | %s | %s |\n' "$work" "$door" "$peer" "$ratio" "$n"
done
