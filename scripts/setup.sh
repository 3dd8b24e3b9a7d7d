#!/usr/bin/env bash
# Sets Kestrax up on a Debian machine: installs the missing packages, configures and builds the
# game, its tools and its generated data.
#
#   scripts/setup.sh [--werror] [--sanitize] [--game] [build-folder]
#
# --game builds only the game with its tools and data, not the tests and benchmarks.
#
# As root the packages are installed with apt-get; otherwise the one apt-get line to run is
# printed and the script stops.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
cmake_args=()
targets=()
for arg in "$@"; do
  case "$arg" in
    --game) targets=(kestrax kx_base_data) ;;
    --werror) cmake_args+=(-DKX_WERROR=ON) ;;
    --sanitize) cmake_args+=(-DKX_SANITIZE=ON) ;;
    -*) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
    *) build="$arg" ;;
  esac
done

mapfile -t packages < <(grep -v '^\s*#' "$root/scripts/packages.txt" | grep -v '^\s*$')
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
  else
    echo "Kestrax needs these Debian packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

cmake -G Ninja -S "$root" -B "$build" "${cmake_args[@]}"
ninja -C "$build" "${targets[@]}"
