#!/usr/bin/env bash
# The link-session soak: SESSIONS (default 1000) sessions against the
# simulated watch with injected faults (lost, corrupted, truncated and delayed
# answers, disconnects, negative answers), downloads and uploads mixed; prints
# every broken check and the counts. Builds the soak program into the Release
# build folder build/.
#   bench/soak.sh [SESSIONS [SEED]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
[ -f "$root/build/build.ninja" ] ||
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$root/build" --target fyrn_soak -- -j4 > /dev/null
start=$(date +%s%N)
status=0
"$root/build/tests/bin/fyrn_soak" "${1:-1000}" "${2:-470}" || status=$?
echo "soak: $(( ($(date +%s%N) - start) / 1000000 )) ms wall on $(nproc) cores"
exit $status
