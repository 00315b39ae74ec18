#!/usr/bin/env bash
# Installs what building, testing and the demo need and a fresh Debian machine lacks.
# Safe to run again: it installs only the packages that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libncurses-dev libgtest-dev libgmock-dev
  clang-format clang libclang-rt-14-dev
  lrzsz faketime python3-pexpect python3-pyte tmux
  clamav clamav-daemon unzip zip arj lhasa nomarch p7zip-full unar
  scdoc dpkg-dev lintian libsqlite3-dev sqlite3
  systemd inetutils-telnet
  fuse3 python3-fuse
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
