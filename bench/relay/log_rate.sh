#!/bin/sh
# How fast a game's spectator log grows: one relay, GAMES four-room games of the load test
# (bench/relay/relay_load.cpp, each room's clock apart, a busy game's keys) for SECONDS; the
# relay's /metrics read at a quarter and at the end of the play give entries and packed bytes a
# second a game, and the bytes an entry.
#   bench/relay/log_rate.sh [BUILD_DIR] [GAMES] [SECONDS]    (default: build, 20, 40)
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
games=${2:-20}
seconds=${3:-40}
relay=$build/zelvor2-relay
load=$build/zelvor2-relay-load
[ -x "$relay" ] && [ -x "$load" ] || { echo "no $relay or $load: build first" >&2; exit 2; }
port=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
"$relay" --bind 127.0.0.1 --ws-port "$port" --udp-port 0 --quiet --max-per-address 100000 \
    --seconds $((seconds + 10)) >/dev/null 2>"$build/log-rate.err" &
pid=$!
sleep 0.5
"$load" "$port" "$games" "$seconds" 2 apart >"$build/log-rate.out" &
loader=$!
scrape() {
    python3 - "$port" <<'PY'
import sys, time, urllib.request
body = urllib.request.urlopen("http://127.0.0.1:%s/metrics" % sys.argv[1], timeout=5).read().decode()
v = {l.split()[0]: float(l.split()[1]) for l in body.splitlines() if l and not l.startswith("#")}
print(time.monotonic(), v["zelvor2_relay_log_entries"], v["zelvor2_relay_log_used_bytes"],
      v["zelvor2_relay_log_bytes"], v["zelvor2_relay_games_playing"])
PY
}
sleep $((seconds / 4 + 2))
a=$(scrape)
sleep $((seconds * 3 / 4 - 4))
b=$(scrape)
wait $loader
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$a $b" | awk '{ dt = $6 - $1; g = $10;
    printf "%d games playing, %.1f s: %.1f entries/s a game, %.0f B/s a game (%.2f KiB/s), %.1f B an entry; held %.0f KiB a game\n",
        g, dt, ($7 - $2) / dt / g, ($8 - $3) / dt / g, ($8 - $3) / dt / g / 1024, ($8 - $3) / ($7 - $2), $9 / g / 1024 }'
