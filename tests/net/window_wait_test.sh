#!/bin/bash
# The window hosting an online game still answers while it waits for a room that says nothing of
# the game: a termination signal and the close button each end it as a close does (exit 0, the
# recording closed and replaying to the screen it ended on), before the 3 s after which the room
# would be out; with three rooms it waits for the silent one no longer than that; and so does a
# window waiting to be let into a game.
#
#   window_wait_test.sh ZELVOR2 ROGUE WORKDIR      (zelvor2-headless lies beside ZELVOR2)
set -u
. "$(dirname "$0")/../window/window_lib.sh"
runUnderXvfb "$@"

rogue=$(readlink -f "$2")
setUpWindowTest "$1" "$3"
export XDG_STATE_HOME=$work/state

for how in signal close; do
    port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    err=$work/$how.err
    (cd "$work" && exec "$game" --host "$port" --record "$work/$how.rec" >/dev/null 2>"$err") &
    host=$!
    win=$(waitWindow "zelvor2: hosting on port $port, 1 room in - waiting for rooms") ||
        { fail "$how: no lobby: $(cat "$err")"; kill $host; continue; }
    "$rogue" alive "127.0.0.1:$port" 2>"$work/$how.rogue" &
    rogueId=$!
    waitWindow "zelvor2: hosting on port $port, 2 rooms in - Enter starts the game" >/dev/null ||
        fail "$how: the room never came in: $(cat "$err")"
    xdotool windowfocus --sync "$win" key Return
    for _ in $(seq 50); do grep -q "waiting for room 2 (1\." "$err" && break; sleep 0.05; done
    grep -q "waiting for room 2" "$err" || fail "$how: the window never waited: $(cat "$err")"
    began=$(date +%s%N)
    if [ $how = signal ]; then kill -TERM $host; else closeWindow "$win"; fi
    waitExit $host 5
    took=$((($(date +%s%N) - began) / 1000000))
    [ "$code" = 0 ] || fail "$how: exit code $code, expected 0: $(cat "$err")"
    [ $took -lt 1500 ] || fail "$how: it took $took ms to end"
    ! grep -q "room 2 has said nothing" "$err" || fail "$how: it waited the room out: $(cat "$err")"
    grep -q '^# screenHash' "$work/$how.rec" || fail "$how: the recording was not closed"
    ! grep -q '^exit' "$work/$how.rec" || fail "$how: the recording ends as if the game ended itself"
    (cd "$pictures" && "$(dirname "$game")/zelvor2-headless" "$work/$how.rec") >"$work/$how.replay" ||
        fail "$how: the recording does not replay: $(cat "$work/$how.replay")"
    grep -q "as recorded" "$work/$how.replay" || fail "$how: the replay ends elsewhere"
    echo "$how: ended $took ms after, while waiting for the room"
    kill $rogueId 2>/dev/null
    wait $rogueId 2>/dev/null
done
# Three rooms, the third silent from the start: the host leaving on a signal waits for the word it
# would carry between the others only as long as the silent room's silence from its own last word
# (here the game's start) allows, 3 s, not 3 s more from the signal.
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
err=$work/three.err
(cd "$work" && exec "$game" --host "$port" >/dev/null 2>"$err") &
host=$!
if waitWindow "zelvor2: hosting on port $port, 1 room in - waiting for rooms" >"$work/three.win"; then
    win=$(cat "$work/three.win")
    printf 'wait 30000\n' >"$work/guest.txt"
    (cd "$work" && exec "$(dirname "$game")/zelvor2-headless" --join "127.0.0.1:$port" guest.txt \
        >/dev/null 2>"$work/guest.err") &
    guest=$!
    waitWindow "zelvor2: hosting on port $port, 2 rooms in - Enter starts the game" >/dev/null ||
        fail "three: the headless room never came in: $(cat "$err")"
    "$rogue" alive "127.0.0.1:$port" 2>"$work/three.rogue" &
    rogueId=$!
    waitWindow "zelvor2: hosting on port $port, 3 rooms in - Enter starts the game" >/dev/null ||
        fail "three: the silent room never came in: $(cat "$err")"
    xdotool windowfocus --sync "$win" key Return
    for _ in $(seq 80); do grep -q "waiting for room 3 (2\." "$err" && break; sleep 0.05; done
    grep -q "waiting for room 3 (2\." "$err" || fail "three: the window never waited 2 s: $(cat "$err")"
    began=$(date +%s%N)
    kill -TERM $host
    waitExit $host 6
    took=$((($(date +%s%N) - began) / 1000000))
    [ "$code" = 0 ] || fail "three: exit code $code, expected 0: $(cat "$err")"
    [ $took -lt 2000 ] || fail "three: it took $took ms to end, past the silent room's 3 s"
    echo "three: ended $took ms after, 2 s into the silent room's silence"
    kill $rogueId $guest 2>/dev/null
    wait $rogueId $guest 2>/dev/null
else
    fail "three: no lobby: $(cat "$err")"
    kill $host
fi

# Joining a host that never answers: the window still answers a signal while it waits to be let in.
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$rogue" deaf-host "$port" 2>"$work/deaf.rogue" &
rogueId=$!
sleep 0.2
(cd "$work" && exec "$game" --join "127.0.0.1:$port" >/dev/null 2>"$work/join.err") &
joiner=$!
waitWindow "zelvor2: joining - waiting for the host" >/dev/null ||
    fail "joining: no title while joining: $(cat "$work/join.err")"
sleep 1
began=$(date +%s%N)
kill -TERM $joiner
waitExit $joiner 5
took=$((($(date +%s%N) - began) / 1000000))
[ "$code" = 0 ] || fail "joining: exit code $code, expected 0: $(cat "$work/join.err")"
[ $took -lt 1500 ] || fail "joining: it took $took ms to end"
echo "joining: ended $took ms after the signal"
kill $rogueId 2>/dev/null
wait $rogueId 2>/dev/null

[ $failures = 0 ] || exit 1
echo ok
