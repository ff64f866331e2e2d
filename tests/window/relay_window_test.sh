#!/bin/bash
# The window on a relay: it makes a game there and shows its code in the title, a headless room
# enters by that code over WebSocket, the window starts the game on Enter, and both play one game
# (the screens compared every second agree). A second window watches from mid-game: it runs the
# game from its start at once, so that two seconds after it came in it has compared the screens
# of the seconds it missed, and it stays in step with the players.
#
#   relay_window_test.sh ZELVOR2 WORKDIR      (zelvor2-headless and zelvor2-relay lie beside it)
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"

game=$(readlink -f "$1")
work=$2
pictures=$(dirname "$game")
headless=$pictures/zelvor2-headless
relay=$pictures/zelvor2-relay
[ -f "$pictures/plan.pcx" ] || { echo "skipped: no pictures beside $game"; exit 77; }
[ -x "$relay" ] || { echo "skipped: no zelvor2-relay beside $game"; exit 77; }
rm -rf "$work" && mkdir -p "$work" || exit 1
export XDG_STATE_HOME=$work/state
free() { python3 -c "import socket; s=socket.socket(socket.AF_INET, socket.$1); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"; }
udp=$(free SOCK_DGRAM)
tcp=$(free SOCK_STREAM)

"$relay" --bind 127.0.0.1 --udp-port "$udp" --ws-port "$tcp" --seconds 90 \
    >"$work/relay.out" 2>"$work/relay.err" &
relayId=$!
for _ in $(seq 50); do grep -q listening "$work/relay.out" 2>/dev/null && break; sleep 0.1; done

(cd "$work" && exec "$game" --join "127.0.0.1:$udp/new" >"$work/maker.out" 2>"$work/maker.err") &
maker=$!
gameCode=
for _ in $(seq 100); do
    gameCode=$(sed -n 's/.*made game \([0-9A-Z]\{4\}-[0-9A-Z]\{4\}\) as room 1.*/\1/p' "$work/maker.err" 2>/dev/null)
    [ -n "$gameCode" ] && break
    sleep 0.1
done
[ -n "$gameCode" ] || fail "no game made on the relay: $(cat "$work/maker.err")"
win=$(waitWindow "zelvor2: game $gameCode, 1 room in - waiting for rooms") ||
    fail "no title with the code: $(cat "$work/maker.err")"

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
wait 11000
state guest.json
SCRIPT
(cd "$work" && exec "$headless" --join "ws://127.0.0.1:$tcp/$gameCode" guest.txt \
    >"$work/guest.out" 2>"$work/guest.err") &
guest=$!
waitWindow "zelvor2: game $gameCode, 2 rooms in - Enter starts the game" >/dev/null ||
    fail "the title never said 2 rooms are in: $(cat "$work/maker.err")"
xdotool windowfocus --sync "$win" key Return
waitWindow "zelvor2" >/dev/null || fail "the game did not begin: $(cat "$work/maker.err")"
sleep 0.3
xdotool windowfocus --sync "$win" key space
sleep 1.2
xdotool windowfocus --sync "$win" key c
sleep 0.05
xdotool windowfocus --sync "$win" key c
sleep 0.05
xdotool windowfocus --sync "$win" key v

# Seven seconds into the game, a spectator; two seconds later it has seen the seconds it missed.
sleep 5.5
(cd "$work" && exec "$game" --watch "127.0.0.1:$udp/$gameCode" >"$work/watch.out" 2>"$work/watch.err") &
watcher=$!
for _ in $(seq 100); do grep -q "watching game $gameCode" "$work/watch.err" 2>/dev/null && break; sleep 0.1; done
grep -q "watching game $gameCode" "$work/watch.err" || fail "the spectator never came in: $(cat "$work/watch.err")"
sleep 2
watchWin=$(xdotool search --pid $watcher 2>/dev/null | head -1)
[ -n "$watchWin" ] || fail "no spectator's window"
# Its picture says it watches: the banner's yellow along the bottom.
import -window root "$work/watch.png"
banner=$(convert "$work/watch.png" -crop "$(windowArea "$watchWin")" +repage -gravity South \
    -crop 100%x6%+0+0 +repage -fuzz 5% -fill white -opaque "#FFFF55" -fill black +opaque white \
    -colorspace Gray -format "%[fx:mean]" info:)
atLeast "$banner" 0.01 || fail "the spectator's window shows no WATCHING banner (share $banner)"
closeWindow "$watchWin"
waitExit $watcher 10
[ "$code" = 0 ] || fail "the spectator ended with $code: $(cat "$work/watch.err")"
seen=$(sed -n 's/.*screens compared \([0-9]*\) times, all the same.*/\1/p' "$work/watch.err")
[ "${seen:-0}" -ge 6 ] ||
    fail "the spectator compared ${seen:-no} screens in its 2 s: it did not catch up: $(cat "$work/watch.err")"

waitExit $guest 40
[ "$code" = 0 ] || fail "the headless room ended with $code: $(cat "$work/guest.err")"
grep -Eq "compared ([8-9]|[1-9][0-9]+) times, all the same" "$work/guest.err" ||
    fail "too few screens compared: $(cat "$work/guest.err")"
grep -q '"screen": "arena"\|"screen": "result"' "$work/guest.json" ||
    fail "the players never got into the arena: $(grep '"screen"' "$work/guest.json")"
closeWindow "$win"
waitExit $maker 10
[ "$code" = 0 ] || fail "the window ended with $code: $(cat "$work/maker.err")"
kill $relayId 2>/dev/null
wait $relayId 2>/dev/null
echo "spectator: compared $seen screens in 2 s; guest: $(grep compared "$work/guest.err")"
[ $failures -eq 0 ] && echo "ok" || exit 1
