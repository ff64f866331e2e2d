#!/usr/bin/env bash
# Builds zelvor2 and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
mkdir -p build
log="$PWD/build/play-build.log"
# One line while it builds; the whole output goes to the log, and its end to the player only
# when the build fails.
echo "building zelvor2 ..."
code=0
{
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZELVOR_BENCH=OFF &&
    cmake --build build -j"$(nproc)" --target zelvor2 pictures
} >"$log" 2>&1 || code=$?
if [ "$code" -ne 0 ]; then
  echo "play.sh: the build failed (exit code $code); the end of $log:" >&2
  tail -n 25 "$log" >&2
  exit "$code"
fi
cd build && exec ./zelvor2 "$@"
