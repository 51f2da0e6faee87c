#!/usr/bin/env bash
# Times the assembler on generated sources of 10k, 100k and 1M lines: object
# only, then with a listing. Builds a Release kit in build/ (as ./run.sh does)
# when there is none, and prints lines per second and peak memory of each run.
#   bench/run.sh [SIZES...]     default sizes: 10000 100000 1000000
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
pilg=${PILG:-$root/build/kit/bin/pilg}
if [ -z "${PILG:-}" ]; then
  "$root/setup.sh" build -DCMAKE_BUILD_TYPE=Release
fi
work=$root/build/bench
mkdir -p "$work"
sizes=("$@")
((${#sizes[@]})) || sizes=(10000 100000 1000000)
export COPYRIGHT=QUORVAN VLX_QUORVAN=" "

# One timed run: user+system seconds and peak resident memory from GNU time.
measure() {
  local label=$1 lines=$2; shift 2
  local t
  t=$(mktemp)
  if ! /usr/bin/time -f "%U %S %e %M" -o "$t" "$@" > "$work/pilg.out" 2>&1; then
    echo "pilg failed ($label):" >&2
    head -20 "$work/pilg.out" >&2
    rm -f "$t"
    exit 1
  fi
  read -r user sys wall kb < "$t"
  rm -f "$t"
  python3 - "$label" "$lines" "$user" "$sys" "$wall" "$kb" <<'PY'
import sys
label, lines, user, sys_, wall, kb = sys.argv[1:]
cpu = float(user) + float(sys_)
rate = int(lines) / cpu if cpu > 0 else float("inf")
print("%-22s %9d lines  cpu %7.2f s  wall %7.2f s  %10.0f lines/s  peak %7.1f MB"
      % (label, int(lines), cpu, float(wall), rate, int(kb) / 1024.0))
PY
}

echo "pilg: $pilg"
echo "cores (nproc): $(nproc)"
for n in "${sizes[@]}"; do
  src=$work/big$n.asm
  [ -f "$src" ] || python3 "$here/gen.py" "$n" "$work" > /dev/null
  lines=$(wc -l < "$src")
  cd "$work"
  measure "big$n object" "$lines" "$pilg" "big$n.asm"
  measure "big$n object+listing" "$lines" "$pilg" -l "big$n.asm"
done
