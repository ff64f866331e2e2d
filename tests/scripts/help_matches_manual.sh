#!/bin/bash
# A program's --help and its manual page name the same options, each with the same argument:
# every option line of --help is a tag of the page's OPTIONS section, and the other way round;
# and --help fits an 80-column terminal.
#   help_matches_manual.sh PROGRAM MANUAL_PAGE_SOURCE
set -u
program=$1
page=$2
command -v groff >/dev/null || { echo "skipped: groff is missing (scripts/deps.sh test)"; exit 77; }
help=$("$program" --help) || { echo "FAIL: $program --help: exit $?"; exit 1; }
# An 80-column terminal shows it unbroken.
long=$(awk 'length($0) > 79' <<<"$help")
[ -z "$long" ] || { echo "FAIL: --help lines over 79 columns:"; echo "$long"; exit 1; }
# The option lines of --help: "  -h, --help   print..." gives "-h, --help".
fromHelp=$(grep -E '^ +-' <<<"$help" | sed -E 's/^ +//; s/  .*//' | sort)
# The tags of the page's OPTIONS section as the reader sees them, the build's values blanked.
fromPage=$(sed 's/@[A-Z0-9_]*@/x/g' "$page" | LC_ALL=C groff -man -Tascii -P-cbou 2>/dev/null |
    awk '/^[A-Z]/ { on = ($0 == "OPTIONS"); next } on' | grep -E '^ {7}-' |
    sed -E 's/^ +//; s/  .*//' | sort)
[ -n "$fromHelp" ] || { echo "FAIL: no option lines in --help:"; echo "$help"; exit 1; }
[ -n "$fromPage" ] || { echo "FAIL: no options in the OPTIONS section of $page"; exit 1; }
differ=$(diff <(echo "$fromHelp") <(echo "$fromPage")) ||
    { echo "FAIL: --help (<) and the manual page (>) differ:"; echo "$differ"; exit 1; }
echo "$(wc -l <<<"$fromHelp") options, the same in --help and $(basename "$page")"
