#!/bin/sh
# The relay's load test: one relay process held to one core, synthetic four-room games over
# WebSocket on 127.0.0.1 (bench/relay/relay_load.cpp) in steps of more games, each step SECONDS
# of play. For each step: the games held, the delay the relay adds to a room's message on its
# way to the others (median, 99th percentile), the relay's memory per game and its core's use;
# it goes one step past the first that no longer holds (99th percentile over 5 ms, a room let go,
# a connection broken) and stops.
# MODEL=apart puts each room's clock a trip behind the others' (5 to 60 ms) and presses keys at
# a busy game's pace (relay_load.cpp); the default, together, keeps a game's rooms on one clock.
# TRANSPORT=enet makes each room a window's ENet host (UDP) in place of a WebSocket.
#   bench/relay/run.sh [BUILD_DIR] [SECONDS] [STEPS...]    (default: build, 8, 100 250 500 ...)
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
seconds=${2:-8}
[ $# -gt 2 ] && shift 2 || set --
steps=${*:-100 250 500 750 1000 1250 1500 2000 2500 3000}
model=${MODEL:-together}
transport=${TRANSPORT:-ws}
relay=$build/zelvor2-relay
load=$build/zelvor2-relay-load
[ -x "$relay" ] && [ -x "$load" ] || { echo "no $relay or $load: build first" >&2; exit 2; }
command -v taskset >/dev/null || { echo "taskset is missing (util-linux)" >&2; exit 77; }
cores=$(nproc)
[ "$cores" -ge 3 ] || { echo "needs 3 cores or more" >&2; exit 77; }
relayCore=${RELAY_CORE:-1}
loadCores=${LOAD_CORES:-2-$((cores > 6 ? 5 : cores - 1))}
echo "relay on core $relayCore, rooms on cores $loadCores, rooms' clocks $model, over $transport; $seconds s of play a step; $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
printf '%6s %8s %8s %8s %10s %9s %s\n' games median-ms p99-ms max-ms KiB/game relay-cpu holds
# The relay's core's busy ticks so far (user, nice, system, irq, softirq, steal) and the time in
# ticks: an idle core's idle count lags, so the busy share is taken of the clock's time.
hz=$(getconf CLK_TCK)
coreBusy() {
    awk -v c="cpu$relayCore" -v now="$(date +%s.%N)" -v hz="$hz" \
        '$1 == c { printf "%d %.2f\n", $2 + $3 + $4 + $7 + $8 + $9, now * hz }' /proc/stat
}
past=0
for games in $steps; do
    if [ "$transport" = enet ]; then
        port=$(python3 -c "import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
        ports="--ws-port 0 --udp-port $port"
    else
        port=$(python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
        ports="--ws-port $port --udp-port 0"
    fi
    taskset -c $relayCore "$relay" --bind 127.0.0.1 $ports --quiet \
        --max-games 100000 --max-per-address 100000 --max-connections 1000000 \
        --seconds $((seconds + 12)) >/dev/null 2>"$build/relay-load.err" &
    pid=$!
    sleep 0.5
    base=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' /proc/$pid/status)
    taskset -c "$loadCores" "$load" "$port" "$games" "$seconds" 4 "$model" "$transport" >"$build/relay-load.out" &
    loader=$!
    # The memory while every game is in and playing.
    sleep $((seconds / 2 + 2))
    held=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' /proc/$pid/status)
    # The relay's core as a whole, not the process's own time alone: the kernel's work for
    # the relay's sockets (much of it in softirqs) is not always charged to the process.
    coreMid=$(coreBusy)
    sleep 2
    coreEnd=$(coreBusy)
    wait $loader
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    line=$(cat "$build/relay-load.out")
    get() { echo "$line" | sed -n "s/.* $1 \([0-9.]*\).*/\1/p"; }
    cpu=$(echo "$coreMid $coreEnd" | awk '{ printf "%d%%", ($3 - $1) * 100 / ($4 - $2) }')
    perGame=$(awk -v a="$base" -v b="$held" -v g="$games" 'BEGIN { printf "%.1f", (b - a) / g }')
    p99=$(get p99-ms)
    holds=yes
    [ "$(get started-rooms)" = $((4 * games)) ] || holds="no: $(get started-rooms) rooms began"
    [ "$(get dropped)" = 0 ] || holds="no: $(get dropped) rooms let go"
    [ "$(get broken)" = 0 ] || holds="no: $(get broken) connections broken"
    awk -v p="$p99" 'BEGIN { exit !(p > 5) }' && holds="no: p99 over 5 ms"
    printf '%6s %8s %8s %8s %10s %9s %s\n' "$games" "$(get median-ms)" "$p99" "$(get max-ms)" "$perGame" "$cpu" "$holds"
    if [ "$holds" != yes ]; then
        past=$((past + 1))
        [ $past -ge 2 ] && break
    fi
done
