#!/usr/bin/env bash
# Replays the recorded runs of the assembler pilg with two binaries and
# proves that they write the same: every tool test (tests/lit), the sample
# firmware and the road, the fuzz regression inputs and seeds of pilg's
# targets, and the benchmark sources (gen.py at 10k and 100k lines,
# plain.py), each of the last two with and without a listing.
#
#   bench/replay/replay.sh REF NEW [OUT]
#
# REF and NEW are pilg binaries (REF the reference). OUT (default
# build-replay in this tree) receives the dual kit, the tests' outputs and
# the log replay.log of every run (pilg-dual.py's lines). The kit copied is
# REPLAY_KIT (default: the kit folder NEW lies in, else build-rel/kit of this
# tree); its build tree (REPLAY_BUILD, default the kit's parent) gives the
# test programs. REPLAY_JOBS runs at once (default: the number of cores);
# REPLAY_ONLY, an extended regular expression, keeps the jobs it matches
# (as OUT/jobs names them: lit:asm/driver/options.test, sample, road,
# fuzz:TARGET:FILE, bench:FILE).
# Prints the count of runs, SAME and DIFF and each DIFF line; exit status 0
# when no run differs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
lit=${LIT:-/usr/lib/llvm-14/build/utils/lit/lit.py}
# The system's interpreter, not a version manager's shim found first on PATH:
# the wrapper starts once per run of pilg, and a shim's start-up alone can
# take longer than the run.
py=${REPLAY_PYTHON:-/usr/bin/python3}
[ -x "$py" ] || py=$(command -v python3)

# One job of the pool (run by the pool below, with the variables it exports).
if [ "${1:-}" = "--job" ]; then
  job=$2
  case $job in
    fuzz:*) name=${job%%:/*}-$(basename "$(dirname "$(dirname "${job#*:*:}")")")-$(basename "$job") ;;
    bench:*) name=bench-$(basename "$job" .asm) ;;
    *) name=${job//\//_} ;;
  esac
  name=${name//:/-}
  export TMPDIR=$OUT/tmp/$name
  mkdir -p "$TMPDIR"
  start=$SECONDS
  trap 'echo "$job: $((SECONDS - start)) s" >> "$OUT/times"' EXIT
  case $job in
    lit:*)
      # One test, in an output folder of its own: the tests of a folder would
      # share one, whose files each run of pilg watches and takes back.
      test=${job#lit:}
      "$py" "$lit" --no-progress-bar -q --param "exec_root=$OUT/lit/$test" \
        --filter "^k470 :: ${test//./\\.}$" "$OUT/lit-site" > "$OUT/logs/$name.log" 2>&1
      echo "lit status $?" >> "$OUT/logs/$name.log"
      ;;
    sample)
      "$root/samples/run-sample.sh" "$OUT/kit" > "$OUT/logs/$name.log" 2>&1
      echo "sample status $?" >> "$OUT/logs/$name.log"
      ;;
    road)
      "$root/samples/road/run-road.sh" "$OUT/kit" "$OUT/road" > "$OUT/logs/$name.log" 2>&1
      echo "road status $?" >> "$OUT/logs/$name.log"
      ;;
    fuzz:*)
      # As the fuzz targets feed pilg (fuzz/fuzz_entry.h): the input written
      # to a scratch folder, then assembled there with and without a listing.
      IFS=: read -r _ target input <<< "$job"
      work=$OUT/fuzz/$(basename "$(dirname "$(dirname "$input")")")/$target/$(basename "$input")
      mkdir -p "$work" && cd "$work" || exit 1
      pilg=$OUT/kit/bin/pilg
      case $target in
        source_mc)
          cp "$input" f.asm
          "$pilg" -mc -l f.asm; "$pilg" -mc f.asm ;;
        source)
          cp "$input" f.asm
          "$pilg" -l f.asm; "$pilg" f.asm ;;
        mapfile)
          # The target's fixed module, whose absolute listing the map feeds.
          printf '%b' '\tDEFSECT "CODE1", CODE\n\tDEFSECT "DATA1", DATA\n\tSECT "CODE1"\n' \
            '\tGLOBAL START\n\tEXTERN FOO\nSTART:\tLD A,#1\n\tJRL FOO\nLOCALX:\tNOP\n' \
            '\tSECT "DATA1"\nV:\tDS 4\n\tEND\n' > t.asm
          cp "$input" t.map
          "$pilg" -l t.asm t.map; "$pilg" t.asm t.map ;;
        argfile)
          # As an argument file (as the target reads it) and as a source.
          cp "$input" args
          cp "$input" f.asm
          "$pilg" -x -f args tail; "$pilg" -f args
          "$pilg" -l f.asm; "$pilg" f.asm ;;
      esac > "$OUT/logs/$name.log" 2>&1 < /dev/null
      ;;
    bench:*)
      # As bench/goals.py assembles them: the source by its full name.
      source=${job#bench:}
      work=$(dirname "$source")
      cd "$work" || exit 1
      { "$OUT/kit/bin/pilg" "$source"; "$OUT/kit/bin/pilg" -l "$source"; } \
        > "$OUT/logs/$name.log" 2>&1 < /dev/null
      ;;
  esac
  exit 0
fi

if [ $# -lt 2 ]; then
  echo "usage: replay.sh REF NEW [OUT]" >&2
  exit 2
fi
ref=$(realpath "$1") && new=$(realpath "$2") || exit 2
for b in "$ref" "$new"; do
  [ -x "$b" ] || { echo "replay: $b is not a program" >&2; exit 2; }
done
OUT=$(realpath -m "${3:-$root/build-replay}")
if [ -n "${REPLAY_KIT:-}" ]; then
  kit=$(realpath "$REPLAY_KIT")
elif [ -d "$(dirname "$new")/../include" ] && [ "$(basename "$(dirname "$new")")" = bin ]; then
  kit=$(realpath "$(dirname "$new")/..")
else
  kit=$root/build-rel/kit
fi
build=$(realpath "${REPLAY_BUILD:-$kit/..}")
[ -d "$kit/bin" ] && [ -d "$build/tests/bin" ] ||
  { echo "replay: no kit in $kit with test programs in $build/tests/bin" >&2; exit 2; }
jobs=${REPLAY_JOBS:-$(nproc)}

# The dual kit: a copy of the kit with pilg-dual.py as bin/pilg, the build's
# test programs beside it (the tests reach them as the kit's ../tests) and no
# builder settings (the road writes them for this kit).
if [ -d "$OUT" ] && [ ! -f "$OUT/replay.log" ] && [ -n "$(ls -A "$OUT")" ]; then
  echo "replay: $OUT holds something else than a replay's output; give another OUT" >&2
  exit 2
fi
rm -rf "$OUT"
mkdir -p "$OUT/logs" "$OUT/tmp" "$OUT/lit-site" "$OUT/bench" || exit 2
cp -a "$kit" "$OUT/kit"
rm -f "$OUT/kit/bin/builder.ini"
{ echo "#!$py -IS"; tail -n +2 "$here/pilg-dual.py"; } > "$OUT/kit/bin/pilg" && chmod +x "$OUT/kit/bin/pilg"
ln -s "$build/tests" "$OUT/tests"
log=$OUT/replay.log
printf 'REF=%s\nNEW=%s\nLOG=%s\n' "$ref" "$new" "$log" > "$OUT/kit/bin/pilg-dual.cfg"
: > "$log"
export OUT PILG_REF=$ref PILG_NEW=$new PILG_DUAL_LOG=$log
export COPYRIGHT=QUORVAN VLX_QUORVAN=" "

# The tool tests' site settings, as the build writes them, for the dual kit.
cat > "$OUT/lit-site/lit.site.cfg.py" <<EOF
import os
config.kit_bin = "$OUT/kit/bin"
config.test_bin = "$build/tests/bin"
config.llvm_bin = "/usr/lib/llvm-14/bin"
config.k470_src_root = "$root"
lit_config.load_config(config, os.path.join("$root", "tests", "lit", "lit.cfg.py"))
config.test_exec_root = lit_config.params.get("exec_root", "$OUT/lit")
for var in ("PILG_REF", "PILG_NEW", "PILG_DUAL_LOG"):
    config.environment[var] = os.environ[var]
EOF

# The benchmark sources (bench/goals.py's), each in a folder of its own.
for n in 10000 100000; do
  mkdir -p "$OUT/bench/big$n"
  "$py" "$root/bench/gen.py" "$n" "$OUT/bench/big$n" > /dev/null || exit 2
done
mkdir -p "$OUT/bench/plain"
plain=$("$py" "$root/bench/plain.py" "$OUT/bench/plain" | awk '{print $1}') || exit 2

# Every job: the test folders first (the longest), then the rest.
{
  (cd "$root/tests/lit" && find . -name Inputs -prune -o -type f \( -name '*.test' -o -name '*.asm' \) -print) |
    sed 's|^\./|lit:|' | sort
  echo sample
  echo road
  for target in source_mc source mapfile argfile; do
    for d in "$root/fuzz/regress/$target" "$root/fuzz/seeds/$target"; do
      [ -d "$d" ] || continue
      for f in "$d"/*; do [ -f "$f" ] && echo "fuzz:$target:$f"; done
    done
  done
  echo "bench:$OUT/bench/big10000/big10000.asm"
  echo "bench:$OUT/bench/big100000/big100000.asm"
  echo "bench:$plain"
} | grep -E -- "${REPLAY_ONLY:-.}" > "$OUT/jobs.all"
# The longest jobs first, so that the rest runs beside them.
slow='memory\.test|^lit:road/|^lit:builders/|^road$|^lit:link/'
{ grep -E "$slow" "$OUT/jobs.all"; grep -vE "$slow" "$OUT/jobs.all"; } > "$OUT/jobs"
echo "replay: $(wc -l < "$OUT/jobs") jobs, $jobs at a time, into $OUT"
tr '\n' '\0' < "$OUT/jobs" | xargs -0 -P "$jobs" -n 1 "$0" --job

# Summary.
total=$(grep -c '^\(SAME\|DIFF\) ' "$log")
same=$(grep -c '^SAME ' "$log")
diff=$(grep -c '^DIFF ' "$log")
failed=$(grep -h '^  k470 :: ' "$OUT"/logs/lit-*.log 2> /dev/null | sort)
for step in sample road; do
  grep -qx "$step" "$OUT/jobs" || continue
  grep -q "^$step status 0$" "$OUT/logs/$step.log" || failed+=$'\n'"$step failed (see $OUT/logs/$step.log)"
done
if [ -n "${failed//$'\n'/}" ]; then
  echo "replay: tests that failed with the dual kit (their runs are still compared):"
  echo "$failed" | sed '/^$/d; s/^ */  /'
fi
only=$(grep -c '^ONLY ' "$log")
if [ "$only" -gt 0 ]; then
  echo "replay: $only runs not compared (standard input interactive, the new binary alone):"
  grep '^ONLY ' "$log" | sed 's/^/  /'
fi
echo "replay: $total runs, $same SAME, $diff DIFF in $SECONDS s (log: $log)"
if [ "$diff" -gt 0 ]; then
  grep '^DIFF ' "$log"
  exit 1
fi
[ "$total" -gt 0 ] || { echo "replay: no run of pilg was seen" >&2; exit 1; }
exit 0
