#!/bin/sh
# The demo BBS's download protocol "Local copy" (the first entry of its Protocol.mv). In the
# demo's local session the sysop at the keyboard is the caller, and a terminal takes no
# ZMODEM, so this driver copies the files into the directory named by MORVA_DEMO_DOWNLOADS
# (downloads/ when unset) and logs each one in the result log named by DSZLOG the way a
# protocol driver logs a file it sent: the door then books the download like any other.
#
#   sh localcopy.sh SPEED PATH     one file
#   sh localcopy.sh SPEED @LIST    the files LIST names, one host path a line
#
# Exit code 0 when every file was copied, 1 otherwise.
speed=${1:-0}
arg=${2:-}
target=${MORVA_DEMO_DOWNLOADS:-downloads}
[ -n "${DSZLOG:-}" ] || exit 1
mkdir -p "$target" || exit 1
case $arg in
  @*) paths=$(tr -d '\r' <"${arg#@}") || exit 1 ;;
  *) paths=$arg ;;
esac

status=0
printf '\r\nLocal copy into %s:\r\n' "$target"
while IFS= read -r path; do
  [ -n "$path" ] || continue
  name=${path##*/}
  if cp -- "$path" "$target/$name" 2>/dev/null; then
    size=$(wc -c <"$path" | tr -d ' ')
    letter=z
    printf '  %-12s %9s bytes\r\n' "$name" "$size"
  else
    size=0
    letter=E
    status=1
    printf '  %-12s not copied\r\n' "$name"
  fi
  printf '%s%7s %5s bps %4s cps   0 errors     0 1024 %s 0\r\n' \
    "$letter" "$size" "$speed" "$size" "$path" >>"$DSZLOG"
done <<EOF
$paths
EOF
# A moment to read the lines before the door's screen comes back.
sleep 2
exit "$status"
