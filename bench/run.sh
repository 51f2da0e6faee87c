#!/usr/bin/env bash
# Times the assembler on generated sources of 10k, 100k and 1M lines: object
# only, then with a listing. Builds a Release kit in build/ (as ./run.sh does)
# when there is none, and prints lines per second and peak memory of each run.
# Then times the assembler, linker and locator on programs split into modules
# (bench/tools.sh, on the same sizes when sizes are given).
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

# One timed run: CPU seconds (user + system), wall seconds and peak resident
# memory of the assembler (GNU time when installed, else getrusage).
measure() {
  local label=$1 lines=$2; shift 2
  python3 - "$label" "$lines" "$work/pilg.out" "$@" <<'PY' || exit 1
import os, sys, time
label, lines, log, cmd = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
start = time.monotonic()
# GNU time, when installed, reports the peak of the assembler alone; a child
# spawned from here would carry this interpreter's peak over its exec.
gnu_time = "/usr/bin/time"
stats = log + ".time"
if os.access(gnu_time, os.X_OK):
    cmd = [gnu_time, "-f", "%M", "-o", stats] + cmd
pid = os.posix_spawn(cmd[0], cmd, os.environ,
                     file_actions=[(os.POSIX_SPAWN_DUP2, fd, 1), (os.POSIX_SPAWN_DUP2, fd, 2)])
_, st, ru = os.wait4(pid, 0)
wall = time.monotonic() - start
os.close(fd)
status = os.waitstatus_to_exitcode(st)
if status != 0:
    sys.stderr.write("pilg failed (%s), status %d:\n" % (label, status))
    sys.stderr.write(open(log, errors="replace").read()[:2000])
    sys.exit(1)
cpu = ru.ru_utime + ru.ru_stime
peak_kb = ru.ru_maxrss
if os.path.exists(stats):
    peak_kb = int(open(stats).read().split()[-1])
    os.remove(stats)
rate = lines / cpu if cpu > 0 else float("inf")
print("%-24s %8d lines  cpu %7.2f s  wall %7.2f s  %9.0f lines/s  peak %7.1f MB"
      % (label, lines, cpu, wall, rate, peak_kb / 1024.0))
PY
}

echo "pilg: $pilg"
echo "cores (nproc): $(nproc)"
for n in "${sizes[@]}"; do
  src=$work/big$n.asm
  [ "$src" -nt "$here/gen.py" ] || python3 "$here/gen.py" "$n" "$work" > /dev/null
  lines=$(wc -l < "$src")
  cd "$work"
  measure "big$n object" "$lines" "$pilg" "big$n.asm"
  measure "big$n object+listing" "$lines" "$pilg" -l "big$n.asm"
done
echo
KIT_BIN=$(dirname "$pilg") "$here/tools.sh" "$@"
