#!/bin/sh
# Runs the benchmarks and prints every figure beside its floor from the same run, with the ratio
# and the goal. Usage: bench/run.sh [BUILD_DIR] [REPETITIONS]   (default: build, 5)
# Each figure is the fastest of the repetitions, so that a busy machine spoils it less.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
reps=${2:-5}
[ -x "$build/zelvor2-bench" ] || { echo "no $build/zelvor2-bench (configure with -DZELVOR_BENCH=ON)" >&2; exit 2; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
(cd "$build" && ./zelvor2-bench --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=false \
    --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null)
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
best = {}
for r in runs:
    if r.get("run_type") != "iteration" or "error_occurred" in r:
        continue
    ns = r["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[r["time_unit"]]
    name = r["run_name"]
    best[name] = min(best.get(name, ns), ns)
pairs = [
    ("arena frame, 4 insects, 5 bonuses, 7 labels, 150 shots", "BM_ArenaFrame",
     "clear + copy 64,000 bytes", "BM_ClearAndCopyPage", 4),
    ("  the arena's sprites alone (59 of 10x10, 123 of 5x5)", "BM_SpriteMix",
     "the same, pixel by pixel through putPixel", "BM_SpriteMix_PixelByPixel", None),
    ("present: page through the palette to 320x200 ARGB", "BM_Present",
     "copy 256,000 bytes", "BM_Present_Floor_Copy256000", 2),
    ("window without GPU: whole page scaled to 960x720", "BM_ScaleToWindow/srcW:320",
     "copy 2,764,800 bytes", "BM_ScaleToWindow_Floor_Copy2764800", None),
    ("window without GPU: whole text screen to 960x720", "BM_ScaleToWindow/srcW:720",
     "copy 2,764,800 bytes", "BM_ScaleToWindow_Floor_Copy2764800", None),
    ("decode plan.pcx from memory", "BM_DecodePlan",
     "copy 64,000 bytes", "BM_DecodePlan_Floor_Copy64000", 3),
    ("computer players: four hard ones decide, one frame", "BM_ComputerDecisions",
     "the arena frame itself", "BM_ArenaFrame", None),
    ("  one hard computer player's decision, 150 shots", "BM_ComputerDecision/3/150",
     "the arena frame itself", "BM_ArenaFrame", None),
    ("  one hard computer player's decision, 12 shots", "BM_ComputerDecision/3/12",
     "the arena frame itself", "BM_ArenaFrame", None),
    ("fireStep, whole region hot", "BM_FireStep/heat:200",
     "read + write 291x51 pixels", "BM_FireStep_Floor_ReadWrite291x51", None),
    ("fireStep, whole region cold (the scan alone)", "BM_FireStep/heat:0",
     "read + write 291x51 pixels", "BM_FireStep_Floor_ReadWrite291x51", None),
]
print(f"{'what':55} {'time':>10} {'floor':>10} {'ratio':>7} {'goal':>6}")
for what, name, fwhat, floor, goal in pairs:
    if name not in best or floor not in best:
        print(f"{what:55} {'missing':>10}")
        continue
    t, f = best[name], best[floor]
    ratio = t / f
    verdict = "" if goal is None else ("  met" if ratio <= goal else "  MISSED")
    print(f"{what:55} {t / 1e3:8.2f}us {f / 1e3:8.2f}us {ratio:6.2f}x "
          f"{'-' if goal is None else f'{goal}x':>6}{verdict}")
    print(f"{'  floor: ' + fwhat:55}")
PY
