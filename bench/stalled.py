"""What stalled downloads cost a server in memory; a part of bench/run (compare.py).

A stalled download is a client that asks for a large file and then reads nothing, with a small
receive buffer: the server sends until the connection's buffers are full and then holds what
it keeps for that download (a thread, a copy buffer) for as long as the client stays.
"""

import re
import select
import subprocess
import time

STALLED_DOWNLOADS = 500


def socket_memory(port, side):
    """What the kernel holds for the established TCP sockets on `port`, in bytes, from `ss -tm`:
    (sockets, receive queues + send queues) of the server's sockets (`side` "sport") or of its
    clients' ("dport")."""
    out = subprocess.run(["ss", "-tmnH", "state", "established", f"( {side} = :{port} )"],
                         capture_output=True, text=True, check=True).stdout
    sockets = total = 0
    for skmem in re.findall(r"skmem:\(([^)]*)\)", out):
        fields = dict(re.match(r"([a-z]+)(\d+)", f).groups() for f in skmem.split(","))
        sockets += 1
        total += int(fields["r"]) + int(fields["w"])
    return sockets, total


def settled_rss(rss, seconds):
    """`rss()` once it has stopped growing (three readings half a second apart within 0.25 MiB),
    or at the end of `seconds`."""
    deadline = time.monotonic() + seconds
    last, steady = rss(), 0
    while time.monotonic() < deadline and steady < 3:
        time.sleep(0.5)
        now = rss()
        steady = steady + 1 if abs(now - last) < 0.25 else 0
        last = now
    return last


def stalled_rss(client, port, rss, path="big.bin", count=STALLED_DOWNLOADS, seconds=60.0):
    """The server's RSS before and with `count` stalled downloads of `path` on `port`, in MiB
    as `rss()` gives it, and what the kernel holds in socket buffers for each download, in KiB,
    on the server's side and on the clients': (before, stalled, server_kib, clients_kib). The
    clients come from `client stall`; the figures are taken once the RSS has stopped growing,
    so that every download has filled what the server will hold for it."""
    before = rss()
    holder = subprocess.Popen([client, "stall", str(port), path, str(count)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    try:
        if not select.select([holder.stdout], [], [], seconds)[0] or b"open" not in holder.stdout.readline():
            raise SystemExit(f"stalled downloads: the clients did not connect to {port} within {seconds:.0f} s")
        last = settled_rss(rss, seconds)
        mine, theirs = socket_memory(port, "sport"), socket_memory(port, "dport")
        return before, last, mine[1] / 1024 / max(mine[0], 1), theirs[1] / 1024 / max(theirs[0], 1)
    finally:
        holder.stdin.close()
        holder.wait(60)
        time.sleep(0.5)  # the server lets go of the connections
