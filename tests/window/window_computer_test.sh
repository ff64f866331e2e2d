#!/bin/bash
# Computer players in the real window under a virtual X display: two of them play alone and the
# headless tool, given the same time of day and the same computer players, comes to the very
# screen the window ended on; with a person beside one, the window's title and standard error
# say who the computer plays, a person's key for its seat takes it over mid-round (said on
# standard error, gone from the title), the recording replays with no computer player, and the
# headless tool plays the same game from the person's keys and the same computer player; the
# controls file's computer player when the command line names none.
#
#   window_computer_test.sh ZELVOR2 WORKDIR
#
# Without the pictures beside ZELVOR2 it does not run (exit 77).
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"

setUpWindowTest "$@"
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config ZELVOR2_SHOWN_LOG=1
headless=$(dirname "$game")/zelvor2-headless

press() {
    for k in "$@"; do
        xdotool keydown "$k"
        sleep 0.03
        xdotool keyup "$k"
        sleep 0.06
    done
}

# Starts the game with the arguments given, its error output in $work/$name.err; waits for the
# window titled $title; sets pid, win.
start() {
    local name=$1 title=$2
    shift 2
    for _ in $(seq 50); do
        xwininfo -name zelvor2 >/dev/null 2>&1 || break
        sleep 0.1
    done
    (cd "$pictures" && exec "$game" "$@" 2>"$work/$name.err") &
    pid=$!
    win=$(waitWindow "$title") || { fail "$name: no window titled '$title'"; kill $pid; exit 1; }
}

# A recording without the keys of players 1 and 2 (what their computer players pressed): the
# rest of it, the person's keys and the waits, is the script for the headless tool.
withoutSeats() {
    python3 - "$1" <<'PY'
import sys
seats = set("cbv1320") | {"space"}
for line in open(sys.argv[1]):
    w = line.split()
    if w and w[0] in ("down", "up") and w[1].lower() in seats:
        continue
    if w and w[0] in ("time-of-day", "exit"):
        continue
    print(line, end="")
PY
}

# ---- two computer players alone; the headless tool plays the same game
start alone "zelvor2 (F1: keys) - computer players: player 1 (hard), player 2 (normal)" \
    --computer 1=hard,2=normal --record "$work/alone.txt"
grep -q "computer players: player 1 (hard), player 2 (normal)" "$work/alone.err" ||
    fail "alone: standard error does not say who the computer plays: $(cat "$work/alone.err")"
xdotool windowfocus --sync "$win"
sleep 0.5
press Return  # the intro cut short by a key that is nobody's
sleep 8       # the shop, a round
closeWindow "$win"
waitExit $pid 10
[ "$code" = 0 ] || fail "alone: exit code $code, expected 0"
grep -q '^down ' "$work/alone.txt" || fail "alone: the computer players pressed no key"
checkReplay "$work/alone.txt" running "$work/alone.err" || fail "alone: the replay differs"
tod=$(sed -n 's/^time-of-day //p' "$work/alone.txt")
# (A recording's file lines write where the tool runs, by plain names.)
(withoutSeats "$work/alone.txt" && echo "state alone.json") >"$work/alone_script.txt"
grep -q '^down enter' "$work/alone_script.txt" || fail "alone: no Enter in the recording"
(cd "$work" && "$headless" --time-of-day "$tod" --computer 1=hard --computer 2=normal \
    "$work/alone_script.txt" >/dev/null 2>&1)
recorded=$(sed -n 's/^# screenHash //p' "$work/alone.txt")
headlessHash=$(sed -n 's/.*"screenHash": "\([0-9a-f]*\)".*/\1/p' "$work/alone.json")
[ -n "$recorded" ] && [ "$headlessHash" = "$recorded" ] ||
    fail "alone: the headless tool's game ends on '$headlessHash', the window's on '$recorded'"

# ---- a person beside a computer, who then takes the computer's seat
start taken "zelvor2 (F1: keys) - computer players: player 2 (hard)" --computer 2=hard --record \
    "$work/taken.txt"
xdotool windowfocus --sync "$win"
sleep 0.5
press space     # the intro cut short
sleep 1.2
press c c v     # player 1 ready: entry 1, back to 8, back to 7, select
sleep 4         # the computer shops, then the round runs
press 1         # player 2's turn-left key: a person's now
sleep 1
grep -q "player 2: a person's key takes the seat over from the computer player (hard)" \
    "$work/taken.err" || fail "taken: the take-over is not said: $(cat "$work/taken.err")"
waitWindow zelvor2 >/dev/null || fail "taken: the title still names a computer player"
closeWindow "$win"
waitExit $pid 10
[ "$code" = 0 ] || fail "taken: exit code $code, expected 0"
checkReplay "$work/taken.txt" running "$work/taken.err" || fail "taken: the replay differs"
(cat "$work/taken.txt" && echo "state taken.json") >"$work/taken_state.txt"
# The same game from the headless tool: the person's keys (the computer's left out, up to the
# person's own first key for its seat), the same time of day, the same computer player.
python3 - "$work/taken.txt" >"$work/taken_person.txt" <<'PY'
import sys
lines = open(sys.argv[1]).read().splitlines(True)
taken = max(i for i, line in enumerate(lines) if line.strip() == "down 1")
for i, line in enumerate(lines):
    w = line.split()
    if i < taken and w and w[0] in ("down", "up") and w[1] in ("1", "3", "2", "0"):
        continue
    print(line, end="")
PY
out=$(cd "$pictures" && "$headless" --computer 2=hard "$work/taken_person.txt" 2>&1)
echo "$out" | grep -qx "screenHash $(sed -n 's/^# screenHash //p' "$work/taken.txt") as recorded" ||
    fail "taken: the headless tool's game with the person's keys and the computer player: $out"
(cd "$work" && "$headless" "$work/taken_state.txt" >/dev/null 2>&1)
grep -q '"screen": "arena"' "$work/taken.json" || fail "taken: the game was not in a round"

# ---- the controls file's computer player, when the command line names none
mkdir -p "$work/config/zelvor2"
printf '[player3]\ncomputer = easy\n' >"$work/config/zelvor2/controls.ini"
start file "zelvor2 (F1: keys) - computer players: player 3 (easy)"
grep -q "computer players: player 3 (easy)" "$work/file.err" ||
    fail "file: standard error does not say who the computer plays: $(cat "$work/file.err")"
closeWindow "$win"
waitExit $pid 10
[ "$code" = 0 ] || fail "file: exit code $code, expected 0"
rm "$work/config/zelvor2/controls.ini"

for name in alone taken file; do
    other=$(grep -v '^zelvor2: shown \|^zelvor2: computer players: \|takes the seat over' \
        "$work/$name.err")
    [ -z "$other" ] || fail "$name: error output: $other"
done

[ $failures = 0 ] && echo "ok: computer players in $work" && exit 0
exit 1
