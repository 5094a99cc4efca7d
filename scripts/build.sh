#!/usr/bin/env bash
# Configures (once) and builds incrementally in build/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
"$root/scripts/ensure-deps.sh"
if [[ ! -f build/build.ninja ]]; then
    cmake --preset default >&2
fi
cmake --build --preset default "$@" >&2
