#!/bin/sh
# zelvor2-headless started from a folder that was deleted: whatever the game makes of it, the
# tool ends with a code of its own (not a signal's: no abort) and says what happened: its closing
# line, or with another code than 0 the error.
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
# The tool's closing line says how the script ended: still running at its end with code 0; an
# error is said on the error output with the tool's or the game's name.
if [ $code -eq 0 ]; then
    last=$(tail -1 "$work/out.txt")
    if [ "$last" != "running at 50 ms" ]; then
        echo "FAIL: exit code 0, but the closing line is '$last', not 'running at 50 ms'"
        exit 1
    fi
    echo "ok: exit code 0, $last"
    exit 0
fi
said=$(grep -E "^zelvor2(-headless)?: .+" "$work/err.txt" | head -1)
if [ -z "$said" ]; then
    echo "FAIL: exit code $code without a zelvor2 error line: $(cat "$work/err.txt")"
    exit 1
fi
echo "ok: exit code $code, $said"
