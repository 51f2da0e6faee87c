#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages the kit
# needs when they are missing, then configures and builds into the folder $1.
# Further arguments go to cmake's configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1; shift

packages=(cmake ninja-build g++ libgtest-dev llvm-14-tools python3 pkg-config
          qt6-base-dev qt6-qpa-plugins libhidapi-dev bison)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [ ! -f "$here/$build/build.ninja" ]; then
  cmake -S "$here" -B "$here/$build" -G Ninja "$@" >/dev/null
fi
log="$here/$build/build.log"
if ! cmake --build "$here/$build" -- -j"$(nproc)" >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
grep -A3 -E "warning:" "$log" || true
