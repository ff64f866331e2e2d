#!/bin/bash
# Shared by the window tests: a virtual X display, and waiting for windows and for the game.
# Sourced; the test calls runUnderXvfb "$@" first.

# The tools every window test uses; without one the test is skipped (exit 77), naming it.
needWindowTools() {
    local missing=() tool
    for tool in Xvfb xdotool xwininfo xprop import convert compare python3; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "skipped: ${missing[*]} not found (scripts/deps.sh test installs them)"
        exit 77
    fi
}

# Runs the calling test again under its own virtual X display, unless it already is.
runUnderXvfb() {
    needWindowTools
    if [ -z "${ZELVOR_TEST_UNDER_XVFB:-}" ]; then
        export ZELVOR_TEST_UNDER_XVFB=1
        # Xvfb picks a free display itself and says which (-displayfd): window tests started at
        # once never race for the same display, as they can with xvfb-run -a. It never resets
        # (-noreset): by default it does when its last client goes, and a window opened then,
        # the next game's, finds no display.
        local dir xpid code=0 i
        dir=$(mktemp -d)
        Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
        xpid=$!
        for i in $(seq 100); do
            [ -s "$dir/display" ] && break
            kill -0 "$xpid" 2>/dev/null || break
            sleep 0.1
        done
        if [ ! -s "$dir/display" ]; then
            echo "FAIL: Xvfb did not start:"
            cat "$dir/log"
            kill "$xpid" 2>/dev/null
            rm -rf "$dir"
            exit 1
        fi
        export DISPLAY=":$(head -n 1 "$dir/display")"
        "$0" "$@" || code=$?
        kill "$xpid" 2>/dev/null
        wait "$xpid" 2>/dev/null
        rm -rf "$dir"
        exit "$code"
    fi
}

# game (the program), work (its folder, made afresh) and pictures (beside the program), from the
# test's two arguments; without the pictures the test does not run (exit 77).
setUpWindowTest() {
    game=$(readlink -f "$1")
    work=$2
    pictures=$(dirname "$game")
    [ -f "$pictures/plan.pcx" ] || { echo "the pictures are not built yet"; exit 77; }
    rm -rf "$work" && mkdir -p "$work" || exit 1
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The id of the window named exactly $1, once it is there (at most 10 s). (xwininfo, since
# xdotool does not see the UTF-8 names of SDL's message boxes.)
# The game's window is titled "zelvor2", or "zelvor2 (F1: keys)" at the intro and in the shop.
waitWindow() {
    local id name
    for _ in $(seq 100); do
        for name in "$1" "$1 (F1: keys)"; do
            id=$(xwininfo -name "$name" 2>/dev/null | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
            [ -n "$id" ] && { echo "$id"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

# Waits at most $2 seconds for our process $1 to end; sets code to its exit code.
waitExit() {
    for _ in $(seq $(($2 * 10))); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then
        kill -9 "$1"
        wait "$1" 2>/dev/null
        code="still running"
        return
    fi
    wait "$1"
    code=$?
}

# The part of the screen window $1 covers, as ImageMagick crops: WxH+X+Y.
windowArea() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
        /Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h "+" x "+" y}'
}

# The share (0..1) of the pixels of part $2 (WxH+X+Y) of screenshot $1 that are lit: brighter
# than a tenth of white.
litShare() {
    convert "$1" -crop "$2" +repage -colorspace Gray -threshold 10% -format "%[fx:mean]" info:
}

# True when share $1 is at least $2.
atLeast() { awk -v a="$1" -v b="$2" 'BEGIN {exit !(a != "" && a + 0 >= b + 0)}'; }

# Asks a window to close, as a window manager's close button does (WM_DELETE_WINDOW).
closeWindow() {
    python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(Event)]
d = x.XOpenDisplay(None)
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = int(sys.argv[1], 0)
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, int(sys.argv[1], 0), 0, 0, ctypes.byref(e))
x.XFlush(d)
PY
}

# Replays the recording $1 with zelvor2-headless (beside $game, in $pictures) and checks that it
# ends as the window did ($2: "exit N" or "running"), at the same machine time, on the screen
# hash the recording gives, which is also the one of the last picture the window showed (the
# "zelvor2: shown" line of the game's error output $3, default $work/game.err, written with
# ZELVOR2_SHOWN_LOG=1).
checkReplay() {
    local out recorded shown ended
    out=$(cd "$pictures" && "$(dirname "$game")/zelvor2-headless" "$1")
    echo "replay of $1: $(echo $out)"
    recorded=$(sed -n 's/^# screenHash //p' "$1")
    shown=$(sed -n 's/^zelvor2: shown \([0-9a-f]*\) at \([0-9]*\) ms$/\1 \2/p' "${3:-$work/game.err}" | tail -1)
    ended=$(echo "$out" | sed -n 's/^\(exit [0-9]*\|running\) at \([0-9]*\) ms$/\1 \2/p')
    [ -n "$recorded" ] || { echo "no screenHash in $1"; return 1; }
    [ "${shown% *}" = "$recorded" ] || { echo "window showed ${shown% *}, recorded $recorded"; return 1; }
    [ "$ended" = "$2 ${shown#* }" ] || { echo "replay ended '$ended', window '$2 ${shown#* }'"; return 1; }
    echo "$out" | grep -qx "screenHash $recorded as recorded" || return 1
}
