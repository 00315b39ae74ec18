#!/bin/sh
# The demo BBS's upload protocol "Local copy" (the upload command of the first entry of its
# Protocol.mv). In the demo's local session the sysop at the keyboard is the caller and a
# terminal sends no ZMODEM, so this driver stands in for the caller's terminal: it copies
# the files waiting in the directory named by MORVA_DEMO_UPLOADS (../outbox when unset)
# into the current directory, which is the upload directory the door changed into, and
# logs each one in the result log named by DSZLOG the way a protocol driver logs a file it
# received: the door then processes the upload like any other. A file already in the
# upload directory (in any letter case) is not overwritten: it is logged as failed.
#
#   sh localsend.sh SPEED          every file waiting
#   sh localsend.sh SPEED NAME     the one file of that name (a protocol for one file)
#
# Exit code 0 when every file was copied, 1 otherwise.
speed=${1:-0}
wanted=${2:-}
source=${MORVA_DEMO_UPLOADS:-../outbox}
[ -n "${DSZLOG:-}" ] || exit 1
[ -d "$source" ] || exit 1

status=0
printf '\r\nLocal copy from %s:\r\n' "$source"
for path in "$source"/*; do
  [ -f "$path" ] || continue
  name=${path##*/}
  if [ -n "$wanted" ]; then
    upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
    [ "$upper" = "$(printf '%s' "$wanted" | tr '[:lower:]' '[:upper:]')" ] || continue
    name=$wanted
  fi
  size=$(wc -c <"$path" | tr -d ' ')
  case $name in
    */* | .* | *[*?[]*) name_ok=no ;;
    *) name_ok=yes ;;
  esac
  if [ "$name_ok" = no ]; then
    letter=E
    status=1
    printf '  %-12s is no name for a file here, not copied\r\n' "$name"
  elif [ -n "$(find . -maxdepth 1 -iname "$name" 2>/dev/null)" ]; then
    letter=E
    status=1
    printf '  %-12s already there, not copied\r\n' "$name"
  elif cp -- "$path" "./$name" 2>/dev/null; then
    letter=Z
    printf '  %-12s %9s bytes\r\n' "$name" "$size"
  else
    letter=E
    status=1
    printf '  %-12s not copied\r\n' "$name"
  fi
  printf '%s%7s %5s bps %4s cps   0 errors     0 1024 %s 0\r\n' \
    "$letter" "$size" "$speed" "$size" "$PWD/$name" >>"$DSZLOG"
done
# A moment to read the lines before the door's screen comes back.
sleep 2
exit "$status"
