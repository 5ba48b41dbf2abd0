"""What connections holding a partial request head cost a server in memory; a part of bench/run
(compare.py).

Each peer sends a request line and most of a long header line, then nothing: the most a head may
carry, still short of its end. A server that holds what it received keeps about a mebibyte per
peer; one that keeps only the lines it uses keeps its receive buffer. A server that refuses such
a head (a 4xx and a close) holds nothing for it.
"""

import socket
import time

from stalled import settled_rss

HELD_HEADS = 500
HEAD = b"GET /small.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + b"f" * (1000 * 1024)


def held_heads_rss(port, rss, count=HELD_HEADS, seconds=60.0):
    """The server's RSS before and with `count` peers on `port` each holding HEAD unfinished, in
    MiB as `rss()` gives it: (before, held), the second once the RSS has stopped growing."""
    before = rss()
    peers = []
    try:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port), timeout=seconds)
            peers.append(s)
            try:
                s.sendall(HEAD)
            except OSError:  # refused by the server: it holds nothing for this peer
                pass
        return before, settled_rss(rss, seconds)
    finally:
        for s in peers:
            s.close()
        time.sleep(0.5)  # the server lets go of the connections
