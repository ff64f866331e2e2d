#!/usr/bin/env python3
"""A fleet on 127.0.0.1: HAProxy with the shipped configuration (its ports and map moved here) in
front of three relays named C3, C4 and C5. Games are made and joined through the one address by
headless rooms over WebSocket; each game's rooms must meet on the relay its code names (the
relay's figures count both rooms, no other relay's do, both rooms end on one screen), the games must
spread over the three, and a spectator must find its game. Then one relay is drained (SIGUSR1,
as `systemctl reload` sends): it says 503 on /health, takes no new game, its games play to their
end and it stops by itself; and one relay is killed: its rooms (and only its) end, told that the
relay has gone. With the page's site and node, a page in chromium makes one of the games
through the same address and a headless room joins it; with the window's program, a window
(under its own Xvfb) watches a game through it over WebSocket (each skipped, and said, where
what it needs is missing). Skips (77) where HAProxy is missing.

  fleet_test.py RELAY TOOL SOURCE_DIR [--page SITE NODE] [--window ZELVOR2]
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from script_lines import timeline  # noqa: E402

RELAY, TOOL, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
PAGE_SITE = NODE = WINDOW = None
_rest = sys.argv[4:]
while _rest:
    if _rest[0] == "--page" and len(_rest) >= 3:
        PAGE_SITE, NODE, _rest = _rest[1], _rest[2], _rest[3:]
    elif _rest[0] == "--window" and len(_rest) >= 2:
        WINDOW, _rest = os.path.abspath(_rest[1]), _rest[2:]
    else:
        print(__doc__)
        sys.exit(2)
HAPROXY = shutil.which("haproxy") or ("/usr/sbin/haproxy" if os.access("/usr/sbin/haproxy", os.X_OK)
                                      else None)
NAMES = ("C3", "C4", "C5")
SHIPPED_PORTS = (8101, 8102, 8103)
GAMES = 6
END_MS = 9000


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def get(port, path):
    """(status, body) of a GET on 127.0.0.1."""
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=5) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def room_script(room, name, end_ms):
    keys = ("c", "b", "v") if room == 1 else ("1", "3", "2")
    events = [(100, "key space")] if room == 1 else []
    t = 1500 + 40 * room
    i = 0
    while t < end_ms - 600:
        events.append((t, "key " + keys[i % 3]))
        t += 170 + 30 * room
        i += 1
    events.append((end_ms, "state %s.json" % name))
    return timeline(events)


def main():
    if not HAPROXY:
        print("skipped: no haproxy (Debian's package haproxy; scripts/deps.sh test installs it)")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        def path(n):
            return os.path.join(work, n)

        public = free_port()
        ports = [free_port() for _ in NAMES]
        # The shipped configuration, with this run's ports and map.
        cfg = open(os.path.join(SOURCE, "packaging", "haproxy", "zelvor2.cfg")).read()
        shipped_map = os.path.join(SOURCE, "packaging", "haproxy", "zelvor2-relays.map")
        shutil.copy(shipped_map, path("relays.map"))
        for shipped, port in zip(SHIPPED_PORTS, ports):
            if cfg.count("127.0.0.1:%d" % shipped) != 3:
                fail("the shipped configuration no longer names relay port %d thrice" % shipped)
            cfg = cfg.replace("127.0.0.1:%d" % shipped, "127.0.0.1:%d" % port)
        for old, new in (("bind :80", "bind 127.0.0.1:%d" % public),
                         ("/etc/haproxy/zelvor2-relays.map", path("relays.map")),
                         ("log /dev/log local0", "log stderr local0"),
                         # what this run may open (HAProxy's own unit raises its limit)
                         ("maxconn 65536", "maxconn 2048")):
            if old not in cfg:
                fail("the shipped configuration has no %r" % old)
            cfg = cfg.replace(old, new)
        open(path("haproxy.cfg"), "w").write(cfg)
        with_page = bool(PAGE_SITE and NODE and os.path.isfile(os.path.join(PAGE_SITE, "zelvor2.js")))
        if with_page:
            site = os.path.abspath(PAGE_SITE)
        else:
            site = path("site")
            os.makedirs(site)
            open(os.path.join(site, "index.html"), "w").write("<p>the page</p>")
        index = open(os.path.join(site, "index.html")).read()

        procs, relays, errs = [], {}, {}
        try:
            for name, port in zip(NAMES, ports):
                errs[name] = path("relay-%s.err" % name)
                p = subprocess.Popen([RELAY, "--bind", "127.0.0.1", "--ws-port", str(port),
                                      "--udp-port", "0", "--name", name, "--proxy", "127.0.0.1",
                                      "--max-per-address", "64",  # every room is 127.0.0.1
                                      "--site", site, "--seconds", "150"],
                                     stdout=subprocess.PIPE, stderr=open(errs[name], "w"),
                                     text=True)
                relays[name] = p
                if "listening" not in p.stdout.readline():
                    fail("relay %s did not start" % name)
            hx = subprocess.Popen([HAPROXY, "-db", "-f", path("haproxy.cfg")],
                                  stdout=open(path("haproxy.out"), "w"),
                                  stderr=subprocess.STDOUT)
            procs.append(hx)
            end = time.monotonic() + 10
            while get_or_none(public, "/") != (200, index):
                if time.monotonic() > end or hx.poll() is not None:
                    fail("HAProxy does not serve the page:\n" + open(path("haproxy.out")).read())
                time.sleep(0.1)
            # What is the operator's stays off the public address; a path of no relay goes nowhere.
            for p in ("/health", "/metrics", "/relay/ZZZZZZZZ", "/relay/C3", "/relay/c3kqx9mz"):
                status, _ = get(public, p)
                if status != 404:
                    fail("the public address answers %s with %d, not 404" % (p, status))

            def err(name):
                return open(path(name + ".err")).read()

            def start(name, address, script, *extra):
                with open(path(name + ".txt"), "w") as f:
                    f.write(script)
                # In real time, as windows and pages play: a game lasts as long as it says.
                p = subprocess.Popen([TOOL, "--real-time", *extra, address, name + ".txt"], cwd=work,
                                     stdout=subprocess.DEVNULL,
                                     stderr=open(path(name + ".err"), "w"), text=True)
                procs.append(p)
                return p

            def wait_for(name, pattern, seconds=20):
                end = time.monotonic() + seconds
                while time.monotonic() < end:
                    m = re.search(pattern, err(name))
                    if m:
                        return m
                    time.sleep(0.02)
                fail("%s never said /%s/:\n%s" % (name, pattern, err(name)))

            door = "ws://127.0.0.1:%d" % public

            def game(n, end_ms):
                a = start("g%d_1" % n, door + "/new", room_script(1, "g%d_1" % n, end_ms),
                          "--rooms", "2", "--join")
                code = wait_for("g%d_1" % n, r"made game (\S+) as room 1").group(1)
                b = start("g%d_2" % n, "%s/%s" % (door, code.replace("-", "")),
                          room_script(2, "g%d_2" % n, end_ms), "--join")
                wait_for("g%d_1" % n, "the game begins: 2 rooms")
                return {"n": n, "code": code, "relay": code.replace("-", "")[:2], "rooms": (a, b),
                        "names": ("g%d_1" % n, "g%d_2" % n)}

            games = []
            page = None
            if with_page:
                # A page makes a game through the one address, a headless room joins it there.
                page = subprocess.Popen([NODE, os.path.join(SOURCE, "tests", "web", "fleet_page.js"),
                                         "http://127.0.0.1:%d/" % public], stdout=subprocess.PIPE,
                                        stderr=open(path("page.err"), "w"), text=True)
                procs.append(page)
                line = page.stdout.readline()
                if page.poll() == 77 or line.startswith("skipped"):
                    print("page: " + line.strip())
                    page = None
                else:
                    m = re.match(r"code (\S+)$", line.strip())
                    if not m:
                        fail("the page made no game: %r %s" % (line, open(path("page.err")).read()))
                    code = m.group(1)
                    joiner = start("page_2", "%s/%s" % (door, code.replace("-", "")),
                                   room_script(2, "page_2", END_MS), "--join")
                    games.append({"n": "page", "code": code, "relay": code.replace("-", "")[:2],
                                  "rooms": (joiner,), "names": ("page_2",)})
            else:
                print("page: skipped (no page built or no node)")
            games += [game(n, END_MS) for n in range(GAMES)]
            if page:
                said = page.stdout.readline().strip()
                if said != "playing" or page.wait(timeout=30) != 0:
                    fail("the page's game through the fleet: %r %s" % (said, open(path("page.err")).read()))
            spread = {name: sum(g["relay"] == name for g in games) for name in NAMES}

            def rooms_on(name):
                # A page that has played its two seconds has left its game.
                return sum(len(g["rooms"]) for g in games if g["relay"] == name)
            if min(spread.values()) < 1:
                fail("the games did not spread over the three relays: %s" % spread)
            # Each relay holds its own games with both their rooms, and nothing else.
            for name, port in zip(NAMES, ports):
                status, body = get(port, "/metrics")
                for line in ("zelvor2_relay_games %d" % spread[name],
                             "zelvor2_relay_games_playing %d" % spread[name],
                             "zelvor2_relay_rooms %d" % rooms_on(name)):
                    if status != 200 or line not in body.splitlines():
                        fail("relay %s's metrics lack %r (games %s):\n%s" % (name, line, spread,
                                                                            body))
            # A spectator finds its game through the door.
            watched = next(g for g in games if g["relay"] == "C5" and g["n"] != "page")
            spectator = start("watch", "%s/%s" % (door, watched["code"]),
                              timeline([(END_MS, "state watch.json")]), "--watch")
            wait_for("watch", "watching game")
            spectators = 1
            window = start_window(work, "%s/%s" % (door, watched["code"]), procs)
            if window:
                wait_for("window", "watching game " + watched["code"])
                spectators += 1
            # A relay's own view of itself.
            status, body = get(ports[2], "/metrics")
            for line in ("zelvor2_relay_draining 0", "zelvor2_relay_games %d" % spread["C5"],
                         "zelvor2_relay_rooms %d" % rooms_on("C5"),
                         "zelvor2_relay_spectators %d" % spectators):
                if status != 200 or line not in body.splitlines():
                    fail("C5's metrics lack %r:\n%s" % (line, body))
            if not re.search(r'^zelvor2_relay_added_delay_seconds\{quantile="0.99"\} [0-9.e-]+$',
                             body, re.M):
                fail("C5's metrics lack the added delay's 99th percentile:\n" + body)
            if get(ports[2], "/health") != (200, "status=ready\ngames=%d\nconnections=%d\n" %
                                            (spread["C5"], rooms_on("C5") + spectators)):
                fail("C5's health: %r" % (get(ports[2], "/health"),))

            # Drain C3, kill C4.
            relays["C3"].send_signal(signal.SIGUSR1)
            relays["C4"].kill()
            killed_at = time.monotonic()
            end = time.monotonic() + 3  # a signal is taken when the relay's loop comes to it
            while True:
                status, body = get(ports[0], "/health")
                if status == 503 and "status=draining" in body:
                    break
                if time.monotonic() > end:
                    fail("C3 drained says %d %r" % (status, body))
                time.sleep(0.05)
            time.sleep(2.5)  # HAProxy's checks (every second) see both
            late = [game(GAMES + n, 4000) for n in range(3)]
            if any(g["relay"] != "C5" for g in late):
                fail("a new game went to a drained or dead relay: %s" % [g["code"] for g in late])
            for g in games + late:
                for name, p in zip(g["names"], g["rooms"]):
                    try:
                        p.wait(timeout=40)
                    except subprocess.TimeoutExpired:
                        fail("a room of %s still runs" % g["code"])
                    if g["relay"] == "C4":
                        if p.returncode != 95 or "relay has gone" not in err(name):
                            fail("%s of %s on the killed relay ended %d: %s" %
                                 (name, g["code"], p.returncode, err(name)))
                        if time.monotonic() - killed_at > 10:
                            fail("%s was not told at once" % name)
                    elif p.returncode != 0:
                        fail("%s of %s on %s ended %d: %s" % (name, g["code"], g["relay"],
                                                               p.returncode, err(name)))
                if g["relay"] != "C4" and g["n"] != "page":
                    one = json.load(open(path("g%d_1.json" % g["n"])))
                    two = json.load(open(path("g%d_2.json" % g["n"])))
                    if one != two:
                        fail("the rooms of %s end on different states" % g["code"])
            spectator.wait(timeout=30)
            if spectator.returncode != 0 or (json.load(open(path("watch.json"))) !=
                                             json.load(open(path("g%d_1.json" % watched["n"])))):
                fail("the spectator did not follow its game: %s" % err("watch"))
            # The drained relay stops by itself once its games are over.
            try:
                relays["C3"].wait(timeout=20)
            except subprocess.TimeoutExpired:
                fail("the drained relay still runs:\n" + open(errs["C3"]).read())
            said = open(errs["C3"]).read()
            if relays["C3"].returncode != 0 or "drained" not in said:
                fail("the drained relay ended %d:\n%s" % (relays["C3"].returncode, said))
            if re.search(r"refused: ", said):
                fail("the drained relay refused something:\n" + said)
            print("%d games through one address%s: %s; a spectator of %s; C3 drained and stopped, "
                  "C4 killed (its %d games told), %d late games all on C5" %
                  (len(games), " (one a page's)" if page else "", spread,
                   watched["code"] + (" (and a window)" if spectators > 1 else ""),
                   spread["C4"], len(late)))
        finally:
            for p in procs + list(relays.values()):
                if p.poll() is None:
                    p.kill()
                    p.wait(5)
    print("1 passed, 0 failed")


def start_window(work, address, procs):
    """The window watching at address under an Xvfb of its own, or None (said) without them."""
    if not WINDOW or not os.access(WINDOW, os.X_OK) or not shutil.which("Xvfb"):
        print("window: skipped (%s)" % ("no Xvfb" if WINDOW else "no window program"))
        return None
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0",
                             "1024x768x24", "-nolisten", "tcp"], pass_fds=(write,),
                            stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    os.close(write)
    display = os.read(read, 16).decode().strip()
    os.close(read)
    if not display:
        fail("Xvfb did not start")
    env = dict(os.environ, DISPLAY=":" + display, XDG_STATE_HOME=os.path.join(work, "state"),
               SDL_AUDIODRIVER="dummy")
    p = subprocess.Popen([WINDOW, "--watch", address], cwd=work, env=env,
                         stdout=subprocess.DEVNULL,
                         stderr=open(os.path.join(work, "window.err"), "w"))
    procs.append(p)
    return p


def get_or_none(port, p):
    try:
        return get(port, p)
    except OSError:
        return None


main()
