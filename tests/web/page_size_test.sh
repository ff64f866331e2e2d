#!/bin/bash
# The page's download: its program and its script, each compressed by gzip -9 as a server
# would send them, together no larger than the budget.
#   tests/web/page_size_test.sh SITE BUDGET_BYTES
set -eu
site=$1
budget=$2
total=0
for f in zelvor2.wasm zelvor2.js; do
    [ -f "$site/$f" ] || { echo "page_size_test: no $site/$f" >&2; exit 1; }
    n=$(gzip -9c "$site/$f" | wc -c)
    echo "$f: $(wc -c <"$site/$f") bytes, $n gzipped"
    total=$((total + n))
done
echo "page, gzipped: $total bytes (budget $budget)"
if [ "$total" -gt "$budget" ]; then
    echo "page_size_test: the page is $((total - budget)) bytes over its budget" >&2
    exit 1
fi
