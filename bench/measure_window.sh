#!/bin/bash
# CPU time of the game in its real window under a virtual X display, 10 s on each of the shop,
# the quiz, the options screen and a round at game speed 10, read from /proc/PID/stat
# (utime + stime). Goals: at most 5 % of one core on the still screens, 10 % in the round.
#   bench/measure_window.sh [ZELVOR2]      (default: build/zelvor2; pictures beside it)
set -u
if [ -z "${ZELVOR_MEASURE_UNDER_XVFB:-}" ]; then
    export ZELVOR_MEASURE_UNDER_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
game=$(readlink -f "${1:-$here/build/zelvor2}")
cd "$(dirname "$game")" || exit 1
seconds=10
ticks=$(getconf CLK_TCK)

"$game" &
pid=$!
trap 'kill $pid 2>/dev/null' EXIT
win=""
for _ in $(seq 100); do
    win=$(xdotool search --name '^zelvor2$' 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
keys() { xdotool key --window "$win" --delay 60 "$@"; }
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
measure() {
    local what=$1 goal=$2 a b
    sleep 1
    a=$(cpu)
    sleep "$seconds"
    b=$(cpu)
    awk -v w="$what" -v t=$((b - a)) -v hz="$ticks" -v s="$seconds" -v g="$goal" 'BEGIN {
        p = 100 * t / hz / s
        printf "%-28s %5.1f %% of one core (goal <= %d %%) %s\n", w, p, g, p <= g ? "met" : "MISSED" }'
}

sleep 1
keys space          # the intro ends on a key
sleep 1
measure "shop screen" 5
keys 7
measure "quiz" 5
keys 7 Return
measure "options screen" 5
keys Down Down Down Down Down Down Return    # the leave row, back to the shop
sleep 1
keys b b b b b b v 3 3 3 3 3 3 2           # both players ready: the round starts
measure "round at game speed 10" 10
