#!/bin/bash
# The window's sound under a virtual X display through SDL's disk audio driver: off by default
# (no device opened at all), on from sound.ini beside the controls file; the shop's keys sound,
# "7" silences everything until the game comes back, and sound returns with it. The sound's own
# figures (latency from the frame to the mix) are left in WORKDIR/sound-ini.err. On the command
# line, --no-sound wins over sound.ini and --sound needs none.
#
#   window_sound_test.sh ZELVOR2 WORKDIR
#
# Without the pictures beside ZELVOR2 it does not run (exit 77).
set -u
. "$(dirname "$0")/window_lib.sh"
runUnderXvfb "$@"

setUpWindowTest "$@"

press() {
    for k in "$@"; do
        xdotool keydown "$k"
        sleep 0.03
        xdotool keyup "$k"
        sleep 0.04
    done
}

# Bytes in the disk driver's file so far.
size() { stat -c %s "$work/audio.raw" 2>/dev/null || echo 0; }

# The loudest sample (absolute) of the file's bytes from $1 to $2.
loudest() {
    python3 - "$work/audio.raw" "$1" "$2" <<'PY'
import struct, sys
with open(sys.argv[1], "rb") as f:
    f.seek(int(sys.argv[2]) // 4 * 4)
    data = f.read(max(0, int(sys.argv[3]) - int(sys.argv[2])) // 4 * 4)
samples = struct.unpack("<%dh" % (len(data) // 2), data)
print(max((abs(s) for s in samples), default=0))
PY
}

# A run of the game with the environment given (VAR=VALUE ...) and then the options given;
# waits for its window, skips the intro.
start() {
    local vars=()
    while [ $# -gt 0 ] && [[ $1 == *=* ]]; do
        vars+=("$1")
        shift
    done
    (cd "$pictures" && exec env "${vars[@]}" "$game" --controls "$work/config/controls.ini" "$@" \
        >"$work/sound.out" 2>"$work/sound.err") &
    pid=$!
    if ! win=$(waitWindow zelvor2); then
        fail "no window named zelvor2"
        kill $pid
        exit 1
    fi
    xdotool windowfocus --sync "$win"
    sleep 1
    press space
    sleep 1.5
}

export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -p "$work/config"
"$game" --controls "$work/config/controls.ini" --write-controls >/dev/null || fail "no controls file"

# ---- off by default: no sound.ini, no --sound: no device is ever opened
start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
press b b v b b
sleep 0.5
press 7
sleep 0.3
press Escape
waitExit $pid 10
[ "$code" = 0 ] || fail "the silent game ended with $code"
[ -e "$work/audio.raw" ] && fail "the sound was opened though it is off by default"

# ---- on from sound.ini: the shop sounds; "7" silences it; the game brings it back
printf '[sound]\nsound = on\nvolume = 80\n' >"$work/config/sound.ini"
start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" ZELVOR2_SOUND_LOG=1
[ -e "$work/audio.raw" ] || fail "sound.ini turned the sound on, but no device was opened"
before=$(size)
press b b b b v b b b b b v
sleep 0.4
playing=$(size)
[ "$(loudest "$before" "$playing")" -gt 500 ] || fail "the shop's keys made no sound"
# A purchase rings on for a while; the quiz cuts it off. A buffer or two already handed to the
# device still plays; after that nothing.
press v
sleep 0.03
press 7
sleep 0.3
quiet=$(size)
press x y z Return
sleep 1
[ "$(loudest "$quiet" "$(size)")" = 0 ] || fail "the quiz is not silent"
press 7
sleep 0.5
back=$(size)
press b b b
sleep 0.4
[ "$(loudest "$back" "$(size)")" -gt 500 ] || fail "the sound did not come back with the game"
press 7
sleep 0.3
press Escape
waitExit $pid 10
[ "$code" = 0 ] || fail "the game with sound ended with $code"
grep -q "zelvor2: sound:" "$work/sound.err" || fail "no sound figures in sound.err"
cat "$work/sound.err"
cp "$work/sound.err" "$work/sound-ini.err"

# ---- the command line over sound.ini: --no-sound keeps it off, --sound turns it on without it
rm -f "$work/audio.raw"
start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" --no-sound
press b b v
sleep 0.3
press 7
sleep 0.3
press Escape
waitExit $pid 10
[ "$code" = 0 ] || fail "the game with --no-sound ended with $code"
[ -e "$work/audio.raw" ] && fail "--no-sound opened the sound though sound.ini says on"
rm -f "$work/config/sound.ini"
start SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" --sound --volume 50
before=$(size)
press b b b b
sleep 0.4
[ "$(loudest "$before" "$(size)")" -gt 300 ] || fail "--sound without sound.ini made no sound"
press 7
sleep 0.3
press Escape
waitExit $pid 10
[ "$code" = 0 ] || fail "the game with --sound ended with $code"

[ "$failures" = 0 ] && echo "window sound: all well" || exit 1
