#!/usr/bin/env python3
"""The relay's TCP port on 127.0.0.1: the site's files served from --site and nothing outside it,
WebSocket only at /relay, /relay/new and /relay/CODE (the code in its one form) and only from the
origins let in (its own by default, or the --origin list), every refusal counted and said once; and the native host taking a page's WebSocket on its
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


def ws_request(port, forwarded):
    """A WebSocket's request for /relay/new, as a proxy would pass it on; forwarded: an
    X-Forwarded-For, a list of them (one line each, in order), or None."""
    if forwarded is None:
        forwarded = []
    elif isinstance(forwarded, str):
        forwarded = [forwarded]
    key = base64.b64encode(os.urandom(16)).decode()
    return ("GET /relay/new HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
            "%s\r\n" % (port, key, "".join("X-Forwarded-For: %s\r\n" % f
                                           for f in forwarded))).encode()


def read_head(s):
    head = b""
    try:
        while b"\r\n\r\n" not in head:
            c = s.recv(1)
            if not c:
                break
            head += c
    except OSError:
        pass
    return head.split(b"\r\n")[0].decode() or "closed"


def stays_open(s, line, wait=0.3):
    """Let in: the handshake answered, and the connection still open a moment later."""
    s.settimeout(wait)
    try:
        return line.startswith("HTTP/1.1 101") and s.recv(1) != b""
    except socket.timeout:
        return line.startswith("HTTP/1.1 101")
    except OSError:
        return False


def open_ws(port, forwarded, source="127.0.0.1"):
    """A WebSocket to /relay/new, left open, as a proxy would pass it on: (socket, status line)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=3, source_address=(source, 0))
    s.sendall(ws_request(port, forwarded))
    return s, read_head(s)


def proxied_counts(site):
    """Behind a proxy every socket comes from the proxy's address: the relay counts each under the
    address it came from, to its close, and holds the proxy to no cap of one address; the clients
    it names meet the limits of one address. The proxy here is 127.0.0.2 (loopback)."""
    port = free_port()
    relay, err = start_relay(port, site, "--proxy", "127.0.0.2")
    held = []
    try:
        # One after another, each client its own: far past the caps of one address.
        for i in range(45):
            s, line = open_ws(port, "10.1.0.%d" % (i + 1), "127.0.0.2")
            ok = stays_open(s, line, 0.05)
            s.close()
            if not ok:
                fail("proxied WebSocket %d of 45, one after another: %s" % (i + 1, line))
                break
        # Many at once: past the 16 HTTP and 32 sockets of one address, all through the proxy.
        for i in range(40):
            held.append(socket.create_connection(("127.0.0.1", port), timeout=3,
                                                 source_address=("127.0.0.2", 0)))
        for i, s in enumerate(held):
            s.sendall(ws_request(port, "10.2.0.%d" % (i + 1)))
        let_in = sum(stays_open(s, read_head(s), 0.05) for s in held)
        if let_in != len(held):
            fail("%d of %d proxied WebSockets held at once let in" % (let_in, len(held)))
        for s in held:
            s.close()
        held = []
        # Clients named 127.0.0.1, come and gone through the proxy, leave 127.0.0.1's own count as
        # it was: then 127.0.0.1 itself still has 16 HTTP connections at once, not one more.
        for i in range(20):
            s, line = open_ws(port, "127.0.0.1", "127.0.0.2")
            stays_open(s, line, 0.05)
            s.close()
        time.sleep(0.3)
        for i in range(20):
            held.append(socket.create_connection(("127.0.0.1", port), timeout=3))
        time.sleep(0.3)
        waiting = 0
        for s in held:
            s.settimeout(0.2)
            try:
                waiting += s.recv(1) != b""
            except socket.timeout:
                waiting += 1  # the relay waits for its request
            except OSError:
                pass
        if waiting != 16:
            fail("127.0.0.1 holds %d HTTP connections at once after proxied clients of its "
                 "address, not 16" % waiting)
    finally:
        for s in held:
            s.close()
        relay.terminate()
        relay.wait(5)
    err.seek(0)
    said = err.read()
    if "refused: a TCP connection past the limit of one address (127.0.0.1)" not in said:
        fail("127.0.0.1's 17th HTTP connection not refused:\n" + said)
    if "(127.0.0.2" in said:
        fail("the proxy's address refused:\n" + said)


def start_relay(port, site, *more):
    err = open(os.path.join(site, "..", "relay-%d.err" % port), "w+")
    p = subprocess.Popen([RELAY, "--bind", "127.0.0.1", "--ws-port", str(port), "--udp-port", "0",
                          "--site", site, "--seconds", "30", *more],
                         stdout=subprocess.PIPE, stderr=err, text=True)
    p.stdout.readline()  # listening
    return p, err


def rss_kib(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def unread_downloads(port, pid, size):
    """Requests for a large file left unread hold one piece each, not the file, and count among
    the address's HTTP connections until the answer has gone: the 17th waits outside."""
    before = rss_kib(pid)
    held = []
    try:
        for _ in range(16):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", port))
            s.sendall(b"GET /big.wasm HTTP/1.1\r\nHost: x\r\n\r\n")
            held.append(s)
        time.sleep(0.5)
        grown = rss_kib(pid) - before
        if grown > 8 * 1024:
            fail("16 unread downloads of %d bytes took the relay %d KiB more" % (size, grown))
        line, _ = get(port, "/index.html")
        if line.startswith("HTTP/1.1 200"):
            fail("a 17th request of one address was served while 16 downloads were unfinished")
    finally:
        for s in held:
            s.close()
    time.sleep(0.3)
    line, _ = get(port, "/index.html")
    if not line.startswith("HTTP/1.1 200"):
        fail("the downloads gone, a request is still refused: %s" % line)


def cpu_ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def out_of_descriptors(site):
    """A relay out of descriptors waits for one rather than spinning on the error, says so once,
    and serves again once connections are gone."""
    import resource
    port = free_port()
    err = open(os.path.join(site, "..", "relay-fds.err"), "w+")
    relay = subprocess.Popen(
        [RELAY, "--bind", "127.0.0.1", "--ws-port", str(port), "--udp-port", "0", "--site", site,
         "--seconds", "30"], stdout=subprocess.PIPE, stderr=err, text=True,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (24, 24)))
    relay.stdout.readline()
    held = []
    try:
        for _ in range(40):
            try:
                held.append(socket.create_connection(("127.0.0.1", port), timeout=1))
            except OSError:
                break
        time.sleep(0.3)
        before = cpu_ticks(relay.pid)
        time.sleep(1.0)
        spent = cpu_ticks(relay.pid) - before
        if spent > 20:  # of 100 a second: a spinning accept takes them all
            fail("out of descriptors, the relay took %d%% of a core" % spent)
        for s in held:
            s.close()
        held = []
        time.sleep(0.5)
        line, _ = get(port, "/index.html")
        if not line.startswith("HTTP/1.1 200"):
            fail("descriptors free again, the relay does not serve: %s" % line)
    finally:
        for s in held:
            s.close()
        relay.terminate()
        relay.wait(5)
    err.seek(0)
    said = err.read()
    if said.count("refused: a TCP connection with no descriptor left") != 1:
        fail("running out of descriptors was not said once:\n" + said)


def lingering(port):
    """Connections let go keep their socket a moment for their last words; counted for their
    address, past its share (16 + 2 x 8) they are refused at once, and taken again once closed."""
    held = []
    try:
        for _ in range(36):
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=3)
                key = base64.b64encode(os.urandom(16)).decode()
                s.sendall(("GET /relay HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (port, key)).encode())
                head = b""
                while b"\r\n\r\n" not in head:
                    c = s.recv(1)
                    if not c:
                        break
                    head += c
                s.sendall(b"\x81\x80abcd")  # a text frame: let go, and left lingering
                held.append(s)
            except OSError:
                break
        time.sleep(0.3)
        line, _ = get(port, "/index.html")
        if line.startswith("HTTP/1.1 200"):
            fail("36 connections let go and lingering, one address is still served")
    finally:
        for s in held:
            s.close()
    time.sleep(0.5)
    line, _ = get(port, "/index.html")
    if not line.startswith("HTTP/1.1 200"):
        fail("the lingering connections closed, the address is still refused: %s" % line)


def bad_values(site):
    """A value out of range is a usage error said in one line, nan and inf among them."""
    for option, value in (("--rate", "nan"), ("--rate", "inf"), ("--rate", "-5"),
                          ("--rate", "0"), ("--rate", "1e7"), ("--rate", "NaN")):
        p = subprocess.run([RELAY, "--bind", "127.0.0.1", "--ws-port", "0", "--udp-port", "0",
                            "--seconds", "1", option, value],
                           capture_output=True, text=True, timeout=10)
        if p.returncode != 2 or option not in p.stderr:
            fail("%s %s: exit %d, %r" % (option, value, p.returncode, p.stderr))


def main():
    with tempfile.TemporaryDirectory() as work:
        site = os.path.join(work, "site")
        os.makedirs(os.path.join(site, "sub"))
        open(os.path.join(site, "index.html"), "w").write("<p>the page</p>")
        open(os.path.join(site, "zelvor2.wasm"), "wb").write(b"\0asm")
        open(os.path.join(site, "sub", "a.js"), "w").write("1;")
        open(os.path.join(work, "secret.txt"), "w").write("not for the page")
        os.makedirs(os.path.join(site, "withindex"))
        open(os.path.join(site, "withindex", "index.html"), "w").write("<p>inner</p>")
        os.symlink(os.path.join(work, "secret.txt"), os.path.join(site, "out.txt"))
        os.symlink(work, os.path.join(site, "outdir"))
        os.symlink("index.html", os.path.join(site, "same.html"))  # a link, even inside
        os.mkfifo(os.path.join(site, "pipe.js"))
        big = os.urandom(3 * 1024 * 1024 + 17)
        open(os.path.join(site, "big.wasm"), "wb").write(big)
        bad_values(site)
        out_of_descriptors(site)
        proxied_counts(site)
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
                    ("/.hidden", "HTTP/1.1 404", None),
                    ("/out.txt", "HTTP/1.1 404", None),
                    ("/outdir/secret.txt", "HTTP/1.1 404", None),
                    ("/same.html", "HTTP/1.1 404", None),
                    ("/pipe.js", "HTTP/1.1 404", None),
                    ("/sub", "HTTP/1.1 404", None),
                    ("/sub/", "HTTP/1.1 404", None),
                    ("/withindex", "HTTP/1.1 200", b"<p>inner</p>"),
                    ("/withindex/", "HTTP/1.1 200", b"<p>inner</p>"),
                    ("/big.wasm", "HTTP/1.1 200", big)):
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
                    ("another path", "/other", None, None, False),
                    ("the path of a new game", "/relay/new", None, None, True),
                    ("the path of a game's code", "/relay/BK7QX2MZ", None, None, True),
                    ("a code in another case", "/relay/bk7qx2mz", None, None, False),
                    ("a code with a dash", "/relay/BK7Q-X2MZ", None, None, False),
                    ("a path past a code", "/relay/BK7QX2MZ/x", None, None, False),
                    ("a query", "/relay/new?x=1", None, None, False)):
                line = upgrade(port, path, origin, host)
                if line.startswith("HTTP/1.1 101") != ok:
                    fail("WebSocket from %s: %s" % (what, line))
            unread_downloads(port, relay.pid, len(big))
            lingering(port)
            time.sleep(0.2)
        finally:
            relay.terminate()
            relay.wait(5)
        err.seek(0)
        said = err.read()
        for cause in ("a page from an origin not let in", "a WebSocket for another path",
                      "a TCP connection past the sockets of one address"):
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

        # Behind a proxy: the client is the last address of X-Forwarded-For, from the proxy alone.
        for proxied, lines in ((True, ("a connection past the limit of one address (203.0.113.7,",
                                       "a proxied WebSocket naming no client (127.0.0.1)")),
                               (False, ("a connection past the limit of one address (127.0.0.1,",))):
            port = free_port()
            relay, err = start_relay(port, site, "--max-per-address", "1",
                                     *(("--proxy", "127.0.0.1") if proxied else ()))
            held = []
            try:
                for forwarded, ok in (("203.0.113.7", True), ("203.0.113.7", False),
                                      ("203.0.113.7, 198.51.100.9", proxied),
                                      # a client's own line first, the proxy's last
                                      (["192.0.2.5", "203.0.113.7"], False),
                                      (["192.0.2.6", "192.0.2.7, 203.0.113.7"], False),
                                      (None, False)):
                    s, line = open_ws(port, forwarded)
                    held.append(s)
                    time.sleep(0.1)
                    if stays_open(s, line) != ok:
                        fail("%s X-Forwarded-For %r: %s" % ("behind --proxy" if proxied else
                                                           "with no --proxy", forwarded, line))
            finally:
                for s in held:
                    s.close()
                relay.terminate()
                relay.wait(5)
            err.seek(0)
            said = err.read()
            for line in lines:
                if "refused: " + line not in said:
                    fail("%r not said:\n%s" % (line, said))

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
                # Connections that never say a word take the places first: the page still gets
                # in, at once.
                s.close()
                stallers = []
                for _ in range(40):
                    try:
                        stallers.append(socket.create_connection(("127.0.0.1", udp), timeout=3))
                    except OSError:
                        break
                time.sleep(0.3)
                s = socket.create_connection(("127.0.0.1", udp), timeout=3)
                key = base64.b64encode(os.urandom(16)).decode()
                s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (udp, key)).encode())
                head = b""
                while b"\r\n\r\n" not in head:
                    try:
                        c = s.recv(1)
                    except OSError:
                        c = b""
                    if not c:
                        break
                    head += c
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
                for st in stallers:
                    st.close()
        finally:
            host.kill()
            host.wait(5)
    if failures:
        sys.exit(1)
    print("ok: the site's files, the origins, the paths and a page at the native host")


main()
