#!/usr/bin/env bash
# Times the assembler pilg, the linker quib and the locator vorn on generated
# programs split into modules (gen.py --modules): pilg on every module and
# library source (object only), quib on all the modules' objects with the
# library archive, vorn on the linked module with a description of one large
# memory. Prints CPU and wall seconds, lines per second and peak memory per
# tool and size, and the instructions callgrind counts for sizes up to
# BENCH_CALLGRIND_MAX lines (default 100000; 0 turns the counts off). Builds a
# Release kit in build/ (as ./run.sh does) unless KIT_BIN names the kit's bin.
#   bench/tools.sh [SIZES...]     default sizes: 4000 10000 100000 1000000
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bin=${KIT_BIN:-$root/build/kit/bin}
if [ -z "${KIT_BIN:-}" ]; then
  "$root/setup.sh" build -DCMAKE_BUILD_TYPE=Release
fi
work=$root/build/bench
mkdir -p "$work"
sizes=("$@")
((${#sizes[@]})) || sizes=(4000 10000 100000 1000000)
callgrind_max=${BENCH_CALLGRIND_MAX:-100000}
command -v valgrind > /dev/null || callgrind_max=0
export COPYRIGHT=QUORVAN VLX_QUORVAN=" "

# The locator's description for the benchmark: the E0R88 in its large model,
# with the data in the 64K of RAM at the bottom of the space (every data
# reference is 16 bits wide) and the code in up to 8M bytes of ROM above it,
# in pages of 32K: the locator keeps every code section inside one page, where
# its own relative jumps reach (pilg -Ml loads the page before a jump or call
# to another module). Every size places.
cat > "$work/bench.dsc" << 'EOF'
cpu {
  amode code { attr Y1; mau 8; map src=0 size=0x800000 dst=0 space=big page=0x8000; }
  amode data { attr Y2; mau 8; map src=0 size=0x10000 dst=0 space=big; }
  space big { mau 8; map src=0 size=0x800000 dst=0 bus=big_bus label=all; }
  bus big_bus { mau 8; mem addr=0 chips=ram; mem addr=0x10000 chips=rom; }
}
memory {
  chips ram attr=W mau=8 size=0x10000;
  chips rom attr=R mau=8 size=0x7F0000;
}
software { layout { space big { block all { cluster any { attr Rwx; amode code, data; } } } } }
EOF

echo "kit: $bin"
echo "cores (nproc): $(nproc)"
for n in "${sizes[@]}"; do
  read -r folder modules members < <(python3 "$here/gen.py" --modules "$n" "$work")
  cd "$folder"
  lines=$(cat m*.asm lib*.asm | wc -l)
  cg=()
  ((n <= callgrind_max)) && cg=(--callgrind)
  # pilg: one run per source, as a make utility starts it, in the large model.
  cmds=()
  for ((m = 0; m < modules; m++)); do cmds+=("$bin/pilg" -Ml "m$m.asm" ---); done
  for ((j = 0; j < members; j++)); do cmds+=("$bin/pilg" -Ml "lib$j.asm" ---); done
  unset 'cmds[${#cmds[@]}-1]'
  python3 "$here/measure.py" "mod$n pilg" "$lines" "$work/tool.log" "${cg[@]}" -- "${cmds[@]}"
  # The library is made once, untimed.
  libs=()
  for ((j = 0; j < members; j++)); do libs+=("lib$j.obj"); done
  rm -f libbench.a
  "$bin/yalt" libbench.a "${libs[@]}" > /dev/null
  objs=()
  for ((m = 0; m < modules; m++)); do objs+=("m$m.obj"); done
  python3 "$here/measure.py" "mod$n quib" "$lines" "$work/tool.log" "${cg[@]}" -- \
    "$bin/quib" -L -obench.out "${objs[@]}" libbench.a
  if ! python3 "$here/measure.py" "mod$n vorn" "$lines" "$work/tool.log" "${cg[@]}" -- \
    "$bin/vorn" -d"$work/bench.dsc" -obench.abs bench.out 2> /dev/null; then
    echo "mod$n vorn: not measured, the locator failed: $(grep -m1 . "$work/tool.log")"
  fi
  cd "$root"
done
