#!/usr/bin/env python3
"""The relay's soak under hostile clients, on 127.0.0.1: honest four-room games
(zelvor2-relay-load) play through one relay, held to one core, while other loopback addresses
flood it within its limits, each flood from an address of its own:

  spectators  a game of two rooms that sends keys as fast as the rate allows, watched by six
              spectators that name the largest time there is and never read
  downloads   unread requests for a 1.1 MB file of the site, again and again
  frames      six WebSockets sending pings and empty pieces of a message as fast as they can
  sockets     idle connections from 250 addresses, until the relay has no descriptor left
  enet        the spectators' flood over ENet (zelvor2-relay-enet-watchers): sixteen
              spectators of a game whose log holds 8000 keys, that never acknowledge a packet

It prints the honest games' delay (median, 99th percentile), the relay's most memory and its
core's use, and whether it held (99th percentile under 5 ms, memory under the bound given).

  bench/relay/floods.py [BUILD_DIR] [SECONDS] [FLOODS...]   (default: build, 20, all four)
"""
import base64
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build")
seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
floods = sys.argv[3:] or ["spectators", "downloads", "frames", "sockets", "enet"]
RELAY = os.path.join(build, "zelvor2-relay")
LOAD = os.path.join(build, "zelvor2-relay-load")
ENET_WATCHERS = os.path.join(build, "zelvor2-relay-enet-watchers")
enet_said = []
RELAY_CORE = os.environ.get("RELAY_CORE", "1")
LOAD_CORES = os.environ.get("LOAD_CORES", "2-3")
FLOOD_CORES = os.environ.get("FLOOD_CORES", "4-5")
MEMORY_BOUND_MB = 64
GAMES = int(os.environ.get("GAMES", "100"))  # honest games, from 127.0.0.1
MAGIC = 0x32564C5A
stop = threading.Event()
counts = {}


def count(what):
    counts[what] = counts.get(what, 0) + 1


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def connect(port, source, rcvbuf=None):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.settimeout(3)
    s.connect(("127.0.0.1", port))
    return s


def websocket(port, source, rcvbuf=None):
    s = connect(port, source, rcvbuf)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET /relay HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
               % (port, key)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        c = s.recv(1)
        if not c:
            raise OSError("closed")
        head += c
    if b" 101 " not in head.split(b"\r\n")[0]:
        raise OSError("no WebSocket")
    return s


def frame(opcode, payload, fin=True):
    mask = os.urandom(4)
    n = len(payload)
    head = bytes([(0x80 if fin else 0) | opcode])
    head += bytes([0x80 | n]) if n < 126 else bytes([0xFE]) + struct.pack(">H", n)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def messages(*ms):
    return frame(2, b"".join(bytes([len(m)]) + m for m in ms))


def enter(role, code=b"BBBBBBBB"):
    return bytes([12]) + struct.pack("<IHB", MAGIC, 2, role) + code


def read_message(s):
    """One WebSocket message's game messages (a server's frames are unmasked)."""
    def exact(n):
        b = b""
        while len(b) < n:
            c = s.recv(n - len(b))
            if not c:
                raise OSError("closed")
            b += c
        return b
    h = exact(2)
    n = h[1] & 0x7F
    if n == 126:
        n = struct.unpack(">H", exact(2))[0]
    body = exact(n)
    out, at = [], 0
    while h[0] & 0x0F == 2 and at < len(body):
        out.append(body[at + 1:at + 1 + body[at]])
        at += 1 + body[at]
    return out


def flood_spectators(port):
    src = "127.0.0.2"
    while not stop.is_set():
        try:
            a = websocket(port, src)
            a.sendall(messages(enter(0)))
            code = None
            while code is None:
                for m in read_message(a):
                    if m[0] == 13:
                        code = m[3:11]
            b = websocket(port, src)
            b.sendall(messages(enter(1, code)))
            time.sleep(0.3)
            a.sendall(messages(bytes([14]) + struct.pack("<I", 1)))
            start = None
            while start is None:
                for m in read_message(b):
                    if m[0] == 4:
                        start = m
            delay = struct.unpack("<q", start[-8:])[0]
            watchers = []
            for _ in range(6):
                w = websocket(port, src, rcvbuf=4096)
                w.sendall(messages(enter(2, code), bytes([16]) + struct.pack("<q", 2**63 - 1)))
                watchers.append(w)
                count("spectator")
            t = delay + 1
            begun = time.time()
            sent = 0
            while not stop.is_set():
                # Keys at the rate's pace (1900 a second of the 2000), a horizon beside them.
                batch = []
                for _ in range(19):
                    batch.append(bytes([5, 1]) + struct.pack("<q", t) + bytes([sent % 2, 99, 46]))
                    t += 1_000_000
                    sent += 1
                batch.append(bytes([6, 1]) + struct.pack("<q", t - 1))
                a.sendall(messages(*batch))
                b.sendall(messages(bytes([6, 2]) + struct.pack("<q", t - 1)))
                while sent / 1900 > time.time() - begun:
                    time.sleep(0.002)
                for s in (a, b):
                    s.setblocking(False)
                    try:
                        while s.recv(65536):
                            pass
                    except BlockingIOError:
                        pass
                    s.setblocking(True)
                count("keys")
        except OSError:
            count("spectators lost")
            time.sleep(0.2)


def flood_downloads(port):
    held = []
    while not stop.is_set():
        try:
            s = connect(port, "127.0.0.3", rcvbuf=4096)
            s.sendall(b"GET /big.wasm HTTP/1.1\r\nHost: x\r\n\r\n")
            held.append(s)
            count("download")
        except OSError:
            count("download refused")
        if len(held) > 3000:
            for s in held[:1000]:
                s.close()
            del held[:1000]
        time.sleep(0.001)
    for s in held:
        s.close()


def flood_frames(port, i):
    # A message begun and never ended: pings and empty pieces of it, for ever.
    payload = frame(0x9, b"p" * 10) + frame(0, b"", fin=False) * 9
    while not stop.is_set():
        try:
            s = websocket(port, "127.0.0.4")
            count("frames connection")
            s.sendall(frame(2, b"", fin=False))
            while not stop.is_set():
                s.sendall(payload * 50)
        except OSError:
            time.sleep(0.01)


def flood_sockets(port):
    held = []
    for a in range(250):
        for _ in range(20):
            if stop.is_set():
                break
            try:
                held.append(connect(port, "127.0.%d.%d" % (1 + a // 200, 1 + a % 200)))
                count("idle socket")
            except OSError:
                count("idle socket refused")
    stop.wait()
    for s in held:
        s.close()


def flood_enet(udp, pid):
    p = subprocess.run([ENET_WATCHERS, str(udp), str(pid), "16", "8000"], capture_output=True,
                       text=True)
    enet_said.append(p.stdout.strip() or "the ENet spectators' flood failed: " + p.stderr.strip())


def rss_kib(pid):
    try:
        for line in open("/proc/%d/status" % pid):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    work = tempfile.mkdtemp(prefix="zelvor2-floods-")
    site = os.path.join(work, "site")
    os.makedirs(site)
    open(os.path.join(site, "index.html"), "w").write("<p>the page</p>")
    open(os.path.join(site, "big.wasm"), "wb").write(os.urandom(1100 * 1024))
    port = free_port()
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.bind(("127.0.0.1", 0))
    udp = u.getsockname()[1]
    u.close()
    relay = subprocess.Popen(
        ["taskset", "-c", RELAY_CORE, RELAY, "--bind", "127.0.0.1", "--ws-port", str(port),
         "--udp-port", str(udp), "--site", site, "--quiet", "--seconds", str(seconds + 15),
         "--max-per-address", str(4 * GAMES + 18)],  # and the ENet flood's 18
        stdout=subprocess.PIPE, stderr=open(os.path.join(work, "relay.err"), "w"), text=True,
        preexec_fn=lambda: __import__("resource").setrlimit(
            __import__("resource").RLIMIT_NOFILE, (4096, 4096)))
    relay.stdout.readline()
    base = rss_kib(relay.pid)
    load = subprocess.Popen(["taskset", "-c", LOAD_CORES, LOAD, str(port), str(GAMES), str(seconds), "2"],
                            stdout=subprocess.PIPE, text=True)
    time.sleep(3)  # the honest games are in before the floods come
    os.sched_setaffinity(0, {int(c) for c in range(int(FLOOD_CORES.split("-")[0]),
                                                   int(FLOOD_CORES.split("-")[-1]) + 1)})
    threads = []
    if "spectators" in floods:
        threads.append(threading.Thread(target=flood_spectators, args=(port,)))
    if "downloads" in floods:
        threads.append(threading.Thread(target=flood_downloads, args=(port,)))
    if "frames" in floods:
        threads += [threading.Thread(target=flood_frames, args=(port, i)) for i in range(6)]
    if "sockets" in floods:
        threads.append(threading.Thread(target=flood_sockets, args=(port,)))
    if "enet" in floods:
        threads.append(threading.Thread(target=flood_enet, args=(udp, relay.pid)))
    for t in threads:
        t.daemon = True
        t.start()
    most = base
    ticks0 = sum(int(x) for x in open("/proc/%d/stat" % relay.pid).read().rsplit(")", 1)[1].split()[11:13])
    t0 = time.time()
    while load.poll() is None:
        most = max(most, rss_kib(relay.pid))
        time.sleep(0.25)
    ticks = sum(int(x) for x in open("/proc/%d/stat" % relay.pid).read().rsplit(")", 1)[1].split()[11:13]) - ticks0
    busy = ticks / os.sysconf("SC_CLK_TCK") / (time.time() - t0)
    stop.set()
    line = load.stdout.read()
    relay.terminate()
    relay.wait(10)
    figures = dict(zip(line.split()[0::2], line.split()[1::2]))
    p99 = float(figures.get("p99-ms", "inf"))
    grown = (most - base) / 1024
    holds = p99 < 5 and grown < MEMORY_BOUND_MB and figures.get("dropped") == "0" and \
        figures.get("broken") == "0" and figures.get("started-rooms") == str(4 * GAMES)
    refusals = [l.strip() for l in open(os.path.join(work, "relay.err")) if " of \"" in l]
    print("floods: %s; %d s" % (" ".join(floods), seconds))
    print("honest games: %d, rooms begun %s, let go %s, broken %s; delay median %s ms, "
          "99th percentile %s ms, max %s ms" % (GAMES, figures.get("started-rooms"), figures.get("dropped"),
                                               figures.get("broken"), figures.get("median-ms"),
                                               figures.get("p99-ms"), figures.get("max-ms")))
    print("relay: memory %.1f MB at most over its %.1f MB at start; %.0f%% of its core (the "
          "process's own time)" % (grown, base / 1024, busy * 100))
    print("floods made: " + ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    print("relay refused: " + "; ".join(refusals))
    for line in enet_said:
        print("over ENet: " + line)
    print("holds: " + ("yes" if holds else "no"))
    return 0 if holds else 1


sys.exit(main())
