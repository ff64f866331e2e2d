#!/usr/bin/env bash
# Builds zelvor2 and runs the test suite, then again under AddressSanitizer and UBSan. Checks the
# include rule and the formatting first. With CI set, warnings are errors. A test skipped for
# want of what scripts/deps.sh installs fails the run (tests/skips_allowed.txt: those that may
# stand).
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
ctest --preset default -j"$jobs" --output-junit "$PWD/build/tests.xml"
scripts/check_skips.py build/tests.xml

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake --preset sanitize -DZELVOR_WERROR=$werror >/dev/null
cmake --build --preset sanitize -j"$jobs"
ctest --preset sanitize -j"$jobs" --output-junit "$PWD/build-sanitize/tests.xml"
scripts/check_skips.py build-sanitize/tests.xml
