#!/usr/bin/env python3
"""The HTTP attack cases against a server on 127.0.0.1, one line each: what was answered, whether
the connection was closed, and the server's resident memory. Used to compare HTTP libraries for
corvena-accountd (docs/http.md); the same cases run in tests/server/tst_http_attacks.

    accountd_attacks.py PORT SERVER_PID

Bounded: at most 256 MiB of body, 2 million header lines, 200 slow connections for 12 s; only
127.0.0.1 and 127.0.0.2 (the slow sender's own address) are used.
"""
import socket
import sys
import threading
import time

PORT = int(sys.argv[1])
PID = int(sys.argv[2])
SMUGGLED = b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"


def rss_mib():
    with open(f"/proc/{PID}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return -1


def connect(source="127.0.0.1", timeout=5.0):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", PORT))
    return s


def answers(s, wait=1.5):
    """Statuses answered until the peer closes or `wait` passes; and whether it closed."""
    data = b""
    closed = False
    s.settimeout(wait)
    deadline = time.time() + wait
    while time.time() < deadline:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        except ConnectionError:
            closed = True
            break
        if not chunk:
            closed = True
            break
        data += chunk
    statuses = [int(part.split(b" ", 2)[1]) for part in data.split(b"HTTP/1.")[1:]
                if len(part.split(b" ", 2)) > 1 and part.split(b" ", 2)[1].isdigit()]
    return statuses, closed


def framing(name, head):
    s = connect()
    s.sendall(head + SMUGGLED)
    statuses, closed = answers(s)
    s.close()
    print(f"{name}: answered {statuses}, closed {closed}")


def big_chunked():
    before = rss_mib()
    peak = before
    s = connect()
    s.sendall(b"POST /auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n")
    chunk = b"100000\r\n" + b"a" * 0x100000 + b"\r\n"
    sent = 0
    try:
        for i in range(256):
            s.sendall(chunk)
            sent += 1
            if i % 16 == 0:
                peak = max(peak, rss_mib())
        s.sendall(b"0\r\n\r\n")
    except (ConnectionError, socket.timeout):
        pass
    statuses, closed = answers(s, 3)
    peak = max(peak, rss_mib())
    s.close()
    print(f"chunked body of 256 MiB: sent {sent} MiB, answered {statuses}, closed {closed}, "
          f"resident {before} -> {peak} MiB")


def many_headers():
    before = rss_mib()
    s = connect(timeout=30)
    s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n")
    line = b"X-A: b\r\n" * 10000
    try:
        for _ in range(200):
            s.sendall(line)
        s.sendall(b"\r\n")
    except (ConnectionError, socket.timeout):
        pass
    peak = max(before, rss_mib())
    statuses, closed = answers(s, 5)
    s.close()
    print(f"2 million header lines: answered {statuses}, closed {closed}, resident {before} -> "
          f"{peak} MiB")


def probe():
    start = time.time()
    try:
        s = connect(timeout=30)
        s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        statuses, _ = answers(s, 30)
        s.close()
    except OSError:
        statuses = []
    return statuses, time.time() - start


def slowloris():
    stop = threading.Event()
    opened = []
    alive = [0]

    def dribble():
        try:
            s = connect("127.0.0.2")
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n")
            opened.append(s)
            while not stop.is_set():
                time.sleep(4)
                s.sendall(b"X-Slow: 1\r\n")
        except OSError:
            pass

    threads = [threading.Thread(target=dribble, daemon=True) for _ in range(200)]
    for t in threads:
        t.start()
    time.sleep(2)
    statuses, took = probe()
    time.sleep(10)
    for s in opened:
        try:
            s.settimeout(0.01)
            if s.recv(1, socket.MSG_PEEK) == b"":
                continue
        except socket.timeout:
            alive[0] += 1
        except OSError:
            continue
    stop.set()
    for s in opened:
        s.close()
    print(f"200 slow senders: a probe answered {statuses} in {took:.2f} s; "
          f"{len(opened)} opened, {alive[0]} still open after 12 s")


framing("duplicate Content-Length",
        b"POST /auth/logout HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 35\r\n\r\n")
framing("Content-Length with chunked",
        b"POST /auth/logout HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n"
        b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
framing("Transfer-Encoding identity then chunked",
        b"POST /auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n"
        b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
framing("malformed chunk line",
        b"POST /auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
framing("pipelined second request", b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
framing("POST without body or length", b"POST /auth/logout HTTP/1.1\r\nHost: x\r\n\r\n")
big_chunked()
many_headers()
slowloris()
print(f"resident at the end: {rss_mib()} MiB")
