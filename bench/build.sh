#!/usr/bin/env bash
# The whole build of the road's sample Dovel (samples/road): the wizard's
# generator writes the project and the builder its build scripts once; then
# each timed run is what the developer waits for: build.bat through the
# interpreter kcmd (pilg, quib, vorn, pradd and sylbo for every part) and
# Create Dovel. The runs are pinned to 2 cores (taskset) when it is there;
# the script prints the median and best wall time, the CPU time, and the
# instructions each program executed under callgrind (valgrind), which do not
# depend on the machine's load. Goal: under 0.3 s on 2 cores.
#
# While a tool of the road does not write its output yet (the locator), the
# build goes on as build.bat does, past the failed step; the script says which
# outputs are missing and times what ran, so the figures cover the whole road
# as soon as every tool writes its output.
#   bench/build.sh [RUNS]     default 10 runs; CALLGRIND=0 leaves callgrind out
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=${1:-10}
build=$root/build
kit=$build/kit
[ -f "$build/build.ninja" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target pilg quib vorn pradd sylbo kcmd wizgen k470bld -- -j4 > /dev/null
export COPYRIGHT=QUORVAN

work=$build/bench/build
project=$work/Road
dir=$project/build
script=$dir/Road.scr
rm -rf "$work"
mkdir -p "$work"
builder=("$build/tests/bin/k470bld" --program-dir "$kit/bin")
[ -f "$kit/bin/builder.ini" ] || "${builder[@]}" > /dev/null
"$build/tests/bin/wizgen" --program-dir "$kit/bin" --name Road --abbreviation RD \
  --location "$project" --mode1 5:Road --mode2 3:Sample --description "The road's sample" \
  > "$work/wizard.out"
"${builder[@]}" open "$script" create-scripts > "$work/scripts.out"
grep -q "Successful Generation of Dovel Build Scripts" "$work/scripts.out" ||
  { cat "$work/scripts.out" >&2; echo "bench: Create Build Scripts failed" >&2; exit 1; }

pin=()
if command -v taskset > /dev/null && (($(nproc) >= 2)); then pin=(taskset -c 0,1); fi
parts=$(grep -ciE '[/\\]pilg(\.exe)? ' "$dir/build.bat" || true)
where="runs on every core"
((${#pin[@]} == 0)) || where="runs pinned to 2 cores"
echo "whole build of the road's sample Dovel ($parts parts), $(nproc) cores, $where"

# The timed runs: build.bat, then Create Dovel, each as the builder starts it.
python3 - "$runs" "$dir" "$script" "${pin[@]}" -- "$kit/bin/kcmd" "${builder[@]}" <<'PY'
import os, statistics, subprocess, sys, time
runs, folder, script = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rest = sys.argv[4:]
split = rest.index("--")
pin, kcmd, builder = rest[:split], rest[split + 1], rest[split + 2:]

def run(cmd, log):
    with open(log, "w") as out:
        start = time.monotonic()
        p = subprocess.Popen(pin + cmd, stdout=out, stderr=subprocess.STDOUT, cwd=folder)
        _, status, usage = os.wait4(p.pid, 0)
        return time.monotonic() - start, usage.ru_utime + usage.ru_stime, status

bat, create, total, cpu = [], [], [], []
created = False
for _ in range(runs):
    t1, c1, _ = run([kcmd, "/C" + os.path.join(folder, "build.bat")], folder + "/build.log")
    t2, c2, _ = run(builder + ["open", script, "create"], folder + "/create.out")
    created = "Successful Generation of Dovel Files" in open(folder + "/create.out").read()
    bat.append(t1); create.append(t2); total.append(t1 + t2); cpu.append(c1 + c2)
ms = lambda v: "%7.1f ms" % (1000 * v)
print("build.bat    median %s  best %s" % (ms(statistics.median(bat)), ms(min(bat))))
print("Create Dovel median %s  best %s%s" % (ms(statistics.median(create)), ms(min(create)),
      "" if created else "  (stopped: no S records)"))
print("whole build  median %s  best %s  cpu %s  goal 300 ms" %
      (ms(statistics.median(total)), ms(min(total)), ms(statistics.median(cpu))))
PY

# What the build left: one S-record file per part once every tool writes it.
missing=()
for a in $(grep -ioE '[/\\]pilg(\.exe)? [^ ]+\.asm' "$dir/build.bat" | sed 's/.* //; s/\.asm$//'); do
  [ -n "$(find "$dir" -maxdepth 1 -iname "$a.sre")" ] || missing+=("$a.sre")
done
echo "S-record files: $((parts - ${#missing[@]})) of $parts parts${missing[*]:+ (missing: ${missing[*]})};" \
  "images: $(find "$dir" -maxdepth 1 -name '*_code_*.bin' | wc -l)"
# The first error or fatal message of each part's message files.
(grep -m1 -E ' [EF][0-9]{3}' "$dir"/*.ers "$dir"/*.elk "$dir"/*.elc 2> /dev/null || true) |
  sed "s|^$dir/|  |" | cut -c1-110 | head -n 10

# Instructions per program under callgrind: one run of build.bat and Create Dovel.
if [ "${CALLGRIND:-1}" != 0 ] && command -v valgrind > /dev/null; then
  cg=$work/callgrind
  mkdir -p "$cg"
  (cd "$dir" && valgrind -q --tool=callgrind --trace-children=yes \
     --callgrind-out-file="$cg/%p.out" "$kit/bin/kcmd" "/C$dir/build.bat" > /dev/null 2>&1 &&
   valgrind -q --tool=callgrind --callgrind-out-file="$cg/create.out" \
     "${builder[@]}" open "$script" create > /dev/null 2>&1) || true
  python3 - "$cg" <<'PY'
import collections, glob, os, sys
per_program = collections.OrderedDict()
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.out")), key=os.path.getmtime):
    cmd, total = "?", 0
    for line in open(path, errors="replace"):
        if line.startswith("cmd:"):
            cmd = os.path.basename(line.split()[1])
        elif line.startswith(("summary:", "totals:")):
            total = int(line.split()[1])
    runs, sum_ = per_program.get(cmd, (0, 0))
    per_program[cmd] = (runs + 1, sum_ + total)
grand = sum(s for _, s in per_program.values())
print("callgrind instructions (one whole build):")
for cmd, (runs, total) in per_program.items():
    print("  %-10s %3d run%s %14s" % (cmd, runs, " " if runs == 1 else "s", format(total, ",")))
print("  %-10s %18s" % ("all", format(grand, ",")))
PY
fi
