#!/usr/bin/env bash
# The demo: a small sample BBS (demo/) and the door run for one caller on it.
#
#   bash scripts/demo.sh               a local session of the door on this terminal
#   bash scripts/demo.sh telnet [PORT] the door on a telnet line (default port 2323) for a
#                                      BBS terminal such as SyncTERM on this machine
#   bash scripts/demo.sh converters    the two area converters on sample BBS area files
#
# The door demo builds morva and the tools it runs (mvdsz, mvscan) if needed, copies demo/
# to a scratch directory, completes it there (scripts/demo_bbs.py writes the user record, the
# protocol table, the files of the areas and the files to upload), and starts the door as a
# BBS would: drive C: is the scratch directory (MORVA_DRIVE_C). Locally the connect rate in
# DORINFO1.DEF is 0 (the caller is at the sysop's keyboard) and the protocol copies files;
# on telnet the caller has a real line and the ZMODEM, YMODEM and XMODEM entries of mvdsz,
# and this terminal shows the sysop's screen. Uploads are scanned by mvscan with the demo's
# own signature database (demo.hdb), so no network is needed. The scratch directory is
# removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: bash scripts/demo.sh [telnet [PORT] | converters]" >&2
  exit 2
}

bash scripts/setup.sh

build=${MORVA_DEMO_BUILD:-build/demo}
if ! [ -f "$build/build.ninja" ]; then
  echo "demo: configuring a Release build in $build (the first run builds for a minute or less)"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVA_TESTS=OFF \
  -DMORVA_MANPAGES=OFF >/dev/null

# Builds the programs named, showing ninja's progress (one line per step) under a heading;
# quiet when all are up to date. A dry run cannot tell: the check of the build's globbed
# source lists always runs and always looks like a step (and makes a dry run stop at a
# re-run of CMake), so the build runs and its own progress lines decide.
build_programs() {
  cmake --build "$build" --target "$@" | awk -v what="$*" -v dir="$build" '
    /^\[[0-9]+\/[0-9]+\] (Re-checking globbed directories|Re-running CMake)/ { next }
    /^ninja: (Entering directory|no work to do)/ || /^-- / { next }
    !shown { print "demo: building " what " in " dir; shown = 1 }
    { print; fflush() }'
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/morva-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

converters() {
  build_programs qb2morva ra2morva
  run() {  # program, input file, typed upload path
    local dir="$scratch/$1"
    mkdir -p "$dir"
    cp "demo/converters/$2" "$dir/"
    echo "=== $1 in a directory holding $2, typing the upload path $3"
    # Through a pipe the converter does not clear the screen, so both stay readable.
    (cd "$dir" && printf '%s\n' "$3" | "$root/$build/$1" | cat)
    echo
    echo "--- the Flsearch.mv it wrote (one area per line, CR LF line ends):"
    tr -d '\r' <"$dir/flsearch.mv"
    echo
  }
  run qb2morva flsearch.ctl 'C:\BBS\UPLOADS'
  run ra2morva files.ra 'C:\RA\UPLOADS\'
}

# The scratch BBS, completed for a local session or a telnet caller.
prepare_bbs() {
  build_programs morva mvdsz mvscan mvview
  bbs="$scratch/bbs"
  mkdir -p "$bbs"
  (cd demo && tar --exclude=./converters -cf - .) | (cd "$bbs" && tar -xf -)
  /usr/bin/python3 scripts/demo_bbs.py "$@" "$bbs"
}

# Runs the door in the scratch BBS with the environment a BBS would give it.
run_door() {
  (
    cd "$bbs"
    export MORVA_DRIVE_C="$bbs" DSZLOG="$bbs/DSZ.LOG"
    export MORVA_CLAMSCAN_DB="$bbs/demo.hdb"
    export MORVA_DEMO_DOWNLOADS="$scratch/downloads" MORVA_DEMO_UPLOADS="$bbs/outbox"
    unset QUICK RA
    # What the upload directories hold before the call: uploads are re-dated (to 12:30
    # of the day), so the files of the call are told from the others by name.
    upload_files >"$scratch/before"
    "$@" "$root/$build/morva"
  )
}

# The files in the directories uploads reach (the upload directories and the sysop's
# CHECK/ for uploads that failed their check), sorted, the lists left out.
upload_files() {
  (cd "$bbs" && { find uploads private CHECK -type f ! -iname files.bbs 2>/dev/null || true; } |
    LC_ALL=C sort)
}

report() {
  echo "The door has ended (exit code 0, as always)."
  if [ -f "$bbs/SYSTEM.LOG" ]; then
    echo "--- what it wrote to the BBS system log:"
    tr -d '\r' <"$bbs/SYSTEM.LOG"
  fi
  if [ -d "$scratch/downloads" ]; then
    echo "--- the files JANE CALLER downloaded (the demo's protocol copies them):"
    (cd "$scratch/downloads" && ls -l)
  fi
  local uploaded
  uploaded=$(upload_files | LC_ALL=C comm -13 "$scratch/before" -)
  if [ -n "$uploaded" ]; then
    echo "--- the files uploaded during the call (CHECK/ holds those kept for the sysop):"
    (cd "$bbs" && printf '%s\n' "$uploaded" | xargs -d '\n' ls -l --)
  fi
}

door() {
  if ! [ -t 0 ] || ! [ -t 1 ]; then
    echo "demo: the door's local session needs a terminal (run this in one)" >&2
    exit 1
  fi
  prepare_bbs
  echo "Starting the door for JANE CALLER, the sysop, on The Morva Demo BBS (R to leave)."
  echo "Uploads (U) send the files of the demo's outbox: SPACEQ2.ZIP (clean), DAMAGED.ZIP"
  echo "(a broken archive) and FAKEVIRS.COM (a virus to the demo's scanner database)."
  sleep 2
  run_door env -u MORVA_LINK -u MORVA_CONSOLE
  report
}

telnet() {
  local port=${1:-2323}
  if ! [[ $port =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
    echo "demo: $port is no port number (1 to 65535)" >&2
    exit 2
  fi
  prepare_bbs --telnet
  local console=()
  echo "The door waits for one telnet caller on 127.0.0.1:$port: connect a BBS terminal"
  echo "(SyncTERM: telnet to localhost port $port; or telnet in a desktop terminal, which"
  echo "gets UTF-8) and download or upload with ZMODEM,"
  echo "YMODEM or XMODEM. Ctrl-C here stops the door before a caller is on."
  if [ -t 0 ] && [ -t 1 ]; then
    console=(MORVA_CONSOLE="$(tty)")
    echo "This terminal becomes the sysop's screen: empty until the caller is on, then"
    echo "what the caller sees, with the status lines and the sysop's keys (Alt-H hangs up)."
    read -r -p "Press Enter to start the door... " _
  else
    console=(-u MORVA_CONSOLE)
  fi
  # The caller's terminal type chooses its character set: a BBS terminal gets the PC
  # characters, a desktop telnet in xterm or tmux gets them in UTF-8.
  run_door env MORVA_LINK="telnet:$port" MORVA_CALLER_CHARSET=auto "${console[@]}"
  report
}

case "${1:-door}" in
  door) (($# <= 1)) || usage; door ;;
  telnet) (($# <= 2)) || usage; telnet "${2:-}" ;;
  converters) (($# <= 1)) || usage; converters ;;
  *) usage ;;
esac
