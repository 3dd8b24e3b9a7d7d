#!/usr/bin/env bash
# Sets Kestrax up (packages, build, data) and starts the game; arguments go to the game. Without
# arguments it starts on the default track, "rabbithill".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
if [ $# -eq 0 ]; then
  set -- --track rabbithill
fi
exec "$root/build/bin/kestrax" "$@"
