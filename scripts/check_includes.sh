#!/usr/bin/env bash
# Fails on an #include that runs up the layers. From the top down:
#   hosts -> flow -> screens, arena, intro, disguise -> video -> state -> platform
# A file may include its own layer and the layers below it; of state/, video/ includes only the
# drawing context (state/draw_context.h). Host libraries (SDL, Emscripten,
# ENet) are included only by their own host. tests/, bench/, fuzz/ and tools/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
        hosts) echo 0 ;;
        flow) echo 1 ;;
        screens | arena | intro | disguise) echo 2 ;;
        video) echo 3 ;;
        state) echo 4 ;;
        platform) echo 5 ;;
        *) echo "" ;;
    esac
}

bad=0
while IFS= read -r file; do
    top=${file%%/*}
    from=$(rank "$top")
    [ -n "$from" ] || continue
    while IFS=: read -r line text; do
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_]+)/ ]]; then
            to=$(rank "${BASH_REMATCH[1]}")
            if [ -n "$to" ] && [ "$to" -lt "$from" ]; then
                echo "$file:$line: includes ${BASH_REMATCH[1]}/ from $top/, which lies below it: $text"
                bad=1
            elif [ "$top" = video ] && [ "${BASH_REMATCH[1]}" = state ] &&
                [[ ! $text =~ \"state/draw_context\.h\" ]]; then
                # The video layer draws with what it is given, never with the whole game.
                echo "$file:$line: video/ may include of state/ only state/draw_context.h: $text"
                bad=1
            fi
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(SDL|emscripten|enet)[^\>]*\> ]]; then
            case "${BASH_REMATCH[1]}:$file" in
                SDL:hosts/sdl/* | emscripten:hosts/web/* | enet:hosts/net/*) ;;
                *)
                    echo "$file:$line: a host library outside its own host: $text"
                    bad=1
                    ;;
            esac
        fi
    done < <(grep -n '#[[:space:]]*include' "$file" || true)
done < <(git ls-files '*.h' '*.cpp')

if [ "$bad" -ne 0 ]; then
    echo "check_includes: includes run the wrong way (see HACKING.md)" >&2
    exit 1
fi
echo "check_includes: every include runs down the layers"
