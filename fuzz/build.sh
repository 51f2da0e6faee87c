#!/usr/bin/env bash
# Builds the libFuzzer targets of this folder with clang++-14 and the address
# and undefined-behaviour sanitizers into fuzz/build (or the folder $1):
#   of the assembler: fuzz_source, fuzz_source_mc, fuzz_mapfile, fuzz_argfile;
#   of the rest of the kit: fuzz_makefile, fuzz_batch, fuzz_builder,
#   fuzz_srecord, fuzz_fyrnini, fuzz_upload, fuzz_watch (see fuzz_kit.h).
# fuzz/run.sh builds them and runs them.
#   fuzz/build.sh [FOLDER [TARGET...]]   default: every target
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$here/build}
shift || true
asm_targets=(source source_mc mapfile argfile)
kit_targets=(makefile batch builder srecord fyrnini upload watch)
targets=("$@")
((${#targets[@]})) || targets=("${asm_targets[@]}" "${kit_targets[@]}")
cxx=${CXX:-clang++-14}
jobs=${FUZZ_JOBS:-4}
if ! command -v "$cxx" > /dev/null; then
  echo "fuzz/build.sh needs $cxx with libFuzzer (Debian: clang-14 libfuzzer-14-dev)" >&2
  exit 1
fi
mkdir -p "$out/obj"
read -r -a qt_flags <<< "$(pkg-config --cflags Qt6Widgets hidapi-hidraw)"
read -r -a qt_libs <<< "$(pkg-config --libs Qt6Widgets hidapi-hidraw)"
flags=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root/toolchain/common" -I"$root/toolchain/ieee695"
       -I"$root/toolchain/asm" -I"$root/toolchain/utils" -I"$root/builders" -I"$root/linklib"
       -I"$root/tests/tools/fyrnsim" "${qt_flags[@]}")
# The make utility and the batch interpreter run behind the guard of fuzz_guard.h.
guard=(-include "$here/fuzz_guard.h")

# Compiles one source with extra flags, in parallel; an object is remade when
# its source, a header of the kit or a file of this folder is newer.
pids=()
compile() {
  local s=$1 o=$2
  shift 2
  if [ ! -f "$o" ] || [ "$s" -nt "$o" ] ||
     [ -n "$(find "$root/toolchain" "$root/builders" "$root/linklib" "$root/tests/tools/fyrnsim" "$here" \
             -name '*.h' -newer "$o" -print -quit)" ]; then
    "$cxx" "${flags[@]}" "$@" -c "$s" -o "$o" &
    pids+=($!)
    if ((${#pids[@]} >= jobs)); then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  fi
}
obj_of() { echo "$out/obj/$(basename "$(dirname "$1")")_$(basename "${1%.cpp}").o"; }

common_objs=()
for s in "$root"/toolchain/common/*.cpp; do o=$(obj_of "$s"); common_objs+=("$o"); compile "$s" "$o"; done
asm_objs=()
want_asm=0 want_kit=0
for t in "${targets[@]}"; do
  case " ${asm_targets[*]} " in *" $t "*) want_asm=1 ;; *) want_kit=1 ;; esac
done
if ((want_asm)); then
  for s in "$root"/toolchain/ieee695/*.cpp "$root"/toolchain/asm/*.cpp; do
    o=$(obj_of "$s"); asm_objs+=("$o"); compile "$s" "$o"
  done
fi
kit_objs=()
if ((want_kit)); then
  for s in "$root"/toolchain/utils/drev_*.cpp; do o=$(obj_of "$s"); kit_objs+=("$o"); compile "$s" "$o" "${guard[@]}"; done
  o=$out/obj/kcmd.o; kit_objs+=("$o"); compile "$root/standins/kcmd/kcmd.cpp" "$o" "${guard[@]}" -Dmain=kcmd_main
  for s in "$here/fuzz_guard.cpp" "$root"/builders/*.cpp "$root"/linklib/*.cpp "$root/tests/tools/fyrnsim/fyrn_simulator.cpp"; do
    o=$(obj_of "$s"); kit_objs+=("$o"); compile "$s" "$o"
  done
fi
for p in "${pids[@]}"; do wait "$p"; done
link_flags=("${flags[@]/-fsanitize=fuzzer-no-link,address,undefined/-fsanitize=fuzzer,address,undefined}")
for t in "${targets[@]}"; do
  case " ${asm_targets[*]} " in
    *" $t "*) objs=("${asm_objs[@]}" "${common_objs[@]}") libs=(-lm) ;;
    *) objs=("${kit_objs[@]}" "${common_objs[@]}") libs=("${qt_libs[@]}" -lm) ;;
  esac
  "$cxx" "${link_flags[@]}" -Wl,--wrap=__sanitizer_cov_8bit_counters_init "$here/fuzz_$t.cpp" \
    "${objs[@]}" "${libs[@]}" -o "$out/fuzz_$t" &
  pids=($!)
  wait "${pids[0]}"
done
echo "fuzz targets in $out"
