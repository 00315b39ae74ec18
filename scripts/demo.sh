#!/usr/bin/env bash
# The demo: a small sample BBS (demo/) and the door run for one caller on it.
#
#   bash scripts/demo.sh              a local session of the door on this terminal
#   bash scripts/demo.sh converters   the two area converters on sample BBS area files
#
# The door demo builds morva, the protocol driver mvdsz and the scanner mvscan if needed, copies demo/ to a
# scratch directory, completes it there (scripts/demo_bbs.py writes the user record, the
# protocol table and the files of the areas), and starts the door as a BBS would for a
# caller at the sysop's keyboard: drive C: is the scratch directory (MORVA_DRIVE_C), the
# connect rate in DORINFO1.DEF is 0 (a local session). The scratch directory is removed
# afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

build=${MORVA_DEMO_BUILD:-build/demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVA_TESTS=OFF >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/morva-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

converters() {
  cmake --build "$build" --target qb2morva ra2morva >/dev/null
  run() {  # program, input file, typed upload path
    local dir="$scratch/$1"
    mkdir -p "$dir"
    cp "demo/converters/$2" "$dir/"
    echo "=== $1 in a directory holding $2, typing the upload path $3"
    (cd "$dir" && printf '%s\n' "$3" | "$root/$build/$1")
    echo "--- the Flsearch.mv it wrote (one area per line, CR LF line ends):"
    tr -d '\r' <"$dir/flsearch.mv"
    echo
  }
  run qb2morva flsearch.ctl 'C:\BBS\UPLOADS'
  run ra2morva files.ra 'C:\RA\UPLOADS\'
}

door() {
  if ! [ -t 0 ] || ! [ -t 1 ]; then
    echo "demo: the door's local session needs a terminal (run this in one)" >&2
    exit 1
  fi
  cmake --build "$build" --target morva mvdsz mvscan >/dev/null
  bbs="$scratch/bbs"
  mkdir -p "$bbs"
  (cd demo && tar --exclude=./converters -cf - .) | (cd "$bbs" && tar -xf -)
  /usr/bin/python3 scripts/demo_bbs.py "$bbs"
  echo "Starting the door for JANE CALLER on The Morva Demo BBS (Alt-R or R to leave)..."
  sleep 1
  (
    cd "$bbs"
    export MORVA_DRIVE_C="$bbs" DSZLOG="$bbs/DSZ.LOG" PATH="$root/$build:$PATH"
    export MORVA_DEMO_DOWNLOADS="$scratch/downloads"
    unset MORVA_LINK MORVA_CONSOLE QUICK RA
    "$root/$build/morva"
  )
  echo "The door has ended (exit code 0, as always)."
  if [ -f "$bbs/system.log" ] || [ -f "$bbs/SYSTEM.LOG" ]; then
    echo "--- what it wrote to the BBS system log:"
    tr -d '\r' <"$bbs"/[sS][yY][sS][tT][eE][mM].[lL][oO][gG]
  fi
  if [ -n "$(find "$bbs/uploads" -maxdepth 1 -type f ! -iname files.bbs)" ]; then
    echo "--- the upload list (the demo's protocol uploads the files of tosend/):"
    tr -d '\r' <"$bbs/uploads/FILES.BBS"
  fi
  if [ -d "$scratch/downloads" ]; then
    echo "--- the files JANE CALLER downloaded (the demo's protocol copies them):"
    (cd "$scratch/downloads" && ls -l)
  fi
}

case "${1:-door}" in
  door) door ;;
  converters) converters ;;
  *)
    echo "usage: bash scripts/demo.sh [converters]" >&2
    exit 2
    ;;
esac
