#!/usr/bin/env python3
"""A host's WebSocket port (the TCP twin of its UDP port) against connections that never send
their handshake, on 127.0.0.1: 40 of them take the places first, then a page comes, five times
over (fresh stallers each time); it says how many times the page was welcomed, and how long
that took.

  bench/relay/host_port.py [BUILD_DIR]
"""
import base64
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build")
TOOL = os.path.join(build, "zelvor2-headless")
MAGIC = 0x32564C5A


def page(port):
    """True when a page's handshake and hello are answered with a welcome."""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=3)
        key = base64.b64encode(os.urandom(16)).decode()
        s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n" % (port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            c = s.recv(1)
            if not c:
                return False
            head += c
        if b" 101 " not in head.split(b"\r\n")[0]:
            return False
        hello = struct.pack("<BIH", 1, MAGIC, 2)
        payload = bytes([len(hello)]) + hello
        mask = os.urandom(4)
        s.sendall(bytes([0x82, 0x80 | len(payload)]) + mask +
                  bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
        frame = s.recv(2)
        body = s.recv(frame[1] & 0x7F)
        s.close()
        return body[:2] == bytes([3, 2])  # a welcome
    except OSError:
        return False


def main():
    welcomed, took = 0, []
    with tempfile.TemporaryDirectory() as work:
        for attempt in range(5):
            u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            u.bind(("127.0.0.1", 0))
            port = u.getsockname()[1]
            u.close()
            script = os.path.join(work, "host.txt")
            open(script, "w").write("wait 1000\n")
            host = subprocess.Popen([TOOL, "--host", str(port), "--rooms", "4", script], cwd=work,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                for _ in range(100):
                    try:
                        socket.create_connection(("127.0.0.1", port), timeout=1).close()
                        break
                    except OSError:
                        time.sleep(0.05)
                stallers = []
                for _ in range(40):
                    try:
                        stallers.append(socket.create_connection(("127.0.0.1", port), timeout=1))
                    except OSError:
                        pass
                time.sleep(0.3)
                t0 = time.time()
                ok = page(port)
                took.append(time.time() - t0)
                welcomed += ok
                for s in stallers:
                    s.close()
            finally:
                host.kill()
                host.wait(5)
    print("a page behind 40 silent connections: welcomed %d times of 5, in %.0f ms at most" %
          (welcomed, 1000 * max(took)))
    return 0 if welcomed == 5 else 1


sys.exit(main())
