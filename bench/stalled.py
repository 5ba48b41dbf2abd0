"""What stalled downloads cost a server in memory; a part of bench/run (compare.py).

A stalled download is a client that asks for a large file and then reads nothing, with a small
receive buffer: the server sends until the connection's buffers are full and then holds what
it keeps for that download (a thread, a copy buffer) for as long as the client stays.
"""

import select
import subprocess
import time

STALLED_DOWNLOADS = 1000


def stalled_rss(client, port, rss, path="big.bin", count=STALLED_DOWNLOADS, seconds=60.0):
    """The server's RSS before and with `count` stalled downloads of `path` on `port`, in MiB
    as `rss()` gives it: (before, stalled). The clients come from `client stall`; the second
    figure is taken once the RSS has stopped growing, so that every download has filled what
    the server will hold for it."""
    before = rss()
    holder = subprocess.Popen([client, "stall", str(port), path, str(count)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    try:
        if not select.select([holder.stdout], [], [], seconds)[0] or b"open" not in holder.stdout.readline():
            raise SystemExit(f"stalled downloads: the clients did not connect to {port} within {seconds:.0f} s")
        deadline = time.monotonic() + seconds
        last, steady = rss(), 0
        while time.monotonic() < deadline and steady < 3:
            time.sleep(0.5)
            now = rss()
            steady = steady + 1 if abs(now - last) < 0.25 else 0
            last = now
        return before, last
    finally:
        holder.stdin.close()
        holder.wait(60)
        time.sleep(0.5)  # the server lets go of the connections
