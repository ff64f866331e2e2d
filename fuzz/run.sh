#!/bin/sh
# Builds the fuzzers under AddressSanitizer and UndefinedBehaviorSanitizer and runs each for
# SECONDS, side by side, from the seed corpora in fuzz/corpus. Usage:
#   fuzz/run.sh SECONDS [BUILD_DIR]     (default build directory: build-fuzz)
# New inputs gather in BUILD_DIR/corpus-NAME; crashes land in BUILD_DIR/artifacts-NAME.
# FUZZ_MERGE=1 fuzz/run.sh 0 folds what was found back into fuzz/corpus, minimised.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:?usage: fuzz/run.sh SECONDS [BUILD_DIR]}
build=${2:-$here/build-fuzz}
"$here/scripts/deps.sh" fuzz
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DZELVOR_FUZZ=ON -DZELVOR_SDL=OFF \
    -DZELVOR_BENCH=OFF >/dev/null
cmake --build "$build" -j8 --target zelvor2-fuzz-pcx zelvor2-fuzz-script zelvor2-fuzz-net zelvor2-fuzz-relay \
    zelvor2-fuzz-ws >/dev/null
status=0
if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    for name in pcx script net relay ws; do
        mkdir -p "$build/corpus-$name"
        tmp=$(mktemp -d)
        "$build/zelvor2-fuzz-$name" -merge=1 "$tmp" "$here/fuzz/corpus/$name" "$build/corpus-$name" \
            >"$build/merge-$name.log" 2>&1
        rm -f "$here/fuzz/corpus/$name"/*
        cp "$tmp"/* "$here/fuzz/corpus/$name"/
        rm -rf "$tmp"
        echo "$name: $(ls "$here/fuzz/corpus/$name" | wc -l) inputs in fuzz/corpus/$name"
    done
    exit 0
fi
for name in pcx script net relay ws; do
    mkdir -p "$build/corpus-$name" "$build/artifacts-$name"
    (cd "$build" && "./zelvor2-fuzz-$name" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build/artifacts-$name/" "$build/corpus-$name" "$here/fuzz/corpus/$name" \
        >"$build/fuzz-$name.log" 2>&1) &
    pids="${pids:-} $!"
done
for pid in $pids; do wait "$pid" || status=1; done
for name in pcx script net relay ws; do
    echo "$name: $(grep -E 'stat::number_of_executed_units' "$build/fuzz-$name.log" | awk '{print $2}') runs," \
        "$(ls "$build/artifacts-$name" | wc -l) crashes (log: $build/fuzz-$name.log)"
done
exit $status
