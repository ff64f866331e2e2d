#!/bin/bash
# What the window's sound costs, measured from outside under a virtual X display with SDL's disk
# audio driver (writing to /dev/null, at the pace of a real device):
#  - CPU time (utime + stime of the whole process, the audio thread with it) over 10 s of a round
#    in which both players fire their cannons and turn, with --sound and with --no-sound;
#  - the sound's own figures (ZELVOR2_SOUND_LOG): from an event being found after a frame to the
#    start of the block it is mixed into, mean and worst, and the device's buffer.
#   bench/measure_sound.sh [ZELVOR2]   (default: build/zelvor2, pictures beside it)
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
work=$(mktemp -d)
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
pid=""
steer=""
trap 'kill $pid $steer 2>/dev/null; rm -rf "$work"' EXIT

keys() {
    for k in "$@"; do
        xdotool key --window "$win" "$k"
        sleep 0.15
    done
}
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }

run() {  # $1: --sound or --no-sound
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ZELVOR2_SOUND_LOG=1 "$game" "$1" \
        2>"$work/err" &
    pid=$!
    win=""
    for _ in $(seq 100); do
        win=$(xdotool search --name '^zelvor2( \(F1: keys\))?$' 2>/dev/null | head -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "no window" >&2; exit 1; }
    sleep 1
    keys space
    sleep 1
    # A cannon each (player 1: v, five steps down, v; player 2: 2, five steps, 2), then ready.
    keys v b b b b b v 2 3 3 3 3 3 2
    keys c c v 1 1 2
    sleep 1
    # Both turn a step every 50 ms and fire every 200 ms: circles, shots, hits.
    (n=0; while :; do
        xdotool key --window "$win" c 1
        n=$((n + 1))
        [ $((n % 4)) = 0 ] && xdotool key --window "$win" v 2
        sleep 0.05
    done) 2>/dev/null &
    steer=$!
    sleep 1
    local a b
    a=$(cpu)
    sleep "$seconds"
    b=$(cpu)
    kill $steer 2>/dev/null
    wait $steer 2>/dev/null
    steer=""
    keys 7
    sleep 0.3
    keys Escape
    wait $pid 2>/dev/null
    awk -v w="a round, $1" -v t=$((b - a)) -v hz="$ticks" -v s="$seconds" 'BEGIN {
        printf "%-24s %5.1f %% of one core\n", w, 100 * t / hz / s }'
    grep "zelvor2: sound:" "$work/err" || true
}

run --no-sound
run --sound
