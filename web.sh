#!/usr/bin/env bash
# Builds the page (the game in a browser) into build-web/site/ and serves it on
# http://127.0.0.1:8080/ (PORT=... for another port) through the relay, as in production, so that
# Online works too (windows join its games over UDP_PORT, default 27961; 0: none). The pictures,
# the text font and the relay are built natively in build/ first.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh web
port="${PORT:-8080}"
# emcc runs its JS tools with the system's node modules.
export NODE_PATH=/usr/share/nodejs
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DZELVOR_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target pictures icons zelvor2core zelvor2-relay
emcmake cmake -S . -B build-web -DZELVOR_WEB=ON -DZELVOR_NATIVE_BUILD="$PWD/build" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j"$(nproc)"
echo "zelvor2 on http://127.0.0.1:$port/ (Ctrl+C stops the relay that serves it)"
exec scripts/serve_page.sh build/zelvor2-relay build-web/site "$port" "${UDP_PORT:-27961}"
