#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/build.sh) and runs them in parallel for
# SECONDS each (default 600), with their corpora in fuzz/build/corpus/<target>
# and findings (crash-*, timeout-*, leak-*, oom-*) in fuzz/build/findings/<target>.
# Each finding, once fixed, is kept under fuzz/regress/<target>/ so that
# ./test.sh replays it. FUZZ_PARALLEL caps how many targets run at a time
# (default: all at once).
#   fuzz/run.sh [SECONDS [TARGET...]]   default: every target
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
secs=${1:-600}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(source source_mc mapfile argfile makefile batch builder srecord fyrnini upload watch
                               describe demangle link_object link_archive locate_reader locate_inv locate
                               pradd sylbo)
parallel=${FUZZ_PARALLEL:-${#targets[@]}}
# The scratch folders of the runs (fuzz_entry.h) on a memory file system when
# there is one: every input is written there and read back by the tool.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=${TMPDIR:-/dev/shm}
"$here/build.sh" "$here/build" "${targets[@]}"

# Runs an in-process target (fuzz_entry.h, fuzz_tool.h) for SECS seconds in the fuzzer's own
# loop, at full speed: a finding ends a run, and the next one goes on from the
# corpus until the time is spent.
in_process() {
  local t=$1 secs=$2 end
  shift 2
  end=$((SECONDS + secs))
  while ((SECONDS < end)); do
    "$here/build/fuzz_$t" -max_total_time=$((end - SECONDS)) "$@" || true
  done
}

pids=()
for t in "${targets[@]}"; do
  seeds=$here/seeds/$t
  dict=()
  extra=()
  tuning=()
  # The sample program is a seed of the source targets as well.
  # Every input of the assembler sets tens of thousands of features: the
  # entropic schedule's bookkeeping of them halves the executions a second,
  # for no more coverage found.
  case $t in
    source | source_mc)
      seeds=$here/seeds/source
      extra=("$here/../samples/watch")
      tuning=(-entropic=0)
      dict=(-dict="$here/asm.dict")
      ;;
    # A run of the linker or the locator sets thousands of features too: with
    # the entropic schedule, a third of a locate run's time went to weighing
    # them (its feature frequencies), a tenth of a link run's.
    link_object | link_archive | locate_inv | locate)
      tuning=(-entropic=0)
      ;;
  esac
  mkdir -p "$here/build/corpus/$t" "$here/build/findings/$t"
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  common=(-timeout=20 -max_len=2048 "${dict[@]}" "${tuning[@]}" -artifact_prefix="$here/build/findings/$t/"
          "$here/build/corpus/$t" "$seeds" "${extra[@]}")
  case $t in
    source | source_mc | mapfile | argfile | describe | demangle | link_object | link_archive | \
    locate_reader | locate_inv | locate | pradd | sylbo)
      # In-process: the tools' messages would fill the log; memory a run keeps
      # shows as a leak or as growth past the limit. A smaller quarantine and
      # shorter allocation stacks keep the sanitizer from touching fresh pages
      # and unwinding at every allocation.
      ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:malloc_context_size=10} \
        in_process "$t" "$secs" -close_fd_mask=3 -rss_limit_mb=2048 -print_final_stats=1 "${common[@]}" \
        > "$here/build/$t.log" 2>&1 &
      ;;
    *)
      # Each input of the make utility, the batch interpreter, the builders
      # and the link library runs in a forked child (fuzz_kit.h):
      # -rss_limit_mb=0 keeps the fuzzer free of its memory-watch thread,
      # which a fork could catch holding the allocator's lock (the child
      # would then hang).
      "$here/build/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$secs" -rss_limit_mb=0 "${common[@]}" > "$here/build/$t.log" 2>&1 &
      ;;
  esac
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
for t in "${targets[@]}"; do
  rate=$(grep -h 'stat::average_exec_per_sec' "$here/build/$t.log" | awk '{print $2}' | paste -sd/ -)
  echo "$t: $(grep -c . <(ls "$here/build/findings/$t")) findings;${rate:+ exec/s $rate;} $(grep -E '^#[0-9]' "$here/build/$t.log" | tail -n 1)"
done
