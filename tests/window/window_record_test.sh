#!/bin/bash
# Recordings in the real window under a virtual X display: a game recorded while two busy loops
# load the cores and cut off by closing the window mid-round replays with zelvor2-headless to the
# picture the window showed last; played back with --replay (and recorded again) it gives the
# same keys at the same machine times; a key of the player's takes the game over from the
# replay, Escape leaves it; a replay is titled as one, says on standard error whether it ended on
# the recorded screen, and is not kept with the automatic recordings, which go to the state
# folder; a folder that cannot be written is said once while the game plays on.
#
#   window_record_test.sh ZELVOR2 WORKDIR
#
# Without the pictures beside ZELVOR2 it does not run (exit 77).
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"

setUpWindowTest "$@"
# Our own state folder for the recordings, and a controls folder of our own, so that the
# user's controls file is never read.
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config ZELVOR2_SHOWN_LOG=1

press() {
    for k in "$@"; do
        xdotool keydown "$k"
        sleep 0.03
        xdotool keyup "$k"
        sleep 0.04
    done
}

replayTitle='zelvor2: REPLAY, a key takes over'

# Starts the game with the arguments given, its error output in $work/$name.err; sets pid, win.
# A replay's window is found by the replay's title.
start() {
    local name=$1 title=zelvor2
    shift
    [[ " $* " == *" --replay "* ]] && title=$replayTitle
    # The window of the game before may linger a moment in the X server.
    for _ in $(seq 50); do
        xwininfo -name zelvor2 >/dev/null 2>&1 || xwininfo -name "$replayTitle" >/dev/null 2>&1 ||
            break
        sleep 0.1
    done
    # fileLimit: no file may grow past that many KiB, as on a full disk (the signal ignored).
    (cd "$pictures" && { [ -z "${fileLimit:-}" ] || { trap '' XFSZ && ulimit -f "$fileLimit"; }; } &&
        exec "$game" "$@" 2>"$work/$name.err") &
    pid=$!
    win=$(waitWindow "$title") || { fail "$name: no window titled '$title'"; kill $pid; exit 1; }
    xdotool windowfocus --sync "$win"
}

# The key lines of a recording with the time each comes at, in ns: "t down k".
keys() {
    python3 - "$1" <<'PY'
import sys
t = 0
for line in open(sys.argv[1]):
    w = line.split()
    if w and w[0] == "wait":
        whole, _, frac = w[1].partition(".")
        t += int(whole) * 1000000 + int((frac + "000000")[:6])
    elif w and w[0] in ("down", "up"):
        print(t, w[0], w[1])
PY
}

# ---- a game under load, closed mid-round
# Two busy loops load the cores. They end on every way out of the test; and, should the test be
# killed outright, once the test's shell is gone or a minute has passed.
burners=()
stopBurners() {
    [ ${#burners[@]} -gt 0 ] || return 0
    kill "${burners[@]}" 2>/dev/null
    wait "${burners[@]}" 2>/dev/null
    burners=()
}
trap stopBurners EXIT
trap 'exit 1' INT TERM HUP
testShell=$$
for _ in 1 2; do
    (until=$((SECONDS + 60)); while kill -0 $testShell 2>/dev/null && [ $SECONDS -lt $until ]; do :; done) &
    burners+=($!)
done
start busy --record "$work/busy.txt"
sleep 1
press space
sleep 1.5
press b b b b b b v 3 3 3 3 3 3 2
sleep 1
press b 1 v 2
xdotool keydown c
sleep 0.6
xdotool keyup c
press 0 v
closeWindow "$win"
waitExit $pid 10
stopBurners
[ "$code" = 0 ] || fail "closed under load: exit code $code, expected 0"
checkReplay "$work/busy.txt" running "$work/busy.err" || fail "the replay of the busy game differs"
# It ended in the round.
# (A recording's file lines write where the tool runs, by plain names.)
(cat "$work/busy.txt" && echo "state busy.json") >"$work/busy_state.txt"
(cd "$work" && "$(dirname "$game")/zelvor2-headless" "$work/busy_state.txt" >/dev/null)
grep -q '"screen": "arena"' "$work/busy.json" || fail "the busy game did not end in the round"
kept=("$work"/state/zelvor2/recordings/*.txt)
[ ${#kept[@]} = 1 ] && cmp -s "${kept[0]}" "$work/busy.txt" ||
    fail "the state folder does not keep the game as --record wrote it"

# ---- played back in the window and recorded again: the same keys at the same times
start again --replay "$work/busy.txt" --record "$work/again.txt"
end=$(keys "$work/busy.txt" | tail -1 | cut -d' ' -f1)
sleep "$(python3 -c "print($end / 1e9 + 1.5)")"
closeWindow "$win"
waitExit $pid 10
[ "$code" = 0 ] || fail "replay: exit code $code, expected 0"
keys "$work/busy.txt" >"$work/busy.keys"
keys "$work/again.txt" >"$work/again.keys"
cmp -s "$work/busy.keys" "$work/again.keys" || fail "the replay's keys differ: $(diff "$work/busy.keys" "$work/again.keys" | head -5)"
checkReplay "$work/again.txt" running "$work/again.err" || fail "the recording of the replay differs"
recorded=$(sed -n 's/^# screenHash //p' "$work/busy.txt")
grep -qE "^zelvor2: the replay ended at [0-9]+ ms on screen $recorded, as recorded\$" "$work/again.err" ||
    fail "the replay's end does not say it matched: $(cat "$work/again.err")"

# ---- a key of the player's takes the game over in the shop (and is not given to it)
start over --replay "$work/busy.txt" --record "$work/over.txt"
sleep 2.2
press x
sleep 0.5
title=$(xdotool getwindowname "$win")
# The game's own title again (in the shop it says where the keys are told).
[ "$title" = zelvor2 ] || [ "$title" = "zelvor2 (F1: keys)" ] ||
    fail "taken over: the window is still titled '$title'"
press c
sleep 0.3
closeWindow "$win"
waitExit $pid 10
[ "$code" = 0 ] || fail "taken over: exit code $code, expected 0"
keys "$work/over.txt" >"$work/over.keys"
grep -q ' x$' "$work/over.keys" && fail "the key that took over went to the game"
tail -2 "$work/over.keys" | cut -d' ' -f2,3 | tr '\n' ' ' | grep -qx "down c up c " ||
    fail "the player's key after the take-over is not the last: $(tail -2 "$work/over.keys")"
[ "$(wc -l <"$work/over.keys")" -lt "$(wc -l <"$work/busy.keys")" ] ||
    fail "the replay went on after the take-over"
checkReplay "$work/over.txt" running "$work/over.err" || fail "the taken-over game's replay differs"
grep -qE '^zelvor2: the replay is taken over at [0-9]+ ms$' "$work/over.err" ||
    fail "the take-over is not said: $(cat "$work/over.err")"

# ---- a pad's button takes it over too
mkfifo "$work/pad" || exit 1
exec 3<>"$work/pad"
ZELVOR2_TEST_PAD=$work/pad start pad --replay "$work/busy.txt" --record "$work/pad.txt"
sleep 2.2
echo "down a" >&3
sleep 0.05
echo "up a" >&3
sleep 0.5
closeWindow "$win"
waitExit $pid 10
exec 3>&-
[ "$code" = 0 ] || fail "taken over by the pad: exit code $code, expected 0"
keys "$work/pad.txt" >"$work/pad.keys"
[ "$(wc -l <"$work/pad.keys")" -lt "$(wc -l <"$work/busy.keys")" ] ||
    fail "the replay went on after the pad's button"
cmp -s "$work/pad.keys" <(head -n "$(wc -l <"$work/pad.keys")" "$work/busy.keys") ||
    fail "the pad's button went to the game"
checkReplay "$work/pad.txt" running "$work/pad.err" || fail "the pad's game's replay differs"

# ---- Escape leaves a replay
start leave --replay "$work/busy.txt"
sleep 1.5
press Escape
waitExit $pid 5
[ "$code" = 0 ] || fail "Escape in a replay: exit code $code, expected 0"

# None of the replays joined the games kept.
kept=("$work"/state/zelvor2/recordings/*.txt)
[ ${#kept[@]} = 1 ] || fail "the replays were kept as games: ${kept[*]}"

# ---- a state folder that cannot be written: said once, and the game plays on
touch "$work/blocked"
XDG_STATE_HOME=$work/blocked start blocked
sleep 1
press space
sleep 1
closeWindow "$win"
waitExit $pid 10
[ "$code" = 0 ] || fail "unwritable folder: exit code $code, expected 0"
[ "$(grep -c 'not recorded' "$work/blocked.err")" = 1 ] ||
    fail "unwritable folder: $(cat "$work/blocked.err")"

# ---- a disk that fills up mid-game: each recording says so once, and the game plays on
fileLimit=1 start full --record "$work/full.txt"
sleep 1
press space
sleep 1
press b b b b b b v v v v 3 3 3 3 2 2 2 2 1 1 1 1 b v 3 2 1 0
sleep 0.3
closeWindow "$win"
waitExit $pid 10
[ "$code" = 0 ] || fail "a full disk: exit code $code, expected 0"
# The --record file and the automatic one, each once.
[ "$(grep -c 'the recording stops here, the game goes on: .*File too large' "$work/full.err")" = 2 ] ||
    fail "a full disk: $(cat "$work/full.err")"
[ "$(tail -c 1 "$work/full.txt" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "a full disk: the recording does not end on a whole line"

# ---- a damaged recording is refused with its line
head -c -1 "$work/busy.txt" >"$work/cut.txt"
(cd "$pictures" && exec "$game" --replay "$work/cut.txt" 2>"$work/cut.err") &
pid=$!
waitExit $pid 10
lines=$(wc -l <"$work/busy.txt")
[ "$code" = 99 ] && grep -q "cut.txt:$lines: the recording's last line is cut off" "$work/cut.err" ||
    fail "a cut recording: exit code $code, $(cat "$work/cut.err")"

# Nothing else on the error outputs.
for name in busy again over pad leave blocked full; do
    other=$(grep -v '^zelvor2: shown \|not recorded\|^zelvor2: the replay \|the recording stops here' "$work/$name.err")
    [ -z "$other" ] || fail "$name: error output: $other"
done

[ $failures = 0 ] && echo "ok: recordings in $work" && exit 0
exit 1
