#!/bin/bash
# The game in its real window under a virtual X display, measured from outside:
#  - CPU time (utime + stime from /proc/PID/stat) over 10 s on the shop, in the quiz, on the
#    options screen and in a round at game speed 10 and at 1. Goals: at most 5 % of one core on
#    the still screens, 10 % in a round.
#  - Arena frames a second (page copies onto the screen, from ZELVOR2_FRAME_LOG) over 10 s and
#    over each 10 s of a minute, at game speed 10 (goal 200) and 1 (goal 1000/14), within 1 %.
#  - The X server's CPU time beside the game's (in a round no X client drives the game: player
#    1 plays on the test pad), and the game's threads and resident memory.
#  - Key latency (ZELVOR2_LATENCY_LOG): from a key reaching the game to the first present that
#    shows a change, on the shop screen. Goal: one host refresh plus one game frame.
#   bench/measure_window.sh [ZELVOR2] [MINUTE_SECONDS]
#      (default: build/zelvor2, pictures beside it; 60 s for the drift)
set -u
if [ -z "${ZELVOR_MEASURE_UNDER_XVFB:-}" ]; then
    export ZELVOR_MEASURE_UNDER_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
here=$(cd "$(dirname "$0")/.." && pwd)
game=$(readlink -f "${1:-$here/build/zelvor2}")
minute=${2:-60}
cd "$(dirname "$game")" || exit 1
seconds=10
ticks=$(getconf CLK_TCK)
log=$(mktemp)
# The game's own recordings of these runs, away from the player's.
state=$(mktemp -d)
export XDG_STATE_HOME=$state
pid=""
steer=""
trap 'kill $pid $steer 2>/dev/null; rm -rf "$log" "$state"' EXIT

# Player 1's pad in the round: the test pad, worked through a named pipe (no X client).
pad="$state/pad"
mkfifo "$pad" || exit 1
xset r off  # player 2's key held down turns by the machine's own repeat, not the X server's
start() {  # start the game with the logs on, wait for its window, cut the intro
    exec 3<>"$pad"
    ZELVOR2_TEST_PAD="$pad" ZELVOR2_FRAME_LOG=1 ZELVOR2_LATENCY_LOG=1 "$game" 2>"$log" &
    pid=$!
    win=""
    for _ in $(seq 100); do
        win=$(xdotool search --name '^zelvor2( \(F1: keys\))?$' 2>/dev/null | head -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "no window" >&2; exit 1; }
    sleep 1
    keys space  # the intro ends on a key
    sleep 1
}
stop() {
    kill $steer 2>/dev/null
    wait $steer 2>/dev/null
    steer=""
    xdotool keyup 1
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    exec 3>&-
}
# One key at a time, with time between them, so that the game reads each on its own frame.
keys() {
    for k in "$@"; do
        xdotool key --window "$win" "$k"
        sleep 0.15
    done
}
cpu() { awk '{print $14 + $15}' "/proc/${1:-$pid}/stat"; }
# The X server of this display (xvfb-run's), to see what presenting costs it.
xserver=$(pgrep -f "^Xvfb ${DISPLAY} " | head -1)
measure() {
    local what=$1 goal=$2 a b xa xb
    sleep 1
    a=$(cpu)
    xa=$(cpu "$xserver")
    sleep "$seconds"
    b=$(cpu)
    xb=$(cpu "$xserver")
    awk -v w="$what" -v t=$((b - a)) -v x=$((xb - xa)) -v hz="$ticks" -v s="$seconds" -v g="$goal" 'BEGIN {
        p = 100 * t / hz / s
        printf "%-34s %5.1f %% of one core (goal <= %d %%) %s; X server %.1f %%\n", w, p, g,
               p <= g ? "met" : "MISSED", 100 * x / hz / s }'
}
# The game's threads and resident memory.
footprint() {
    awk '/^Threads:/ { t = $2 } /^VmRSS:/ { r = $2 } END {
        printf "%-34s %d threads, %.1f MB resident\n", "the game", t, r / 1024 }' "/proc/$pid/status"
}
# Both players ready (player 1 on the pad: previous, previous, select; player 2 likewise on
# the keyboard), then both insects kept turning in small circles, so that they seldom meet and
# the round lasts: player 1 a step every 50 ms from the pipe, player 2 holding his key. No X
# client works during the count, so the X server's time is the presenting's.
round() {
    keys 1 1 2
    for b in dpleft dpleft a; do
        echo "down $b" >&3
        sleep 0.05
        echo "up $b" >&3
        sleep 0.15
    done
    xdotool keydown --window "$win" 1
    (while :; do
        echo "down dpright" >&3
        sleep 0.025
        echo "up dpright" >&3
        sleep 0.025
    done) 2>/dev/null &
    steer=$!
}
# Still in the round? The arena has no background; the shop and the result are not black.
inRound() {
    local shot
    shot=$(mktemp --suffix=.png)
    import -window root "$shot"
    convert "$shot" -format '%[fx:mean < 0.02 ? 1 : 0]' info: 2>/dev/null | grep -q 1
    local inside=$?
    rm -f "$shot"
    return $inside
}
# Frames a second from the frame log's lines "frames: real S s, copies N", every 10 s: over
# the first 10 s after the round began, and over each 10 s of the minute after it.
frames() {
    local what=$1 goal=$2 from=$3
    sleep $((minute + 12))
    if ! inRound; then
        echo "$what: the round ended during the count (the insects met); run again"
        return
    fi
    awk -v w="$what" -v goal="$goal" -v from="$from" -v minute="$minute" '
        BEGIN { n = 0 }
        /frames: real/ { t = $4; c = $7; if (t >= from) { T[n] = t; C[n] = c; n++ } }
        END {
            if (n < 2) { print w ": no frame log"; exit }
            worst = 0
            for (i = 1; i < n && T[i] - T[0] <= minute + 1; i++) {
                r = (C[i] - C[i - 1]) / (T[i] - T[i - 1])
                if (i == 1) first = r
                d = (r - goal) / goal; if (d < 0) d = -d; if (d > worst) worst = d
                last = r; span = T[i] - T[0]; total = C[i] - C[0]
            }
            all = total / span
            printf "%-34s %7.2f /s over 10 s (goal %.2f): %s\n", w, first, goal,
                   (first - goal) / goal < 0.01 && (goal - first) / goal < 0.01 ? "met" : "MISSED"
            printf "%-34s %7.2f /s over %.0f s, each 10 s within %.2f %%, last 10 s %.2f /s: %s\n",
                   "  the minute", all, span, 100 * worst, last, worst < 0.01 ? "no drift" : "MISSED"
        }' "$log"
}
# The real time of the next frame-log line that is at least 1 s away: where a count begins.
nextMark() {
    awk '/frames: real/ { t = $4 } END { printf "%d\n", t + 10 }' "$log"
}
# From each key to the first present after it, in the log lines of FILE (on a still screen
# every present is a key's).
latency() {
    local file=$1 goal=$2
    awk '
        / key / { k[nk++] = $3 }
        / present / { p[np++] = $3 }
        END {
            j = 0
            for (i = 0; i < nk; i++) {
                while (j < np && p[j] < k[i]) j++
                if (j == np) break
                if (i + 1 < nk && p[j] > k[i + 1]) continue  # nothing shown before the next key
                printf "%.3f\n", (p[j] - k[i]) / 1000
            }
        }' "$file" | sort -n | awk -v goal="$goal" '
        { v[++n] = $1; sum += $1 }
        END {
            if (n == 0) { print "key latency: no presents"; exit }
            printf "%-34s median %.1f ms, mean %.1f ms, worst %.1f ms of %d keys (goal <= %.1f ms): %s\n",
                   "key latency on the shop", v[int((n + 1) / 2)], sum / n, v[n], n, goal,
                   v[n] <= goal ? "met" : "MISSED" }'
}

# Session 1: the still screens, key latency, a round at speed 10.
start
sed -n "s/^zelvor2: //p" "$log" | grep presenting
footprint
measure "shop screen" 5
mark=$(wc -l <"$log")
# Player 2's next and previous: his cursor moves, nothing else does. The shop takes a key in
# the first player's step of a frame and draws each quadrant before its player's step, so
# player 2's key shows in the same frame's picture (player 1's only in the next one).
for _ in $(seq 20); do
    keys 3
    sleep 0.$((RANDOM % 4 + 2))
    keys 1
    sleep 0.$((RANDOM % 4 + 2))
done
tail -n +"$((mark + 1))" "$log" >"$log.keys"
refresh=$(sed -n 's/.*host refresh \([0-9.]*\) ms.*/\1/p' "$log" | head -1)
latency "$log.keys" "$(awk -v r="${refresh:-16.67}" 'BEGIN { printf "%.1f", r + 1000 / 70 }')"
rm -f "$log.keys"
keys 7
measure "quiz" 5
keys 7 Return
measure "options screen" 5
keys Down Down Down Down Down Down Return  # the leave row, back to the shop
sleep 1
round
measure "round at game speed 10" 10
frames "arena frames at game speed 10" 200 "$(nextMark)"
stop

# Session 2: game speed 1 (options: row 2, left nine times, row 7, Enter), a round.
start
keys Return
sleep 1
keys Down Left Left Left Left Left Left Left Left Left Down Down Down Down Down Return
sleep 1
round
measure "round at game speed 1" 10
frames "arena frames at game speed 1" "$(awk 'BEGIN { printf "%.4f", 1000 / 14 }')" "$(nextMark)"
stop
