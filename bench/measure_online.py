#!/usr/bin/env python3
"""Online play on the real clock, as players have it: headless rooms on 127.0.0.1 following the
real clock (zelvor2-headless --real-time), the guests behind the kit's UDP proxy
(bench/net_proxy.py), over the matrix of links, faults, rooms and modes; prints the table of
docs/online.md ("On a real network") with the date and the command, and with --write puts it
there between its markers.

  measure_online.py BUILD_DIR [--write DOC] [--only ROWS]

ROWS: a comma-separated list of row numbers (from 1) to run alone. Per row, over the rooms: the
refreshes that showed no new frame in the arena and the longest still picture there (rollback;
in lockstep the arena has no such count and the rooms' waits stand for it), another room's key
from its machine time to the first frame shown with it, the games whose screens differed, and
the frames run again as a share of a core. What it cannot measure: a real display's refreshes
(the rooms are headless: a frame counts as shown when it is run the first time), the page
(WebSocket), and links other than the proxy's model (delay, uniform jitter, independent loss).
"""
import datetime
import os
import platform
import re
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from net_proxy import UdpProxy  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
TOOL = os.path.join(BUILD, "zelvor2-headless")
END_MS = 8000
KEYS = {1: ("c", "b", "v"), 2: ("1", "3", "2"), 3: ("q", "z", "a"), 4: ("i", "p", "o")}
LINKS = [(0, 0), (50, 20), (100, 30)]
FAULTS = [("none", 0.0, 0.0), ("5% lost", 0.05, 0.0), ("5% reordered", 0.0, 0.05)]
ROOMS = [2, 4]
MODES = ["rollback", "lockstep"]
BEGIN, END = "<!-- measure_online: begin -->", "<!-- measure_online: end -->"


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def script(room, rooms):
    """The host skips the intro, every player buys the first cannon and gets ready, then turns
    and fires every few hundred milliseconds (as a player does) to the end."""
    import random
    left, right, fire = KEYS[room]
    ev = []
    if room == 1:
        ev.append((100, "key space"))
    if room >= 3:
        ev.append((900 + 50 * room, "key " + fire))
    for i, k in enumerate((fire,) + (right,) * 5 + (fire, left, left, fire)):
        ev.append((1200 + 50 * i + 10 * room, "key " + k))
    rnd = random.Random(room)
    t = 2000 + 37 * room
    while t < END_MS - 300:
        k = rnd.choice((left, right, fire))
        hold = rnd.randrange(20, 200)
        ev += [(t, "down " + k), (t + hold, "up " + k)]
        t += hold + rnd.randrange(30, 300)
    lines, at = [], 0
    for ms, line in sorted(ev, key=lambda e: e[0]):
        if ms > at:
            lines.append("wait %d" % (ms - at))
            at = ms
        lines.append(line)
    lines.append("wait %d" % (END_MS - at))
    return "\n".join(lines) + "\n"


def one(delay, jitter, loss, reorder, rooms, mode):
    with tempfile.TemporaryDirectory() as work:
        port = free_port()
        opts = ["--real-time"] + (["--rollback", "off"] if mode == "lockstep" else [])
        procs = {}

        def start(r, args):
            with open(os.path.join(work, "r%d.txt" % r), "w") as f:
                f.write(script(r, rooms))
            procs[r] = subprocess.Popen([TOOL] + args + opts + ["r%d.txt" % r], cwd=work,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(work, "r%d.err" % r), "w"))

        def err(r):
            with open(os.path.join(work, "r%d.err" % r)) as f:
                return f.read()
        start(1, ["--host", str(port), "--rooms", str(rooms)])
        deadline = time.monotonic() + 10
        while "hosting on" not in err(1) and time.monotonic() < deadline:
            time.sleep(0.02)
        proxy = UdpProxy(port, delay, jitter, loss, seed=7, reorder=reorder)
        try:
            for r in range(2, rooms + 1):
                start(r, ["--join", "127.0.0.1:%d" % proxy.port])
            codes = {}
            for r, p in procs.items():
                try:
                    codes[r] = p.wait(timeout=120)
                except subprocess.TimeoutExpired:
                    p.kill()
                    codes[r] = -9
        finally:
            proxy.close()
            for p in procs.values():
                if p.poll() is None:
                    p.kill()
        figures = {r: err(r) for r in procs}
    return codes, figures


def numbers(pattern, texts):
    out = []
    for t in texts:
        m = re.search(pattern, t)
        if m:
            out.append(float(m.group(1)))
    return out


def row(delay, jitter, fault, loss, reorder, rooms, mode):
    codes, figures = one(delay, jitter, loss, reorder, rooms, mode)
    texts = list(figures.values())
    desyncs = sum(1 for c in codes.values() if c == 96)
    failed = [r for r, c in codes.items() if c not in (0, 96)]
    stills = numbers(r"refreshes with no new frame ([0-9.]+)%", texts)
    longest = numbers(r"the longest still picture ([0-9.]+) ms", texts)
    theirs = numbers(r"other rooms' after ([0-9.]+) ms", texts)
    cpu = numbers(r"run again a second, ([0-9.]+)% of a core", texts)
    waited = numbers(r"waited (\d+) ms for the other rooms", texts)
    link = "127.0.0.1" if delay == 0 else "%d ± %d ms" % (delay, jitter)

    def mean(v, f="%.1f"):
        return f % (sum(v) / len(v)) if v else "–"
    if mode == "rollback":
        still = "%s %%" % mean(stills)
        most = "%.0f ms" % max(longest) if longest else "–"
    else:
        still = "waited %s ms" % mean(waited, "%.0f")
        most = "–"
    cells = [link, fault, str(rooms), mode, still, most,
             ("%s ms" % mean(theirs)) if theirs else "–", str(desyncs),
             ("%s %%" % mean(cpu, "%.2f")) if cpu else "–"]
    if failed:
        cells[-1] += " (rooms %s failed)" % failed
    return "| " + " | ".join(cells) + " |"


def main():
    args = sys.argv[2:]
    write = args[args.index("--write") + 1] if "--write" in args else None
    only = ({int(x) for x in args[args.index("--only") + 1].split(",")}
            if "--only" in args else None)
    head = ("| link (one way) | fault | rooms | arena | refreshes with no new frame | longest "
            "still picture | other room's key shown after | desyncs | frames run again, % of "
            "a core |\n|---|---|---|---|---|---|---|---|---|")
    rows, n = [], 0
    for delay, jitter in LINKS:
        for fault, loss, reorder in FAULTS:
            for rooms in ROOMS:
                for mode in MODES:
                    n += 1
                    if only and n not in only:
                        continue
                    line = row(delay, jitter, fault, loss, reorder, rooms, mode)
                    print(line, flush=True)
                    rows.append(line)
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    cmd = "bench/measure_online.py BUILD_DIR " + " ".join(args)
    table = "%s\n%s\n\n%s, %s, %d cores: `%s`\n%s" % (
        BEGIN, head + "\n" + "\n".join(rows), stamp, platform.machine(), os.cpu_count(),
        cmd.strip(), END)
    print(table)
    if write:
        with open(write) as f:
            doc = f.read()
        if BEGIN in doc and END in doc:
            doc = doc[:doc.index(BEGIN)] + table + doc[doc.index(END) + len(END):]
            with open(write, "w") as f:
                f.write(doc)


main()
