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
"$here/build.sh" "$here/build" "${targets[@]}"
pids=()
for t in "${targets[@]}"; do
  seeds=$here/seeds/$t
  dict=()
  extra=()
  # The sample program is a seed of the source targets as well.
  case $t in source | source_mc) seeds=$here/seeds/source; extra=("$here/../samples/watch"); dict=(-dict="$here/asm.dict") ;; esac
  # Targets that run in-process (fuzz_tool.h) would print every message.
  case $t in describe | demangle | pradd | sylbo) extra_flags=(-close_fd_mask=3) ;; *) extra_flags=() ;; esac
  mkdir -p "$here/build/corpus/$t" "$here/build/findings/$t"
  while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
  # Each input of the assembler, the make utility and the batch interpreter
  # runs in a forked child (fuzz_entry.h): -rss_limit_mb=0 keeps the fuzzer
  # free of its memory-watch thread, which a fork could catch holding the
  # allocator's lock (the child would then hang).
  "$here/build/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$secs" -timeout=20 -rss_limit_mb=0 -max_len=2048 "${dict[@]}" "${extra_flags[@]}" \
    -artifact_prefix="$here/build/findings/$t/" "$here/build/corpus/$t" "$seeds" "${extra[@]}" \
    > "$here/build/$t.log" 2>&1 &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
for t in "${targets[@]}"; do
  echo "$t: $(grep -c . <(ls "$here/build/findings/$t")) findings; $(tail -n 1 "$here/build/$t.log")"
done
