#!/usr/bin/env python3
"""Online games of zelvor2-headless on 127.0.0.1: every room must end on the same screens and
state, equal to one run of the merged recording; every room's keys are in it and had their
effect (its player bought a cannon, turned and fired); without loss, the game ends as the same
keys give it offline, each as late as the lockstep holds it.

  lockstep_test.py TOOL ROGUE CASE [ARGS]
    play N [OPTION]...          N rooms, each with its own keys, each room run with the options
                                (with --rollback off the arena is played in lockstep too, and
                                the game must end as the same keys give it offline)
    lossy N DELAY JITTER LOSS [SEED [dense]] [OPTION]...
                                the same through a UDP relay that delays (ms), jitters (ms)
                                and loses (fraction) packets both ways; SEED varies the rooms'
                                keys in the round and the relay's chances, dense presses them
                                every few milliseconds; every room is run with the options
    until                       two rooms through the relay; room 1's script looks for the quiz
                                with `until quiz 0` soon after the guest's quiz key, which the
                                relay holds back for a second, comes into the game
    stall                       two rooms on the real clock through the relay, which holds back
                                every packet of room 2 for over a second in the round: the host
                                waits in the arena, and its figures must say so
    twice N DELAY JITTER LOSS   the same game played twice through the relay, its keys pressed
                                from the round's first frames on: both recordings must be one
    killed                      three rooms; room 3 is killed in the round
    silent                      three rooms; the third says hello and never another word
    garbage                     three rooms; the third sends what no room should
"""
import json
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from script_lines import recording_with_states, timeline  # noqa: E402
from net_proxy import UdpProxy  # noqa: E402

TOOL, ROGUE, CASE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
ARGS = sys.argv[4:]
ROOM_OPTIONS = []  # given to every room
SEED, DENSE = 0, False
UNTIL_MS = None  # room 1 looks for the quiz with `until quiz 0` then
ROUND_KEYS_MS = 2000  # the round's keys begin here, plus a few ms a room
END_MS = 8000  # every room's script ends here, with its state
MID_MS = 5300  # and looks at the state once before
SAMPLE_MS = 50  # the merged recording's replay looks at the state this often
SECONDS = range(1000, END_MS, 1000)

# The players' keys: turn left, turn right, fire, and how each gets ready in the shop.
KEYS = {1: ("c", "b", "v"), 2: ("1", "3", "2"), 3: ("q", "z", "a"), 4: ("i", "p", "o")}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def room_events(room, rooms, end_ms, name):
    """Room `room`'s keys: the host skips the intro, players 3 and 4 join in the shop, everyone
    buys the first cannon (open the category, five entries on to "buy") and gets ready, then each
    room turns and fires its own insect at times of its own."""
    left, right, fire = KEYS[room]
    events = []
    if room == 1:
        events.append((100, "key space"))
    if room >= 3:
        events.append((900 + 50 * room, "key " + fire))
    for i, key in enumerate((fire,) + (right,) * 5 + (fire, left, left, fire)):
        events.append((1200 + 50 * i + 10 * room, "key " + key))
    if room == 2 and rooms == 2:
        # The quiz key hides the game in every room at once, and brings it back.
        events += [(5000, "key 7"), (5600, "key 7")]
    rnd = random.Random(room + 1000 * SEED)
    t = ROUND_KEYS_MS + 37 * room
    # Dense keys go on to just before the end: the run ends while frames may still run again.
    while t < end_ms - (100 if DENSE else 800):
        key = rnd.choice((left, right, fire))
        hold = rnd.randrange(5, 60) if DENSE else rnd.randrange(20, 400)
        events += [(t, "down " + key), (t + hold, "up " + key)]
        t += hold + (rnd.randrange(3, 40) if DENSE else rnd.randrange(30, 500))
    events += [(MID_MS, "state %s_mid.json" % name), (end_ms, "state %s.json" % name)]
    if UNTIL_MS and room == 1:
        events.append((UNTIL_MS, "until quiz 0"))
    # Every whole second the state too: every room's must be one at each.
    events += [(ms, "state %s_s%d.json" % (name, ms // 1000)) for ms in SECONDS if ms < end_ms]
    return events


def room_script(room, rooms, end_ms, name):
    return timeline(room_events(room, rooms, end_ms, name))


def Relay(target_port, delay_ms, jitter_ms, loss):
    """The measuring kit's UDP proxy in front of the host (bench/net_proxy.py), its chances by
    the case's seed."""
    return UdpProxy(target_port, delay_ms, jitter_ms, loss, seed=11 + SEED)


class Game:
    def __init__(self, work):
        self.work, self.port, self.procs = work, free_port(), {}

    def path(self, name):
        return os.path.join(self.work, name)

    def start(self, room, script, join_port=None, rooms=None, extra=()):
        name = "room%d" % room
        with open(self.path(name + ".txt"), "w") as f:
            f.write(script)
        if room == 1:
            args = ["--host", str(self.port), "--rooms", str(rooms)]
        else:
            args = ["--join", "127.0.0.1:%d" % (join_port or self.port)]
        args += ROOM_OPTIONS + list(extra) + ["--record", name + ".rec", name + ".txt"]
        err = open(self.path(name + ".err"), "w")
        self.procs[room] = subprocess.Popen([TOOL] + args, cwd=self.work, stdout=subprocess.PIPE,
                                            stderr=err, text=True)
        return self.procs[room]

    def rogue(self, mode, room):
        err = open(self.path("room%d.err" % room), "w")
        self.procs[room] = subprocess.Popen([ROGUE, mode, "127.0.0.1:%d" % self.port],
                                            cwd=self.work, stderr=err)

    def err(self, room):
        with open(self.path("room%d.err" % room)) as f:
            return f.read()

    def host(self, script, rooms, extra=()):
        """Room 1 hosts; a port another test took meanwhile is given up for another."""
        for _ in range(5):
            p = self.start(1, script, rooms=rooms, extra=extra)
            end = time.monotonic() + 20
            while time.monotonic() < end:
                if re.search("hosting on", self.err(1)):
                    return
                if p.poll() is not None and "cannot listen" in self.err(1):
                    break
                time.sleep(0.02)
            else:
                fail("room 1 never said /hosting on/:\n" + self.err(1))
            self.port = free_port()
        fail("room 1 found no port to host on:\n" + self.err(1))

    def wait_for(self, room, pattern, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if re.search(pattern, self.err(room)):
                return
            time.sleep(0.02)
        fail("room %d never said /%s/:\n%s" % (room, pattern, self.err(room)))

    def finish(self, room, seconds=120):
        p = self.procs[room]
        try:
            out, _ = p.communicate(timeout=seconds)
        except subprocess.TimeoutExpired:
            for q in self.procs.values():
                q.kill()
            fail("room %d still running after %d s:\n%s" % (room, seconds, self.err(room)))
        if p.returncode != 0:
            # What every room said: the cause may lie in another.
            for q in self.procs.values():
                try:
                    q.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    q.kill()
            said = "".join("--- room %d:\n%s" % (r, self.err(r)) for r in sorted(self.procs))
            fail("room %d ended with %s (%s):\n%s" % (room, p.returncode, out, said))
        return out

    def state(self, name):
        with open(self.path(name)) as f:
            return json.load(f)

    def kill_all(self):
        for p in self.procs.values():
            if p.poll() is None:
                p.kill()


def same_everywhere(game, rooms, replay_from=1):
    """Every room's states are one, and one run of the merged recording gives them too. Returns
    the end state and the states of that run every SAMPLE_MS from the start of the round."""
    suffixes = ["_mid", ""] + ["_s%d" % (ms // 1000) for ms in SECONDS]
    for suffix in suffixes:
        states = {r: game.state("room%d%s.json" % (r, suffix)) for r in rooms}
        first = states[rooms[0]]
        for r in rooms[1:]:
            if states[r] != first:
                diff = [k for k in first if first[k] != states[r].get(k)]
                said = "".join("--- room %d:\n%s" % (q, game.err(q)) for q in rooms)
                fail("room %d's state%s differs from room %d's in %s (screen %s, not %s, at %s "
                     "ms):\n%s" % (r, suffix, rooms[0], diff, states[r]["screen"],
                                   first["screen"], first["time_ms"], said))
    samples = {ms: "sample%05d.json" % ms for ms in range(1500, END_MS, SAMPLE_MS)
               if ms not in SECONDS}
    samples.update({MID_MS: "merged_mid.json", END_MS: "merged.json"})
    samples.update({ms: "merged_s%d.json" % (ms // 1000) for ms in SECONDS})
    replay = recording_with_states(game.path("room%d.rec" % replay_from), samples)
    with open(game.path("merged.txt"), "w") as f:
        f.write(replay)
    run = subprocess.run([TOOL, "merged.txt"], cwd=game.work, capture_output=True, text=True)
    if run.returncode != 0:
        fail("the merged recording does not replay: %s %s" % (run.stdout, run.stderr))
    for suffix in suffixes:
        if game.state("merged%s.json" % suffix) != game.state("room%d%s.json" % (rooms[0], suffix)):
            fail("the merged recording gives another state%s" % suffix)
    end = game.state("room%d.json" % rooms[0])
    keys = sum(1 for line in open(game.path("room%d.rec" % replay_from)) if line.startswith("down"))
    print("rooms %s: the same state and screen %s at %d ms, %d keys down in the merged "
          "recording, equal to one run of it" % (rooms, end["screenHash"], end["time_ms"], keys))
    return end, [game.state(name) for _, name in sorted(samples.items())]


def downs(lines, keys):
    """How many presses of the keys given the script or recording lines hold."""
    return sum(1 for line in lines if line.split()[:1] in (["down"], ["key"])
               and line.split()[1] in keys)


def keys_all_there(game, rooms, n):
    """The merged recording holds every press of every room's script, no more, no fewer."""
    with open(game.path("room1.rec")) as f:
        recorded = f.read().splitlines()
    for r in rooms:
        script = [line for _, line in room_events(r, n, END_MS, "")]
        want, got = downs(script, KEYS[r]), downs(recorded, KEYS[r])
        if got != want:
            fail("room %d pressed its keys %d times, the merged recording has %d" % (r, want, got))


def keys_had_effect(samples, rooms):
    """Each room's player bought his cannon and went to the arena (the shop keys), then turned
    and fired there (the round's keys): seen in the states of the merged recording's run."""
    for r in rooms:
        flying = [s["players"][r - 1] for s in samples
                  if s["screen"] == "arena" and s["cursors"][r - 1]["entry"] == 30]
        if not flying:
            fail("player %d (room %d's) never flew" % (r, r))
        if flying[0]["money"] != 1200 or any(p["cannonItem"] != 1 for p in flying):
            fail("player %d flew without the cannon room %d bought: %s" % (r, r, flying[0]))
        directions = {p["direction"] for p in flying}
        if len(directions) < 3:
            fail("player %d (room %d's) turned to %s only" % (r, r, sorted(directions)))
        # Only a shot of his own costs energy.
        spent = sum(1 for a, b in zip(flying, flying[1:]) if b["energy"] < a["energy"])
        shots = sum(1 for s in samples for shot in s["shots"] if shot["owner"] == r)
        # A shot that hits at once may fall between two looks: its energy is seen gone.
        if shots == 0 and spent == 0:
            fail("player %d (room %d's) never fired: energy fell %d times, %d shots seen"
                 % (r, r, spent, shots))
        print("player %d (room %d's): flew in %d states, turned to %d directions, fired (energy "
              "fell %d times, %d shots seen)" % (r, r, len(flying), len(directions), spent, shots))


def as_offline(game, rooms, n):
    """Without loss every key comes into the game as late as the host's first (the lockstep's
    delay): one offline run of every room's keys so shifted must end on the rooms' state."""
    with open(game.path("room1.rec")) as f:
        recorded = f.read().splitlines()
    at = 0.0
    for line in recorded:
        if line.startswith("wait "):
            at += float(line.split()[1])
        elif line == "down space":
            break
    late = at - 100  # room 1 skips the intro at 100 ms
    events = [(ms + late, r, i, line) for r in rooms
              for i, (ms, line) in enumerate(room_events(r, n, END_MS, ""))
              if not line.startswith("state ")]
    events += [(END_MS, 9, 0, "state offline.json")]
    lines, ns = [l for l in recorded if l.startswith("time-of-day")], 0
    for ms, _, _, line in sorted(events):
        to = round(ms * 1000000)
        if to > ns:
            lines.append("wait %d.%06d" % divmod(to - ns, 1000000))
            ns = to
        lines.append(line)
    with open(game.path("offline.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    run = subprocess.run([TOOL, "offline.txt"], cwd=game.work, capture_output=True, text=True)
    if run.returncode != 0:
        fail("the offline script does not run: %s %s" % (run.stdout, run.stderr))
    offline, online = game.state("offline.json"), game.state("room1.json")
    if offline != online:
        diff = [k for k in online if online[k] != offline.get(k)]
        fail("offline, the keys %.3f ms late end elsewhere, in %s" % (late, diff))
    print("offline, the same keys %.3f ms late end on the same state and screen %s"
          % (late, offline["screenHash"]))


def latency(game, rooms):
    for r in rooms:
        arena = re.search(r"in the arena: .*", game.err(r))
        if arena:
            print("room %d %s" % (r, arena.group(0)))
        m = re.search(r"compared (\d+) times.*waited (\d+) ms.*keys (\d+) ms late", game.err(r))
        if not m:
            fail("room %d gave no figures:\n%s" % (r, game.err(r)))
        print("room %d: screens compared %s times, waited %s ms for the others, keys %s ms late"
              % (r, m.group(1), m.group(2), m.group(3)))
        if int(m.group(1)) == 0:
            fail("room %d compared no screens" % r)


def play(n, relay_args=None, host_args=(), check=None, stall=None, stall_on=None,
         calm_lobby=False):
    with tempfile.TemporaryDirectory() as work:
        game = Game(work)
        try:
            began = time.monotonic()
            game.host(room_script(1, n, END_MS, "room1") + "wait 500\n", n, host_args)
            join_port = None
            if relay_args:
                relay = Relay(game.port, *relay_args)
                join_port = relay.port
                if stall:
                    at = time.monotonic() + stall[0]
                    relay.stall = (at, at + stall[1])
                relay.stall_on = stall_on
                relay.calm = calm_lobby
            for r in range(2, n + 1):
                game.start(r, room_script(r, n, END_MS, "room%d" % r), join_port=join_port)
                game.wait_for(1, "room %d has joined" % r)
            if relay_args and calm_lobby:
                game.wait_for(1, "the game begins")
                relay.calm = False
            for r in range(n, 0, -1):
                game.finish(r)
            rooms = list(range(1, n + 1))
            end, samples = same_everywhere(game, rooms)
            if n == 2:
                # However late the rooms' keys are (the start's round trips say), the quiz
                # key hides the game in the round and the second brings it back.
                hidden = [s["time_ms"] for s in samples if s["screen"] == "quiz"]
                if not hidden or hidden[0] < 5000 or samples[-1]["screen"] == "quiz":
                    fail("the quiz key did not hide the game and bring it back (the quiz "
                         "at %s ms)" % hidden[:1])
                # Pressed in the arena, where its own keys go in at once, a room's quiz key
                # goes in late: its release must not go in before it, or it repeats.
                sevens = [l.split()[0] for l in open(game.path("room1.rec"))
                          if l.split()[1:] == ["7"] and l.split()[0] in ("down", "up")]
                if sevens[:1] != ["down"] or sevens != ["down", "up"] * (len(sevens) // 2):
                    fail("the quiz key's presses and releases out of order: %s" % sevens)
            arena = [s["time_ms"] for s in samples if s["screen"] == "arena"]
            print("the round on at %s ms" % arena[:1])
            keys_all_there(game, rooms, n)
            keys_had_effect(samples, rooms)
            # A computer player's keys go round the session as the host's do, so the rooms'
            # scripts alone, shifted, are not the whole game.
            if not relay_args and not host_args and ROOM_OPTIONS == ["--rollback", "off"]:
                as_offline(game, rooms, n)
            latency(game, range(1, n + 1))
            if check:
                check(game)
            if relay_args:
                print("relay: %d packets passed, %d lost" % (relay.sent, relay.lost))
            print("%d rooms: %.1f s of real time for %d ms of machine time"
                  % (n, time.monotonic() - began, end["time_ms"]))
            return end
        finally:
            game.kill_all()


def three_with(third):
    with tempfile.TemporaryDirectory() as work:
        game = Game(work)
        try:
            game.host(room_script(1, 3, END_MS, "room1") + "wait 500\n", 3)
            game.start(2, room_script(2, 3, END_MS, "room2"))
            game.wait_for(1, "room 2 has joined")
            third(game)
            game.finish(2)
            game.finish(1)
            _, samples = same_everywhere(game, [1, 2])
            keys_had_effect(samples, [1, 2])
            return game.err(1), game.err(2)
        finally:
            game.kill_all()


def killed(game):
    p = game.start(3, room_script(3, 3, 60000, "room3"))
    # Into the round: once room 3 has seen every room's keys of the shop and a dozen more, it goes
    # without a word.
    shop = sum(downs([line for ms, line in room_events(r, 3, 60000, "") if ms < 2000],
                     KEYS[r] + ("space",)) for r in (1, 2, 3))
    end = time.monotonic() + 60
    while time.monotonic() < end:
        try:
            with open(game.path("room3.rec")) as f:
                if sum(line.startswith("down") for line in f) >= shop + 12:
                    break
        except FileNotFoundError:
            pass
        time.sleep(0.005)
    p.send_signal(signal.SIGKILL)
    p.wait()
    print("room 3 killed")


def main():
    global SEED, DENSE, UNTIL_MS, ROUND_KEYS_MS
    if CASE == "play":
        ROOM_OPTIONS.extend(ARGS[1:])
        play(int(ARGS[0]))
    elif CASE == "computer":
        # A computer player of the host's room plays player 3: its keys reach every room.
        def kept_its_seat(game):
            # Its own keys, gone round the session and put in again when rollback runs frames
            # again, are still its own.
            with open(game.path("room1.err")) as f:
                said = f.read()
            if "takes the seat over" in said:
                fail("the computer player lost its seat to its own keys: %s" % said)
        end = play(2, host_args=("--computer", "3=hard"), check=kept_its_seat)
        third = end["players"][2]
        if end["cursors"][2]["entry"] == 20 or third["cannonItem"] == 0:
            fail("the computer player did not join and buy: %s" % third)
        print("player 3, the host's computer player: cannon %d, %d credits left"
              % (third["cannonItem"], third["money"]))
    elif CASE == "lossy":
        first = next((i for i, a in enumerate(ARGS) if a.startswith("--")), len(ARGS))
        ROOM_OPTIONS.extend(ARGS[first:])
        del ARGS[first:]
        SEED = int(ARGS[4]) if len(ARGS) > 4 else 0
        DENSE = len(ARGS) > 5 and ARGS[5] == "dense"
        play(int(ARGS[0]), (float(ARGS[1]), float(ARGS[2]), float(ARGS[3])))
    elif CASE == "until":
        # Room 2's quiz key (a key message: kind 5, room 2, its time, down, "7", no scan
        # code) goes in 43 ms after its press at 5000 ms; room 1 runs on guessed keys up to its
        # window (0.3 s) past the last it heard of room 2, and so past 5150 ms.
        UNTIL_MS = 5150
        play(2, (0, 0, 0), stall_on=(re.compile(b"\x05\x02.{8}\x01\x37\x00", re.S), 1.0))
    elif CASE == "stall":
        DENSE = True
        ROOM_OPTIONS.append("--real-time")
        held = 1.2

        def host_waited(game):
            m = re.search(r"in the arena: .*waited (\d+) times \((\d+) ms\)", game.err(1))
            if not m:
                fail("the host gave no arena figures:\n" + game.err(1))
            # Held back in the round, room 2's keys and horizons come late: the host can run at
            # most its window ahead of them (0.3 s) and must have waited for the rest.
            if int(m.group(2)) < 500:
                fail("the host's arena figures miss its wait: %s" % m.group(0))
            print("the host in the arena waited %s times (%s ms)" % m.groups())
        play(2, (0, 0, 0), check=host_waited, stall=(3.0, held))
    elif CASE == "twice":
        # The round begins at 1.76 s of machine time: keys from then on, so that some are pressed
        # in the first frames of rollback, as lockstep's last word goes out.
        ROUND_KEYS_MS, DENSE = 1760, True
        n, link = int(ARGS[0]), tuple(float(a) for a in ARGS[1:4])
        recordings, delays = [], []

        def keep_recording(game):
            with open(game.path("room1.rec")) as f:
                recordings.append(f.read())
            delays.append(re.search(r"keys (\d+) ms late", game.err(1)).group(1))
        # The lobby's round trips decide the keys' delay, a start of the game like its time of
        # day: measured on a calm link (no delay; the relay's delay, jitter and loss begin with
        # the game), far below the trip that would make the delay a step longer, both plays
        # start alike, even under the sanitizers on a busy machine; should a trip's measure still
        # cross over, the pair is played again (at most twice).
        for _ in range(3):
            recordings.clear()
            delays.clear()
            for _ in range(2):
                play(n, link, check=keep_recording, calm_lobby=True)
            if delays[0] == delays[1]:
                break
            print("the two plays began with keys %s and %s ms late: again" % tuple(delays))
        else:
            fail("the lobby gave the two plays other delays three times: %s" % delays)
        if recordings[0] != recordings[1]:
            a, b = recordings[0].splitlines(), recordings[1].splitlines()
            i = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            print("\n".join(a[max(0, i - 6):i + 3]) + "\n---\n" + "\n".join(b[max(0, i - 6):i + 3]))
            fail("the same script played twice gives two games: line %d is %r, then %r"
                 % (i + 1, a[i] if i < len(a) else None, b[i] if i < len(b) else None))
        print("played twice: the same recording (%d lines)" % len(recordings[0].splitlines()))
    elif CASE == "killed":
        host, guest = three_with(killed)
        for who, err in (("the host", host), ("room 2", guest)):
            if not re.search(r"room 3 (has said nothing for 3 s|is out).*playing on without it", err):
                fail("%s did not say room 3 is out:\n%s" % (who, err))
        line = re.search(r"room 3 (has said|is out).*count up to machine time ([0-9.]+) s", host)
        if float(line.group(2)) < 2.0:
            fail("room 3 was not killed in the round: " + line.group(0))
        print(line.group(0))
    elif CASE == "silent":
        host, _ = three_with(lambda game: game.rogue("silent", 3))
        if "room 3 never answered: the game begins without it" not in host:
            fail("the host did not say room 3 never answered:\n" + host)
        print(re.search(r"room 3 never.*", host).group(0))
    elif CASE == "garbage":
        host, guest = three_with(lambda game: game.rogue("garbage", 3))
        refused = re.findall(r"refused from room 3: (.*)", host)
        # Each cause is said once, then counted.
        count = re.search(r"(\d+) messages from the network refused", host)
        if not count or int(count.group(1)) < 25:
            fail("too few messages refused:\n%s" % host)
        for what in ("in the past", "claiming to come from room 2", "unknown room 9",
                     "only the host sends", "back from", "not a whole second", "wrong length"):
            if not any(what in r for r in refused):
                fail("nothing refused as /%s/:\n%s" % (what, host))
        if "refused" in guest:
            fail("room 2 was passed something the host refused:\n" + guest)
        print("the host refused %d messages from room 3, for example: %s"
              % (len(refused), "; ".join(sorted(set(refused))[:4])))
    else:
        fail("unknown case " + CASE)
    print("ok")


main()
