#!/bin/bash
# The window's round beside a peer in one run: the same machine, the same kind of X server, taken
# in turns (interleaved) so that the machine's load falls on both alike; the median of the runs.
#  - zelvor2's round at game speed 10 in a 960 x 720 window, player 1 steered by the test pad
#    (a named pipe: no X client drives it), player 2 holding a turn (X's key repeat off);
#  - DOSBox (Debian's, output=surface, 3x) running bench/mode13.asm, a mode-13h loop of our own
#    that puts a whole picture on the screen at every VGA refresh.
# A window run whose round ended during the count says so.
# Each run has an X server of its own (Xvfb, 1280 x 1024 x 24); counted is the CPU time (utime +
# stime) of the program and of its X server over SECONDS, after a few seconds to settle.
#   bench/measure_peer.sh [ZELVOR2] [RUNS] [SECONDS] [EARLIER_ZELVOR2]
#      (default build/zelvor2, 5, 10; EARLIER_ZELVOR2, another build, is taken in turn too)
#   Needs: Xvfb, xdotool, xset, nasm, dosbox (scripts/deps.sh measure).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
game=$(readlink -f "${1:-$here/build/zelvor2}")
runs=${2:-5}
seconds=${3:-10}
earlier=${4:+$(readlink -f "$4")}
ticks=$(getconf CLK_TCK)
work=$(mktemp -d)
xpid="" gpid="" spid=""
cleanup() {
    for p in $spid $gpid $xpid; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
for tool in Xvfb xdotool xset import convert nasm dosbox; do
    command -v "$tool" >/dev/null || { echo "measure_peer.sh: $tool is missing" >&2; exit 1; }
done
nasm -f bin -o "$work/MODE13.COM" "$here/bench/mode13.asm" || exit 1
cat >"$work/dosbox.conf" <<EOF
[sdl]
output=surface
[render]
scaler=normal3x
aspect=false
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work"
c:
MODE13.COM
EOF

cpu() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo gone; }
startX() {
    Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>/dev/null &
    xpid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(head -1 "$work/display")"
    xset r off
}
stopAll() {
    for p in $spid $gpid $xpid; do kill "$p" 2>/dev/null; done
    for p in $spid $gpid $xpid; do wait "$p" 2>/dev/null; done
    spid="" gpid="" xpid=""
    rm -f "$work/display"
}
# CPU % of one core of the program and of the X server over SECONDS.
count() {
    local a xa b xb
    a=$(cpu "$gpid") xa=$(cpu "$xpid")
    sleep "$seconds"
    b=$(cpu "$gpid") xb=$(cpu "$xpid")
    case "$a $xa $b $xb" in *gone*) echo "gone"; return ;; esac
    awk -v t=$((b - a)) -v x=$((xb - xa)) -v hz="$ticks" -v s="$seconds" \
        'BEGIN { printf "%.2f %.2f\n", 100 * t / hz / s, 100 * x / hz / s }'
}

window() {
    local game=$1
    startX
    mkfifo "$work/pad"
    exec 3<>"$work/pad"
    (cd "$(dirname "$game")" && XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
        ZELVOR2_TEST_PAD="$work/pad" exec "$game" --window 960x720 >/dev/null 2>&1) &
    gpid=$!
    local win=""
    for _ in $(seq 100); do
        win=$(xdotool search --name '^zelvor2' 2>/dev/null | head -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "measure_peer.sh: no window" >&2; exit 1; }
    sleep 1
    pad() { for b in "$@"; do echo "down $b" >&3; sleep 0.05; echo "up $b" >&3; sleep 0.1; done; }
    pad a  # the intro ends
    sleep 1.5
    # Player 2 steps back from entry 1 and is ready (keys, before the count); player 1 by the pad.
    for k in 1 1 2; do xdotool key --window "$win" "$k"; sleep 0.15; done
    pad dpleft dpleft a
    xdotool keydown --window "$win" 1  # player 2 keeps turning
    # Player 1 turns a step every 50 ms, from the pipe alone.
    (while :; do echo "down dpright" >&3; sleep 0.025; echo "up dpright" >&3; sleep 0.025; done) &
    spid=$!
    sleep 3
    local c
    c=$(count)
    [ "$c" = gone ] && { echo gone; exec 3>&-; rm -f "$work/pad"; stopAll; return; }
    # Still in the round at the end? The arena has no background; the shop and the result are
    # not black.
    import -window root "$work/shot.png"
    if convert "$work/shot.png" -format '%[fx:mean < 0.02 ? 1 : 0]' info: | grep -q 1; then
        echo "$c"
    else
        echo "$c (the round ended during the count)"
    fi
    exec 3>&-
    rm -f "$work/pad"
    stopAll
}

peer() {
    startX
    SDL_VIDEODRIVER=x11 dosbox -conf "$work/dosbox.conf" -noconsole >/dev/null 2>&1 &
    gpid=$!
    sleep 4
    count
    stopAll
}

echo "measure_peer.sh: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
# A program that did not start or ended before the count's end is run again (three tries).
again() {
    local r
    for _ in 1 2 3; do
        r=$("$@")
        case "$r" in *gone* | "") continue ;; esac
        echo "$r"
        return
    done
    echo "measure_peer.sh: $* never ran through its count" >&2
    exit 1
}
for i in $(seq "$runs"); do
    w=$(again window "$game") || exit 1
    [ -n "$earlier" ] && { e=$(again window "$earlier") || exit 1; }
    p=$(again peer) || exit 1
    echo "run $i: window round $w${earlier:+  earlier build $e}  dosbox loop $p" \
         "(program % and X server % of one core)"
    echo "$w" >>"$work/window"
    [ -n "$earlier" ] && echo "$e" >>"$work/earlier"
    echo "$p" >>"$work/peer"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
pg=$(cut -d' ' -f1 "$work/peer" | median) px=$(cut -d' ' -f2 "$work/peer" | median)
printf "| work | zelvor2 | peer, same run | ratio | goal |\n|---|---|---|---|---|\n"
row() {
    local g x
    g=$(cut -d' ' -f1 "$2" | median) x=$(cut -d' ' -f2 "$2" | median)
    awk -v w="$1" -v wg="$g" -v wx="$x" -v pg="$pg" -v px="$px" -v n="$runs" 'BEGIN {
        r = (wg + wx) / (pg + px)
        printf "| %s, game + X server (median of %d) | %.2f + %.2f %% of a core | DOSBox mode-13h loop %.2f + %.2f %% | %.2f x | <= 0.5 x: %s |\n",
               w, n, wg, wx, pg, px, r, r <= 0.5 ? "met" : "missed" }'
}
row "window round" "$work/window"
[ -n "$earlier" ] && row "window round, earlier build" "$work/earlier"
