#!/usr/bin/env bash
# Trains the default track's robot lines again from today's sources and keeps them in
# tools/robot_lines/ with the digest of those sources, so that builds copy them instead of
# training; commit what it changed. Run it after a change to the bike, race or track code or
# to the data generators (a build says when the kept lines are stale).
#
#   scripts/train-robot-lines.sh [build-folder]    (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -G Ninja -S "$root" -B "$build"
fi
ninja -C "$build" train_robot_lines
git -C "$root" status --short -- tools/robot_lines
