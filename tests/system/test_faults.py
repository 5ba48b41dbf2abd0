"""The real binary under load and exhaustion: many peers, few threads, few descriptors, closed pipes,
stray bytes. Linux only: it reads /proc and uses prlimit. The thread limit needs root (the limit
binds only an unprivileged account, so the server runs as another user); without root it is
skipped with that reason, and fails under CI=true.

OMBRIX_SOAK=1 makes the loads heavier (`make soak`)."""

import os
import pwd
import resource
import select
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from server import (CONNECTION_BOUND, SERVER, Server, close_all, error, exchange, is_cut, mask_validators, ok, open_idle,
                    read_all)

SOAK = os.environ.get("OMBRIX_SOAK") == "1"
# Set by the sanitizer suites, whose allocators keep freed memory.
SANITIZED = os.environ.get("OMBRIX_SANITIZED") == "1"
BIN = "application/octet-stream"
PAYLOAD = bytes(range(256)) * 40  # 10 KiB: every answer fits in the socket buffers


def proc_status(pid: int, field: str) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} in /proc/{pid}/status")


def thread_count(pid: int) -> int:
    return len(os.listdir(f"/proc/{pid}/task"))


def descriptor_count(pid: int) -> int:
    return len(os.listdir(f"/proc/{pid}/fd"))


def socket_count(pid: int) -> int:
    """The sockets the process holds; 1, the listener, once every connection is closed."""
    fds = f"/proc/{pid}/fd"
    count = 0
    for fd in os.listdir(fds):
        try:
            count += os.readlink(f"{fds}/{fd}").startswith("socket:")
        except FileNotFoundError:  # closed since the listing
            pass
    return count


def cpu_seconds(pid: int) -> float:
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


# The threads of a server that holds no connection: the accept loop, and the one that closes
# answered connections.
IDLE_THREADS = 2


def wait_until(condition, timeout=10.0) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def steady(read, still=0.3, timeout=10.0) -> int:
    """`read()` once it has given the same value for `still` seconds (or at the time-out)."""
    value, since, deadline = read(), time.monotonic(), time.monotonic() + timeout
    while time.monotonic() - since < still and time.monotonic() < deadline:
        time.sleep(0.02)
        now = read()
        if now != value:
            value, since = now, time.monotonic()
    return value


def report(text: str):
    print(f"\n    figures: {text}", file=sys.stderr, flush=True)


def connect(test: unittest.TestCase, port: int, sending: bytes = b"") -> socket.socket:
    """A connection that closes when the test ends, once `sending` has been sent on it."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    test.addCleanup(s.close)
    s.sendall(sending)
    return s


def open_held(test: unittest.TestCase, port: int, count: int) -> list:
    """Up to `count` connections, each with a request head short of its final empty line, so that
    every worker waits for it; fewer when the server stops taking connections."""
    held = []
    for _ in range(count):
        try:
            held.append(connect(test, port, b"GET /payload.bin HTTP/1.1\r\n"))
        except OSError:
            break
    return held


def finish(sockets) -> list:
    """Sends each held connection its empty line and reads every answer."""
    for s in sockets:
        try:
            s.sendall(b"\r\n")
        except OSError:  # closed by the server before it was answered
            pass
    answers = []
    for s in sockets:
        with s:
            answers.append(mask_validators(read_all(s)))
    return answers


def flood_of_senders(sockets: list, sending: bytes, body_bytes: int, timeout=120.0) -> int:
    """Each of `sockets` sends `sending` and then `body_bytes` without reading a byte, all at once
    through one selector loop, a little at a time so that all of them keep sending; each is
    closed once it has sent everything or a send fails (the server closed it). Returns how many
    sent everything."""
    data, chunk = memoryview(sending + bytes(body_bytes)), 16 << 10
    selector = selectors.DefaultSelector()
    sent, whole = {}, 0
    try:
        for s in sockets:
            s.setblocking(False)
            selector.register(s, selectors.EVENT_WRITE)
            sent[s] = 0
        deadline = time.monotonic() + timeout
        while sent and time.monotonic() < deadline:
            for key, _ in selector.select(1.0):
                s = key.fileobj
                try:
                    sent[s] += s.send(data[sent[s]:sent[s] + chunk])
                    if sent[s] < len(data):
                        continue
                    whole += 1
                except BlockingIOError:
                    continue
                except OSError:  # reset: the server closed it
                    pass
                selector.unregister(s)
                s.close()
                del sent[s]
    finally:
        for s in sockets:
            s.close()
        selector.close()
    return whole


class Site:
    """A served directory (and a copy of the binary) that any user may read."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ombrix-faults-")
        os.chmod(self.dir, 0o755)
        self.root = os.path.join(self.dir, "site")
        os.mkdir(self.root, 0o755)
        for name, data in {"payload.bin": PAYLOAD, "ombrix.html": b"<!doctype html>\n"}.items():
            path = os.path.join(self.root, name)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o644)
        self.server = os.path.join(self.dir, "ombrix-server")
        shutil.copy(SERVER, self.server)
        os.chmod(self.server, 0o755)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class FaultCase(unittest.TestCase):
    def setUp(self):
        self.site = Site()
        self.addCleanup(self.site.cleanup)

    def start(self, *wrapper, stderr=None, executable=None, **popen) -> Server:
        """The site's server (or `executable`), run through `wrapper` (such as prlimit) when one
        is given."""
        server = Server("--no-open", "0", self.site.root, executable=executable or self.site.server, wrapper=wrapper,
                        stderr=stderr, **popen)
        self.addCleanup(server.stop)
        server.wait_for_banner()
        return server

    def assert_serves(self, server: Server):
        self.assertTrue(server.alive(), server.stderr())
        self.assertEqual(exchange(server.port, b"GET /payload.bin HTTP/1.1\r\n\r\n"), ok(BIN, PAYLOAD))


class ManyConnectionsCase(FaultCase):
    """Room for thousands of connections in this process and in the server it starts."""

    def setUp(self):
        super().setUp()
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = 8192 if hard == resource.RLIM_INFINITY else min(hard, 8192)
        self.assertGreaterEqual(wanted, 2200, "the descriptor limit is too low for 1,000 connections")
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))  # the server inherits it
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))


class LoadTest(ManyConnectionsCase):
    def test_as_many_connections_as_the_bound_held_at_once_are_all_answered(self):
        server = self.start()
        pid = server.process.pid
        count = CONNECTION_BOUND
        held = open_held(self, server.port, count)
        # Every connection has its own waiting worker before any is answered.
        self.assertTrue(wait_until(lambda: proc_status(pid, "Threads") >= count + 1, 60),
                        proc_status(pid, "Threads"))
        threads = proc_status(pid, "Threads")
        answers = finish(held)
        expected = ok(BIN, PAYLOAD)
        self.assertEqual(sum(a == expected for a in answers), count, "some answers differ")
        report(f"{count} connections held at once ({threads} threads), peak RSS "
               f"{proc_status(pid, 'VmHWM')} KiB")
        self.assert_serves(server)

    def test_idle_connections_past_a_low_descriptor_limit(self):
        # Started with a soft limit below what the bound needs (256, as macOS starts programs)
        # under a higher hard one: the server raises it and holds the bound.
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        server = self.start("prlimit", f"--nofile=256:{hard}")
        pid = server.process.pid
        count = 2000
        idle = open_idle(server.port, count)
        self.addCleanup(close_all, idle)
        self.assertTrue(wait_until(lambda: proc_status(pid, "Threads") >= CONNECTION_BOUND + 1, 60),
                        proc_status(pid, "Threads"))
        self.assertGreater(descriptor_count(pid), CONNECTION_BOUND)
        self.assert_serves(server)
        report(f"{count} idle connections ({descriptor_count(pid)} descriptors open), still serving")

    def test_sequential_requests_leave_descriptors_and_threads_at_baseline(self):
        server = self.start()
        pid = server.process.pid
        self.assert_serves(server)
        wait_until(lambda: proc_status(pid, "Threads") == IDLE_THREADS and socket_count(pid) == 1, 5)
        threads, descriptors = proc_status(pid, "Threads"), descriptor_count(pid)
        count = 100_000 if SOAK else 20_000
        expected = ok(BIN, PAYLOAD)
        raws = [b"GET /payload.bin HTTP/1.1\r\n\r\n", b"GET /missing HTTP/1.1\r\n\r\n", b"\r\n", b""]
        wrong = 0
        started = time.monotonic()
        for i in range(count):
            raw = raws[i % len(raws)]
            answer = exchange(server.port, raw, shut_write=True)
            if raw == raws[0] and answer != expected:
                wrong += 1
        elapsed = time.monotonic() - started
        self.assertEqual(wrong, 0)
        self.assertTrue(wait_until(lambda: proc_status(pid, "Threads") == threads
                                   and descriptor_count(pid) == descriptors, 10),
                        (proc_status(pid, "Threads"), descriptor_count(pid), threads, descriptors))
        report(f"{count} sequential requests in {elapsed:.1f} s; threads {threads}, descriptors {descriptors} "
               f"before and after; peak RSS {proc_status(pid, 'VmHWM')} KiB")

    def test_a_flood_of_peers_that_keep_sending_leaves_no_descriptor_behind(self):
        # Each wave of peers is answered all at once, and then keeps sending a mebibyte without
        # reading its answer: hundreds of connections handed to the closer in a burst, each with
        # bytes waiting. A wave stays within the connection bound, so that none is cut.
        server = self.start()
        pid = server.process.pid
        self.assert_serves(server)
        wait_until(lambda: socket_count(pid) == 1, 5)
        idle = steady(lambda: descriptor_count(pid))
        count, wave = 2000, 500
        self.assertLessEqual(wave, CONNECTION_BOUND)
        for round in range(3):
            started, whole = time.monotonic(), 0
            for _ in range(count // wave):
                # Every head short of its empty line, so that every worker waits for it.
                held = [connect(self, server.port, b"GET /payload.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                        for _ in range(wave)]
                self.assertTrue(wait_until(lambda: proc_status(pid, "Threads") >= wave + IDLE_THREADS, 60),
                                proc_status(pid, "Threads"))
                whole += flood_of_senders(held, b"\r\n", 1 << 20)
            took = time.monotonic() - started
            self.assertTrue(wait_until(lambda: descriptor_count(pid) == idle, 2),
                            f"round {round + 1}: {descriptor_count(pid)} descriptors open 2 s after the flood, "
                            f"{idle} when idle")
            self.assert_serves(server)
            report(f"round {round + 1}: {count} peers in waves of {wave} ({whole} sent their whole mebibyte) "
                   f"in {took:.1f} s; descriptors back to {idle}")


def needs_root(test: unittest.TestCase, why: str):
    """Skips `test` with the reason when not root; under CI=true a case that cannot run fails."""
    if os.geteuid() == 0:
        return
    reason = f"needs root, {why}"
    if os.environ.get("CI", "").lower() == "true":
        test.fail(f"{reason} (CI=true: not skipped)")
    test.skipTest(reason)


def unused_account():
    """An unprivileged account to run the server as: root is exempt from thread limits. The limit
    counts every task of the account, so the test counts those already running first."""
    nobody = pwd.getpwnam("nobody")
    return nobody.pw_uid, nobody.pw_gid


def tasks_of(uid: int) -> int:
    count = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith("Uid:"):
                            count += int(line.split()[1]) == uid
                            break
        except OSError:
            pass
    return count


class HeldHeadMemoryTest(ManyConnectionsCase):
    """What a connection holds while its head is still coming, whatever the peer sends: each peer
    sends part of a head and then waits. Not for sanitizer builds, whose allocator keeps freed
    memory and pads every block."""

    COUNT = 200
    MOST = 128 * 1024  # the promise, per connection

    def held_per_connection(self, partial_head: bytes) -> float:
        server = self.start()
        pid = server.process.pid
        self.assert_serves(server)
        before = steady(lambda: proc_status(pid, "VmRSS"))
        for _ in range(self.COUNT):
            connect(self, server.port, partial_head)
        self.assertTrue(wait_until(lambda: proc_status(pid, "Threads") >= self.COUNT + 1, 60))
        after = steady(lambda: proc_status(pid, "VmRSS"))
        return (after - before) * 1024 / self.COUNT

    def test_a_partial_head_holds_little(self):
        near_cap = 16 * 1024 - 64
        cases = {
            "a long unused line": b"GET /payload.bin HTTP/1.1\r\nX-Filler: " + b"f" * (900 * 1024),
            "a long request line": b"GET /" + b"a" * near_cap,
            "lines the server keeps, each near its cap": (b"GET /" + b"a" * near_cap + b" HTTP/1.1\r\nRange: "
                                                           + b" " * near_cap + b"bytes=0-0\r\nHost: " + b"h" * near_cap),
        }
        for name, head in cases.items():
            with self.subTest(head=name):
                held = self.held_per_connection(head)
                report(f"{name}: {held / 1024:.0f} KiB per connection beyond the idle server")
                self.assertLess(held, self.MOST)



class StalledDownloadMemoryTest(FaultCase):
    """What a download holds once its client stops reading for good, after reading fast enough for
    the server to move it to its large copy buffer: the stall gives that buffer back to the
    system. Not for sanitizer builds, whose allocator keeps freed memory."""

    COUNT = 12
    READ = 24 << 20  # past the point where a client that keeps up gets the large buffer
    MOST = 128 * 1024  # the promise, per stalled download

    def test_a_client_that_stops_reading_leaves_little_held(self):
        path = os.path.join(self.site.root, "large.bin")
        with open(path, "wb") as f:
            f.truncate(256 << 20)
        os.chmod(path, 0o644)
        server = self.start()
        pid = server.process.pid
        self.assert_serves(server)
        before = steady(lambda: proc_status(pid, "VmRSS"))
        for _ in range(self.COUNT):
            s = connect(self, server.port, b"GET /large.bin HTTP/1.1\r\n\r\n")
            got = 0
            while got < self.READ:
                chunk = s.recv(1 << 20)
                self.assertTrue(chunk, f"closed after {got} bytes")
                got += len(chunk)
        after = steady(lambda: proc_status(pid, "VmRSS"), still=0.5)
        held = (after - before) * 1024 / self.COUNT
        report(f"{held / 1024:.0f} KiB per stalled download beyond the idle server "
               f"(peak RSS {proc_status(pid, 'VmHWM')} KiB, idle {before} KiB)")
        self.assertLess(held, self.MOST)
        self.assertTrue(server.alive())

class ExhaustionTest(FaultCase):
    def test_thread_limit_closes_the_extra_connections_and_goes_on(self):
        needs_root(self, "to run the server as another user under a thread limit")
        uid, gid = unused_account()
        workers = 12
        limit = tasks_of(uid) + 1 + workers  # the main thread and a few workers
        server = self.start("prlimit", f"--nproc={limit}", user=uid, group=gid)
        pid = server.process.pid
        # A sanitizer's runtime starts a thread of its own beside the first worker and keeps it:
        # one request first, so that the idle count holds it and every thread beyond is a worker.
        self.assert_serves(server)
        idle_threads = steady(lambda: proc_status(pid, "Threads"))
        held = open_held(self, server.port, workers + 10)

        def refused():  # closed without a word: readable at once
            return select.select(held, [], [], 0)[0]

        # Every connection either has its worker or has been closed.
        settled = wait_until(lambda: not server.alive()
                             or len(refused()) + proc_status(pid, "Threads") - idle_threads == len(held), 20)
        self.assertTrue(server.alive(), f"server ended with {server.process.returncode}: {server.stderr()!r}")
        self.assertTrue(settled, f"{len(held)} connections: {len(refused())} closed and "
                                 f"{proc_status(pid, 'Threads') - idle_threads} workers")
        refused = refused()
        kept = [s for s in held if s not in refused]
        self.assertGreater(len(refused), 0, "the limit was never reached")
        self.assertGreater(len(kept), workers // 2)
        self.assertEqual([read_all(s) for s in refused], [b""] * len(refused))
        for s in refused:
            s.close()
        # The transfers already under way are not cut, and new peers are served again.
        self.assertTrue(all(a == ok(BIN, PAYLOAD) for a in finish(kept)), "a held transfer was cut")
        wait_until(lambda: proc_status(pid, "Threads") <= idle_threads, 10)
        self.assert_serves(server)
        self.assertEqual(server.stderr(), b"")
        report(f"thread limit {limit} for the account: {len(kept)} connections held, {len(refused)} closed "
               f"unanswered, server alive")

    def test_descriptor_exhaustion_does_not_spin(self):
        server = self.start("prlimit", "--nofile=64")
        pid = server.process.pid
        # One answer first, while descriptors are to spare: under UBSan a worker's first call
        # through its thread body has its type checked, and the check probes memory through a
        # pipe; with every descriptor taken it fails and stops the server (seen on two cores,
        # where the first worker can start after the peers have taken them all).
        self.assert_serves(server)
        held = open_held(self, server.port, 100)
        self.assertTrue(wait_until(lambda: descriptor_count(pid) >= 63, 10), descriptor_count(pid))
        time.sleep(0.2)
        cpu, wall = cpu_seconds(pid), time.monotonic()
        time.sleep(2.0)
        share = (cpu_seconds(pid) - cpu) / (time.monotonic() - wall)
        report(f"descriptors exhausted ({descriptor_count(pid)} open, 100 peers): server CPU {share:.1%} of "
               f"wall time")
        self.assertLess(share, 0.20)
        # Once workers finish, the waiting peers get their turn. Where a descriptor was still
        # short, a connection is closed unanswered (no reading handle) or gets 404 (the file
        # could not be opened); nothing else.
        answers = finish(held)
        kinds = {ok(BIN, PAYLOAD): "whole file", b"": "closed unanswered", error("not_found"): "404"}
        counts = {kind: 0 for kind in kinds.values()}
        for answer in answers:
            self.assertIn(answer, kinds, answer[:200])
            counts[kinds[answer]] += 1
        self.assertGreaterEqual(counts["whole file"], 25, counts)
        self.assert_serves(server)


class HoardTest(FaultCase):
    """A local program that opens idle connections by the thousand, as fast as the server takes
    them: the server holds at most its bound of them, cutting the one idle the longest for each
    newcomer, so that its threads stay few and requests are still answered."""

    def hoard(self, server: Server, count: int) -> tuple[list, int]:
        """`count` idle connections, opened paced; with the most threads the server had meanwhile."""
        held, most = [], 0
        self.addCleanup(close_all, held)
        while len(held) < count:
            held += open_idle(server.port, min(1000, count - len(held)))
            most = max(most, thread_count(server.process.pid))
        return held, most

    def assert_answers_within_a_second(self, server: Server):
        started = time.monotonic()
        self.assertEqual(exchange(server.port, b"GET /payload.bin HTTP/1.1\r\n\r\n", timeout=1.0), ok(BIN, PAYLOAD))
        self.assertLess(time.monotonic() - started, 1.0)

    def test_fifteen_thousand_idle_connections_hold_at_most_the_bound(self):
        # Fewer where the account's hard descriptor limit is lower: any hoard well past the bound
        # shows it.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        count = 15_000 if hard == resource.RLIM_INFINITY else min(15_000, hard - 500)
        self.assertGreater(count, 4 * CONNECTION_BOUND, f"a descriptor limit of {hard} is too low for a hoard")
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        server = self.start()
        pid = server.process.pid
        self.assert_serves(server)
        idle_threads = steady(lambda: thread_count(pid))  # a sanitizer's runtime may add one
        before = steady(lambda: proc_status(pid, "VmRSS"))
        held, most = self.hoard(server, count)
        threads = steady(lambda: thread_count(pid))
        after = steady(lambda: proc_status(pid, "VmRSS"))
        self.assert_answers_within_a_second(server)
        cut = sum(map(is_cut, held))
        report(f"{count} idle connections: {threads} threads held ({most} at most while they came), "
               f"RSS +{after - before} KiB, {cut} cut")
        self.assertLessEqual(threads, CONNECTION_BOUND + idle_threads)
        # A cut worker's thread ends a moment after its place is given to the next connection (a
        # longer one under a sanitizer, which tears each thread down: 10 were still ending at
        # once): a few may still be ending while the hoard comes, never thousands.
        self.assertLessEqual(most, CONNECTION_BOUND + idle_threads + 32)
        self.assertGreaterEqual(cut, count - CONNECTION_BOUND, "idle connections beyond the bound were kept")
        if not SANITIZED:
            self.assertLessEqual((after - before) * 1024, CONNECTION_BOUND * 128 * 1024)

    def test_a_hoard_leaves_the_account_room_to_start_programs(self):
        needs_root(self, "to run the server as another user under a thread limit")
        uid, gid = unused_account()
        limit = tasks_of(uid) + CONNECTION_BOUND + 100
        server = self.start("prlimit", f"--nproc={limit}", user=uid, group=gid)
        self.hoard(server, 3000)
        started = subprocess.run(["prlimit", f"--nproc={limit}", "sh", "-c", "/bin/true && echo started"],
                                 user=uid, group=gid, capture_output=True, timeout=30)
        self.assertEqual(started.stdout, b"started\n", started.stderr)
        self.assert_serves(server)
        report(f"thread limit {limit} for the account, 3000 idle connections: server at "
               f"{thread_count(server.process.pid)} threads, a program still starts")


def closed_pipe():
    """The write end of a pipe whose reader has gone."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


class ClosedPipeTest(FaultCase):
    def run_to_exit(self, args, **streams) -> subprocess.CompletedProcess:
        return subprocess.run([self.site.server, *args], stdin=subprocess.DEVNULL, timeout=20, **streams)

    def test_banner_to_a_closed_pipe_is_a_fatal_stop(self):
        pipe = closed_pipe()
        try:
            result = self.run_to_exit(["--no-open", "0", self.site.root], stdout=pipe, stderr=subprocess.PIPE)
        finally:
            os.close(pipe)
        self.assertEqual((result.returncode, result.stderr),
                         (101, b"failed printing to stdout: Broken pipe (os error 32)\n"))

    def test_explicit_port_failure_with_stderr_a_closed_pipe_still_exits_1(self):
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        pipe = closed_pipe()
        try:
            result = self.run_to_exit(["--no-open", str(holder.getsockname()[1]), self.site.root],
                                      stdout=subprocess.PIPE, stderr=pipe)
        finally:
            os.close(pipe)
        self.assertEqual((result.returncode, result.stdout), (1, b""))


class AbnormalWorkerTest(FaultCase):
    """A worker made to run out of memory for real: one malloc arena that hands freed memory back
    at once, and the address space capped just above what the idle server maps, so that a
    request line near its cap cannot be held. Not for sanitizer builds, which map their shadow
    memory beyond any such cap."""

    LINE = b"GET /" + b"a" * (16 * 1024 - 16) + b"\r\n\r\n"
    # What a worker holding the line needs is about 40 KiB; with 8 KiB it cannot have it, with
    # 64 KiB it can (tried both ways).
    MARGIN = 8 << 10

    def start_one_arena(self, **kwargs) -> Server:
        env = {**os.environ, "MALLOC_ARENA_MAX": "1", "MALLOC_TRIM_THRESHOLD_": "0", "MALLOC_TOP_PAD_": "0"}
        return self.start(env=env, **kwargs)

    def fail_one_worker(self, server: Server):
        pid = server.process.pid
        self.assert_serves(server)  # the allocator has set itself up for workers
        self.assertTrue(wait_until(lambda: proc_status(pid, "Threads") == IDLE_THREADS, 5))
        mapped = proc_status(pid, "VmSize") * 1024
        subprocess.run(["prlimit", f"--pid={pid}", f"--as={mapped + self.MARGIN}:"], check=True)
        self.assertEqual(exchange(server.port, self.LINE, shut_write=True), b"")
        self.assertTrue(wait_until(lambda: not server.alive() or proc_status(pid, "Threads") == IDLE_THREADS, 15))
        time.sleep(0.2)
        alive = server.alive()
        if alive:
            subprocess.run(["prlimit", f"--pid={pid}", "--as=unlimited:"], check=True)
        return alive

    def test_report_of_a_failed_worker(self):
        server = self.start_one_arena()
        self.assertTrue(self.fail_one_worker(server), server.process.returncode)
        self.assertEqual(server.stderr(), b"worker ended abnormally: out of memory\n")
        self.assert_serves(server)

    def test_failed_worker_with_stderr_a_closed_pipe(self):
        pipe = closed_pipe()
        server = self.start_one_arena(stderr=pipe)
        os.close(pipe)
        self.assertTrue(self.fail_one_worker(server), f"server ended with {server.process.returncode}")
        self.assert_serves(server)


class StrayBytesTest(FaultCase):
    def test_header_lines_that_are_not_utf8(self):
        server = self.start()
        page = ok(BIN, PAYLOAD)
        cases = [
            # A cookie set by another local program, sent back raw by the browser.
            (b"GET /payload.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: pref=caf\xe9\r\n\r\n", page),
            (b"GET /payload.bin HTTP/1.1\r\nX-Bad: \xff\xfe\r\nRange: bytes=0-0\r\n\r\n",
             b"HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\nContent-Length: 1\r\n"
             b"Content-Range: bytes 0-0/10240\r\nCache-Control: no-cache\r\nAccept-Ranges: bytes\r\nConnection: close\r\n\r\n\x00"),
            (b"GET /payload.bin HTTP/1.1\r\nR\xe4nge: bytes=0-0\r\n\r\n", page),
            (b"GET /payload.bin HTTP/1.1\r\n\xc0\xaf\r\n\r\n", page),
            # The lines the server uses keep the rule: no answer at all.
            (b"GET /payload.bin HTTP/1.1\r\nRange: bytes=0-0\xe9\r\n\r\n", b""),
            (b"GET /payload.bin HTTP/1.1\r\n host \t: caf\xe9.localhost\r\n\r\n", b""),
            (b"GET /payload.bin HTTP/1.1\r\nRANGE:\xff\r\n\r\n", b""),
            (b"GET /payload.bin\xe9 HTTP/1.1\r\n\r\n", b""),
            (b"GET\xa0/payload.bin HTTP/1.1\r\n\r\n", b""),
        ]
        for raw, expected in cases:
            with self.subTest(request=raw):
                self.assertEqual(exchange(server.port, raw), expected)
        self.assertTrue(server.alive())
        self.assertEqual(server.stderr(), b"")


if __name__ == "__main__":
    unittest.main()


# A program of the server's own sources that cuts a stalled body sooner than the 30 s of the
# program itself, and its time; without one the program itself, and its time.
SHORT_TIMES_SERVER = os.environ.get("OMBRIX_SHORT_TIMES_SERVER")
STALLED_BODY_SECONDS = int(os.environ.get("OMBRIX_STALLED_BODY_MS", "30000")) / 1000 if SHORT_TIMES_SERVER else 30.0
UNSENT_CAP = 1 << 20  # unsent_cap_bytes
CLOSER_HOLD = CONNECTION_BOUND


def stalled_download(test: unittest.TestCase, port: int, path: str) -> socket.socket:
    """A GET of `path` whose client reads nothing, with a small receive buffer."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    test.addCleanup(s.close)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    s.sendall(f"GET {path} HTTP/1.1\r\n\r\n".encode())
    return s


def unsent_by_server(port: int) -> list:
    """Each of the server's established connections' send queues (bytes not yet acknowledged by
    its peer), from /proc/net/tcp."""
    queues = []
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local, state, queues_field = fields[1], fields[3], fields[4]
            if state == "01" and int(local.split(":")[1], 16) == port:
                queues.append(int(queues_field.split(":")[0], 16))
    return queues


def answered_at_once(port: int, count: int) -> list:
    """`count` complete GETs sent at once, then every answer read."""
    sockets = []
    try:
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            sockets.append(s)
            s.sendall(b"GET /payload.bin HTTP/1.1\r\n\r\n")
        return [mask_validators(read_all(s)) for s in sockets]
    finally:
        close_all(sockets)


def page_load(port: int, paths: list, connections=6) -> int:
    """A browser's page load: `paths` fetched over `connections` at a time, each request on a
    connection of its own that sends its GET the moment it is connected. How many were not
    answered whole."""
    lost = [0]
    lock = threading.Lock()

    def fetch_share(share):
        for path in share:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
                    s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
                    answered = read_all(s).startswith(b"HTTP/1.1 200 OK\r\n")
            except OSError:
                answered = False
            if not answered:
                with lock:
                    lost[0] += 1

    threads = [threading.Thread(target=fetch_share, args=(paths[i::connections],)) for i in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return lost[0]


def burst(port: int, count: int, timeout=90.0) -> int:
    """`count` connections made at once, each sending its GET as soon as it is connected, then
    every answer read through one selector loop. How many ended without a whole answer."""
    expected = ok(BIN, PAYLOAD)
    selector = selectors.DefaultSelector()
    got, sockets = {}, []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sockets.append(s)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            selector.register(s, selectors.EVENT_WRITE)
            got[s] = None  # connecting
        answered, deadline = 0, time.monotonic() + timeout
        while got and time.monotonic() < deadline:
            for key, _ in selector.select(1.0):
                s = key.fileobj
                try:
                    if got[s] is None:
                        s.send(b"GET /payload.bin HTTP/1.1\r\n\r\n")
                        got[s] = []
                        selector.modify(s, selectors.EVENT_READ)
                        continue
                    data = s.recv(1 << 16)
                    if data:
                        got[s].append(data)
                        continue
                    answered += mask_validators(b"".join(got[s])) == expected
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:  # refused or reset: no answer
                    pass
                selector.unregister(s)
                del got[s]
        return count - answered
    finally:
        selector.close()
        close_all(sockets)


class BoundTest(ManyConnectionsCase):
    """What the connection bound gives way to, and what it never does: a request that has arrived
    is answered, stalled downloads give way to a fresh request once stalled long enough, a slow
    reader keeps its place, and what the closer holds is bounded too."""

    def setUp(self):
        super().setUp()
        path = os.path.join(self.site.root, "large.bin")
        with open(path, "wb") as f:
            f.truncate(1 << 30)
        os.chmod(path, 0o644)

    def hold_stalled(self, server: Server, count: int, already=0) -> list:
        """`count` stalled downloads beside `already` held connections, each with its worker."""
        held = [stalled_download(self, server.port, "/large.bin") for _ in range(count)]
        threads = already + count + IDLE_THREADS
        self.assertTrue(wait_until(lambda: proc_status(server.process.pid, "Threads") >= threads, 60),
                        proc_status(server.process.pid, "Threads"))
        return held

    def test_requests_that_have_arrived_are_answered_near_the_bound(self):
        expected = ok(BIN, PAYLOAD)
        for held in (CONNECTION_BOUND - 4, CONNECTION_BOUND - 2):
            with self.subTest(held=held):
                server = self.start()
                stalled = self.hold_stalled(server, held)
                answers = answered_at_once(server.port, 200)
                unanswered = sum(a != expected for a in answers)
                report(f"{held} stalled downloads held, 200 GETs at once: {unanswered} not answered")
                self.assertEqual(unanswered, 0)
                close_all(stalled)

    def test_page_loads_near_the_bound_lose_no_request(self):
        # The program as shipped, its bodies within their stall time: the only connections a
        # newcomer might cut are the page's own, with their requests on the way.
        paths = []
        for i in range(50):
            name = f"asset{i}.js"
            with open(os.path.join(self.site.root, name), "wb") as f:
                f.write(b"//" + bytes(2048))
            paths.append("/" + name)
        for held in (CONNECTION_BOUND - 4, CONNECTION_BOUND - 2):
            with self.subTest(held=held):
                server = self.start()
                stalled = self.hold_stalled(server, held)
                lost = sum(page_load(server.port, paths) for _ in range(20))
                report(f"{held} stalled downloads held, 20 page loads of 50 files over 6 connections: "
                       f"{lost} of 1000 requests not answered")
                self.assertEqual(lost, 0)
                close_all(stalled)

    def test_bursts_of_connections_at_once_are_all_answered(self):
        server = self.start()
        for count in (1500, 3000):
            with self.subTest(count=count):
                started = time.monotonic()
                lost = burst(server.port, count)
                report(f"a burst of {count} connections at once: {lost} not answered, "
                       f"{time.monotonic() - started:.2f} s")
                self.assertEqual(lost, 0)

    def test_a_flood_of_idle_connections_lets_a_fresh_request_through_within_seconds(self):
        # Each bound's worth of idle peers ahead of it holds it back by a head's grace.
        server = self.start()
        idle = open_idle(server.port, 2000)
        self.addCleanup(close_all, idle)
        started = time.monotonic()
        self.assertEqual(exchange(server.port, b"GET /payload.bin HTTP/1.1\r\n\r\n", timeout=30), ok(BIN, PAYLOAD))
        took = time.monotonic() - started
        report(f"2000 idle connections: a fresh GET answered in {took:.2f} s")
        self.assertLess(took, 3.0)
        self.assertTrue(is_cut(idle[0]), "the connection idle the longest was not cut")

    def test_a_download_that_read_fast_and_then_stopped_pins_at_most_the_cap(self):
        server = self.start()
        count, read = 12, 24 << 20
        for _ in range(count):
            s = connect(self, server.port, b"GET /large.bin HTTP/1.1\r\n\r\n")
            got = 0
            while got < read:
                chunk = s.recv(1 << 20)
                self.assertTrue(chunk, f"closed after {got} bytes")
                got += len(chunk)
        # Once every client's window has closed, what is queued stays.
        steady(lambda: sum(unsent_by_server(server.port)), still=0.5)
        queues = sorted(unsent_by_server(server.port))
        self.assertEqual(len(queues), count)
        report(f"Send-Q per download that read 24 MiB and stopped: median {queues[count // 2] >> 10} KiB, "
               f"max {queues[-1] >> 10} KiB")
        # The cap, and what one send past it may queue.
        self.assertLessEqual(queues[-1], UNSENT_CAP + (256 << 10))

    def test_stalled_downloads_give_way_to_a_fresh_request_and_a_slow_reader_is_never_cut(self):
        server = self.start(executable=SHORT_TIMES_SERVER)
        slow = connect(self, server.port, b"GET /large.bin HTTP/1.1\r\n\r\n")  # the oldest
        slow_read, slow_ended = [0], []

        def read_slowly():
            try:
                while not slow_ended:
                    chunk = slow.recv(64 << 10)
                    if not chunk:
                        slow_ended.append("closed")
                        return
                    slow_read[0] += len(chunk)
                    time.sleep(0.05)
            except OSError as e:
                slow_ended.append(str(e))

        reader = threading.Thread(target=read_slowly)
        reader.start()
        self.addCleanup(reader.join)
        self.addCleanup(slow_ended.append, "done")
        self.hold_stalled(server, CONNECTION_BOUND - 1, already=1)
        took = []
        for _ in range(3):
            started = time.monotonic()
            answer = exchange(server.port, b"GET /payload.bin HTTP/1.1\r\n\r\n", timeout=STALLED_BODY_SECONDS + 10)
            took.append(time.monotonic() - started)
            self.assertEqual(answer, ok(BIN, PAYLOAD))
        before = slow_read[0]
        time.sleep(0.5)
        report(f"fresh GETs at the bound of stalled downloads answered in "
               f"{', '.join(f'{t:.2f}' for t in took)} s (stall time {STALLED_BODY_SECONDS:g} s); "
               f"the slow reader read {slow_read[0] >> 20} MiB")
        self.assertFalse(slow_ended, "the slow reader was cut")
        self.assertGreater(slow_read[0], before, "the slow reader stopped getting bytes")
        self.assertLess(max(took), STALLED_BODY_SECONDS + 3)

    def test_peers_that_stay_silent_after_their_answer_hold_at_most_the_closers_bound(self):
        # Faster than the closer's drain time lets go of them: each is held by it for a second.
        server = self.start()
        pid = server.process.pid
        peers, lock, stop = [], threading.Lock(), time.monotonic() + 2.0

        def connect_and_stay():
            while time.monotonic() < stop and len(peers) < 6000:  # within this process's descriptors
                try:
                    s = socket.create_connection(("127.0.0.1", server.port), timeout=30)
                    s.sendall(b"GET /payload.bin HTTP/1.1\r\n\r\n")
                except OSError:
                    continue
                with lock:
                    peers.append(s)

        threads = [threading.Thread(target=connect_and_stay) for _ in range(6)]
        for t in threads:
            t.start()
        most = 0
        try:
            while any(t.is_alive() for t in threads):
                most = max(most, socket_count(pid))
                time.sleep(0.01)
        finally:
            for t in threads:
                t.join()
            close_all(peers)
        report(f"{len(peers)} peers silent after their answer in 2 s: the server held at most {most} sockets "
               f"(bound {CONNECTION_BOUND}, closer {CLOSER_HOLD})")
        self.assertLessEqual(most, CONNECTION_BOUND + CLOSER_HOLD + 1)
        self.assert_serves(server)
