#!/bin/bash
# The window at its edges, on a bare X server (no window manager): no display at all, Alt+Enter
# and resizes that must keep the picture filling the window at 4:3, the quiz's own title, the
# window destroyed from outside, a folder deleted under the game, and termination signals while the
# run-time error box is up.
#
#   window_edges_test.sh ZELVOR2 WORKDIR
set -u
. "$(dirname "$0")/window_lib.sh"

game=$(readlink -f "$1")
work=$2
pictures=$(dirname "$game")
rm -rf "$work" && mkdir -p "$work" || exit 1
export XDG_STATE_HOME=$work/state  # the game's recordings, away from the tester's

# ---- no display: a message and exit code 1 at once, before any virtual display is there (one
# that no X server beside this test has taken)
none=97
while [ -e /tmp/.X11-unix/X$none ] || [ -e /tmp/.X$none-lock ]; do none=$((none + 1)); done
for display in unset :$none; do
    if [ $display = unset ]; then
        (unset DISPLAY WAYLAND_DISPLAY && exec timeout 10 "$game") 2>"$work/nodisplay.err"
    else
        (unset WAYLAND_DISPLAY && DISPLAY=$display exec timeout 10 "$game") 2>"$work/nodisplay.err"
    fi
    code=$?
    [ $code = 1 ] || fail "DISPLAY $display: exit code $code, expected 1"
    grep -q "^zelvor2: cannot open a window: " "$work/nodisplay.err" ||
        fail "DISPLAY $display: no message: $(cat "$work/nodisplay.err")"
done

runUnderXvfb "$@"

# How far apart two pictures are, 0 (the same) to 1.
distance() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/'; }
near() { awk -v d="$1" 'BEGIN { exit !(d < 0.06) }'; }
# Mean brightness (0..1) of a part of a screenshot.
brightness() { convert "$1" -crop "$2" +repage -colorspace Gray -format "%[fx:mean]" info:; }
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {
    y = $4} /Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h "+" x "+" y}'; }

# Shows the window's picture: the 4:3 part of a window at W x H + X + Y, the bars, as 960 x 720.
# Checks that it is the windowed picture and that the bars around it are black.
checkFill() {
    local name=$1 w=$2 h=$3 x=$4 y=$5 vw vh
    if [ $((w * 3)) -gt $((h * 4)) ]; then vh=$h vw=$((h * 4 / 3)); else vw=$w vh=$((w * 3 / 4)); fi
    local vx=$((x + (w - vw) / 2)) vy=$((y + (h - vh) / 2))
    import -window root "$work/$name.png"
    convert "$work/$name.png" -crop "${vw}x${vh}+${vx}+${vy}" +repage -resize '960x720!' \
        "$work/$name-view.png"
    local d
    d=$(distance "$work/windowed-view.png" "$work/$name-view.png")
    near "$d" || fail "$name: the picture does not fill the window at 4:3 (distance $d)"
    if [ $vy -gt $y ]; then
        [ "$(brightness "$work/$name.png" "${w}x$((vy - y))+$x+$y")" = 0 ] ||
            fail "$name: the bar above the picture is not black"
    fi
    if [ $vx -gt $x ]; then
        [ "$(brightness "$work/$name.png" "$((vx - x))x$h+$x+$y")" = 0 ] ||
            fail "$name: the bar left of the picture is not black"
    fi
}

if [ -f "$pictures/plan.pcx" ]; then
    (cd "$pictures" && exec "$game" >"$work/game.out" 2>"$work/game.err") &
    pid=$!
    if win=$(waitWindow zelvor2); then
        sleep 1
        xdotool windowfocus --sync "$win" key space
        sleep 1.5
        g=$(geometry "$win")
        import -window root "$work/windowed.png"
        convert "$work/windowed.png" -crop "${g%%+*}+${g#*+}" +repage "$work/windowed-view.png"

        # Alt+Enter: the window covers the display, the picture fills it at 4:3; and back.
        xdotool key alt+Return
        sleep 1
        [ "$(geometry "$win")" = 1280x1024+0+0 ] ||
            fail "Alt+Enter: window at $(geometry "$win"), expected 1280x1024+0+0"
        checkFill fullscreen 1280 1024 0 0
        xdotool key alt+Return
        sleep 1
        [ "$(geometry "$win")" = "$g" ] || fail "Alt+Enter again: window at $(geometry "$win"), not $g"
        checkFill windowed-again 960 720 "$(echo "$g" | cut -d+ -f2)" "$(echo "$g" | cut -d+ -f3)"
        # Twice more, then a resize to a wide window: the bars go left and right.
        xdotool key alt+Return
        sleep 0.7
        xdotool key alt+Return
        sleep 0.7
        xdotool windowsize "$win" 1000 500
        sleep 1
        g2=$(geometry "$win")
        checkFill wide 1000 500 "$(echo "$g2" | cut -d+ -f2)" "$(echo "$g2" | cut -d+ -f3)"

        # The quiz's text screen has the quiz's own title; the game is zelvor2 again.
        xdotool key 7
        sleep 1
        xwininfo -id "$win" | grep -q '"Glossery trainer 4.0"' ||
            fail "quiz: title $(xwininfo -id "$win" | sed -n 's/.*Window id: [^ ]* //p')"
        xdotool key 7
        sleep 1
        xwininfo -id "$win" | grep -qE '"zelvor2( \(F1: keys\))?"$' ||
            fail "back from the quiz: title not zelvor2"

        # Destroyed from outside: the end of a closed window, exit code 0 and no X error.
        xdotool windowclose "$win"
        waitExit $pid 5
        [ "$code" = 0 ] || fail "window destroyed from outside: exit code $code, expected 0"
        ! grep -q "X Error" "$work/game.err" || fail "X error: $(cat "$work/game.err")"
        # Its recording ends there too, and replays to the screen it ended on.
        last=$(ls "$work"/state/zelvor2/recordings/*.txt | tail -1)
        (cd "$pictures" && "$(dirname "$game")/zelvor2-headless" "$last") >"$work/replay.out" ||
            fail "the destroyed window's recording: $(cat "$work/replay.out")"
        grep -q "as recorded" "$work/replay.out" || fail "no screen hash in $last"
    else
        fail "no window named zelvor2"
        kill $pid
    fi
else
    echo "note: plan.pcx is not built: only the edges without pictures run"
fi

# ---- started from a folder that was deleted: the game plays or ends with a message, never aborts
mkdir -p "$work/gone"
(cd "$work/gone" && rmdir "$work/gone" && exec "$game" >/dev/null 2>"$work/gone.err") &
pid=$!
sleep 3
if kill -0 $pid 2>/dev/null; then
    win=$(waitWindow zelvor2) && closeWindow "$win"
fi
waitExit $pid 5
case "$code" in
    0) ;;
    [0-9] | [0-9][0-9] | 1[01][0-9] | 12[0-7])
        grep -q "^zelvor2: " "$work/gone.err" || fail "deleted folder: exit $code without a message" ;;
    *) fail "deleted folder: exit code $code: $(cat "$work/gone.err")" ;;
esac

# ---- the run-time error box and termination signals: the program ends with the error's code
# (2: no pictures here) and the box goes with it, also when the game is killed outright.
mkdir -p "$work/empty"
cp "$game" "$work/empty/zelvor2"
for sig in TERM INT KILL; do
    (cd "$work/empty" && exec ./zelvor2 >/dev/null 2>"$work/box-$sig.err") &
    pid=$!
    if ! box=$(waitWindow "zelvor2: run-time error"); then
        waitExit $pid 5
        grep -q "cannot show the message box" "$work/box-$sig.err" &&
            echo "note: no message box here" && break
        fail "SIG$sig: no message box"
        continue
    fi
    kill -s $sig $pid
    waitExit $pid 3
    if [ $sig = KILL ]; then
        [ "$code" = 137 ] || fail "SIGKILL: exit code $code"
    else
        [ "$code" = 2 ] || fail "SIG$sig with the box up: exit code $code, expected 2"
    fi
    gone=
    for _ in $(seq 30); do
        xwininfo -id "$box" >/dev/null 2>&1 || { gone=1; break; }
        sleep 0.1
    done
    [ -n "$gone" ] || fail "SIG$sig: the message box stayed on the screen"
done

[ $failures = 0 ] && echo "ok: screenshots in $work" && exit 0
exit 1
