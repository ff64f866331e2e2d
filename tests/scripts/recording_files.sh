#!/bin/sh
# A recording's file lines write inside the folder the tool runs in and nowhere else: an absolute
# path, a "..", a link on the way or at the end are left out and said; a plain script (no time of
# day) writes where it is told, as before.
#   recording_files.sh TOOL WORK
set -u
tool=$1
work=$2
rm -rf "$work"
mkdir -p "$work/run/sub" "$work/elsewhere" "$work/rec"
echo "keep me" > "$work/elsewhere/victim.txt"
ln -s ../elsewhere "$work/run/out"
ln -s ../elsewhere/victim.txt "$work/run/link.txt"
cat > "$work/rec/bug.txt" <<LINES
# zelvor2 recording: replay with zelvor2-headless or zelvor2 --replay
time-of-day 12:00:00.00
wait 100
text inside.txt
text sub/deeper.txt
text ../elsewhere/victim.txt
text $work/elsewhere/victim.txt
text out/victim.txt
text link.txt
text ./inside2.txt
LINES
fails=0
fail() { echo "FAIL: $*"; fails=1; }
cd "$work/run" || exit 1
"$tool" ../rec/bug.txt >../out.txt 2>../err.txt
code=$?
cd "$work" || exit 1
[ "$code" = 0 ] || fail "exit $code: $(cat err.txt)"
[ -s run/inside.txt ] || fail "the plain name was not written in the folder it runs in"
[ -s run/sub/deeper.txt ] || fail "a name in a folder below was not written"
[ "$(cat elsewhere/victim.txt)" = "keep me" ] || fail "a file outside the folder was overwritten"
[ "$(grep -c "outside the folder the recording runs in" err.txt)" = 5 ] ||
    fail "not every line left out was said: $(cat err.txt)"
# A script of one's own (no time of day) writes where it says.
printf 'wait 100\ntext ../mine.txt\n' > rec/mine.txt
"$tool" rec/mine.txt >/dev/null 2>&1 || fail "a plain script's file line failed"
[ -s mine.txt ] || [ -s ../mine.txt ] || fail "a plain script's ../ file was not written"
rm -f ../mine.txt
exit $fails
