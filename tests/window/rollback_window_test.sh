#!/bin/bash
# The window as a guest 40 ms from a headless host on the real clock (a UDP relay in between
# holds every packet back 40 ms each way): in the arena, the window's own turns go in at once and
# show on the next frame, as alone, though the host's keys come 40 ms late; both rooms show the
# same game throughout (the screens compared every second agree). Screenshots before and after
# the turns are left in WORKDIR for a look.
#
#   rollback_window_test.sh ZELVOR2 WORKDIR      (zelvor2-headless lies beside ZELVOR2)
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"

setUpWindowTest "$@"
headless=$pictures/zelvor2-headless
export XDG_STATE_HOME=$work/state
freePort() {
    python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port=$(freePort)
relayPort=$(freePort)

# The relay: every packet, both ways, 40 ms late.
python3 - "$relayPort" "$port" <<'PY' &
import heapq, selectors, socket, sys, time
front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
front.bind(("127.0.0.1", int(sys.argv[1])))
host = ("127.0.0.1", int(sys.argv[2]))
back, guest_of, queue, n = {}, {}, [], 0
sel = selectors.DefaultSelector()
sel.register(front, selectors.EVENT_READ)
while True:
    wait = max(0.0, min(0.002, queue[0][0] - time.monotonic())) if queue else 0.002
    for key, _ in sel.select(wait):
        data, addr = key.fileobj.recvfrom(65536)
        if key.fileobj is front:
            if addr not in back:
                back[addr] = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                back[addr].bind(("127.0.0.1", 0))
                guest_of[back[addr]] = addr
                sel.register(back[addr], selectors.EVENT_READ)
            heapq.heappush(queue, (time.monotonic() + 0.04, n, back[addr], data, host))
        else:
            heapq.heappush(queue, (time.monotonic() + 0.04, n, front, data, guest_of[key.fileobj]))
        n += 1
    while queue and queue[0][0] <= time.monotonic():
        _, _, sock, data, to = heapq.heappop(queue)
        sock.sendto(data, to)
PY
relay=$!
trap 'kill $relay 2>/dev/null' EXIT

# The host: player 1 ready in the shop, then turning now and then in the round.
{
    echo "wait 100"
    echo "key space"
    echo "wait 1500"
    printf 'key c\nwait 50\nkey c\nwait 50\nkey v\nwait 1500\n'
    for _ in $(seq 8); do printf 'down b\nwait 120\nup b\nwait 400\n'; done
    echo "wait 1500"
    echo "state host.json"
} >"$work/host.txt"
(cd "$work" && exec "$headless" --real-time --host "$port" --record host.rec host.txt \
    >"$work/host.out" 2>"$work/host.err") &
hostPid=$!
sleep 0.3
(cd "$work" && exec "$game" --join "127.0.0.1:$relayPort" >"$work/guest.out" 2>"$work/guest.err") &
guest=$!
for _ in $(seq 100); do
    grep -q "the game begins" "$work/guest.err" 2>/dev/null && break
    sleep 0.1
done
win=$(waitWindow "zelvor2") || fail "the window never joined: $(cat "$work/guest.err")"
# Player 2 ready in the shop, then into the round.
sleep 1
for k in 1 1 2; do
    xdotool windowfocus --sync "$win" key "$k"
    sleep 0.05
done
# Well into the round (the first keys after the change to rollback still wait out lockstep's
# delay): player 2 turns, now and then.
sleep 2.5
import -window root "$work/before.png"
for _ in $(seq 6); do
    xdotool windowfocus --sync "$win" keydown 3
    sleep 0.15
    xdotool keyup 3
    sleep 0.3
done
import -window root "$work/after.png"
waitExit $hostPid 40
[ "$code" = 0 ] || fail "the headless host ended with $code: $(cat "$work/host.err")"
grep -Eq "compared ([5-9]|[1-9][0-9]+) times, all the same" "$work/host.err" ||
    fail "too few screens compared: $(cat "$work/host.err")"
grep -q "down 3" "$work/host.rec" || fail "the window's turns did not reach the host"
grep -q '"screen": "arena"' "$work/host.json" || fail "the round was over too soon"
sleep 1
closeWindow "$win"
# Alone since the host left, the window sends its last words to no one first: up to 3 s,
# longer on a loaded machine.
waitExit $guest 20
[ "$code" = 0 ] || fail "the window ended with $code: $(cat "$work/guest.err")"
# The window's closing line: its own keys in the round, from the press to the first frame shown
# with them; a frame is 5 ms.
line=$(grep -o "shown: own keys.*" "$work/guest.err") || fail "no figures: $(cat "$work/guest.err")"
echo "window: $line"
read -r own most keys theirs < <(sed -E \
    's/shown: own keys after ([0-9.]+) ms \(at most ([0-9.]+), ([0-9]+) keys\), other rooms. after ([0-9.]+) ms.*/\1 \2 \3 \4/' \
    <<<"$line")
[ "${keys:-0}" -ge 12 ] || fail "the window's turns were not in the round: $line"
atLeast 5.0 "${most:-99}" || fail "an own key showed later than the next frame: $line"
# The host's keys: no later than the relay's 40 ms and two frames (the window's clock started
# when the start came, 40 ms after the host's: the figure is that much short of the real delay).
atLeast 50 "${theirs:-99}" || fail "the host's keys showed later than the relay and a frame: $line"
[ $failures -eq 0 ] && echo "ok" || exit 1
