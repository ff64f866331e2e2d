#!/bin/sh
# The relay's capacity table: bench/relay/run.sh for each number of games, over WebSocket and
# ENet, with the rooms' clocks together and apart, the four taken in turn at each number (the
# machine is shared: so each sees the same load, said on each line as the load average).
#   bench/relay/table.sh [BUILD_DIR] [SECONDS] [GAMES...]    (default: build, 8, 300 500 700)
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
seconds=${2:-8}
[ $# -gt 2 ] && shift 2 || set --
steps=${*:-300 500 700}
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); bench/relay/table.sh $build $seconds $steps"
echo "relay on core ${RELAY_CORE:-1}, rooms on cores ${LOAD_CORES:-2-5}, $seconds s of play a step; $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo
echo "| transport | clocks | games | median | p99 | max | memory a game | relay's core | holds | load average |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for games in $steps; do
    for transport in ws enet; do
        for model in together apart; do
            load=$(cut -d' ' -f1 /proc/loadavg)
            TRANSPORT=$transport MODEL=$model "$here/bench/relay/run.sh" "$build" "$seconds" "$games" |
                tail -1 | awk -v t="$transport" -v m="$model" -v l="$load" '{
                    holds = $7; for (i = 8; i <= NF; ++i) holds = holds " " $i
                    printf "| %s | %s | %s | %s ms | %s ms | %s ms | %s KiB | %s | %s | %s |\n",
                        t == "ws" ? "WebSocket" : "ENet", m, $1, $2, $3, $4, $5, $6, holds, l }'
        done
    done
done
