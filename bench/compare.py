#!/usr/bin/env python3
"""The figures of bench/run, every server side by side and interleaved; see bench/run.

Progress goes to standard error, the table to standard output.
"""

import argparse
import json
import os
import resource
import select
import shlex
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

# ombrix-server is started and its banner read by the tests' own fixture.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "system"))
import server as fixture  # noqa: E402
from stalled import STALLED_DOWNLOADS, stalled_rss  # noqa: E402
from held_heads import HELD_HEADS, held_heads_rss  # noqa: E402

GIB = 1 << 30
RANGE_CLIENTS = 6
IDLE_CONNECTIONS = 500
PEERS = ("nginx", "lighttpd", "python")
# The floor of a server that copies every byte (bench/floor.cpp --copy); timed on the whole file
# only, the figure it is the floor of (a stalled download would hold its 4 MiB buffer).
COPY_FLOOR = "copy-floor"
WHOLE_TO_COPY_FLOOR = 0.95  # the target: ombrix's whole-file median to the copy floor's


def log(*words):
    print(*words, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, process, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise SystemExit(f"a server ended at start-up: {process.args}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.01)
    raise SystemExit(f"nothing listens on {port}: {process.args}")


def read_line_until(process, marker, seconds=10.0):
    """The first line of the child's standard output that holds `marker`, or a stop."""
    deadline = time.monotonic() + seconds
    seen = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            break  # it ended before saying it was ready
        seen += chunk
        for line in seen.split(b"\n")[:-1]:
            if marker in line:
                return line.decode()
    process.kill()
    raise SystemExit(f"no ready line from {process.args}: {seen[-300:]!r}")


def process_tree(pid):
    """`pid` and every process below it."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, frontier = [pid], [pid]
    while frontier:
        frontier = [child for child, parent in parents.items() if parent in frontier]
        tree += frontier
    return tree


def cpu_seconds(pid):
    """User and system time of `pid` and every process below it, threads that ended included."""
    ticks = 0
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks / os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    total = 0
    for p in process_tree(pid):
        try:
            with open(f"/proc/{p}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


class Server:
    def __init__(self, name, kind, process, port, ready_command, running=None):
        self.name, self.kind, self.process, self.port = name, kind, process, port
        self.ready_command = ready_command  # a command for hyperfine that starts a fresh copy
        self.running = running  # the tests' fixture, for ombrix-server

    def stop(self):
        if self.running is not None:
            self.running.stop()
        elif self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def nginx_conf(work, tag, site, port):
    d = os.path.join(work, f"nginx-{tag}")
    os.makedirs(d, exist_ok=True)
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""daemon off;
worker_processes auto;
worker_rlimit_nofile 8192;
pid {d}/nginx.pid;
error_log {d}/error.log;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  sendfile on;
  keepalive_timeout 0;
  default_type application/octet-stream;
  client_body_temp_path {d}; proxy_temp_path {d}; fastcgi_temp_path {d}; uwsgi_temp_path {d}; scgi_temp_path {d};
  server {{ listen 127.0.0.1:{port}; root {site}; }}
}}
""")
    return [shutil.which("nginx") or "/usr/sbin/nginx", "-p", d, "-e", f"{d}/error.log", "-c", conf]


def lighttpd_conf(work, tag, site, port):
    conf = os.path.join(work, f"lighttpd-{tag}.conf")
    with open(conf, "w") as f:
        f.write(f"""server.document-root = "{site}"
server.bind = "127.0.0.1"
server.port = {port}
server.errorlog = "{work}/lighttpd-{tag}.err"
server.max-keep-alive-requests = 0
server.max-fds = 8192
server.max-connections = 4096
mimetype.assign = ( "" => "application/octet-stream" )
""")
    return [shutil.which("lighttpd") or "/usr/sbin/lighttpd", "-D", "-f", conf]


def python_command(site, port):
    return [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", site, str(port)]


def start_servers(opts, work, site):
    servers = []
    client = opts.client
    for name, binary in [("ombrix", opts.ombrix)] + opts.variants:
        running = fixture.Server("--no-open", "0", site, executable=binary)
        try:
            running.wait_for_banner()
        except AssertionError as e:
            running.stop()
            raise SystemExit(f"{name}: {e}")
        ready = [client, "ready", "banner", "5000", binary, "--no-open", "0", site]
        servers.append(Server(name, "ombrix", running.process, running.port, ready, running))

    p = subprocess.Popen([opts.floor, site], stdout=subprocess.PIPE)
    servers.append(Server("floor", "floor", p, int(read_line_until(p, b"")), None))
    p = subprocess.Popen([opts.floor, "--copy", site], stdout=subprocess.PIPE)
    servers.append(Server(COPY_FLOOR, "copy", p, int(read_line_until(p, b"")), None))

    # The peers: each started once for the load figures; the start-up figure starts a fresh
    # copy on another port. python takes longer to be ready.
    peers = [
        ("nginx", lambda tag, port: nginx_conf(work, tag, site, port), "5000"),
        ("lighttpd", lambda tag, port: lighttpd_conf(work, tag, site, port), "5000"),
        ("python", lambda tag, port: python_command(site, port), "10000"),
    ]
    for name, command, ready_ms in peers:
        port = free_port()
        p = subprocess.Popen(command("bench", port), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_port(port, p)
        fresh = free_port()
        servers.append(Server(name, name, p, port, [client, "ready", f"port:{fresh}", ready_ms] + command("start", fresh)))
    return servers


def check_alive(servers):
    for s in servers:
        if s.process.poll() is not None:
            raise SystemExit(f"{s.name} ended during the benchmark (status {s.process.returncode})")


def rotated(items, by):
    by %= len(items)
    return items[by:] + items[:by]


def make_site(site):
    free = shutil.disk_usage(os.path.dirname(site)).free
    if free < 3 * GIB:
        raise SystemExit(f"need 3 GiB free under {os.path.dirname(site)}, have {free / GIB:.1f}")
    os.makedirs(site)
    os.chmod(os.path.dirname(site), 0o755)  # nginx's workers run as another user
    os.chmod(site, 0o755)
    block = os.urandom(1 << 20)
    with open(os.path.join(site, "big.bin"), "wb") as f:
        for i in range(1024):
            # a different first word per MiB, so that no two blocks are alike
            f.write(i.to_bytes(8, "little") + block[8:])
    with open(os.path.join(site, "small.bin"), "wb") as f:
        f.write(os.urandom(1024))
    for name in ("big.bin", "small.bin"):
        os.chmod(os.path.join(site, name), 0o644)
    with open(os.path.join(site, "big.bin"), "rb") as f:  # into the page cache, for all alike
        while f.read(1 << 24):
            pass


def run(command, **kw):
    done = subprocess.run(command, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        raise SystemExit(f"failed: {' '.join(command)}\n{done.stderr[-2000:]}")
    return done.stdout


def percentile(samples, q):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ombrix", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--client", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--server", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--rounds", type=int, help="rounds of the interleaved figures (default 3, 1 with --quick)")
    parser.add_argument("--only", default="whole,ranges,close,start,memory,stalled,heads",
                        help="a comma-separated subset of the figures")
    opts = parser.parse_args()
    only = set(opts.only.split(","))
    opts.variants = [tuple(v.split("=", 1)) for v in opts.server]
    for name, path in opts.variants:
        if not os.access(path, os.X_OK):
            raise SystemExit(f"--server {name}: {path} is not an executable")

    rounds = opts.rounds or (1 if opts.quick else 3)
    whole_runs = 3 if opts.quick else 6
    range_count = 100 if opts.quick else 250  # per client and round
    wrk_seconds = 1 if opts.quick else 3
    startup_runs = 5 if opts.quick else 10  # per round

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))

    work = tempfile.mkdtemp(prefix="ombrix-bench-")
    whole_servers = []  # every server started, the copy floor included
    started = time.monotonic()
    try:
        site = os.path.join(work, "site")
        log("generating the site (1 GiB + 1 KiB) ...")
        make_site(site)
        whole_servers = start_servers(opts, work, site)
        names = [s.name for s in whole_servers]
        servers = [s for s in whole_servers if s.kind != "copy"]  # every figure but the whole file
        fig = {}  # (figure, server) -> value

        def put(figure, server, value):
            fig[(figure, server.name)] = value

        time.sleep(1)
        for s in servers:
            if "memory" in only:
                put("idle RSS (MiB)", s, rss_mib(s.process.pid))

        log("whole 1 GiB file ...")
        speeds = {s.name: [] for s in whole_servers}
        cpu = {s.name: [] for s in whole_servers}
        for r in range(whole_runs if "whole" in only else 0):
            for s in rotated(whole_servers, r):
                before = cpu_seconds(s.process.pid)
                size, seconds = run([opts.client, "whole", str(s.port), "big.bin"]).split()
                cpu[s.name].append((cpu_seconds(s.process.pid) - before) * 1000)
                if int(size) != GIB:
                    raise SystemExit(f"{s.name}: whole file gave {size} bytes")
                speeds[s.name].append(GIB / float(seconds) / (1 << 20))
        check_alive(whole_servers)
        for s in whole_servers if "whole" in only else []:
            put("whole 1 GiB, best (MiB/s)", s, max(speeds[s.name]))
            put("whole 1 GiB, median (MiB/s)", s, statistics.median(speeds[s.name]))
            put("whole 1 GiB, server CPU (ms)", s, statistics.median(cpu[s.name]))

        log("random 64 KiB ranges, 6 clients ...")
        ranged = [s for s in servers if s.kind != "python"]  # http.server answers ranges with the whole file
        latencies = {s.name: [] for s in ranged}
        range_cpu = {s.name: 0.0 for s in ranged}
        for r in range(rounds if "ranges" in only else 0):
            for s in rotated(ranged, r):
                before = cpu_seconds(s.process.pid)
                out = run([opts.client, "ranges", str(s.port), "big.bin", str(GIB), str(RANGE_CLIENTS),
                           str(range_count), str(r + 1)])
                latencies[s.name] += [float(x) / 1000 for x in out.split()]
                range_cpu[s.name] += cpu_seconds(s.process.pid) - before
        check_alive(servers)
        for s in ranged if "ranges" in only else []:
            put("64 KiB range, p50 (ms)", s, statistics.median(latencies[s.name]))
            put("64 KiB range, p99 (ms)", s, percentile(latencies[s.name], 0.99))
            put("64 KiB range, server CPU (us)", s, range_cpu[s.name] / len(latencies[s.name]) * 1e6)

        log("1 KiB files, Connection: close, wrk ...")
        rates = {}
        request_cpu = {}
        errors = {}
        for r in range(rounds if "close" in only else 0):
            for connections in (1, 6, 64):
                for s in rotated(servers, r):
                    before = cpu_seconds(s.process.pid)
                    out = run(["wrk", f"-t{min(connections, 2)}", f"-c{connections}", f"-d{wrk_seconds}s",
                               "-H", "Connection: close", f"http://127.0.0.1:{s.port}/small.bin"])
                    rate = float(next(l.split()[1] for l in out.splitlines() if l.startswith("Requests/sec")))
                    rates.setdefault((connections, s.name), []).append(rate)
                    busy = cpu_seconds(s.process.pid) - before
                    # per request: the requests wrk counted in its run
                    served = int(next(l.split()[0] for l in out.splitlines() if "requests in" in l))
                    request_cpu.setdefault((connections, s.name), []).append(busy / max(served, 1) * 1e6)
                    bad = [l.strip() for l in out.splitlines() if "Socket errors" in l or "Non-2xx" in l]
                    if bad:
                        errors.setdefault(s.name, set()).update(bad)
        check_alive(servers)
        for (connections, name), values in rates.items():
            fig[(f"1 KiB close, {connections} conn (req/s)", name)] = statistics.median(values)
        for (connections, name), values in request_cpu.items():
            if connections == 6:
                fig[("1 KiB close, server CPU (us)", name)] = statistics.median(values)

        log("start to ready, hyperfine ...")
        # The harness alone, starting a program that prints a banner line and ends: what starting
        # any process costs here, taken off every server's figure.
        harness = [opts.client, "ready", "banner", "5000", "/bin/echo", "  viewer  : x"]
        timed = [(s.name, s.ready_command) for s in servers if s.ready_command] + [("harness", harness)]
        times = {name: [] for name, _ in timed}
        for r in range(rounds if "start" in only else 0):
            for name, command in rotated(timed, r):
                exported = os.path.join(work, "hyperfine.json")
                run(["hyperfine", "-N", "--runs", str(startup_runs), "--warmup", "1", "--style", "none",
                     "--export-json", exported, " ".join(shlex.quote(word) for word in command)])
                with open(exported) as f:
                    times[name] += [t * 1000 for t in json.load(f)["results"][0]["times"]]
        if "start" in only:
            # The fastest start is the one the machine's load disturbed least.
            base = min(times.pop("harness"))
            fig[("start harness", "-")] = base
            for name, values in times.items():
                fig[("start to ready, median (ms)", name)] = statistics.median(values)
                fig[("start to ready, best (ms)", name)] = min(values)
                fig[("start to ready, best less harness (ms)", name)] = min(values) - base

        log(f"RSS with {IDLE_CONNECTIONS} idle connections ...")
        # http.server takes idle connections at a few a second (its backlog is 5): left out.
        for s in [s for s in servers if s.kind != "python" and "memory" in only]:
            log(f"  {s.name}")
            holder = subprocess.Popen([opts.client, "idle", str(s.port), str(IDLE_CONNECTIONS)],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE)
            read_line_until(holder, b"open", seconds=60)
            time.sleep(1.0)  # every connection accepted and its worker started
            put(f"RSS, {IDLE_CONNECTIONS} idle conn (MiB)", s, rss_mib(s.process.pid))
            holder.stdin.close()
            holder.wait(30)
            time.sleep(0.5)

        log(f"RSS with {STALLED_DOWNLOADS} stalled downloads ...")
        for s in [s for s in servers if s.kind != "python" and "stalled" in only]:
            log(f"  {s.name}")
            before, stalled, kernel, clients = stalled_rss(opts.client, s.port, lambda: rss_mib(s.process.pid))
            put(f"RSS, {STALLED_DOWNLOADS} stalled downloads (MiB)", s, stalled)
            put("stalled download, each (KiB)", s, (stalled - before) * 1024 / STALLED_DOWNLOADS)
            # The socket buffers a stalled download pins in the kernel: a copy of the bytes per
            # connection for every server (its send queue), and the client's receive queue.
            put("stalled download, server sockets (KiB)", s, kernel)
            put("stalled download, client sockets (KiB)", s, clients)

        log(f"RSS with {HELD_HEADS} partial heads held ...")
        for s in [s for s in servers if s.kind != "python" and "heads" in only]:
            log(f"  {s.name}")
            before, held = held_heads_rss(s.port, lambda: rss_mib(s.process.pid))
            put(f"RSS, {HELD_HEADS} partial heads (MiB)", s, held)
            put("partial head, each (KiB)", s, (held - before) * 1024 / HELD_HEADS)

        check_alive(whole_servers)
        report(fig, names, errors, opts.quick, time.monotonic() - started, speeds)
    finally:
        for s in whole_servers:
            s.stop()
        shutil.rmtree(work, ignore_errors=True)


LOWER_IS_BETTER = ("(ms)", "(MiB)", "(KiB)", "(us)")


def report(fig, names, errors, quick, seconds, speeds):
    figures = list(dict.fromkeys(f for f, _ in fig if f != "start harness"))
    order = ["whole 1 GiB, best (MiB/s)", "whole 1 GiB, median (MiB/s)", "whole 1 GiB, server CPU (ms)",
             "64 KiB range, p50 (ms)", "64 KiB range, p99 (ms)", "64 KiB range, server CPU (us)",
             "1 KiB close, 1 conn (req/s)", "1 KiB close, 6 conn (req/s)", "1 KiB close, 64 conn (req/s)",
             "1 KiB close, server CPU (us)", "start to ready, median (ms)", "start to ready, best (ms)",
             "start to ready, best less harness (ms)", "idle RSS (MiB)",
             f"RSS, {IDLE_CONNECTIONS} idle conn (MiB)"]
    figures = [f for f in order if f in figures] + [f for f in figures if f not in order]
    ours = [n for n in names if n not in PEERS]

    def best_peer(figure):
        values = [(fig[(figure, p)], p) for p in PEERS if (figure, p) in fig]
        lower = figure.endswith(LOWER_IS_BETTER)
        return (min if lower else max)(values) if values else (None, None)

    def cell(v):
        if v is None:
            return "n/a"
        return f"{v:.0f}" if v >= 100 else f"{v:.2f}"

    w = 38
    print(f"\nbench/run{' --quick' if quick else ''}: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}, "
          f"{seconds:.0f} s; every figure interleaved across the servers")
    c = max([10] + [len(n) + 2 for n in names])  # column width
    print(f"{'figure':<{w}}" + "".join(f"{n:>{c}}" for n in names))
    for f in figures:
        print(f"{f:<{w}}" + "".join(f"{cell(fig.get((f, n))):>{c}}" for n in names))
    print("\nratio to the best peer (nginx, lighttpd, python): value / best; >1 is better for rates, "
          "<1 for times and memory")
    print(f"{'figure':<{w}}{'best peer':>10}" + "".join(f"{n:>{c}}" for n in ours))
    for f in figures:
        value, peer = best_peer(f)
        row = f"{f:<{w}}{peer or '-':>10}"
        for n in ours:
            mine = fig.get((f, n))
            row += f"{(mine / value if mine is not None and value else float('nan')):>{c}.2f}"
        print(row)
    closes = [f for f in figures if f.startswith("1 KiB close") and f.endswith("(req/s)")]
    closing = [n for n in ours if n != COPY_FLOOR]
    print(f"\n{'close-rate ratio':<{w}}{'':>10}" + "".join(f"{n:>{c}}" for n in closing))
    for other in ("floor", "python"):
        for f in closes:
            base = fig.get((f, other))
            row = f"{f.replace('1 KiB close, ', '') + ' / ' + other:<{w}}{'':>10}"
            row += "".join(f"{fig[(f, n)] / base:>{c}.2f}" for n in closing)
            print(row)
    # The whole file against the floor of a copying server: the median's ratio, the target's
    # figure, and each interleaved run's (the copy floor's run of the same round).
    servers = [n for n in ours if n not in ("floor", COPY_FLOOR)]
    floor_runs = speeds.get(COPY_FLOOR, [])
    if floor_runs:
        median = "whole 1 GiB, median (MiB/s)"
        print(f"\n{'whole 1 GiB / copy floor':<{w}}{'':>10}" + "".join(f"{n:>{c}}" for n in servers))
        print(f"{'median / its median':<{w}}{'':>10}"
              + "".join(f"{fig[(median, n)] / fig[(median, COPY_FLOOR)]:>{c}.2f}" for n in servers))
        for r, base in enumerate(floor_runs):
            print(f"{f'run {r + 1}':<{w}}{'':>10}" + "".join(f"{speeds[n][r] / base:>{c}.2f}" for n in servers))
    for name, bad in errors.items():
        print(f"wrk reported for {name}: {'; '.join(sorted(bad))}")

    def target(text, ok):
        if text is None:
            return
        print(f"  [{'met ' if ok else 'MISS'}] {text}")

    print("\ntargets for ombrix:")
    mine = lambda f: fig.get((f, "ombrix"))
    for f in ("whole 1 GiB, best (MiB/s)", "whole 1 GiB, median (MiB/s)"):
        value, peer = best_peer(f)
        if mine(f) is not None:
            target(f"{f}: >= 1.0 x {peer}: {mine(f) / value:.2f}", mine(f) >= value)
    f = "whole 1 GiB, median (MiB/s)"
    if mine(f) is not None:
        to_floor = mine(f) / fig[(f, COPY_FLOOR)]
        target(f"{f}: >= {WHOLE_TO_COPY_FLOOR} x copy floor: {to_floor:.2f}", to_floor >= WHOLE_TO_COPY_FLOOR)
    for f in ("64 KiB range, p50 (ms)", "64 KiB range, p99 (ms)"):
        value, peer = best_peer(f)
        if mine(f) is not None:
            target(f"{f}: <= {peer}: {mine(f):.2f} vs {value:.2f}", mine(f) <= value)
    for f in closes:
        to_floor = mine(f) / fig[(f, "floor")]
        to_python = mine(f) / fig[(f, "python")]
        target(f"{f}: >= 0.9 x floor: {to_floor:.2f}; >= 3 x python: {to_python:.1f}",
               to_floor >= 0.9 and to_python >= 3)
    f = "start to ready, best less harness (ms)"
    if mine(f) is not None:
        target(f"start to banner <= 5 ms: {mine(f):.2f} beyond the {fig[('start harness', '-')]:.2f} that starting "
               f"any program costs here (best {mine('start to ready, best (ms)'):.2f} in all)", mine(f) <= 5)
    if mine("idle RSS (MiB)") is not None:
        target(f"idle RSS <= 2 MiB: {mine('idle RSS (MiB)'):.2f}", mine("idle RSS (MiB)") <= 2)
    if mine("stalled download, each (KiB)") is not None:
        each = mine("stalled download, each (KiB)")
        target(f"a stalled download holds <= 128 KiB: {each:.0f}", each <= 128)
    if mine("partial head, each (KiB)") is not None:
        each = mine("partial head, each (KiB)")
        target(f"a partial head holds <= 128 KiB: {each:.0f}", each <= 128)


if __name__ == "__main__":
    main()
