#!/bin/bash
# The arena's flashes as presented: with steady colours the players' colours no longer blink,
# so far fewer flash; the count is the tool's, over the same game.
#   flashes_test.sh ZELVOR2_FLASHES SCRIPT   (the pictures beside the tool)
set -u
tool=$(readlink -f "$1")
script=$(readlink -f "$2")
cd "$(dirname "$tool")" || exit 1
[ -f plan.pcx ] || { echo "skipped: the pictures are not built yet"; exit 77; }
rate() { sed -n 's/.* \([0-9.]*\) flashes\/s.*/\1/p' <<<"$1"; }
plain=$("$tool" "$script") || { echo "FAIL: $plain"; exit 1; }
steady=$("$tool" --a11y steady "$script") || { echo "FAIL: $steady"; exit 1; }
echo "$plain"
echo "$steady"
awk -v a="$(rate "$plain")" -v b="$(rate "$steady")" \
    'BEGIN { exit !(a != "" && b != "" && a >= 1 && b * 4 <= a) }' ||
    { echo "FAIL: steady colours flash no less than the game's"; exit 1; }
