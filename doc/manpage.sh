#!/bin/sh
# Builds one manual page, as the build does for every doc/NAME.SECTION.scd:
#
#     sh doc/manpage.sh SCDOC SOURCE OUTPUT VERSION RELEASED
#
# OUTPUT is the page gzipped (reproducibly: no name, no time stamp in the gzip header). The
# "@PROJECT_VERSION@" of the source's header line becomes VERSION; the page's date is that of
# SOURCE_DATE_EPOCH when it is set, else that of RELEASED (the date of the newest changelog
# entry, in the changelog's form), so that the same sources always make the same page.
set -eu
scdoc=$1 source=$2 output=$3 version=$4 released=$5
if ! head -n 1 "$source" | grep -q '"Morva @PROJECT_VERSION@"'; then
  echo "manpage.sh: $source: the header line has no \"Morva @PROJECT_VERSION@\"" >&2
  exit 1
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(date -u -d "$released" +%s)
fi
export SOURCE_DATE_EPOCH
sed "1s/@PROJECT_VERSION@/$version/" "$source" | "$scdoc" > "$output.tmp"
gzip -9nf "$output.tmp"
mv "$output.tmp.gz" "$output"
