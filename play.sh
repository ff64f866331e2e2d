#!/usr/bin/env bash
# Builds zelvor2 and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZELVOR_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zelvor2 pictures
cd build && exec ./zelvor2
