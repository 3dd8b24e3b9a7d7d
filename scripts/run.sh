#!/usr/bin/env bash
# Sets Kestrax up (packages, build, data) and starts the game; arguments go to the game. Without
# arguments it starts on the default track, "rabbithill".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only what the game needs is built, so the first start does not wait for the test suite.
if [ ! -x "$root/build/bin/kestrax" ]; then
  echo "run.sh: building Kestrax and its data into build/ first (about half a minute on 8 cores)"
fi
"$root/scripts/setup.sh" --game "$root/build"
if [ $# -eq 0 ]; then
  set -- --track rabbithill
fi
exec "$root/build/bin/kestrax" "$@"
