#!/usr/bin/env bash
# Sets Kestrax up (packages, build, data) and starts the game; arguments go to the game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
exec "$root/build/bin/kestrax" "$@"
