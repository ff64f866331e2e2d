#!/usr/bin/env python3
"""The hard edges of online play, between zelvor2-headless rooms and a room or host that
misbehaves, on 127.0.0.1 (and ::1): each case starts what it needs and checks what every room
said and how it ended.

  edges_test.py TOOL ROGUE CASE
"""
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

TOOL, ROGUE, CASE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
END_MS = 6000


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def script(room):
    """Room `room`'s keys: the host skips the intro, each room readies its player in the shop
    and turns it in the round; the state at the end."""
    keys = {1: "c", 2: "1", 3: "q"}[room]
    lines = ["wait 100"] + (["key space"] if room == 1 else [])
    lines += ["wait 1100", "key " + keys, "wait 50", "key " + keys, "wait 2000",
              "down " + keys, "wait 300", "up " + keys]
    at = 100 + 1100 + 50 + 2000 + 300
    lines += ["wait %d" % (END_MS - at), "state room%d.json" % room]
    return "\n".join(lines) + "\n"


class Rooms:
    def __init__(self, work):
        self.work, self.port, self.procs, self.logs = work, free_port(), {}, {}

    def path(self, name):
        return os.path.join(self.work, name)

    def start(self, name, args, text=None):
        if text is not None:
            with open(self.path(name + ".txt"), "w") as f:
                f.write(text)
            args = args + [name + ".txt"]
        self.logs[name] = open(self.path(name + ".err"), "w")
        self.procs[name] = subprocess.Popen(args, cwd=self.work, stdout=subprocess.PIPE,
                                            stderr=self.logs[name], text=True)

    def host(self, rooms, name="room1"):
        self.start(name, [TOOL, "--host", str(self.port), "--rooms", str(rooms)], script(1))
        self.wait_for(name, "hosting on")

    def guest(self, room, address=None):
        name = "room%d" % room
        self.start(name, [TOOL, "--join", address or "127.0.0.1:%d" % self.port], script(room))

    def rogue(self, name, *args):
        self.start(name, [ROGUE] + list(args))

    def err(self, name):
        with open(self.path(name + ".err")) as f:
            return f.read()

    def wait_for(self, name, pattern, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if re.search(pattern, self.err(name)):
                return
            time.sleep(0.02)
        fail("%s never said /%s/:\n%s" % (name, pattern, self.err(name)))

    def finish(self, name, code=0, seconds=60):
        p = self.procs[name]
        try:
            out, _ = p.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.kill_all()
            fail("%s still running after %d s:\n%s" % (name, seconds, self.err(name)))
        if p.returncode != code:
            fail("%s ended with %s, not %s (%s):\n%s" % (name, p.returncode, code, out,
                                                         self.err(name)))
        if "internal error" in self.err(name):
            fail("%s: an internal error:\n%s" % (name, self.err(name)))
        return out

    def says(self, name, *what):
        err = self.err(name)
        for w in what:
            if w not in err:
                fail("%s did not say %r:\n%s" % (name, w, err))

    def same_state(self, *rooms):
        states = {}
        for r in rooms:
            with open(self.path("room%d.json" % r)) as f:
                states[r] = json.load(f)
        first = states[rooms[0]]
        for r in rooms[1:]:
            if states[r] != first:
                fail("room %d's state differs from room %d's in %s" % (
                    r, rooms[0], [k for k in first if first[k] != states[r].get(k)]))
        print("rooms %s: the same state, screen %s" % (list(rooms), first["screenHash"]))

    def kill_all(self):
        for p in self.procs.values():
            if p.poll() is None:
                p.kill()


def alive(g):
    """A room whose link stays alive but that says nothing of the game is out after 3 s."""
    g.host(3)
    g.guest(2)
    g.wait_for("room1", "room 2 has joined")
    g.rogue("rogue", "alive", "127.0.0.1:%d" % g.port)
    began = time.monotonic()
    g.finish("room2")
    g.finish("room1")
    g.says("room1", "room 3 has said nothing for 3 s and never answered the start")
    g.says("room2", "room 3 is out")
    g.same_state(1, 2)
    print("the others played on without it after %.1f s" % (time.monotonic() - began))


def idle(g):
    """Connections that never say hello cannot keep a room out."""
    g.host(2)
    g.rogue("rogue", "idle", "14", "127.0.0.1:%d" % g.port)
    time.sleep(0.5)  # every place they can take, taken
    g.guest(2)
    g.finish("room2")
    g.finish("room1")
    g.says("room1", "room 2 has joined", "a connection let go unheard, to keep a place free")
    if g.err("room1").count("refused from") > 6:
        fail("the idle connections were said one by one:\n" + g.err("room1"))
    g.same_state(1, 2)


def garbage(g):
    """What a room may not send is refused and counted, each cause said once."""
    g.host(3)
    g.guest(2)
    g.wait_for("room1", "room 2 has joined")
    g.rogue("rogue", "garbage", "127.0.0.1:%d" % g.port)
    g.finish("room2")
    g.finish("room1")
    g.says("room1", "a packet of 1048576 bytes, longer than any message",
           "its keys known too far ahead: up to 9223372036.855 s",
           "a key too far ahead: at machine time 9223372036.855 s",
           "a keystroke no recording can name (character 32, scan code 57)",
           "too many keys: 2048 of its keys are waiting for their time",
           '3001 in all of "a key in the past"')
    said = g.err("room1").count("refused from")
    if said > 40:
        fail("%d refusals said:\n%s" % (said, g.err("room1")))
    if "refused" in g.err("room2"):
        fail("room 2 was passed what the host refused:\n" + g.err("room2"))
    g.same_state(1, 2)
    print("%d lines for every refusal of the room" % said)


def rogue_host(g):
    """A host that speaks out of turn and lies: refused, and the room plays on, never an internal
    error."""
    g.rogue("rogue", "host", str(g.port))
    time.sleep(0.2)
    g.guest(2)
    g.finish("room2")
    g.says("room2", "a message before the welcome", "a welcome as room 2 of 255",
           "a lobby of 9 rooms", "a message of the game before it began",
           "keys 10000 ms late, out of range", "its keys known too far ahead",
           "a keystroke no recording can name (character 0, scan code 0)",
           "a message claiming to come from this room", "the game begins: 2 rooms",
           "room 1 (the host) has left: playing on without it")


def mute_host(g):
    """A link lost while joining is said as such."""
    g.rogue("rogue", "mute-host", str(g.port))
    time.sleep(0.2)
    g.guest(2)
    g.finish("room2", 94)
    g.says("room2", "the link to 127.0.0.1:%d was lost while joining" % g.port)


def ipv6(g):
    """A room joins over the IPv6 loopback."""
    g.host(2)
    g.guest(2, "[::1]:%d" % g.port)
    g.finish("room2")
    g.finish("room1")
    g.same_state(1, 2)


CASES = {"alive": alive, "idle": idle, "garbage": garbage, "rogue_host": rogue_host,
         "mute_host": mute_host, "ipv6": ipv6}


def main():
    with tempfile.TemporaryDirectory() as work:
        g = Rooms(work)
        try:
            CASES[CASE](g)
        finally:
            g.kill_all()
    print("ok")


main()
