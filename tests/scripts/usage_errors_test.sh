#!/bin/bash
# The three programs say a usage error alike: one line on standard error, "PROGRAM: WHAT (try
# 'PROGRAM --help')", its words the program's own (no parser's ranges, no path), and exit 2;
# and --help and --version alone on the line.
#   usage_errors_test.sh ZELVOR2 ZELVOR2_HEADLESS ZELVOR2_RELAY
# needs: window
set -u
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# PROGRAM, the words wanted, then the arguments.
expect() {
    local program=$1 words=$2 name err code
    shift 2
    name=$(basename "$program")
    err=$(timeout 10 "$program" "$@" 2>&1 >/dev/null)
    code=$?
    [ "$code" = 2 ] || fail "$name $*: exit $code, not 2"
    [ "$(wc -l <<<"$err")" = 1 ] || fail "$name $*: not one line: $err"
    [[ $err == "$name: "*" (try '$name --help')" ]] || fail "$name $*: not in the form: $err"
    [[ $err == *"$words"* ]] || fail "$name $*: does not say '$words': $err"
    [[ $err != *"["* && $err != *"/"*"$name"* ]] || fail "$name $*: the parser's words: $err"
}
for program in "$@"; do
    expect "$program" "unknown option '--nonsense'" --nonsense
    expect "$program" "--help takes no other arguments" --version --help
done
expect "$1" "not WxH" --window 10x10
expect "$1" "not a volume from 0 to 100: 101" --volume 101
expect "$1" "--a11y" --a11y blink
expect "$2" "not a volume from 0 to 100: 101" --volume 101 -
expect "$3" "not a number of games from 1 to 100000: 0" --max-games 0
expect "$3" "not a port from 0 to 65535: 70000" --ws-port 70000
expect "$3" "not a number of messages from 1 to 1000000: nan" --rate nan
expect "$3" "not one or two of the new codes' symbols" --name O
expect "$3" "not one or two of the new codes' symbols" --name B
expect "$3" "option '--bind' needs an argument" --bind
[ "$failures" = 0 ] && echo "every program's usage errors are one line in one form"
exit $((failures > 0))
