#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format makes of it.
#
# The tree is formatted with the clang-format that scripts/setup.sh installs (Debian's
# clang-format package, major version 14); other major versions format some lines
# differently, so another one is refused rather than trusted. CLANG_FORMAT names the program
# to run (clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
expected=14
clang_format=${CLANG_FORMAT:-clang-format}
if ! version=$("$clang_format" --version 2>/dev/null); then
  echo "check-format: $clang_format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
major=$(sed -n 's/.*clang-format version \([0-9][0-9]*\)\..*/\1/p' <<<"$version")
if [ "$major" != "$expected" ]; then
  echo "check-format: $clang_format is version ${major:-unknown} ($version); the tree is" \
    "formatted with clang-format $expected, and other versions format differently: install" \
    "Debian's clang-format $expected (scripts/setup.sh) or set CLANG_FORMAT to it" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h')
if ((${#files[@]})); then
  "$clang_format" --dry-run --Werror "${files[@]}"
fi
