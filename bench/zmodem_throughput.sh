#!/usr/bin/env bash
# ZMODEM throughput of mvdsz sending a 20 MB file, against bare sz piped into rz.
# Every run goes over the same kind of line (two FIFOs between sender and rz) on this
# machine. Bare sz stays silent on such a line; mvdsz runs it at -v, which names each file
# and the end of the batch; "sz -vv", which reports every block, with its reports read by
# a pipe, is measured too for comparison. The runs go in rounds of one of each; prints
# the medians, and the ratio as the median of the rounds' pairs.
#
#   bash bench/zmodem_throughput.sh [BUILD_DIR] [RUNS]    (BUILD_DIR default: build)
set -euo pipefail

build=${1:-build}
runs=${2:-7}
mvdsz=$(realpath "$build/mvdsz")
[ -x "$mvdsz" ] || { echo "no $mvdsz: build the mvdsz target first" >&2; exit 1; }
command -v sz >/dev/null && command -v rz >/dev/null || { echo "lrzsz is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$((20 * 1024 * 1024))
head -c "$size" /dev/urandom >"$work/BIG.BIN"
mkfifo "$work/to_sender" "$work/to_receiver"
export LC_ALL=C

# Runs "$@" as the sender against rz in a fresh directory; prints the seconds it took.
one_run() {
  rm -rf "$work/in" "$work/dsz.log"
  mkdir "$work/in"
  local start end
  start=$(date +%s.%N)
  "$@" <"$work/to_sender" >"$work/to_receiver" 2>/dev/null &
  local sender=$!
  (cd "$work/in" && rz >"$work/to_sender" <"$work/to_receiver" 2>/dev/null)
  wait "$sender"
  end=$(date +%s.%N)
  cmp -s "$work/BIG.BIN" "$work/in/BIG.BIN" || { echo "received file differs" >&2; exit 1; }
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

for _ in $(seq "$runs"); do
  b=$(one_run sz "$work/BIG.BIN")
  v=$(one_run bash -c 'sz -vv "$1" 2> >(cat >/dev/null)' - "$work/BIG.BIN")
  t=$(DSZLOG="$work/dsz.log" one_run "$mvdsz" send 115200 zmodem "$work/BIG.BIN")
  echo "$b $v $t"
done >"$work/rounds"
grep -q "^z$size " "$work/dsz.log" || { echo "no sent line in the log" >&2; exit 1; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bare=$(cut -d' ' -f1 "$work/rounds" | median)
verbose=$(cut -d' ' -f2 "$work/rounds" | median)
tool=$(cut -d' ' -f3 "$work/rounds" | median)
ratio=$(awk '{ print $3 / $1 }' "$work/rounds" | median)

awk -v s="$size" -v b="$bare" -v v="$verbose" -v t="$tool" -v r="$ratio" -v n="$runs" 'BEGIN {
  mb = s / 1048576
  printf "file                        %d bytes, %d rounds, medians\n", s, n
  printf "sz | rz                     %.3f s  %.1f MB/s\n", b, mb / b
  printf "sz -vv 2>pipe | rz          %.3f s  %.1f MB/s\n", v, mb / v
  printf "mvdsz send | rz             %.3f s  %.1f MB/s\n", t, mb / t
  printf "mvdsz / bare sz             %.2f x the time (median of pairs)\n", r
}'
