#!/usr/bin/env bash
# Seconds per file of mvscan through a running clamd (--clamd) against mvscan through
# clamscan, which loads the signature database anew for every file. Both use the same
# self-made database of SIGNATURES MD5 signatures of random data (sigtool --md5's form),
# with a clamd of its own on a private socket; each scans FILES small files, one mvscan
# per file as the door runs it. Prints the median of each and the ratio.
#
#   bash bench/clamd_scan.sh [BUILD_DIR] [SIGNATURES] [FILES]
#   (defaults: build, 2000000, 5; about 15 seconds here)
set -euo pipefail

build=${1:-build}
signatures=${2:-2000000}
files=${3:-5}
mvscan=$(realpath "$build/mvscan")
[ -x "$mvscan" ] || { echo "no $mvscan: build the mvscan target first" >&2; exit 1; }
clamd=$(command -v clamd || echo /usr/sbin/clamd)
[ -x "$clamd" ] || { echo "clamd is not installed (clamav-daemon)" >&2; exit 1; }
command -v clamscan >/dev/null || { echo "clamscan is not installed (clamav)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/db" "$work/up"
python3 - "$work/db/big.hdb" "$signatures" <<'PY'
import hashlib, os, sys
with open(sys.argv[1], "w") as f:
    for i in range(int(sys.argv[2])):
        data = os.urandom(32)
        f.write(f"{hashlib.md5(data).hexdigest()}:{len(data)}:Bench.Sig{i}\n")
PY
for i in $(seq "$files"); do head -c 65536 /dev/urandom >"$work/up/F$i.BIN"; done
user=
if [ "$(id -u)" -eq 0 ] && id clamav >/dev/null 2>&1; then
  chown -R clamav "$work/db" && chown clamav "$work" && user="User clamav"
fi
cat >"$work/clamd.conf" <<CONF
LocalSocket $work/clamd.sock
DatabaseDirectory $work/db
Foreground yes
$user
CONF
"$clamd" -c "$work/clamd.conf" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1200); do [ -S "$work/clamd.sock" ] && break; sleep 0.1; done
[ -S "$work/clamd.sock" ] || { echo "clamd did not start" >&2; exit 1; }

# Runs mvscan with "$@" on every file; prints the seconds of each run, one a line.
runs() {
  for f in "$work"/up/*.BIN; do
    local start end
    start=$(date +%s.%N)
    "$mvscan" "$@" "$f" 2>/dev/null || { echo "mvscan $* $f failed" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$end" -v b="$start" 'BEGIN { print a - b }'
  done
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

clamd_s=$(runs --clamd="$work/clamd.sock" | median)
clamscan_s=$(runs --database "$work/db/big.hdb" | median)
printf 'database: %d signatures, %d files of 64 KB\n' "$signatures" "$files"
printf 'mvscan --clamd:     %.3f s per file (median)\n' "$clamd_s"
printf 'mvscan (clamscan):  %.3f s per file (median)\n' "$clamscan_s"
awk -v a="$clamscan_s" -v b="$clamd_s" 'BEGIN { printf "clamscan / clamd:   %.0fx\n", a / b }'
