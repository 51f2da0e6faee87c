#!/usr/bin/env bash
# Sets up and builds the kit (build/kit), then runs its main job.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/setup.sh" build -DCMAKE_BUILD_TYPE=Release
exec "$here/samples/road/run-road.sh" "$here/build/kit"
