#!/usr/bin/env python3
"""Online play as players have it: four headless rooms on the real clock (--real-time) through
the online test's lossy relay, keys pressed densely, with rollback at several windows and in
lockstep; prints a table of what each room's closing line measured (the mean over the rooms).

  measure_rollback.py BUILD_DIR [PROFILE]...    PROFILE: ROOMS,DELAY,JITTER,LOSS (default: the
                                                 test's three links with four rooms)
"""
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

BUILD = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
TEST = os.path.join(HERE, "..", "tests", "net", "lockstep_test.py")
PROFILES = sys.argv[2:] or ["4,10,5,0.01", "4,30,10,0.05", "4,50,20,0.05", "4,50,20,0"]
MODES = [["--rollback", "8"], ["--rollback", "30"], ["--rollback", "60"], ["--rollback", "off"]]
NUM = r"([0-9.]+)"
ARENA = re.compile(
    r"room (\d) in the arena: (\d+) frames, (\d+) run again .*waited (\d+) times \((\d+) ms\); "
    r"shown: own keys after " + NUM + r" ms \(at most " + NUM + r", \d+ keys\), other rooms' after "
    + NUM + r" ms \(at most " + NUM + r", \d+ keys\); over " + NUM + r" s in the arena \(" + NUM
    + r" s real\): " + NUM + r" frames run again a second, " + NUM + r"% of a core")
LOCKSTEP = re.compile(r"room (\d): .*waited (\d+) ms for the others, keys (\d+) ms late")


def run(profile, mode):
    rooms, delay, jitter, loss = profile.split(",")
    cmd = [sys.executable, TEST, os.path.join(BUILD, "zelvor2-headless"),
           os.path.join(BUILD, "zelvor2-rogue-room"), "lossy", rooms, delay, jitter, loss, "7",
           "dense", "--real-time"] + mode
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    return profile, mode, p.returncode, p.stdout


def mean(xs):
    return sum(xs) / len(xs) if xs else float("nan")


def main():
    jobs = [(p, m) for p in PROFILES for m in MODES]
    with ThreadPoolExecutor(3) as pool:
        results = list(pool.map(lambda j: run(*j), jobs))
    print("| link (4 rooms) | arena | own key shown after, mean / max | other room's key shown "
          "after, mean / max | frames run again a second | their CPU, % of a core | waits a "
          "room (time waited) | real s for the arena's machine s |")
    print("|---|---|---|---|---|---|---|---|")
    for profile, mode, code, out in results:
        rooms, delay, jitter, loss = profile.split(",")
        link = "%s±%s ms, %g%% lost" % (delay, jitter, float(loss) * 100)
        if code != 0:
            print("| %s | %s | failed: %s |" % (link, " ".join(mode), out.strip().splitlines()[-1:]))
            continue
        if mode[1] == "off":
            m = [LOCKSTEP.search(line) for line in out.splitlines()]
            m = [x for x in m if x]
            late = mean([int(x.group(3)) for x in m])
            print("| %s | lockstep | %.0f ms + a frame | %.0f ms + a frame | 0 | 0 | (%.0f ms over "
                  "the game) | |" % (link, late, late, mean([int(x.group(2)) for x in m])))
            continue
        a = [ARENA.search(line) for line in out.splitlines()]
        a = [x for x in a if x]
        f = lambda i: mean([float(x.group(i)) for x in a])
        print("| %s | rollback %s | %.1f / %.0f ms | %.1f / %.0f ms | %.0f | %.2f | %.0f (%.0f ms) "
              "| %.1f for %.1f |" % (link, mode[1], f(6), f(7), f(8), f(9), f(12), f(13), f(4),
                                    f(5), f(11), f(10)))


main()
