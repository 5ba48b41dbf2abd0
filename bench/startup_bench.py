#!/usr/bin/env python3
"""Time from starting the server to its first answered request, and to its banner.

    bench/startup_bench.py [path/to/ombrix-server] [runs]     (default build/ombrix-server, 50)
"""

import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

server = sys.argv[1] if len(sys.argv) > 1 else "build/ombrix-server"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50

with tempfile.TemporaryDirectory() as site:
    with open(os.path.join(site, "ombrix.html"), "w") as f:
        f.write("<!doctype html><title>x</title>")
    to_banner, to_answer = [], []
    for _ in range(runs):
        started = time.perf_counter()
        process = subprocess.Popen([server, "--no-open", "0", site], stdout=subprocess.PIPE)
        line = b""
        while not line.startswith(b"  viewer  : "):
            line = process.stdout.readline()
        to_banner.append(time.perf_counter() - started)
        port = int(line.rsplit(b":", 1)[1].split(b"/")[0])
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            reply = b""
            while chunk := s.recv(4096):
                reply += chunk
        to_answer.append(time.perf_counter() - started)
        assert reply.startswith(b"HTTP/1.1 200 OK"), reply[:40]
        process.kill()
        process.wait()

for name, samples in (("start to banner", to_banner), ("start to first 200", to_answer)):
    ms = sorted(s * 1000 for s in samples)
    print(f"{name:20} median {statistics.median(ms):6.2f} ms   min {ms[0]:6.2f}   max {ms[-1]:6.2f}   ({runs} runs)")
