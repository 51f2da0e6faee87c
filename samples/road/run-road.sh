#!/usr/bin/env bash
# The whole road of a Dovel with the kit in $1: the wizard's generator makes a
# sample project in $2 (default: road beside the kit), the builder library
# writes its build scripts, kcmd runs build.bat (pilg, quib, vorn, pradd,
# sylbo), Create Dovel packs the images and DovelDL sends them through the
# simulated build of the link library to a simulated watch kept in a file.
# Further arguments go to the wizard's generator (its answers). The builders'
# settings are the kit's bin/builder.ini (written with the defaults, the kit's
# root for BIN and ASSEMBLER, when missing).
#
# Exit status 0 when the application is on the simulated watch; 1 with a
# message naming the step that failed or what the kit still lacks.
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: run-road.sh KIT [OUT [WIZARD ANSWERS...]]" >&2
  exit 1
fi
kit=$(cd "$1" && pwd) || exit 1
shift
# The build tree whose tests/bin and tests/simlib hold the test seams that
# drive the road (ROAD_BUILD, when the kit lies elsewhere).
build=${ROAD_BUILD:-$(dirname "$kit")}
out=${1:-$(dirname "$kit")/road}
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
tools=$build/tests/bin
simlib=$build/tests/simlib
export COPYRIGHT=QUORVAN

fail() {
  echo "road: $*" >&2
  exit 1
}

# What the road needs of the kit, and the test seams that drive it.
missing=()
for f in bin/pilg bin/quib bin/vorn bin/pradd bin/sylbo bin/kcmd bin/DovelDL \
         etc/e0r88349.dsc include/K470INC.H lib/libfyrn.so; do
  [ -e "$kit/$f" ] || missing+=("$kit/$f")
done
for f in "$tools/wizgen" "$tools/k470bld" "$simlib/libfyrn.so"; do
  [ -e "$f" ] || missing+=("$f")
done
((${#missing[@]} == 0)) || fail "the kit lacks what the road needs: ${missing[*]}"

name=Road
abbreviation=RD
answers=("$@")
((${#answers[@]})) || answers=(--mode1 5:Road --mode2 3:Sample --description "The road's sample")
rm -rf "$out"
mkdir -p "$out" || fail "cannot create $out"
project=$out/$name
builder=("$tools/k470bld" --program-dir "$kit/bin")

# 1. The wizard's generator writes the project (sources, headers, script).
[ -f "$kit/bin/builder.ini" ] || "${builder[@]}" > /dev/null
"$tools/wizgen" --program-dir "$kit/bin" --name "$name" --abbreviation "$abbreviation" \
  --location "$project" "${answers[@]}" > "$out/wizard.out" ||
  { cat "$out/wizard.out"; fail "the wizard's generator failed"; }
script=$project/build/$name.scr
[ -f "$script" ] || fail "the wizard wrote no project script $script"

# 2. Create Build Scripts.
"${builder[@]}" open "$script" create-scripts run > "$out/scripts.out"
grep -q "Successful Generation of Dovel Build Scripts" "$out/scripts.out" ||
  { cat "$out/scripts.out"; fail "Create Build Scripts failed"; }

# 3. Run Build Scripts: kcmd runs build.bat as the builder starts it.
dir=$project/build
start=$(sed -n 's/^START: //p' "$out/scripts.out")
[ "$start" = "$kit/bin/kcmd /C$dir/build.bat > $dir/build.log" ] ||
  fail "the builder would start something else than kcmd on build.bat: $start"
"$kit/bin/kcmd" "/C$dir/build.bat" > "$dir/build.log" 2>&1
# The tools' message files also hold the linker's verbose lines and the
# locator's warnings (a Dovel part has no start label): only an error or a
# fatal message stops the road.
errors=0
for f in "$dir"/*.ers "$dir"/*.elk "$dir"/*.elc; do
  if [ -f "$f" ] && grep -qE '^[a-z]+ [EF][0-9]+' "$f"; then
    echo "--- $f" >&2
    cat "$f" >&2
    errors=1
  fi
done

# 4. Create Dovel.
"${builder[@]}" open "$script" create download > "$out/create.out"
if ! grep -q "Successful Generation of Dovel Files" "$out/create.out"; then
  cat "$out/create.out" >&2
  fail "Create Dovel failed; the build's log is $dir/build.log"
fi
((errors == 0)) || fail "the build reported errors (above)"

# 5. Dovel Downloader: DovelDL as the builder starts it, on the simulated watch.
start=$(sed -n 's/^START: //p' "$out/create.out")
[ "$start" = "$kit/bin/DovelDL $dir/$name.app" ] ||
  fail "the builder would start something else than DovelDL: $start"
LD_LIBRARY_PATH=$simlib FYRN_SIM_WATCH=$out/watch.mem FYRN_SIM_TRACE=$out/watch-trace.txt \
  "$kit/bin/DovelDL" "$dir/$name.app" > "$out/download.out" 2> "$out/download.err"
status=$?
cat "$out/download.out"
((status == 0)) || fail "DovelDL ended with status $status"

# 6. The watch's memory holds the application and its code.
code=$(ls "$dir"/*_code_*.bin)
python3 "$here/watch.py" "$out/watch.mem" "$code" > "$out/watch.out" || fail "cannot read the watch"
cat "$out/watch.out"
grep -q "^application 0: type 22" "$out/watch.out" || fail "the watch's table holds no application"
grep -q "the code image" "$out/watch.out" || fail "the watch's memory does not hold the code"

echo "project:     $project"
echo "S records:   $dir/*.sre"
echo "images:      $code $(ls "$dir"/*_par_*.bin)"
echo "watch trace: $out/watch-trace.txt (memory: $out/watch.mem)"
