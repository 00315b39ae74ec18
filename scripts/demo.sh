#!/usr/bin/env bash
# Provisional demo: builds the two area converters, runs each in a scratch copy of the
# sample BBS files in demo/converters (flsearch.ctl of a QuickBBS system, files.ra of a
# Remote Access system), types an upload path for them, and shows the Flsearch.mv made.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

build=${MORVA_DEMO_BUILD:-build/demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVA_TESTS=OFF >/dev/null
cmake --build "$build" --target qb2morva ra2morva >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/morva-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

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
