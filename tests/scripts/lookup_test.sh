#!/bin/bash
# Both programs started from a folder that was deleted: the pictures are still found beside the
# program, and without them the missing picture's error names the folders looked in, with no abort;
# a picture that may not be read is access denied.
#
#   lookup_test.sh HEADLESS [ZELVOR2] WORKDIR
set -u
headless=$(readlink -f "$1")
game=
if [ $# -ge 3 ]; then game=$(readlink -f "$2"); shift; fi
work=$2
script=$(dirname "$(readlink -f "$0")")/to_options.txt
rm -rf "$work" && mkdir -p "$work" || exit 1
work=$(readlink -f "$work")
export XDG_STATE_HOME=$work/state  # the game's recordings, away from the tester's
fail() { echo "FAIL: $*"; exit 1; }

# Runs a command in a folder deleted just before; its output lands in $work/out and $work/err.
inDeletedFolder() {
    mkdir -p "$work/gone"
    (cd "$work/gone" && rmdir "$work/gone" && exec timeout 60 "$@" <"$script" >"$work/out" 2>"$work/err")
}

# The headless tool beside the pictures in the build folder.
inDeletedFolder "$headless" -
code=$?
[ $code -eq 0 ] || fail "headless from a deleted folder: exit $code: $(cat "$work/err")"
grep -q '^running at' "$work/out" || fail "headless from a deleted folder: $(cat "$work/out")"

# Each program alone in a folder with no pictures: error 2, naming only the folders it has.
mkdir -p "$work/alone/games"
for program in "$headless" $game; do
    name=$(basename "$program")
    cp "$program" "$work/alone/games/$name"
    args=(-)
    [ "$name" = zelvor2 ] && args=()
    SDL_VIDEODRIVER=dummy DISPLAY= WAYLAND_DISPLAY= inDeletedFolder "$work/alone/games/$name" "${args[@]}"
    code=$?
    [ $code -eq 2 ] || fail "$name alone: exit $code, not 2: $(cat "$work/err")"
    want="zelvor2: run-time error 2: file not found: intro1.pcx (looked in $work/alone/games and $work/alone/share/zelvor2)"
    grep -qxF "$want" "$work/err" || fail "$name alone: error output is not '$want': $(cat "$work/err")"
done
# A picture the player may not read: access denied with the system's reason. Root reads every
# file, so as root this runs as nobody, in a folder of its own under /tmp that nobody can reach.
priv=$(mktemp -d) || exit 1
trap 'rm -rf "$priv"' EXIT
cp "$headless" "$priv/zelvor2-headless"
echo picture >"$priv/intro1.pcx"
chmod 000 "$priv/intro1.pcx"
chmod 755 "$priv"
as=()
[ "$(id -u)" -eq 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
(cd "$priv" && "${as[@]}" ./zelvor2-headless - <"$script" >"$priv/out" 2>"$priv/err")
code=$?
want="zelvor2: run-time error 5: cannot open $priv/intro1.pcx: Permission denied"
[ $code -eq 5 ] && grep -qxF "$want" "$priv/err" || fail "unreadable picture: exit $code: $(cat "$priv/err")"

echo "lookup: both programs find their pictures from a deleted folder; an unreadable one is access denied"
