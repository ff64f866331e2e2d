#!/usr/bin/env python3
"""A relay on 127.0.0.1 with rooms over both transports: two headless rooms (one over ENet, one
over WebSocket), a paced room that keeps the game to real time and then goes silent, and a
spectator that comes in mid-game. Every room and the spectator must end on one state, equal to
one run of the merged recording; the silent room must be dropped 3 s after it went quiet. The
rooms that play take their own keys at once in the arena and go back for late ones (rollback);
with "off" they play it in lockstep, as everywhere else.

  relay_test.py RELAY TOOL [off]
"""
import base64
import json
import os
import random
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "net"))
from script_lines import recording_with_states, timeline  # noqa: E402

RELAY, TOOL = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
ROLLBACK = sys.argv[3:4] != ["off"]
END_MS, MID_MS = 9000, 5300
KEYS = {1: ("c", "b", "v"), 2: ("1", "3", "2")}
MAGIC = 0x32564C5A


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port(kind):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def room_script(room, name):
    left, right, fire = KEYS[room]
    events = [(100, "key space")] if room == 1 else []
    for i, key in enumerate((left, left, fire)):
        events.append((1200 + 50 * i + 10 * room, "key " + key))
    rnd = random.Random(room)
    t = 2000 + 37 * room
    while t < END_MS - 800:
        key = rnd.choice((left, right, fire))
        hold = rnd.randrange(20, 400)
        events += [(t, "down " + key), (t + hold, "up " + key)]
        t += hold + rnd.randrange(30, 500)
    events += [(MID_MS, "state %s_mid.json" % name), (END_MS, "state %s.json" % name)]
    return timeline(events)


class WebSocketRoom:
    """A room of its own over WebSocket that sends no keys: its horizon follows real time, and
    it answers the relay's pings, until it is told to go quiet."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /relay HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            fail("the relay did not take the WebSocket: %r" % head)
        self.buf = b""
        self.quiet = False
        self.room = self.start = None
        self.delay = 0

    def send(self, messages):
        payload = b"".join(bytes([len(m)]) + m for m in messages)
        mask = os.urandom(4)
        head = bytes([0x82]) + (bytes([0x80 | len(payload)]) if len(payload) < 126
                                else bytes([0x80 | 126]) + struct.pack(">H", len(payload)))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def messages(self):
        while True:
            if len(self.buf) >= 2:
                n = self.buf[1] & 0x7F
                at = 2
                if n == 126:
                    n, at = struct.unpack(">H", self.buf[2:4])[0], 4
                if len(self.buf) >= at + n:
                    op, payload = self.buf[0] & 0x0F, self.buf[at:at + n]
                    self.buf = self.buf[at + n:]
                    if op == 8:
                        return None
                    out, i = [], 0
                    while i < len(payload):
                        out.append(payload[i + 1:i + 1 + payload[i]])
                        i += 1 + payload[i]
                    return out
            data = self.sock.recv(4096)
            if not data:
                return None
            self.buf += data

    def enter(self, code):
        self.send([struct.pack("<BIHB", 12, MAGIC, 3, 1) + code.replace("-", "").encode()])

    def run(self):
        self.sock.settimeout(0.02)
        last = -1
        while True:
            try:
                msgs = self.messages()
            except socket.timeout:
                msgs = []
            except OSError:
                return
            if msgs is None:
                return
            for m in msgs:
                if m[0] == 13:
                    self.room = m[1]
                elif m[0] == 10 and not self.quiet:
                    self.send([bytes([11]) + m[1:9]])
                elif m[0] == 4:
                    count = m[1]
                    self.delay = struct.unpack("<q", m[2 + count + 4:2 + count + 12])[0]
                    self.start = time.monotonic()
            if self.start is not None and not self.quiet:
                h = int((time.monotonic() - self.start) * 1e9) + self.delay
                if h - last >= 20000000:
                    self.send([struct.pack("<BBq", 6, self.room, h)])
                    last = h


def main():
    with tempfile.TemporaryDirectory() as work:
        tcp, udp = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM)
        rerr = open(os.path.join(work, "relay.err"), "w")
        relay = subprocess.Popen([RELAY, "--bind", "127.0.0.1", "--ws-port", str(tcp),
                                  "--udp-port", str(udp), "--seconds", "120"],
                                 stdout=subprocess.PIPE, stderr=rerr, text=True)
        procs = []
        try:
            if "listening" not in relay.stdout.readline():
                fail("the relay did not start")

            def path(n):
                return os.path.join(work, n)

            def start(name, address, script, *extra):
                with open(path(name + ".txt"), "w") as f:
                    f.write(script)
                if not ROLLBACK and "--watch" not in extra:
                    extra = ("--rollback", "off", *extra)
                p = subprocess.Popen([TOOL, *extra, address, "--record", name + ".rec",
                                      name + ".txt"], cwd=work, stdout=subprocess.PIPE,
                                     stderr=open(path(name + ".err"), "w"), text=True)
                procs.append(p)
                return p

            def err(name):
                return open(path(name + ".err")).read()

            def wait_for(name, pattern, seconds=20):
                end = time.monotonic() + seconds
                while time.monotonic() < end:
                    m = re.search(pattern, err(name))
                    if m:
                        return m
                    time.sleep(0.02)
                fail("%s never said /%s/:\n%s" % (name, pattern, err(name)))

            began = time.monotonic()
            p1 = start("room1", "127.0.0.1:%d/new" % udp, room_script(1, "room1"),
                       "--rooms", "3", "--join")
            code = wait_for("room1", r"made game (\S+) as room 1").group(1)
            p2 = start("room2", "ws://127.0.0.1:%d/%s" % (tcp, code.lower()),
                       room_script(2, "room2"), "--join")
            wait_for("room1", "2 rooms in")
            paced = WebSocketRoom(tcp)
            paced.enter(code)
            thread = threading.Thread(target=paced.run, daemon=True)
            thread.start()
            wait_for("room1", "the game begins: 3 rooms")
            # Mid-game: the spectator is fed the game from its start and catches up.
            time.sleep(2.0)
            watch = start("watch", "127.0.0.1:%d/%s" % (udp, code),
                          timeline([(MID_MS, "state watch_mid.json"),
                                    (END_MS, "state watch.json")]), "--watch")
            wait_for("watch", "watching game")
            time.sleep(1.5)
            paced.quiet = True
            quiet_at = time.monotonic()
            m = None
            end = time.monotonic() + 10
            while time.monotonic() < end:
                m = re.search(r"room 3 has (said nothing|kept the game waiting)", open(path("relay.err")).read())
                if m:
                    break
                time.sleep(0.01)
            if not m:
                fail("the silent room was not dropped:\n" + open(path("relay.err")).read())
            dropped_after = time.monotonic() - quiet_at
            if not 2.9 <= dropped_after <= 3.6:
                fail("the silent room was dropped after %.2f s, not 3" % dropped_after)
            for name, p in (("room1", p1), ("room2", p2), ("watch", watch)):
                try:
                    out, _ = p.communicate(timeout=60)
                except subprocess.TimeoutExpired:
                    fail("%s still running:\n%s" % (name, err(name)))
                if p.returncode != 0:
                    fail("%s ended with %s: %s" % (name, p.returncode, err(name)))

            def state(n):
                return json.load(open(path(n)))

            # The rooms' keys and horizons follow the relay's rules either way: nothing refused.
            refused = [l for l in open(path("relay.err")) if "refused" in l]
            if refused:
                fail("the relay refused: %s" % "".join(refused))
            # A line for the game made, begun and, its rooms and spectator gone, forgotten.
            shown = code.upper()
            for line in ("game %s: made" % shown, "game %s: begun, 3 rooms" % shown,
                         "game %s: forgotten" % shown):
                end = time.monotonic() + 5
                while line not in open(path("relay.err")).read() and time.monotonic() < end:
                    time.sleep(0.05)
                if line not in open(path("relay.err")).read():
                    fail("the relay never said '%s':\n%s" % (line, open(path("relay.err")).read()))
            # Each playing room's closing line says how it played the arena.
            arena = {}
            for name in ("room1", "room2"):
                m = re.search(r"in the arena: (\d+) frames, (\d+) run again", err(name))
                arena[name] = m and (int(m.group(1)), int(m.group(2)))
                if ROLLBACK and not (arena[name] and arena[name][0] > 0):
                    fail("%s played no arena frame with rollback:\n%s" % (name, err(name)))
                if not ROLLBACK and arena[name]:
                    fail("%s used rollback with --rollback off:\n%s" % (name, err(name)))

            for suffix in ("_mid", ""):
                first = state("room1%s.json" % suffix)
                for other in ("room2", "watch"):
                    s = state("%s%s.json" % (other, suffix))
                    if s != first:
                        fail("%s's state%s differs from room 1's in %s" %
                             (other, suffix, [k for k in first if first[k] != s.get(k)]))
            with open(path("merged.txt"), "w") as f:
                f.write(recording_with_states(path("room1.rec"),
                                              {MID_MS: "merged_mid.json", END_MS: "merged.json"}))
            run = subprocess.run([TOOL, "merged.txt"], cwd=work, capture_output=True, text=True)
            if run.returncode != 0:
                fail("the merged recording does not replay: %s %s" % (run.stdout, run.stderr))
            for suffix in ("_mid", ""):
                if state("merged%s.json" % suffix) != state("room1%s.json" % suffix):
                    fail("the merged recording gives another state%s" % suffix)
            if open(path("watch.rec")).read() != open(path("room1.rec")).read():
                fail("the spectator's recording is not the rooms'")
            end_state = state("room1.json")
            print("relay game %s: rooms 1 (ENet), 2 (WebSocket) and the spectator (ENet, from "
                  "mid-game) end on screen %s at %d ms, equal to one run of the merged recording"
                  % (code, end_state["screenHash"], end_state["time_ms"]))
            print("the paced room went quiet and was dropped after %.2f s; %.1f s in all"
                  % (dropped_after, time.monotonic() - began))
            print("arena (frames, run again): %s" % (arena if ROLLBACK else "lockstep"))
        finally:
            for p in procs:
                if p.poll() is None:
                    p.kill()
            relay.terminate()
            relay.wait(5)
    print("1 passed, 0 failed")


main()
