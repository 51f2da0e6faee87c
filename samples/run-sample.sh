#!/usr/bin/env bash
# The kit's main job: shows the assembler starting up.
set -euo pipefail
kit=$1
echo "K470 kit built in $kit"
"$kit/bin/pilg" -V || true
