#!/usr/bin/env bash
# Builds the libFuzzer targets of this folder with clang++-14 and the address
# and undefined-behaviour sanitizers into fuzz/build (or the folder $1):
#   fuzz_source, fuzz_source_mc, fuzz_mapfile, fuzz_argfile.
# fuzz/run.sh builds them and runs all four.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$here/build}
cxx=${CXX:-clang++-14}
if ! command -v "$cxx" > /dev/null; then
  echo "fuzz/build.sh needs $cxx with libFuzzer (Debian: clang-14 libfuzzer-14-dev)" >&2
  exit 1
fi
mkdir -p "$out/obj"
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root/toolchain/common" -I"$root/toolchain/ieee695"
       -I"$root/toolchain/asm")
# Library sources, compiled in parallel; an object is remade when its source
# or any header of the kit is newer.
srcs=("$root"/toolchain/common/*.cpp "$root"/toolchain/ieee695/*.cpp "$root"/toolchain/asm/*.cpp)
objs=()
pids=()
for s in "${srcs[@]}"; do
  o="$out/obj/$(basename "$(dirname "$s")")_$(basename "${s%.cpp}").o"
  objs+=("$o")
  if [ ! -f "$o" ] || [ "$s" -nt "$o" ] ||
     [ -n "$(find "$root/toolchain" -name '*.h' -newer "$o" -print -quit)" ]; then
    "$cxx" "${flags[@]}" -c "$s" -o "$o" &
    pids+=($!)
    if ((${#pids[@]} >= $(nproc))); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  fi
done
for p in "${pids[@]}"; do wait "$p"; done
for t in source source_mc mapfile argfile; do
  "$cxx" "${flags[@]/-fsanitize=fuzzer-no-link,address,undefined/-fsanitize=fuzzer,address,undefined}" \
    -Wl,--wrap=__sanitizer_cov_8bit_counters_init "$here/fuzz_$t.cpp" "${objs[@]}" -lm -o "$out/fuzz_$t"
done
echo "fuzz targets in $out"
