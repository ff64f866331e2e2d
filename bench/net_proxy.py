"""The measuring kit's network faults on 127.0.0.1: a UDP proxy that delays, jitters, loses and
reorders packets both ways between rooms and the host (or a relay's UDP port). Used by the online
tests (tests/net) and by bench/measure_online.py."""
import heapq
import random
import selectors
import socket
import threading
import time


class UdpProxy:
    """A UDP proxy in front of a host: every packet, both ways, is held back DELAY +- JITTER ms
    (so they may also come out of order), lost with the chance LOSS, or with the chance REORDER
    held back 10 to 30 ms more, so that the next ones overtake it."""

    def __init__(self, target_port, delay_ms, jitter_ms, loss, seed=0, reorder=0.0):
        self.target = ("127.0.0.1", target_port)
        self.delay, self.jitter, self.loss = delay_ms / 1000, jitter_ms / 1000, loss
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.back = {}  # guest address -> its socket towards the host
        self.guest_of = {}
        self.queue, self.lock = [], threading.Lock()
        self.random = random.Random(seed)
        self.reorder = reorder
        self.sel = selectors.DefaultSelector()
        self.sel.register(self.front, selectors.EVENT_READ)
        self.stopped = False
        self.sent = self.lost = self.reordered = 0
        self.stall = None  # (from, to): the guests' packets of that time go out at its end
        self.stall_on = None  # (bytes pattern, seconds): a stall from the first packet with it
        self.calm = False  # no delay, jitter or loss (the lobby: its round trips far from a step)
        threading.Thread(target=self.run, daemon=True).start()

    def hold(self, sock, data, to):
        if self.calm:
            heapq.heappush(self.queue, (time.monotonic(), self.sent, sock, data, to))
            self.sent += 1
            return
        if self.random.random() < self.loss:
            self.lost += 1
            return
        now = time.monotonic()
        due = now + max(0.0, self.delay + self.random.uniform(-self.jitter, self.jitter))
        if self.reorder and self.random.random() < self.reorder:
            due += self.random.uniform(0.010, 0.030)
            self.reordered += 1
        if self.stall_on and sock is not self.front and self.stall_on[0].search(data):
            self.stall = (now, now + self.stall_on[1])
            self.stall_on = None
        if self.stall and sock is not self.front and self.stall[0] <= now < self.stall[1]:
            due = max(due, self.stall[1])
        heapq.heappush(self.queue, (due, self.sent, sock, data, to))
        self.sent += 1

    def run(self):
        while not self.stopped:
            wait = 0.002
            if self.queue:
                wait = max(0.0, min(wait, self.queue[0][0] - time.monotonic()))
            for key, _ in self.sel.select(wait):
                sock = key.fileobj
                data, addr = sock.recvfrom(65536)
                if sock is self.front:
                    back = self.back.get(addr)
                    if back is None:
                        back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        back.bind(("127.0.0.1", 0))
                        self.back[addr] = back
                        self.guest_of[back] = addr
                        self.sel.register(back, selectors.EVENT_READ)
                    self.hold(back, data, self.target)
                else:
                    self.hold(self.front, data, self.guest_of[sock])
            now = time.monotonic()
            while self.queue and self.queue[0][0] <= now:
                _, _, sock, data, to = heapq.heappop(self.queue)
                sock.sendto(data, to)

    def close(self):
        self.stopped = True
