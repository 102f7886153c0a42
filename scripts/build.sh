#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1 with extra cmake arguments).
# Targets after "--" are built instead of everything:
#   scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- tessaly vardock
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}; shift || true
cmake_args=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
  cmake_args+=("$1"); shift
done
echo "Configuring $dir ..."
cmake -S . -B "$dir" -G Ninja "${cmake_args[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  echo "Building ${targets[*]} in $dir ..."
  target_args=(--target "${targets[@]}")
else
  echo "Building everything in $dir ..."
  target_args=()
fi
# Ninja's status line: finished/total steps, percent and seconds so far.
export NINJA_STATUS=${NINJA_STATUS:-"[%f/%t %p %es] "}
cmake --build "$dir" -j"$(nproc)" "${target_args[@]}"
