#!/usr/bin/env bash
# Fails when a key reaches the machine other than through the input path: Machine::hostKeyDown
# and hostKeyUp are called from hosts/common/input_path.cpp alone (and where the recorder hooks
# in there). tests/, bench/, fuzz/ and tools/ drive machines of their own and may call them.
#   scripts/check_key_path.sh [TREE]   (default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The one place.
allowed=(hosts/common/input_path.cpp)

bad=0
while IFS=: read -r file line text; do
    case "$file" in
        tests/* | bench/* | fuzz/* | tools/*) continue ;;
    esac
    [[ " ${allowed[*]} " =~ " $file " ]] && continue
    [[ $text =~ ^[[:space:]]*// ]] && continue  # a comment naming them
    # The declarations in the machine itself.
    [ "$file" = platform/machine.h ] && [[ $text =~ void[[:space:]]+hostKey ]] && continue
    echo "$file:$line: a key into the machine outside the input path: $text"
    bad=1
done < <(git ls-files '*.h' '*.cpp' | xargs grep -nE 'hostKey(Down|Up)[[:space:]]*\(' || true)

if [ "$bad" -ne 0 ]; then
    echo "check_key_path: keys reach the machine through hosts/common/input_path.cpp alone" >&2
    exit 1
fi
echo "check_key_path: every key reaches the machine through the input path"
