#!/bin/bash
# The game's real window under a virtual X display: a run-time error in an empty directory is
# reported with its exit code (and a message box), the window opens at its default size with the
# game's icon, keys reach the game, Alt+Enter never does, and closing the window ends the program
# with exit code 0.
#
#   sdl_window_test.sh ZELVOR2 WORKDIR
#
# The pictures are taken from beside ZELVOR2; without plan.pcx only the error case runs (exit 77).
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"

game=$(readlink -f "$1")
work=$2
pictures=$(dirname "$game")
rm -rf "$work" && mkdir -p "$work" || exit 1
export XDG_STATE_HOME=$work/state  # the game's recordings, away from the tester's

# How many pixels differ between two screenshots (beyond the slow colour cycling of a screen).
changed() { compare -fuzz 5% -metric AE "$1" "$2" null: 2>&1; }

# ---- a run-time error: the game alone in an empty directory finds no pictures
mkdir -p "$work/empty"
cp "$game" "$work/empty/zelvor2"
box=
(cd "$work/empty" && exec ./zelvor2 >"$work/error.out" 2>"$work/error.err") &
pid=$!
if box=$(waitWindow "zelvor2: run-time error"); then
    import -window root "$work/error.png"
    xdotool windowfocus --sync "$box" key Return
fi
waitExit $pid 10
if [ -z "$box" ]; then
    # Without X fonts (package xfonts-base) or zenity SDL has no message box; it must say so.
    grep -q "cannot show the message box" "$work/error.err" &&
        echo "note: no message box here: $(grep "message box" "$work/error.err")" ||
        fail "no message box for the run-time error"
fi
[ "$code" = 2 ] || fail "run-time error: exit code $code, expected 2"
grep -q "^zelvor2: run-time error 2: file not found: " "$work/error.err" ||
    fail "run-time error 2 not reported on stderr: $(cat "$work/error.err")"

if [ ! -f "$pictures/plan.pcx" ]; then
    echo "plan.pcx is not built yet: the window test waits for it"
    [ $failures = 0 ] && exit 77 || exit 1
fi

# ---- the window, with the pictures
(cd "$pictures" && exec "$game" >"$work/game.out" 2>"$work/game.err") &
pid=$!
if ! win=$(waitWindow zelvor2); then
    fail "no window named zelvor2"
    kill $pid
    exit 1
fi
sleep 1
geometry=$(xwininfo -id "$win" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')
[ "$geometry" = 960x720 ] || fail "default window $geometry, expected 960x720 on 1280x1024"
import -window root "$work/intro.png"
# A second in, the intro's grey line has opened to nearly half the screen's width (some 1,800
# pixels, a quarter of a percent of the window): a third of that at least.
share=$(litShare "$work/intro.png" "$(windowArea "$win")")
atLeast "$share" 0.0008 || fail "the game's window shows no line: ${share:-nothing} of it lit"
# The window's icon for the task bar and the title: the insect of the desktop icon, not empty.
icon=$(xprop -id "$win" _NET_WM_ICON)
grep -q 'Icon (64 x 64):' <<<"$icon" || fail "the window sets no 64 x 64 icon: ${icon:0:200}"
[ "$(tail -n +3 <<<"$icon" | tr -d ' \t\n' | wc -c)" -gt 100 ] || fail "the window's icon is empty"

# Any key cuts the intro short; the shop screen then waits for keys.
xdotool windowfocus --sync "$win" key space
sleep 1.5
import -window root "$work/shop.png"

# 7 hides the game behind the text-mode quiz, and gives it back.
xdotool key 7
sleep 1
import -window root "$work/quiz.png"
[ "$(changed "$work/shop.png" "$work/quiz.png")" -gt 100000 ] ||
    fail "key 7 did not change the screen to the quiz"
xdotool key 7
sleep 1
import -window root "$work/back.png"
[ "$(changed "$work/shop.png" "$work/back.png")" -lt 1000 ] ||
    fail "key 7 in the quiz did not bring the shop screen back"

# Alt+Enter is the window's own (fullscreen and back), never the game's: Enter on the shop
# screen opens the options screen. Without a window manager SDL misses the size it is given back,
# so the window is nudged to its size again before the picture is compared.
xdotool key alt+Return
sleep 0.5
xdotool key alt+Return
sleep 0.5
xdotool windowsize "$win" 961 720
sleep 0.3
xdotool windowsize "$win" 960 720
sleep 0.7
import -window root "$work/alt-enter.png"
[ "$(changed "$work/shop.png" "$work/alt-enter.png")" -lt 1000 ] || fail "Alt+Enter reached the game"
xdotool key Return
sleep 1
import -window root "$work/options.png"
[ "$(changed "$work/shop.png" "$work/options.png")" -gt 10000 ] || fail "Enter did not reach the game"
kill -0 $pid 2>/dev/null || fail "the game ended on the keys"

closeWindow "$win"
waitExit $pid 5
[ "$code" = 0 ] || fail "closing the window: exit code $code, expected 0"

[ $failures = 0 ] && echo "ok: screenshots in $work" && exit 0
exit 1
