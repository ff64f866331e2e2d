#!/usr/bin/env bash
# Fails on an #include that runs up the layers. From the top down:
#   hosts -> flow -> screens, arena, intro, disguise -> video -> state -> platform
# A file may include its own layer and the layers below it; of state/, video/ includes only the
# drawing context (state/draw_context.h). Host libraries (SDL, Emscripten,
# ENet) are included only by their own host. Inside hosts/, from the top down: the programs (sdl/,
# web/, headless/, relay/ and any new one), runner/ (the headless run, which the tool and the
# page share), net/ (online play), common/ (what every host shares). A folder may include the
# ones below it, common/ none, and no program includes another.
# tests/, bench/, fuzz/ and tools/ may include anything.
#   scripts/check_includes.sh [TREE]   (default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# Host-to-host includes that are let be (none).
allowed_host_includes=()

# Inside hosts/: the programs 0, the headless run 1, online play 2, what every host shares 3.
net_rank() {
    case "$1" in
        runner) echo 1 ;;
        net) echo 2 ;;
        common) echo 3 ;;
        *) echo 0 ;;
    esac
}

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
        # A project header is named from the tree's root in quotes, so that the rule below sees it.
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"\<]\.\.?/ ]]; then
            echo "$file:$line: a relative include; name the header from the tree's root: $text"
            bad=1
            continue
        elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([a-z_]+)/ ]] &&
            [ -n "$(rank "${BASH_REMATCH[1]}")" ]; then
            echo "$file:$line: a project header in angle brackets; name it in quotes: $text"
            bad=1
            continue
        fi
        if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([a-z_]+)/ ]]; then
            to=$(rank "${BASH_REMATCH[1]}")
            if [ "$top" = hosts ] && [[ $text =~ \"hosts/([a-z_]+)/[^\"]*\" ]]; then
                target=${BASH_REMATCH[0]//\"/}
                fromHost=${file#hosts/}
                fromHost=${fromHost%%/*}
                toHost=${BASH_REMATCH[1]}
                fromRank=$(net_rank "$fromHost")
                toRank=$(net_rank "$toHost")
                if [ "$toHost" != "$fromHost" ] && [ "$toRank" -le "$fromRank" ] &&
                    [[ ! " ${allowed_host_includes[*]} " =~ " $file:$target " ]]; then
                    if [ "$fromHost" = common ]; then
                        echo "$file:$line: hosts/common/ lies below every host and includes none: $text"
                    elif [ "$fromHost" = net ]; then
                        echo "$file:$line: hosts/net/ lies below the programs and includes only common/: $text"
                    elif [ "$fromHost" = runner ]; then
                        echo "$file:$line: hosts/runner/ lies below the programs and includes only net/ and common/: $text"
                    else
                        echo "$file:$line: one host folder includes another ($fromHost/ -> $toHost/): $text"
                    fi
                    bad=1
                fi
            fi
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
