#!/usr/bin/env python3
"""The computer players' tournament on zelvor2-headless: every pairing of levels and four-player
games of mixed levels, each game a few rounds from a fresh start at its own time of day.

    bench/computer_tournament.py build/zelvor2-headless [--games N] [--rounds R] [--jobs J]

Prints a Markdown report: win rates by pairing, the longest round, what each level buys. It runs
in the folder of the tool (the pictures lie there). Exit 1 when a game did not end or the ladder
(hard > normal > easy > idle, each above half of its pairing's games) does not hold.
"""
import argparse
import collections
import concurrent.futures
import itertools
import json
import os
import subprocess
import sys
import tempfile

LEVELS = ["idle", "easy", "normal", "hard"]
CATEGORIES = ["cannonItem", "secondaryItem", "accumulatorItem", "rechargerItem", "shieldItem",
              "bodyItem"]
ROUND_LIMIT_MS = 600000  # a round that lasts longer than this has not ended


def time_of_day(i):
    """A different time of day for every game, spread over the day."""
    h = (i * 7919) % 8640000  # hundredths of a second
    return "%02d:%02d:%02d.%02d" % (h // 360000, h // 6000 % 60, h // 100 % 60, h % 100)


def script(folder, rounds):
    lines = ["wait 100", "key enter", "until shop 20000", "state %s/s0.json" % folder]
    for r in range(1, rounds + 1):
        lines += ["until arena 120000", "state %s/a%d.json" % (folder, r),
                  "until result %d" % ROUND_LIMIT_MS, "state %s/r%d.json" % (folder, r),
                  "until shop 20000", "state %s/s%d.json" % (folder, r)]
    return "\n".join(lines) + "\n"


def play(tool, seats, rounds, seed):
    """One game: seats maps player number to level. Returns what happened, or an error."""
    with tempfile.TemporaryDirectory(prefix="zelvor-tournament-") as folder:
        args = [tool, "--time-of-day", time_of_day(seed)]
        for p, level in seats.items():
            args += ["--computer", "%d=%s" % (p, level)]
        args.append("-")
        run = subprocess.run(args, input=script(folder, rounds), capture_output=True, text=True,
                             cwd=os.path.dirname(os.path.abspath(tool)))
        if run.returncode != 0:
            return {"error": "%s: exit %d: %s %s" % (" ".join(args), run.returncode,
                                                     run.stdout.strip(), run.stderr.strip())}

        def state(name):
            with open(os.path.join(folder, name + ".json")) as f:
                d = json.load(f)
            return d["time_ms"], d["players"]

        spent = collections.Counter()
        bought = {p: collections.Counter() for p in seats}
        longest = 0
        lengths = []
        for r in range(1, rounds + 1):
            _, before = state("s%d" % (r - 1))
            start, after = state("a%d" % r)
            end, _ = state("r%d" % r)
            longest = max(longest, end - start)
            lengths.append(end - start)
            for p in seats:
                spent[p] += before[p - 1]["money"] - after[p - 1]["money"]
                for c in CATEGORIES:
                    if before[p - 1][c] != after[p - 1][c]:
                        bought[p][c] += 1
        _, last = state("s%d" % rounds)
        return {"seats": seats, "wins": {p: last[p - 1]["wins"] for p in seats},
                "spent": dict(spent), "longest": longest, "lengths": lengths,
                "bought": {p: dict(b) for p, b in bought.items()},
                "kit": {p: [last[p - 1][c] for c in CATEGORIES] for p in seats}}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("tool")
    ap.add_argument("--games", type=int, default=24, help="games per pairing (default 24)")
    ap.add_argument("--four", type=int, default=24, help="four-player games (default 24)")
    ap.add_argument("--rounds", type=int, default=5, help="rounds per game (default 5)")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--first-seed", type=int, default=0,
                    help="the first game's number, which gives its time of day (default 0)")
    a = ap.parse_args()
    a.tool = os.path.abspath(a.tool)

    games = []
    seed = a.first_seed
    for lo, hi in itertools.combinations(LEVELS, 2):
        for g in range(a.games):
            # Half the games each way round, so the seat does not decide.
            seats = {1: lo, 2: hi} if g % 2 == 0 else {1: hi, 2: lo}
            games.append(("pair", seats, seed))
            seed += 1
    mixes = [["easy", "normal", "hard", "idle"], ["hard", "normal", "easy", "easy"],
             ["normal", "hard", "hard", "easy"]]
    for g in range(a.four):
        mix = mixes[g % len(mixes)]
        shift = g // len(mixes) % 4
        seats = {p + 1: mix[(p + shift) % 4] for p in range(4)}
        games.append(("four", seats, seed))
        seed += 1

    results = []
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = [(kind, pool.submit(play, a.tool, seats, a.rounds, s))
                   for kind, seats, s in games]
        for kind, f in futures:
            results.append((kind, f.result()))

    failed = [r["error"] for _, r in results if "error" in r]
    ok = [(k, r) for k, r in results if "error" not in r]
    print("# Computer players' tournament\n")
    print("%d games of %d rounds (%d pairings of two levels, %d games each; %d four-player "
          "games), every game from its own time of day; %d did not end.\n"
          % (len(results), a.rounds, 6, a.games, a.four, len(failed)))
    for e in failed:
        print("- failed: " + e)

    print("## Two levels\n")
    print("| pairing | games | won by the higher | by the lower | drawn | higher's share "
          "| rounds won (higher : lower) | average round | longest round |")
    print("|---|---|---|---|---|---|---|---|---|")
    ladder_ok = True
    for lo, hi in itertools.combinations(LEVELS, 2):
        w = l = d = rw = rl = 0
        lengths = []
        for kind, r in ok:
            if kind != "pair" or set(r["seats"].values()) != {lo, hi}:
                continue
            lengths += r["lengths"]
            ph = [p for p, v in r["seats"].items() if v == hi][0]
            pl = [p for p, v in r["seats"].items() if v == lo][0]
            rw += r["wins"][ph]
            rl += r["wins"][pl]
            if r["wins"][ph] > r["wins"][pl]:
                w += 1
            elif r["wins"][ph] < r["wins"][pl]:
                l += 1
            else:
                d += 1
        n = w + l + d
        share = w / n if n else 0
        if share <= 0.5:
            ladder_ok = False
        print("| %s over %s | %d | %d | %d | %d | %.0f %% | %d : %d | %.1f s | %.1f s |"
              % (hi, lo, n, w, l, d, 100 * share, rw, rl,
                 sum(lengths) / max(1, len(lengths)) / 1000, max(lengths, default=0) / 1000))

    print("\n## Four players\n")
    print("| level | seats played | rounds won | share of the rounds |")
    print("|---|---|---|---|")
    seats_by = collections.Counter()
    wins_by = collections.Counter()
    total_rounds = 0
    for kind, r in ok:
        if kind != "four":
            continue
        total_rounds += a.rounds
        for p, v in r["seats"].items():
            seats_by[v] += 1
            wins_by[v] += r["wins"][p]
    for v in LEVELS:
        if seats_by[v]:
            print("| %s | %d | %d | %.0f %% |" % (v, seats_by[v], wins_by[v],
                                                100 * wins_by[v] / max(1, total_rounds)))

    print("\n## What each level buys\n")
    print("Average credits spent per game (%d rounds), and the equipment most often held at the "
          "end (item numbers: cannon, secondary, accumulator, recharger, shield, body).\n"
          % a.rounds)
    print("| level | games | credits spent per game | purchases per game: cannon, secondary, "
          "accumulator, recharger, shield, body | most held at the end |")
    print("|---|---|---|---|---|")
    for v in LEVELS:
        spent = []
        kits = collections.Counter()
        bought = collections.Counter()
        for _, r in ok:
            for p, lv in r["seats"].items():
                if lv == v:
                    spent.append(r["spent"][p])
                    kits[tuple(r["kit"][p])] += 1
                    bought.update(r["bought"][p])
        if spent:
            kit, times = kits.most_common(1)[0]
            per = " / ".join("%.1f" % (bought[c] / len(spent)) for c in CATEGORIES)
            print("| %s | %d | %.0f | %s | %s (%d of %d) |"
                  % (v, len(spent), sum(spent) / len(spent), per, " ".join(map(str, kit)),
                     times, len(spent)))
    longest = max((r["longest"] for _, r in ok), default=0)
    print("\nLongest round: %d ms of machine time." % longest)
    if failed or not ladder_ok:
        print("\nThe tournament FAILED: %s." % ("a game did not end" if failed else
                                               "the ladder does not hold"))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
