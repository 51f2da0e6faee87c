#!/usr/bin/env bash
# The link library's full-download rate: a user application with a
# 31,424-byte code image sent to the simulated watch answering one report per
# millisecond, the session on its 20 ms timer; prints the rate beside the bound
# of one packet exchange (64 data bytes) per tick. Builds the program into the
# Release build folder build/.
#   bench/download.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
[ -f "$root/build/build.ninja" ] ||
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build" --target fyrn_rate -- -j4 > /dev/null
echo "$(nproc) cores"
QT_QPA_PLATFORM=offscreen "$root/build/tests/bin/fyrn_rate"
