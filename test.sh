#!/usr/bin/env bash
# Builds zelvor2 and runs the test suite, then again under AddressSanitizer and UBSan. Checks the
# include rule and the formatting first. With CI set, warnings are errors.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
jobs=$(nproc)
werror=OFF
if [ -n "${CI:-}" ]; then werror=ON; fi

echo "== checks =="
scripts/check_includes.sh
scripts/check_key_path.sh
scripts/check_format.sh

echo "== build and test =="
cmake --preset default -DZELVOR_WERROR=$werror >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake --preset sanitize -DZELVOR_WERROR=$werror >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs"
