#!/usr/bin/env bash
# Sets up and builds the kit with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan), then runs every unit and tool test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DK470_SANITIZE=ON
cd "$here/build-asan"
ctest --output-on-failure -j"$(nproc)" "$@"
