#!/bin/sh
# The demo BBS's archive viewer (Morva.cnf line 5: "sh zipview.sh"). The door runs it from
# the main menu's "V" with the caller's line as its input and output: it asks for a file
# name, finds it in the demo's file areas and lists what the archive holds.
printf '\r\n\033[0;1;36mArchive to view (Enter to go back): \033[0;1;37m'
IFS= read -r name || exit 0
name=$(printf '%s' "$name" | tr -d '\r')
[ -n "$name" ] || exit 0
found=$(find files uploads -type f -iname "$name" 2>/dev/null | head -n 1)
printf '\033[0;37m\r\n'
if [ -z "$found" ]; then
  printf 'No file called %s in the file areas.\r\n' "$name"
elif ! /usr/bin/python3 -m zipfile -l "$found" 2>/dev/null | sed 's/$/\r/'; then
  printf '%s is not an archive.\r\n' "$name"
fi
printf '\r\n\033[0;36mPress Enter to return to the menu...'
IFS= read -r _
exit 0
