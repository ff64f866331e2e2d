#!/bin/bash
# The host's lobby window, covered by another window and uncovered, shows its lines again at
# once: not a black picture until the lines change.
#
#   lobby_expose_test.sh ZELVOR2 WORKDIR
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"
setUpWindowTest "$@"
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

(cd "$work" && exec "$game" --host "$port" --window 640x480 >"$work/host.out" 2>"$work/host.err") &
host=$!
win=$(waitWindow "zelvor2: hosting on port $port, 1 room in - waiting for rooms") ||
    fail "no lobby title: $(cat "$work/host.err")"
sleep 0.5
import -window root "$work/before.png"
lit=$(litShare "$work/before.png" "$(windowArea "$win")")
atLeast "$lit" 0.004 || fail "the lobby is not shown at first (lit share $lit)"

# A black window over it for a moment, then gone: the lobby's window is exposed.
python3 - "$(windowArea "$win")" <<'PY'
import ctypes, re, sys, time
w, h, x, y = map(int, re.match(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", sys.argv[1]).groups())
xl = ctypes.cdll.LoadLibrary("libX11.so.6")
xl.XOpenDisplay.restype = ctypes.c_void_p
xl.XOpenDisplay.argtypes = [ctypes.c_char_p]
xl.XDefaultRootWindow.restype = ctypes.c_ulong
xl.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xl.XCreateSimpleWindow.restype = ctypes.c_ulong
xl.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                   ctypes.c_ulong]
for f in ("XMapRaised", "XDestroyWindow"):
    getattr(xl, f).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xl.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = xl.XOpenDisplay(None)
cover = xl.XCreateSimpleWindow(d, xl.XDefaultRootWindow(d), x, y, w, h, 0, 0, 0)
xl.XMapRaised(d, cover)
xl.XSync(d, 0)
time.sleep(0.5)
xl.XDestroyWindow(d, cover)
xl.XSync(d, 0)
PY
sleep 0.5
import -window root "$work/after.png"
lit=$(litShare "$work/after.png" "$(windowArea "$win")")
atLeast "$lit" 0.004 || fail "the lobby is black once uncovered (lit share $lit)"

closeWindow "$win"
waitExit "$host" 10
[ "$code" = 0 ] || fail "the lobby window closed with $code: $(cat "$work/host.err")"
[ "$failures" = 0 ] && echo "the lobby is lit again once uncovered"
exit $((failures > 0))
