#!/bin/bash
# Online games between the window and the headless tool. The window hosts, shows in its title and
# over its picture who is in, starts on Enter once the headless room is in; both machines play the
# same game (the screens compared every second agree), the window's own keys go through the session
# too, and when the headless room leaves the window plays on without it. Then the window joins a
# headless host, which starts by itself, and plays on alone once the host has left. Then a window
# whose host goes while it waits in the lobby says so until a key. Last, a window joined to a game
# on a disk that fills up says once of each recording that it stops, and plays on.
#
#   online_window_test.sh ZELVOR2 WORKDIR      (zelvor2-headless lies beside ZELVOR2)
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"

game=$(readlink -f "$1")
work=$2
pictures=$(dirname "$game")
headless=$pictures/zelvor2-headless
[ -f "$pictures/plan.pcx" ] || { echo "skipped: no pictures beside $game"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
export XDG_STATE_HOME=$work/state  # the windows' recordings of the games, away from the tester's
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

(cd "$work" && exec "$game" --host "$port" >"$work/host.out" 2>"$work/host.err") &
host=$!
win=$(waitWindow "zelvor2: hosting on port $port, 1 room in - waiting for rooms") ||
    fail "no lobby title: $(cat "$work/host.err")"

# The headless room: players 2's keys in the shop and in the round; 12 s of machine time.
cat >"$work/guest.txt" <<'SCRIPT'
wait 1500
key 1
wait 50
key 1
wait 50
key 2
wait 2000
down 3
wait 300
up 3
wait 200
key 2
wait 8000
state guest.json
SCRIPT
(cd "$work" && exec "$headless" --join "127.0.0.1:$port" --record guest.rec guest.txt \
    >"$work/guest.out" 2>"$work/guest.err") &
guest=$!
waitWindow "zelvor2: hosting on port $port, 2 rooms in - Enter starts the game" >/dev/null ||
    fail "the title never said 2 rooms are in: $(cat "$work/host.err")"
# The lobby in the window too, not a black picture: its lines over it.
sleep 0.3
import -window root "$work/lobby.png"
lobbyLit=$(litShare "$work/lobby.png" "$(windowArea "$win")")
atLeast "$lobbyLit" 0.004 || fail "the window shows no lobby (lit share $lobbyLit)"
xdotool windowfocus --sync "$win" key Return
waitWindow "zelvor2" >/dev/null || fail "the game did not begin: $(cat "$work/host.err")"
# The window's player 1: the intro cut short, then ready in the shop.
sleep 0.3
xdotool windowfocus --sync "$win" key space
sleep 1.2
xdotool windowfocus --sync "$win" key c
sleep 0.05
xdotool windowfocus --sync "$win" key c
sleep 0.05
xdotool windowfocus --sync "$win" key v
waitExit $guest 40
[ "$code" = 0 ] || fail "the headless room ended with $code: $(cat "$work/guest.err")"
grep -Eq "compared ([5-9]|[1-9][0-9]+) times, all the same" "$work/guest.err" ||
    fail "too few screens compared: $(cat "$work/guest.err")"
grep -q "down v" "$work/guest.rec" || fail "the window's keys did not reach the headless room"
grep -q '"screen": "arena"\|"screen": "result"' "$work/guest.json" ||
    fail "the two rooms' players never got into the arena: $(grep '"screen"' "$work/guest.json")"
sleep 1
grep -q "room 2 has left: playing on without it" "$work/host.err" ||
    fail "the window did not say the room left: $(cat "$work/host.err")"
kill -0 $host 2>/dev/null || fail "the window ended with the other room"
closeWindow "$win"
waitExit $host 10
[ "$code" = 0 ] || fail "the window ended with $code: $(cat "$work/host.err")"
echo "window host: $(grep -c . "$work/host.err") lines on standard error; headless guest: $(grep compared "$work/guest.err")"

# ---- the window joins
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/host.txt" <<'SCRIPT'
wait 100
key space
wait 1500
key c
wait 50
key c
wait 50
key v
wait 4000
state host.json
SCRIPT
(cd "$work" && exec "$headless" --host "$port" --record host.rec host.txt \
    >"$work/headless-host.out" 2>"$work/headless-host.err") &
headlessHost=$!
sleep 0.3
(cd "$work" && exec "$game" --join "127.0.0.1:$port" >"$work/join.out" 2>"$work/join.err") &
joined=$!
for _ in $(seq 100); do
    grep -q "the game begins" "$work/join.err" 2>/dev/null && break
    sleep 0.1
done
win=$(waitWindow "zelvor2") || fail "the window never joined: $(cat "$work/join.err")"
sleep 1
xdotool windowfocus --sync "$win" key 1
sleep 0.05
xdotool windowfocus --sync "$win" key 1
sleep 0.05
xdotool windowfocus --sync "$win" key 2
waitExit $headlessHost 30
[ "$code" = 0 ] || fail "the headless host ended with $code: $(cat "$work/headless-host.err")"
grep -Eq "compared [3-9] times, all the same" "$work/headless-host.err" ||
    fail "too few screens compared: $(cat "$work/headless-host.err")"
grep -q "down 2" "$work/host.rec" || fail "the window's keys did not reach the headless host"
sleep 1
grep -q "room 1 (the host) has left: playing on without it" "$work/join.err" ||
    fail "the window did not say the host left: $(cat "$work/join.err")"
kill -0 $joined 2>/dev/null || fail "the window ended with the host"
closeWindow "$win"
waitExit $joined 10
[ "$code" = 0 ] || fail "the joined window ended with $code: $(cat "$work/join.err")"
echo "headless host: $(grep compared "$work/headless-host.err")"
# Each window recorded its game as every room's keys reached its machine: replayed alone, each
# ends on the screen it ended on.
for rec in "$work"/state/zelvor2/recordings/*.txt; do
    (cd "$pictures" && "$headless" "$rec") | grep -q "as recorded" || fail "the window's $rec replays otherwise"
done
[ "$(ls "$work"/state/zelvor2/recordings | wc -l)" = 2 ] || fail "not two recordings of the windows"
# ---- no game after all: the host's window closes while a window waits in its lobby; the one left
# says why over its picture until a key, then ends with the host's going.
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$work" && exec "$game" --host "$port" >/dev/null 2>"$work/host3.err") &
host=$!
hostWin=$(waitWindow "zelvor2: hosting on port $port, 1 room in - waiting for rooms") ||
    fail "no third lobby: $(cat "$work/host3.err")"
(cd "$work" && exec "$game" --join "127.0.0.1:$port" >/dev/null 2>"$work/join3.err") &
joined=$!
guestWin=$(waitWindow "zelvor2: room 2 of 2 - waiting for the host to start") ||
    fail "the window never got into the lobby: $(cat "$work/join3.err")"
closeWindow "$hostWin"
waitExit $host 10
for _ in $(seq 50); do
    grep -q "the host has gone" "$work/join3.err" && break
    sleep 0.1
done
sleep 0.5
kill -0 $joined 2>/dev/null || fail "the window left in the lobby closed before the player saw why"
import -window root "$work/stopped.png"
stoppedLit=$(litShare "$work/stopped.png" "$(windowArea "$guestWin")")
atLeast "$stoppedLit" 0.004 || fail "the window does not say why (lit share $stoppedLit)"
xdotool windowfocus --sync "$guestWin" key x
waitExit $joined 5
[ "$code" = 95 ] || fail "the window left in the lobby ended with $code, not 95: $(cat "$work/join3.err")"

# ---- a disk that fills up mid-game, online: each of the window's recordings says so once, and
# the game plays on in both rooms. No file of the window may grow past 1 KiB (the signal ignored).
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
{
    echo "wait 100"
    echo "key space"
    for _ in $(seq 60); do
        echo "key 1"
        echo "wait 40"
    done
    echo "wait 1000"
} >"$work/busy.txt"
(cd "$work" && trap '' XFSZ && ulimit -f 1 && XDG_STATE_HOME=$work/full-state \
    exec "$game" --join "127.0.0.1:$port" --record full.rec >"$work/full.out" 2>"$work/full.err") &
full=$!
sleep 0.3
(cd "$work" && exec "$headless" --host "$port" busy.txt \
    >"$work/busy-host.out" 2>"$work/busy-host.err") &
busyHost=$!
win=$(waitWindow "zelvor2") || fail "the full-disk window never joined: $(cat "$work/full.err")"
waitExit $busyHost 30
[ "$code" = 0 ] || fail "the host of the full-disk game ended with $code: $(cat "$work/busy-host.err")"
grep -Eq "compared [1-9][0-9]* times, all the same" "$work/busy-host.err" ||
    fail "the full-disk window's game was not the host's: $(cat "$work/busy-host.err")"
sleep 1
closeWindow "$win"
waitExit "$full" 10
[ "$code" = 0 ] || fail "the full-disk window ended with $code: $(cat "$work/full.err")"
# The --record file and the automatic one, each once.
[ "$(grep -c 'the recording stops here, the game goes on: .*File too large' "$work/full.err")" = 2 ] ||
    fail "a full disk online: $(cat "$work/full.err")"
[ "$(tail -c 1 "$work/full.rec" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "a full disk online: the recording does not end on a whole line"
[ $failures -eq 0 ] && echo "ok" || exit 1
