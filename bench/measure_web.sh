#!/bin/bash
# The window and the page measured in one run on the same machine: bench/measure_window.sh on
# the game's window under Xvfb, then bench/measure_web.js on the page in headless chromium, with
# the canvas at the page's device pixels and at the picture's own size.
#   bench/measure_web.sh [BUILD] [MINUTE_SECONDS]   (default: build, with build/web/site; 60 s)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(readlink -f "${1:-$here/build}")
echo "== the window"
"$here/bench/measure_window.sh" "$build/zelvor2" "${2:-60}"
echo "== the page, the canvas at the page's device pixels (scaled by the program)"
node "$here/bench/measure_web.js" "$build/web/site"
echo "== the page, the canvas at the picture's own size (scaled by the browser, pixelated)"
node "$here/bench/measure_web.js" "$build/web/site" 10 '?canvas=source'

