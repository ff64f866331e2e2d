#!/bin/bash
# Both programs started from a folder that was deleted: the pictures are still found beside the
# program, and without them the missing picture's error names the folders looked in, with no abort.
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
echo "lookup: both programs find their pictures from a deleted folder"
