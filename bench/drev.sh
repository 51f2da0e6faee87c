#!/usr/bin/env bash
# Times the make utility drev on generated makefiles of up-to-date targets
# (default 1000 and 10000): every target "tN.obj" depends on "tN.asm" and is
# newer, so drev examines them all and runs nothing. Prints the CPU and wall
# time and the peak memory of each run, and the time per target, so that the
# growth with the makefile's size shows. Builds drev into the Release build
# folder build/.
#   bench/drev.sh [TARGETS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
drev=${DREV:-$root/build/kit/bin/drev}
if [ -z "${DREV:-}" ]; then
  [ -f "$root/build/build.ninja" ] ||
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$root/build" --target drev -- -j4 > /dev/null
fi
sizes=("$@")
((${#sizes[@]})) || sizes=(1000 10000)
echo "drev on up-to-date makefiles, $(nproc) cores"
for n in "${sizes[@]}"; do
  work=$root/build/bench/drev$n
  rm -rf "$work"
  mkdir -p "$work"
  python3 - "$work" "$n" <<'PY'
import os, sys
work, n = sys.argv[1], int(sys.argv[2])
with open(os.path.join(work, "gen.mk"), "w") as mk:
    mk.write("all: " + " ".join("t%d.obj" % i for i in range(n)) + "\n\n")
    for i in range(n):
        mk.write("t%d.obj: t%d.asm\n\tpilg t%d.asm\n\n" % (i, i, i))
for i in range(n):
    for ext, t in (("asm", 1000000000), ("obj", 1000000100)):
        p = os.path.join(work, "t%d.%s" % (i, ext))
        open(p, "w").close()
        os.utime(p, (t, t))
PY
  python3 - "$drev" "$work" "$n" <<'PY'
import os, subprocess, sys, time
drev, work, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
log = open(os.path.join(work, "drev.out"), "w")
# A child started from here carries this interpreter's peak memory over its
# exec; GNU time, when installed, starts drev from its own small image and
# reports drev's peak alone.
cmd = [drev, "-f", "gen.mk"]
stats = os.path.join(work, "drev.time")
gnu_time = "/usr/bin/time"
if os.access(gnu_time, os.X_OK):
    cmd = [gnu_time, "-f", "%M", "-o", stats] + cmd
start = time.monotonic()
p = subprocess.Popen(cmd, cwd=work, stdout=log, stderr=subprocess.STDOUT)
_, st, ru = os.wait4(p.pid, 0)
wall = time.monotonic() - start
p.returncode = os.waitstatus_to_exitcode(st)
if p.returncode != 0:
    sys.exit("drev failed: " + open(os.path.join(work, "drev.out")).read()[-800:])
cpu = ru.ru_utime + ru.ru_stime
peak = "peak %6.1f MB" % (int(open(stats).read().split()[-1]) / 1024.0) if os.path.exists(stats) \
    else "peak %6.1f MB (with the launcher's)" % (ru.ru_maxrss / 1024.0)
print("%6d targets  cpu %6.3f s  wall %6.3f s  %6.1f us/target  %s"
      % (n, cpu, wall, 1e6 * cpu / n, peak))
PY
done
