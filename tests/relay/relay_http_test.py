#!/usr/bin/env python3
"""The relay's TCP port on 127.0.0.1: the site's files served from --site and nothing outside it,
WebSocket only at /relay and only from the origins let in (its own by default, or the --origin
list), every refusal counted and said once; and the native host taking a page's WebSocket on its
port's TCP twin, where a room says hello as over ENet and is welcomed.

  relay_http_test.py RELAY TOOL
"""
import base64
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

RELAY, TOOL = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
MAGIC = 0x32564C5A
failures = []


def fail(message):
    print("FAIL: " + message)
    failures.append(message)


def free_port(kind=socket.SOCK_STREAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def request(port, text):
    """The first line of the answer to a raw request, and its body."""
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=3)
        s.sendall(text.encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
            if b"\r\n\r\n" in data and data.startswith(b"HTTP/1.1 101"):
                break
        s.close()
    except OSError as e:
        return "closed (%s)" % e, b""
    if not data:
        return "closed", b""
    head, _, body = data.partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0].decode(), body


def get(port, path):
    return request(port, "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (path, port))


def upgrade(port, path="/relay", origin=None, host=None):
    key = base64.b64encode(os.urandom(16)).decode()
    text = ("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n" %
            (path, host or "127.0.0.1:%d" % port, key))
    if origin:
        text += "Origin: %s\r\n" % origin
    return request(port, text + "\r\n")[0]


def start_relay(port, site, *more):
    err = open(os.path.join(site, "..", "relay-%d.err" % port), "w+")
    p = subprocess.Popen([RELAY, "--bind", "127.0.0.1", "--ws-port", str(port), "--udp-port", "0",
                          "--site", site, "--seconds", "30", *more],
                         stdout=subprocess.PIPE, stderr=err, text=True)
    p.stdout.readline()  # listening
    return p, err


def main():
    with tempfile.TemporaryDirectory() as work:
        site = os.path.join(work, "site")
        os.makedirs(os.path.join(site, "sub"))
        open(os.path.join(site, "index.html"), "w").write("<p>the page</p>")
        open(os.path.join(site, "zelvor2.wasm"), "wb").write(b"\0asm")
        open(os.path.join(site, "sub", "a.js"), "w").write("1;")
        open(os.path.join(work, "secret.txt"), "w").write("not for the page")
        port = free_port()
        relay, err = start_relay(port, site)
        own = "http://127.0.0.1:%d" % port
        try:
            # (path, status line start, body or None)
            for path, status, body in (
                    ("/", "HTTP/1.1 200", b"<p>the page</p>"),
                    ("/index.html?x=1", "HTTP/1.1 200", b"<p>the page</p>"),
                    ("/zelvor2.wasm", "HTTP/1.1 200", b"\0asm"),
                    ("/sub/a.js", "HTTP/1.1 200", b"1;"),
                    ("/missing.html", "HTTP/1.1 404", None),
                    ("/../secret.txt", "HTTP/1.1 404", None),
                    ("/sub/../../secret.txt", "HTTP/1.1 404", None),
                    ("/%2e%2e/secret.txt", "HTTP/1.1 404", None),
                    ("//etc/passwd", "HTTP/1.1 404", None),
                    ("/.hidden", "HTTP/1.1 404", None)):
                line, got = get(port, path)
                if not line.startswith(status) or (body is not None and got != body):
                    fail("GET %s: %s %r, expected %s" % (path, line, got[:40], status))
            line, _ = request(port, "GET /x HTTP/1.1\r\nHost: a\r\nX: %s\r\n\r\n" % ("y" * 20000))
            if line.startswith("HTTP/1.1 200"):
                fail("a header of 20000 bytes was read: %s" % line)
            for what, path, origin, host, ok in (
                    ("a program, no origin", "/relay", None, None, True),
                    ("the page it served", "/relay", own, None, True),
                    ("a page from elsewhere", "/relay", "http://evil.example", None, False),
                    ("a page whose host differs", "/relay", own, "evil.example", False),
                    ("another path", "/other", None, None, False)):
                line = upgrade(port, path, origin, host)
                if line.startswith("HTTP/1.1 101") != ok:
                    fail("WebSocket from %s: %s" % (what, line))
            time.sleep(0.2)
        finally:
            relay.terminate()
            relay.wait(5)
        err.seek(0)
        said = err.read()
        for cause in ("a page from an origin not let in", "a WebSocket for another path"):
            if said.count("refused: " + cause) != 1:
                fail("%r said %d times, not once:\n%s" % (cause, said.count(cause), said))
        # The origins given, and no other.
        port = free_port()
        relay, err = start_relay(port, site, "--origin", "https://zelvor.example")
        try:
            for origin, ok in (("https://zelvor.example", True), (own, False),
                               ("https://zelvor.example.evil", False)):
                if upgrade(port, "/relay", origin).startswith("HTTP/1.1 101") != ok:
                    fail("with --origin: a page from %s %s" % (origin, "refused" if ok else "let in"))
        finally:
            relay.terminate()
            relay.wait(5)

        # The native host: a page's WebSocket on the TCP port of its UDP port's number.
        udp = free_port(socket.SOCK_DGRAM)
        script = os.path.join(work, "host.txt")
        open(script, "w").write("wait 1000\n")
        host = subprocess.Popen([TOOL, "--host", str(udp), "--rooms", "2", script], cwd=work,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            s = None
            for _ in range(100):
                try:
                    s = socket.create_connection(("127.0.0.1", udp), timeout=3)
                    break
                except OSError:
                    time.sleep(0.05)
            if s is None:
                fail("the native host takes no WebSocket on TCP %d" % udp)
            else:
                key = base64.b64encode(os.urandom(16)).decode()
                s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (udp, key)).encode())
                head = b""
                while b"\r\n\r\n" not in head:
                    head += s.recv(1)
                if b" 101 " not in head.split(b"\r\n")[0]:
                    fail("the native host refused the WebSocket: %r" % head)
                hello = struct.pack("<BIH", 1, MAGIC, 3)
                payload = bytes([len(hello)]) + hello
                mask = os.urandom(4)
                s.sendall(bytes([0x82, 0x80 | len(payload)]) + mask +
                          bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
                s.settimeout(3)
                frame = s.recv(2)
                body = s.recv(frame[1] & 0x7F)
                # [len][Welcome=2, room 2, 2 rooms in]
                if body[:4] != bytes([3, 2, 2, 2]):
                    fail("the native host's answer to a page's hello: %r" % body)
                s.close()
        finally:
            host.kill()
            host.wait(5)
    if failures:
        sys.exit(1)
    print("ok: the site's files, the origins, the paths and a page at the native host")


main()
