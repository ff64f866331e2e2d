#!/usr/bin/env bash
# The source checks catch what they are for: on a copy of the tree, each passes as it stands and
# fails once a file breaks its rule (an include from one host folder into another, one from
# hosts/common/ into a host, a relative or angle-bracket project include, a key put into the
# machine outside the input path).
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
command -v git >/dev/null || { echo "no git: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

copy() {  # a fresh copy of the tree's sources, as a git checkout of its own
    rm -rf "$work/tree"
    mkdir -p "$work/tree"
    (cd "$here" && git ls-files -z '*.h' '*.cpp' | xargs -0 cp --parents -t "$work/tree")
    git -C "$work/tree" init -q
    git -C "$work/tree" add -A
}
add() {  # FILE TEXT: a file added to the copy
    mkdir -p "$(dirname "$work/tree/$1")"
    printf '%s\n' "$2" >"$work/tree/$1"
    git -C "$work/tree" add "$1"
}
expect() {  # CODE CHECK WHAT: the check ends with CODE (0, or not 0) on the copy
    local out code
    out=$("$here/scripts/$2" "$work/tree" 2>&1)
    code=$?
    if { [ "$1" = 0 ] && [ $code -ne 0 ]; } || { [ "$1" != 0 ] && [ $code -eq 0 ]; }; then
        echo "FAIL: $2 on $3 ended with $code:"
        echo "$out"
        fail=1
    elif [ "$1" != 0 ] && ! grep -q "$4" <<<"$out"; then
        echo "FAIL: $2 on $3 does not say '$4':"
        echo "$out"
        fail=1
    fi
}

copy
expect 0 check_includes.sh "the tree as it stands"
expect 0 check_key_path.sh "the tree as it stands"

copy
add hosts/web/bad.cpp '#include "hosts/sdl/pads.h"'
expect 1 check_includes.sh "the page including the window's pads" "hosts/web/bad.cpp:1: one host folder includes another"

copy
add hosts/common/bad.h '#include "hosts/headless/nothing.h"'
expect 1 check_includes.sh "hosts/common including a host" "hosts/common/bad.h:1: hosts/common/ lies below every host"

copy
add hosts/common/bad.h '#include "hosts/net/online.h"'
expect 1 check_includes.sh "hosts/common including online play" "hosts/common/bad.h:1: hosts/common/ lies below every host"

copy
add hosts/net/bad.cpp '#include "hosts/runner/driver.h"'
expect 1 check_includes.sh "online play including the headless run" "hosts/net/bad.cpp:1: hosts/net/ lies below the programs"

copy
add hosts/runner/bad.cpp '#include "hosts/headless/nothing.h"'
expect 1 check_includes.sh "the headless run including a program" "hosts/runner/bad.cpp:1: hosts/runner/ lies below the programs"

copy
add hosts/web/ok.cpp '#include "hosts/runner/driver.h"'
add hosts/runner/ok.cpp '#include "hosts/net/online.h"'
add hosts/net/ok.cpp '#include "hosts/common/session.h"'
expect 0 check_includes.sh "each of the hosts' folders including those below it"

copy
add hosts/sdl/bad.cpp '#include "../net/lockstep.h"'
expect 1 check_includes.sh "a relative include" "hosts/sdl/bad.cpp:1: a relative include"

copy
add hosts/sdl/bad.cpp '#include <hosts/net/rollback.h>'
expect 1 check_includes.sh "a project header in angle brackets" "hosts/sdl/bad.cpp:1: a project header in angle brackets"

copy
add hosts/sdl/bad.cpp 'void f(zelvor::Machine& m, zelvor::Keystroke k) { m.hostKeyDown(k); }'
expect 1 check_key_path.sh "a second way into the machine" "hosts/sdl/bad.cpp:1: a key into the machine outside the input path"

copy
add tests/unit/fine.cpp 'void f(zelvor::Machine& m, zelvor::Keystroke k) { m.hostKeyUp(k); }'
expect 0 check_key_path.sh "a test's own machine"

[ $fail -eq 0 ] && echo "checks: every check catches what it is for"
exit $fail
