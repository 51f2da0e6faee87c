#!/usr/bin/env bash
# The kit's main job: assembles the sample watch firmware (samples/watch, with
# its include files and macros) with the kit in $1 into build/sample beside
# the kit, with an object and a listing, and tells where they are.
set -euo pipefail
kit=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$(dirname "$kit")/sample
mkdir -p "$out"
cd "$out"
rm -f watch.obj watch.lst
status=0
COPYRIGHT=${COPYRIGHT-QUORVAN} "$kit/bin/pilg" -l "$here/watch/watch.asm" -o watch.obj > pilg.out 2>&1 || status=$?
cat pilg.out
if [ "$status" -ne 0 ] || [ ! -f watch.obj ]; then
  echo "pilg failed on samples/watch/watch.asm (status $status)" >&2
  exit 1
fi
echo "object:  $out/watch.obj"
echo "listing: $out/watch.lst"
