#!/bin/bash
# A whole game in the real window under a virtual X display, played with key presses and, for
# player 1, a gamepad (SDL's virtual pad, worked through a named pipe): skip the intro, shop with
# all four players, the options and the quiz over them, a round of players 1 and 2 with turns, a
# bomb and a cannon shot to its result, and leaving to the credits and the end with exit code 0.
# The game records itself, and zelvor2-headless replays the recording to the very picture the
# window showed last. Screenshots of every step are left in WORKDIR for a look.
#
#   window_play_test.sh ZELVOR2 WORKDIR
#
# Without the pictures beside ZELVOR2 it does not run (exit 77).
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"

setUpWindowTest "$@"

# Presses each key as a player does: down, a moment, up. The game reads the presses.
press() {
    for k in "$@"; do
        xdotool keydown "$k"
        sleep 0.03
        xdotool keyup "$k"
        sleep 0.04
    done
}

# Player 1's pad: presses each button as a player does (SDL's names: a, dpleft, start...).
pad() {
    for b in "$@"; do
        echo "down $b" >&3
        sleep 0.03
        echo "up $b" >&3
        sleep 0.04
    done
}

shot() { import -window root "$work/$1.png"; }

# How many pixels differ between two screenshots.
changed() { compare -fuzz 5% -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1; }

# Screenshots $1 again and again until the condition $2 (a shell test, run with the shot taken
# as $now) holds, at most 10 s: the test waits for what the keys are to show, no longer, however
# slowly a busy machine runs the game. The last two shots are $now and $now.before.
shotUntil() {
    now=$1
    shot "$now"
    for _ in $(seq 80); do
        sleep 0.1
        mv "$work/$now.png" "$work/$now.before.png"
        shot "$now"
        if eval "$2"; then
            rm -f "$work/$now.before.png"
            return 0
        fi
    done
    rm -f "$work/$now.before.png"
    fail "$now: the screen never came to $2"
    return 1
}
# For shotUntil: the picture holds still, or moves on (the credits roll), between the last two
# shots; it differs from shot $1 by more than $2 pixels, or by fewer.
still() { [ "$(changed "$now.before" "$now")" -lt 500 ]; }
moving() { [ "$(changed "$now.before" "$now")" -gt 0 ]; }
apart() { [ "$(changed "$1" "$now")" -gt "$2" ]; }
near() { [ "$(changed "$1" "$now")" -lt "$2" ]; }

# The window's picture of screenshot $1 as a binary PPM on standard output.
picture() { convert "$work/$1.png" -crop "960x720+$winX+$winY" +repage ppm:-; }

# The arena row (0..199) of the top of the pixels of colour $2 ("rgb(255,0,0)") in screenshot
# $1, the status bars left out; empty when there are none.
topRow() {
    local box
    box=$(convert "$work/$1.png" -crop "960x694+$winX+$((winY + 11))" +repage -fill black \
        -fuzz 1% +opaque "$2" -format "%@" info: 2>/dev/null)
    case "$box" in 0x0*|"") return ;; esac
    python3 -c "print(int((${box##*+} + 11) / 3.6))"
}

# True when screenshot $1 is the result screen: one line of light text on black, no status
# bars (pure red) and nothing of another colour.
isResult() {
    picture "$1" | python3 -c '
import sys
data = sys.stdin.buffer.read()
parts = data.split(maxsplit=4)
px = parts[4]
lit = other = 0
for i in range(0, len(px), 3):
    r, g, b = px[i], px[i + 1], px[i + 2]
    if r or g or b:
        if r == g == b: lit += 1
        else: other += 1
sys.exit(0 if lit > 500 and other < 200 else 1)
'
}

# The pad's pipe, held open here for writing all along; a controls file of our own, so that the
# user's is never read; the recordings in a state folder of our own.
mkfifo "$work/pad" || exit 1
exec 3<>"$work/pad"
export ZELVOR2_TEST_PAD="$work/pad" XDG_CONFIG_HOME="$work/config"
export XDG_STATE_HOME=$work/state ZELVOR2_SHOWN_LOG=1
(cd "$pictures" && exec "$game" --record "$work/game.txt" >"$work/game.out" 2>"$work/game.err") &
pid=$!
if ! win=$(waitWindow zelvor2); then
    fail "no window named zelvor2"
    kill $pid
    exit 1
fi
geometry=$(xwininfo -id "$win" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
[ "$geometry" = 960x720 ] || fail "window $geometry, expected 960x720 (the crops below need it)"
winX=$(xwininfo -id "$win" | awk '/Absolute upper-left X:/ {print $4}')
winY=$(xwininfo -id "$win" | awk '/Absolute upper-left Y:/ {print $4}')
xdotool windowfocus --sync "$win"
# Once the grey line is open (0.4 % of the window) the first two titles come out of it (5.8 % in
# all, once out, three seconds in): more than the line alone.
titles() { atLeast "$(litShare "$work/$now.png" "960x720+$winX+$winY")" 0.01; }
shotUntil intro titles || fail "the intro shows no titles"

# ---- the shop: a cannon for player 1, a bomb and pins for player 2, players 3 and 4 join
pad a
shotUntil shop 'still && apart intro 100000'
pad a dpright dpright dpright dpright dpright a
press 3 2 3 3 3 3 3 2
press 3 3 3 2 3 3 3 3 3 2
press a o
shotUntil shop_four 'still && apart shop 1000'
# every player opens a category: 1, 2, 3 and 4; then item 5 of each; then back
pad a
press 3 2 z z a p p p o
shotUntil shop_categories 'still && apart shop_four 100000'
for i in 1 2 3; do
    pad dpleft
    press 1 q i
done
pad a
press 2 a o
shotUntil shop_items 'still && apart shop_categories 1000'
for i in 1 2; do
    pad dpright
    press 3 z p
done
pad a
press 2 a o
shotUntil shop_back_on_top 'still && near shop_four 3000'
[ "$(changed shop_four shop_categories)" -gt 100000 ] || fail "the category panels did not open"
# Back on top, only player 2's cursor has moved (from the shield to pod 1).
[ "$(changed shop_four shop_back_on_top)" -lt 3000 ] || fail "back did not bring the top-level panels"

# ---- the options: game speed down to 1 (the round below needs its slow pace), the quiz and back
pad start
shotUntil options 'still && apart shop_back_on_top 10000'
[ "$(changed shop_back_on_top options)" -gt 10000 ] || fail "Start did not open the options"
pad dpdown leftshoulder leftshoulder leftshoulder leftshoulder leftshoulder leftshoulder
press Left Left Left
shotUntil options_slow 'still && apart options 100'
press 7
shotUntil options_quiz 'still && apart options_slow 100000'
[ "$(changed options_slow options_quiz)" -gt 100000 ] || fail "7 did not show the quiz"
press x y z Return
shotUntil options_quiz_answered 'still && apart options_quiz 100'
press 7
shotUntil options_after_quiz 'still && near options_slow 1000'
[ "$(changed options_slow options_after_quiz)" -lt 1000 ] || fail "7 did not give the options back"
pad dpdown dpdown dpdown dpdown dpdown start
shotUntil shop_after_options 'still && near shop_back_on_top 1000'
[ "$(changed shop_back_on_top shop_after_options)" -lt 1000 ] ||
    fail "the shop looks different after the options"

# ---- the quiz over the shop
press 7
shotUntil shop_quiz 'still && apart shop_after_options 100000'
press 7
shotUntil shop_after_quiz 'still && near shop_after_options 1000'
[ "$(changed shop_after_options shop_after_quiz)" -lt 1000 ] || fail "7 did not give the shop back"

# ---- players 3 and 4 leave; 1 and 2 get ready (both step back from entry 1)
press q a i o
shotUntil shop_two_left 'still && apart shop_after_quiz 1000'
press 1 1 2
pad dpleft dpleft a
# The round: both turn right at once and fly side by side, apart; player 2 drops his bomb.
sleep 0.05
pad dpright
press 1
sleep 0.2
press 0
sleep 0.3
# Player 1 slides up or down beside player 2 and turns right again, so that the two fly side
# by side in contact and wear each other down; once his cannon has energy he fires too. The
# insects are found by their colours ("r" shows them, since they blink), as often as needed.
sleep 1.2
result=
for attempt in 1 2 3 4; do
    red= green=
    for i in 1 2 3; do
        press r
        sleep 0.05
        shot "arena_$attempt"
        red=$(topRow "arena_$attempt" "rgb(255,0,0)")
        green=$(topRow "arena_$attempt" "rgb(0,255,0)")
        [ -n "$red" ] && [ -n "$green" ] && break
    done
    [ -n "$red" ] && [ -n "$green" ] || { fail "no red and green insect in the arena"; break; }
    dy=$((green - red))
    echo "attempt $attempt: player 1 flies $dy rows above player 2"
    if [ $dy -gt 0 ]; then
        pad dpright
        sleep "$(python3 -c "print(max(0, ($dy + 3) * 0.025 - 0.07))")"
        pad dpleft
    elif [ $dy -lt -10 ]; then
        pad dpleft
        sleep "$(python3 -c "print(max(0, (-$dy - 3) * 0.025 - 0.07))")"
        pad dpright
    fi
    pad a
    sleep 0.1
    shot "arena_fired_$attempt"
    for i in $(seq 30); do
        sleep 0.1
        shot result
        isResult result && { result=yes; break; }
    done
    [ -n "$result" ] && break
done
[ -n "$result" ] || fail "no result screen"
shotUntil shop_after_round 'still && apart result 100000'

# ---- player 1 leaves; with only player 2 left the credits roll; a key ends them and the game
pad dpleft a
shotUntil credits 'moving && apart shop_after_round 100000'
pad a
waitExit $pid 5
[ "$code" = 0 ] || fail "leaving: exit code $code, expected 0"
grep -v '^zelvor2: shown ' "$work/game.err" >"$work/game.err.rest"
[ -s "$work/game.err.rest" ] && fail "error output: $(cat "$work/game.err.rest")"

# ---- the recording: the automatic one is the same, and the replay ends on the same picture
checkReplay "$work/game.txt" "exit 0" || fail "the replay differs (see above)"
kept=("$work"/state/zelvor2/recordings/*.txt)
cmp -s "${kept[0]}" "$work/game.txt" || fail "the kept recording ${kept[0]} differs from --record's"

[ $failures = 0 ] && echo "ok: screenshots in $work" && exit 0
exit 1
