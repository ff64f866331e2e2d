#!/bin/sh
# zelvor2-headless started from a folder that was deleted: whatever the game makes of it, the
# tool ends with a code of its own (not a signal's: no abort) and says what happened.
#   deleted_folder_test.sh TOOL WORKDIR
tool=$(readlink -f "$1")
work=$2
rm -rf "$work" && mkdir -p "$work/gone" || exit 1
printf 'wait 50\n' >"$work/script.txt"
(cd "$work/gone" && rmdir "$work/gone" && exec "$tool" "$work/script.txt") \
    >"$work/out.txt" 2>"$work/err.txt"
code=$?
if [ $code -ge 128 ]; then
    echo "FAIL: exit code $code (a signal): $(cat "$work/err.txt")"
    exit 1
fi
if grep -q "terminate called" "$work/err.txt"; then
    echo "FAIL: an exception left the program: $(cat "$work/err.txt")"
    exit 1
fi
if [ $code -ne 0 ] && ! grep -q "^zelvor2" "$work/err.txt"; then
    echo "FAIL: exit code $code without a zelvor2 line: $(cat "$work/err.txt")"
    exit 1
fi
echo "ok: exit code $code, $(cat "$work/out.txt" "$work/err.txt" | head -1)"
