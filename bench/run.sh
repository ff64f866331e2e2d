#!/bin/sh
# Runs the benchmarks and prints every figure beside its floor from the same run, with the ratio
# and the goal. Usage: bench/run.sh [BUILD_DIR] [REPETITIONS] [NOTEBOOK]   (default: build, 5)
# Each figure is the fastest of the repetitions, so that a busy machine spoils it less.
# With NOTEBOOK (docs/performance.md) the table there, between its two marker lines, is written
# afresh from this run, headed by the date, the commit, the machine and the build.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
reps=${2:-5}
notebook=${3:-}
[ -x "$build/zelvor2-bench" ] || { echo "no $build/zelvor2-bench (configure with -DZELVOR_BENCH=ON)" >&2; exit 2; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
(cd "$build" && ./zelvor2-bench --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=false \
    --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null)
# The commit measured; changes not committed are said, apart from the notebook's own.
commit=$(git -C "$here" rev-parse --short=12 HEAD 2>/dev/null || echo unknown)
changed=$(git -C "$here" status --porcelain --untracked-files=no 2>/dev/null |
    grep -v " ${notebook#"$here"/}\$" || true)
[ -z "$changed" ] || commit="$commit with changes not committed"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
compiler="$("${compiler:-c++}" --version | head -1)"
buildType=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
machine="$(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit; $(nproc) cores (${cpu:-unknown CPU}), \
$compiler, ${buildType:-no build type}; best of $reps"
python3 - "$json" "$notebook" "$machine" <<'PY'
import json, re, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
notebook, machine = sys.argv[2], sys.argv[3]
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
    ("online: keep a frame (rollback)", "BM_KeepFrame",
     "the arena frame itself", "BM_ArenaFrame", None),
    ("online: put a kept frame back", "BM_PutFrameBack",
     "the arena frame itself", "BM_ArenaFrame", None),
    ("fireStep, whole region hot", "BM_FireStep/heat:200",
     "read + write 291x51 pixels", "BM_FireStep_Floor_ReadWrite291x51", None),
    ("fireStep, whole region cold (the scan alone)", "BM_FireStep/heat:0",
     "read + write 291x51 pixels", "BM_FireStep_Floor_ReadWrite291x51", None),
]
def us(ns):
    v = ns / 1e3
    return f"{v:#.3g} µs" if v < 100 else f"{v:,.0f} µs"


print(f"{'what':55} {'time':>10} {'floor':>10} {'ratio':>7} {'goal':>6}")
rows = ["| what | time | floor (same run) | ratio | goal |", "|---|---|---|---|---|"]
for what, name, fwhat, floor, goal in pairs:
    if name not in best or floor not in best:
        print(f"{what:55} {'missing':>10}")
        rows.append(f"| {what.strip()} | missing | | | |")
        continue
    t, f = best[name], best[floor]
    ratio = t / f
    verdict = "" if goal is None else ("  met" if ratio <= goal else "  MISSED")
    print(f"{what:55} {t / 1e3:8.2f}us {f / 1e3:8.2f}us {ratio:6.2f}x "
          f"{'-' if goal is None else f'{goal}x':>6}{verdict}")
    print(f"{'  floor: ' + fwhat:55}")
    if goal is None:
        judged = "none"
    else:
        margin = abs(1 - ratio / goal) * 100
        judged = (f"{goal} × met ({margin:.0f} % below)" if ratio <= goal
                  else f"{goal} × missed ({margin:.0f} % above)")
    shown = f"{ratio:.1f}" if ratio >= 1 else f"{ratio:.2f}"
    rows.append(f"| {what.strip()} | {us(t)} | {fwhat}: {us(f)} | {shown} × | {judged} |")

if notebook:
    begin, end = "<!-- bench/run.sh writes the table below -->", "<!-- end of bench/run.sh's table -->"
    text = open(notebook, encoding="utf-8").read()
    if text.count(begin) != 1 or text.count(end) != 1:
        sys.exit(f"{notebook}: no place for the table (its two marker lines)")
    table = "\n".join([begin, "", f"Measured {machine}:", ""] + rows + ["", end])
    text = re.sub(re.escape(begin) + ".*?" + re.escape(end), lambda _: table, text, flags=re.S)
    open(notebook, "w", encoding="utf-8").write(text)
    print(f"the table written into {notebook}")
PY
