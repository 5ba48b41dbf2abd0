"""Whole responses from the real binary over raw sockets, compared byte for byte."""

import email.utils
import os
import socket
import sys
import struct
import tempfile
import threading
import time
import unittest

from server import (CONNECTION_BOUND, PEERS_UNTOLD, WINDOWS, Server, client_port, close_all, error, exchange, exchange_raw,
                    is_cut, mask_validators, not_modified, ok, open_idle, partial, platform_suite, read_all,
                    unsatisfiable)

HTML = "text/html; charset=utf-8"
BIN = "application/octet-stream"
HUNDRED = bytes(range(100))


def remove_if_present(path: str):
    if os.path.exists(path):
        os.unlink(path)


def directory(head_only=False) -> bytes:
    """The answer for a directory. Windows opens one only when asked to with backup semantics,
    which the server never asks for, so there it is not found."""
    return error("not_found" if WINDOWS else "directory", head_only)


def request(target="/hundred.bin", *headers, method="GET") -> bytes:
    lines = [f"{method} {target} HTTP/1.1", *headers, "", ""]
    return "\r\n".join(lines).encode()


class SiteFixture(unittest.TestCase):
    """One server over a small site, shared by the cases of a class."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        base = os.path.realpath(cls.tmp.name)
        cls.root = os.path.join(base, "site")
        os.mkdir(cls.root)
        cls.files = {
            "ombrix.html": b"<!doctype html><title>ombrix</title>\n",
            "hundred.bin": HUNDRED,
            "empty.txt": b"",
            "chunk.bin": os.urandom(65536),
            "chunk-and-one.bin": os.urandom(65537),
            "a+b.txt": b"plus\n",
            "donn\u00e9es.csv": b"x,y\n1,2\n",
            "sub/b.txt": b"inside\n",
            # A device name to Windows, but below a root in the "\\?\" form only a file's name.
            "CON.txt": b"a file, not the console\n",
            "sub/deeper/c.json": b"{}",
        }
        if not WINDOWS:  # a name Windows forbids
            cls.files["a?b.txt"] = b"question\n"
        for name, data in cls.files.items():
            path = os.path.join(cls.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        with open(os.path.join(base, "secret.txt"), "wb") as f:
            f.write(b"outside the site\n")
        # Made on this machine's side: under wine the link is followed and the pipe is a pipe.
        os.symlink(os.path.join(cls.root, "sub", "b.txt"), os.path.join(cls.root, "link.txt"))
        os.mkfifo(os.path.join(cls.root, "pipe.txt"))
        cls.server = Server("--no-open", "0", cls.root)
        cls.server.wait_for_banner()
        cls.port = cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def ask(self, raw: bytes, **kwargs) -> bytes:
        return exchange(self.port, raw, **kwargs)

    def check_table(self, cases):
        for raw, expected in cases:
            with self.subTest(request=raw[:120]):
                self.assertEqual(self.ask(raw), expected)
        self.assertTrue(self.server.alive())


class ConnectionTest(SiteFixture):
    def test_peer_that_sends_nothing_gets_nothing(self):
        self.assertEqual(self.ask(b"", shut_write=True), b"")
        with socket.create_connection(("127.0.0.1", client_port(self.port))):
            pass
        self.assertEqual(self.ask(request()), ok(BIN, HUNDRED))

    def test_request_lines(self):
        page = ok(HTML, self.files["ombrix.html"])
        self.check_table([
            (b"\r\n", error("bad_request")),
            (b"GET\r\n\r\n", error("bad_request")),
            (b"HEAD\r\n", error("bad_request")),
            (b"   \t\r\n", error("bad_request")),
            (b"GET /\r\n\r\n", page),
            (b"GET / HTTP/1.1\r\n\r\n", page),
            (b"GET / HTTP/9.9 and more words\r\n\r\n", page),
            (b"\t GET  /  HTTP/1.1\r\n\r\n", page),
            ("GET\u00a0/\u3000HTTP/1.1\r\n\r\n".encode(), page),
            (b"get / HTTP/1.1\r\n\r\n", error("method")),
            (b"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", error("method")),
            (b"OPTIONS * HTTP/1.1\r\n\r\n", error("method")),
            (b"GET /\xff HTTP/1.1\r\n\r\n", b""),
            # A header line the server does not use may hold any bytes; Range and Host may not.
            (b"GET / HTTP/1.1\r\nX-Bad: \xff\r\n\r\n", page),
            (b"GET / HTTP/1.1\r\nX-Bad: \xc0\xaf\r\n\r\n", page),
            (b"GET / HTTP/1.1\r\nRange: \xff\r\n\r\n", b""),
            (b"GET / HTTP/1.1\r\nHost: \xc0\xaf\r\n\r\n", b""),
        ])

    def test_method_is_judged_after_the_headers(self):
        with socket.create_connection(("127.0.0.1", client_port(self.port)), timeout=10) as s:
            s.sendall(b"get / HTTP/1.1\r\nAccept: */*\r\n")
            s.settimeout(0.3)
            with self.assertRaises(socket.timeout):
                s.recv(1)
            s.settimeout(10)
            s.sendall(b"\r\n")
            self.assertEqual(read_all(s), error("method"))

    def test_line_endings(self):
        self.check_table([
            (b"GET /hundred.bin HTTP/1.1\nRange: bytes=0-1\n\n", partial(BIN, HUNDRED, 0, 1)),
            (b"GET /hundred.bin HTTP/1.1\r\nRange: bytes=0-1\r\r\n\r\n", partial(BIN, HUNDRED, 0, 1)),
            (b"GET /hundred.bin HTTP/1.1\r\nRange: bytes=0-1\n\r\r\n", partial(BIN, HUNDRED, 0, 1)),
            # A line of blanks has no ':' and does not end the headers.
            (b"GET /hundred.bin HTTP/1.1\r\n   \r\nRange: bytes=2-3\r\n\r\n", partial(BIN, HUNDRED, 2, 3)),
        ])

    def test_headers_ended_by_the_end_of_the_stream(self):
        self.assertEqual(self.ask(b"GET /hundred.bin HTTP/1.1\r\nRange: bytes=5-9", shut_write=True),
                         partial(BIN, HUNDRED, 5, 9))
        self.assertEqual(self.ask(b"GET /hundred.bin", shut_write=True), ok(BIN, HUNDRED))

    def test_range_header_variants(self):
        slice_ = partial(BIN, HUNDRED, 0, 9)
        whole = ok(BIN, HUNDRED)
        self.check_table([
            (request("/hundred.bin", "Range: bytes=0-9"), slice_),
            (request("/hundred.bin", "RANGE: bytes=0-9"), slice_),
            (request("/hundred.bin", "range:bytes=0-9"), slice_),
            (request("/hundred.bin", " \tRange \t:  bytes=0-9 \t"), slice_),
            (request("/hundred.bin", "Range:\u00a0bytes=0-9\u3000"), slice_),
            (request("/hundred.bin", "Range: bytes=50-60", "Range: bytes=0-9"), slice_),
            (request("/hundred.bin", "Range: bytes=0-9", "Range: bytes=1-0"), unsatisfiable(100)),
            (request("/hundred.bin", "Range:"), unsatisfiable(100)),
            (request("/hundred.bin", "Range: items=0-9"), unsatisfiable(100)),
            (request("/hundred.bin", "Ranges: bytes=0-9"), whole),
            (request("/hundred.bin", "X-Range: bytes=0-9"), whole),
            (request("/hundred.bin", "Range bytes=0-9"), whole),
            (request("/hundred.bin", "Rang: bytes=0-9"), whole),
        ])

    def test_long_header_line_is_assembled(self):
        raw = request("/hundred.bin", "X-Long: " + "a" * 20000, "Range: bytes=" + " " * 9000 + "3-4")
        self.assertEqual(self.ask(raw), partial(BIN, HUNDRED, 3, 4))

    def test_head_answers_with_the_head_alone(self):
        self.check_table([
            (request("/hundred.bin", method="HEAD"), ok(BIN, HUNDRED, head_only=True)),
            (request("/hundred.bin", "Range: bytes=10-19", method="HEAD"), partial(BIN, HUNDRED, 10, 19, True)),
            (request("/hundred.bin", "Range: bytes=100-", method="HEAD"), unsatisfiable(100)),
            (request("/missing", method="HEAD"), error("not_found", head_only=True)),
            (request("/../secret.txt", method="HEAD"), error("forbidden", head_only=True)),
            (request("/sub", method="HEAD"), directory(head_only=True)),
            # Written out once: the head of an error tells the length of the body it leaves out.
            (request("/missing", method="HEAD"),
             b"HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n"
             b"Connection: close\r\n\r\n"),
        ])

    def test_many_connections_at_once_are_all_served(self):
        results = [None] * 64
        def fetch(i):
            results[i] = self.ask(request("/chunk.bin"))
        threads = [threading.Thread(target=fetch, args=(i,)) for i in range(len(results))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        expected = ok(BIN, self.files["chunk.bin"])
        self.assertTrue(all(r == expected for r in results))


    def test_every_path_closes_its_handles(self):
        fd_dir = f"/proc/{self.server.process.pid}/fd"
        if not os.path.isdir(fd_dir):
            self.skipTest("no /proc on this system")
        def settled_count(still=0.2, timeout=5.0):
            """The number of open handles once it has stayed the same for `still` seconds: a
            connection whose client has closed its side is closed a moment later."""
            count, since, deadline = len(os.listdir(fd_dir)), time.monotonic(), time.monotonic() + timeout
            while time.monotonic() - since < still and time.monotonic() < deadline:
                time.sleep(0.02)
                now = len(os.listdir(fd_dir))
                if now != count:
                    count, since = now, time.monotonic()
            return count
        # What the server sets up for its first answer, it keeps.
        self.ask(request(), shut_write=True)
        baseline = settled_count()
        raws = [b"", b"\r\n", b"get / HTTP/1.1\r\n\r\n", b"GET /\xff\r\n\r\n", request("/missing"),
                request("/sub"), request("/../x"), request("/pipe.txt"), request("/hundred.bin", "Range: bytes=x"),
                request("/hundred.bin", "Range: bytes=1-2"), request("/hundred.bin", method="HEAD"),
                request("/", "Host: attacker.example"), request("/chunk.bin")]
        for _ in range(5):
            for raw in raws:
                self.ask(raw, shut_write=True)
        self.assertEqual(settled_count(), baseline)


class IdleHoardTest(SiteFixture):
    """More idle connections than the server holds at once (a server of its own, which they fill):
    the one idle the longest is cut to make room, and a request still gets its answer."""

    def test_idle_connections_past_the_bound_leave_room_for_a_request(self):
        idle = open_idle(self.port, 600)
        self.addCleanup(close_all, idle)
        self.assertGreater(len(idle), CONNECTION_BOUND)
        self.assertEqual(self.ask(request()), ok(BIN, HUNDRED))
        self.assertTrue(is_cut(idle[0]), "the connection idle the longest was not cut")
        self.assertFalse(is_cut(idle[-1]), "the newest idle connection was cut")


class DrainingHoardTest(SiteFixture):
    """The server's places all held by answered connections whose peers have not closed their side:
    where the worker reads what its peer may still send before the close (Windows), a newcomer at
    the bound cuts that wait short rather than waiting up to a second for it to end."""

    def test_answered_connections_that_hold_the_bound_give_way_to_a_request(self):
        # Every worker is there first, waiting for the end of its head, so that all are answered
        # at once when it comes.
        peers = open_idle(self.port, CONNECTION_BOUND)
        self.addCleanup(close_all, peers)
        for s in peers:
            s.sendall(b"GET /hundred.bin HTTP/1.1\r\n")
        time.sleep(1)
        expected = ok(BIN, HUNDRED)
        for s in peers:
            s.sendall(b"\r\n")
        for s in peers:
            # The server ends its sending after the answer, so the answer reads to an end.
            self.assertEqual(mask_validators(read_all(s)), expected)
        started = time.monotonic()
        self.assertEqual(self.ask(request()), expected)
        took = time.monotonic() - started
        print(f"\n    figures: {CONNECTION_BOUND} answered connections whose peers stay: a request answered in "
              f"{took * 1000:.0f} ms", file=sys.stderr, flush=True)
        self.assertLess(took, 0.3)
        self.assertTrue(self.server.alive())


class BodyTest(SiteFixture):
    def test_files_are_served_whole(self):
        types = {".html": HTML, ".txt": "text/plain; charset=utf-8", ".csv": "text/csv; charset=utf-8",
                 ".json": "application/json", ".bin": BIN}
        for name, data in self.files.items():
            target = "/" + "".join(c if c.isascii() and c not in "?%" else
                                   "".join(f"%{b:02X}" for b in c.encode()) for c in name)
            with self.subTest(name=name):
                self.assertEqual(self.ask(request(target)), ok(types[os.path.splitext(name)[1]], data))

    def test_ranges_bring_the_files_bytes(self):
        big = self.files["chunk-and-one.bin"]
        cases = [
            ("/hundred.bin", "bytes=0-9", partial(BIN, HUNDRED, 0, 9)),
            ("/hundred.bin", "bytes=-5", partial(BIN, HUNDRED, 95, 99)),
            ("/hundred.bin", "bytes=90-", partial(BIN, HUNDRED, 90, 99)),
            ("/hundred.bin", "bytes=0-1,5-6", partial(BIN, HUNDRED, 0, 1)),
            ("/hundred.bin", "bytes=0-18446744073709551616", unsatisfiable(100)),
            ("/hundred.bin", "bytes=100-", unsatisfiable(100)),
            ("/empty.txt", "bytes=0-", unsatisfiable(0)),
            ("/chunk-and-one.bin", "bytes=65536-", partial(BIN, big, 65536, 65536)),
            ("/chunk-and-one.bin", "bytes=1-65536", partial(BIN, big, 1, 65536)),
            ("/chunk-and-one.bin", "bytes=-65537", partial(BIN, big, 0, 65536)),
        ]
        self.check_table([(request(t, "Range: " + v), e) for t, v, e in cases])

    def test_targets(self):
        page = ok(HTML, self.files["ombrix.html"])
        inside = ok("text/plain; charset=utf-8", b"inside\n")
        self.check_table([
            (request("/"), page),
            (request("//?a=1#top"), page),
            (request("/%2F"), page),
            (request("/a%3Fb.txt"), error("not_found") if WINDOWS else ok("text/plain; charset=utf-8", b"question\n")),
            (request("/a?b.txt"), error("not_found")),
            (request("/a+b.txt"), ok("text/plain; charset=utf-8", b"plus\n")),
            (request("/sub/./b.txt"), inside),
            (request("/sub//b.txt/"), inside),
            (request("/%73ub/b%2etxt"), inside),
            (request("/link.txt"), inside),
            (request("/sub%5Cb.txt"), inside),
            (request("/sub"), directory()),
            (request("/sub/"), directory()),
            (request("/."), directory()),
            # Windows file systems (and wine's view of this one) fold the case of names.
            (request("/HUNDRED.BIN"), ok(BIN, HUNDRED) if WINDOWS else error("not_found")),
            (request("/missing.txt"), error("not_found")),
            (request("/%00"), error("not_found")),
            (request("/sub/b.txt%00.html"), error("not_found")),
            (request("/../secret.txt"), error("forbidden")),
            (request("/sub/../../secret.txt"), error("forbidden")),
            (request("/sub/.."), error("forbidden")),
            (request("/%2e%2e/secret.txt"), error("forbidden")),
            (request("/%2E%2E%2Fsecret.txt"), error("forbidden")),
            (request("/..%5Csecret.txt"), error("forbidden")),
            (request("/%5Csecret.txt"), error("forbidden")),
            (request("/C:/secret.txt"), error("forbidden")),
            (request("/sub/z:"), error("forbidden")),
            (request("/%C0%AE%C0%AE/secret.txt"), error("not_found")),
            (request("/..."), error("not_found")),
            (request("/hundred.bin."), error("not_found")),
            (request("/hundred.bin%20"), error("not_found")),
            (request("/sub./b.txt"), error("not_found")),
            (request("http://example.com/ombrix.html"), error("not_found")),
        ])

    def test_special_file_is_not_served_and_does_not_block(self):
        started = time.monotonic()
        self.assertEqual(self.ask(request("/pipe.txt")), error("not_found"))
        self.assertLess(time.monotonic() - started, 5)

    def test_peer_leaving_in_the_middle_of_a_body(self):
        big = os.path.join(self.root, "large.bin")
        with open(big, "wb") as f:
            f.truncate(64 << 20)
        self.addCleanup(os.unlink, big)
        for linger in (False, True):
            with socket.create_connection(("127.0.0.1", client_port(self.port)), timeout=10) as s:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.sendall(request("/large.bin"))
                self.assertTrue(s.recv(4096).startswith(b"HTTP/1.1 200 OK\r\n"))
                if linger:  # reset instead of an orderly close
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        time.sleep(0.2)
        self.assertTrue(self.server.alive())
        self.assertEqual(self.ask(request()), ok(BIN, HUNDRED))

    def numbered_file(self, name: str, size: int) -> bytes:
        """A file of 64-byte numbered lines, so that a misplaced or missing chunk shows."""
        data = b"".join(b"%063d\n" % i for i in range(size // 64))
        with open(os.path.join(self.root, name), "wb") as f:
            f.write(data)
        self.addCleanup(remove_if_present, os.path.join(self.root, name))
        return data

    def fetch_while_changing(self, name: str, change) -> bytes:
        """Starts a GET and runs `change` after the first bytes arrive, while the server is
        still sending (it can be ahead only by what the socket buffers hold), then reads the
        rest until the server closes."""
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            # Set before connecting, so that the window it is negotiated with stays small.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 << 10)
            s.settimeout(20)
            s.connect(("127.0.0.1", client_port(self.port)))
            s.sendall(request("/" + name))
            first = s.recv(4096)
            self.assertTrue(first.startswith(b"HTTP/1.1 200 OK\r\n"), first[:40])
            change()
            return mask_validators(first + read_all(s))

    def test_file_that_shrinks_while_it_is_sent(self):
        # The server has read at most its socket buffers' worth when the file is cut to half:
        # the body ends where the file now ends, short of the announced length, and the
        # connection closes.
        data = self.numbered_file("shrinks.bin", 32 << 20)
        half = len(data) // 2
        path = os.path.join(self.root, "shrinks.bin")
        answer = self.fetch_while_changing("shrinks.bin", lambda: os.truncate(path, half))
        head = ok(BIN, data, head_only=True)
        self.assertEqual(answer[:len(head)], head)
        self.assertEqual(len(answer) - len(head), half)
        self.assertTrue(answer[len(head):] == data[:half], "the body is not the file's first half")
        self.assertTrue(self.server.alive())

    def test_a_cut_behind_what_was_sent_never_changes_the_body(self):
        # The client has read 64 KiB when the file is cut to 256 KiB; with default buffers the
        # server has handed the connection far more than that by then. Those bytes must be the
        # file's as they were read, not zeros left by the cut, so the body is a prefix of the
        # original and then the connection closes. Repeated: the race is lost only sometimes.
        data = self.numbered_file("cut.bin", 64 << 20)
        path = os.path.join(self.root, "cut.bin")
        head = ok(BIN, data, head_only=True)
        for attempt in range(4):
            with self.subTest(attempt=attempt):
                with open(path, "wb") as f:
                    f.write(data)
                with socket.create_connection(("127.0.0.1", client_port(self.port)), timeout=20) as s:
                    s.sendall(request("/cut.bin"))
                    answer = b""
                    while len(answer) < len(head) + (64 << 10):
                        chunk = s.recv(1 << 16)
                        self.assertTrue(chunk, "closed before 64 KiB of the body")
                        answer += chunk
                    os.truncate(path, 256 << 10)
                    answer = mask_validators(answer + read_all(s))  # returns at the close
                self.assertEqual(answer[:len(head)], head)
                body = answer[len(head):]
                self.assertLess(len(body), len(data), "the whole file arrived in spite of the cut")
                if body != data[:len(body)]:
                    at = next(i for i in range(len(body)) if body[i] != data[i])
                    self.fail(f"the {len(body)}-byte body differs from the file at byte {at}: {body[at:at + 16]!r}")

    def test_file_deleted_or_renamed_while_it_is_sent(self):
        # Opened with every sharing right, the file goes on being read after its name is gone.
        for name, change in (("deleted.bin", os.unlink), ("renamed.bin", lambda p: os.rename(p, p + ".old"))):
            with self.subTest(name=name):
                data = self.numbered_file(name, 8 << 20)
                path = os.path.join(self.root, name)
                self.addCleanup(remove_if_present, path + ".old")
                answer = self.fetch_while_changing(name, lambda: change(path))
                self.assertTrue(answer == ok(BIN, data), f"{len(answer)} bytes, not the {len(data)}-byte file")

    def test_file_that_grows_while_it_is_sent(self):
        # Only the length announced in the head is sent.
        data = self.numbered_file("grows.bin", 8 << 20)

        def grow():
            with open(os.path.join(self.root, "grows.bin"), "ab") as f:
                f.write(b"appended\n" * 100000)

        answer = self.fetch_while_changing("grows.bin", grow)
        self.assertTrue(answer == ok(BIN, data), f"{len(answer)} bytes, not the {len(data)}-byte file as it was")

    def test_a_client_that_pauses_then_reads_on_gets_the_whole_body(self):
        # Read fast, the server moves to its large buffer; a pause far past the stall time makes
        # it give that back and read what it held unsent again from the file. Whatever the
        # buffer did, the body is the file's, byte for byte, whole or as a range.
        data = self.numbered_file("paused.bin", 40 << 20)
        first = 1_000_003
        cases = [
            ("whole", request("/paused.bin"), ok(BIN, data)),
            ("range", request("/paused.bin", f"Range: bytes={first}-"), partial(BIN, data, first, len(data) - 1)),
        ]
        for name, raw, expected in cases:
            with self.subTest(name), socket.create_connection(("127.0.0.1", client_port(self.port)), timeout=20) as s:
                s.sendall(raw)
                answer = bytearray()
                for read_to, pause in ((16 << 20, 0.4), (24 << 20, 0.3), (30 << 20, 0.2)):
                    while len(answer) < read_to:
                        chunk = s.recv(1 << 20)
                        self.assertTrue(chunk, f"closed after {len(answer)} bytes")
                        answer += chunk
                    time.sleep(pause)
                answer = mask_validators(bytes(answer) + read_all(s))
                self.assertEqual(len(answer), len(expected))
                if answer != expected:
                    at = next(i for i in range(len(answer)) if answer[i] != expected[i])
                    self.fail(f"the answer differs from the file's at byte {at}: {bytes(answer[at:at + 16])!r}")


def validators_of(answer: bytes) -> tuple[str, str]:
    """The Last-Modified and ETag values of an answer's head, or empty texts when it has none."""
    head = answer.split(b"\r\n\r\n", 1)[0].decode()
    fields = dict(line.split(": ", 1) for line in head.split("\r\n")[1:])
    return fields.get("Last-Modified", ""), fields.get("ETag", "")


# How long after its newest time a file's stamp names one version: the step of the coarsest
# stamps (FAT's 2 s), with room for the clock read.
STAMP_STEP = 2.0


def settle():
    """Waits until every file written so far has its validators."""
    time.sleep(STAMP_STEP + 0.1)


class ValidatorsTest(SiteFixture):
    """Last-Modified and ETag describe the bytes sent, only once no other version can share them,
    and the conditional request is answered from them: 304 for a current copy, the whole file for
    a range of another version. Every answer that carries a file tells caches to ask first."""

    def write(self, name: str, data: bytes) -> str:
        path = os.path.join(self.root, name)
        with open(path, "wb") as f:
            f.write(data)
        self.addCleanup(remove_if_present, path)
        return path

    def raw(self, *args, **kwargs) -> bytes:
        return exchange_raw(self.port, request(*args, **kwargs))

    def test_validators_are_the_files(self):
        path = self.write("v.bin", b"v" * 1000)
        settle()
        status = os.stat(path)
        last_modified, tag = validators_of(self.raw("/v.bin"))
        self.assertEqual(last_modified, email.utils.formatdate(status.st_mtime_ns // 10**9, usegmt=True))
        if not WINDOWS:  # there the volume and index are the Win32 layer's, the times in 100 ns steps
            self.assertEqual(tag, f'"{status.st_size:x}-{status.st_mtime_ns:x}-{status.st_ctime_ns:x}-'
                                  f'{status.st_dev:x}-{status.st_ino:x}"')
        # The same version gives the same validators on every answer that carries the file.
        for answer in (self.raw("/v.bin", method="HEAD"), self.raw("/v.bin", "Range: bytes=1-2"),
                       self.raw("/v.bin", "Range: bytes=1-2", method="HEAD"),
                       self.raw("/v.bin", f"If-None-Match: {tag}")):
            self.assertEqual(validators_of(answer), (last_modified, tag))
            self.assertIn(b"\r\nETag: " + tag.encode() + b"\r\nCache-Control: no-cache\r\n", answer)
        # No other answer carries them, nor the cache rule.
        for answer in (self.raw("/missing"), self.raw("/v.bin", "Range: bytes=5000-"), self.raw("/sub")):
            self.assertNotIn(b"ETag", answer)
            self.assertNotIn(b"Last-Modified", answer)
            self.assertNotIn(b"Cache-Control", answer)

    def test_none_for_a_file_written_within_the_step(self):
        # Its stamp could still be shared by a version written in the same tick: no tag, no date,
        # the cache rule alone; a modification time set back leaves the change time, just now.
        data = b"n" * 300
        path = self.write("n.bin", data)
        for answer in (self.raw("/n.bin"), self.raw("/n.bin", "Range: bytes=0-9")):
            self.assertEqual(validators_of(answer), ("", ""))
        self.assertEqual(self.raw("/n.bin"), ok(BIN, data))
        self.assertEqual(self.raw("/n.bin", "Range: bytes=0-9"), partial(BIN, data, 0, 9))
        day_ago = time.time_ns() - 86_400 * 10**9
        os.utime(path, ns=(day_ago, day_ago))
        self.assertEqual(self.raw("/n.bin"), ok(BIN, data))
        settle()
        last_modified, tag = validators_of(self.raw("/n.bin"))
        self.assertEqual(last_modified, email.utils.formatdate(day_ago // 10**9, usegmt=True))
        self.assertNotEqual(tag, "")

    def test_times_beyond_what_a_stamp_holds(self):
        # 2300 does not fit in 64-bit nanoseconds (it once wrapped to 1861): no validators, and the
        # file served. 1950 fits: its date, before 1970.
        cases = [("future.bin", 10_413_792_000, ("", "")),
                 ("old.bin", -631_152_000, "Sun, 01 Jan 1950 00:00:00 GMT")]
        for name, seconds, _ in cases:
            os.utime(self.write(name, b"t" * 10), ns=(seconds * 10**9, seconds * 10**9))
        settle()
        for name, seconds, expected in cases:
            with self.subTest(name=name):
                answer = self.raw("/" + name)
                self.assertEqual(mask_validators(answer), ok(BIN, b"t" * 10))
                if isinstance(expected, tuple):
                    self.assertEqual(validators_of(answer), expected)
                else:
                    self.assertEqual(validators_of(answer)[0], expected)
                    self.assertEqual(mask_validators(self.raw("/" + name, f"If-Modified-Since: {expected}")),
                                     not_modified())

    def test_conditional_requests(self):
        data = bytes(range(256)) * 4
        self.write("c.bin", data)
        settle()
        last_modified, tag = validators_of(self.raw("/c.bin"))
        seconds = email.utils.parsedate_to_datetime(last_modified).timestamp()
        second_before = email.utils.formatdate(seconds - 1, usegmt=True)
        second_after = email.utils.formatdate(seconds + 1, usegmt=True)
        self.check_table([
            (request("/c.bin", f"If-None-Match: {tag}"), not_modified()),
            (request("/c.bin", f"If-None-Match: {tag}", method="HEAD"), not_modified()),
            (request("/c.bin", f'if-none-match: "other", W/{tag}'), not_modified()),
            (request("/c.bin", "If-None-Match: *"), not_modified()),
            (request("/c.bin", f"If-None-Match: {tag}", "Range: bytes=0-9"), not_modified()),
            (request("/c.bin", 'If-None-Match: "other"'), ok(BIN, data)),
            (request("/c.bin", 'If-None-Match: "other"', f"If-Modified-Since: {last_modified}"), ok(BIN, data)),
            (request("/c.bin", f"If-Modified-Since: {last_modified}"), not_modified()),
            (request("/c.bin", f"If-Modified-Since: {second_before}"), ok(BIN, data)),
            # A later date is a newer copy than this file, which may be an older one restored.
            (request("/c.bin", f"If-Modified-Since: {second_after}"), ok(BIN, data)),
            (request("/c.bin", "If-Modified-Since: yesterday"), ok(BIN, data)),
            (request("/c.bin", "Range: bytes=0-9", f"If-Range: {tag}"), partial(BIN, data, 0, 9)),
            (request("/c.bin", "Range: bytes=0-9", f"If-Range: W/{tag}"), ok(BIN, data)),
            (request("/c.bin", "Range: bytes=0-9", f"If-Range: {last_modified}"), ok(BIN, data)),
            (request("/c.bin", "Range: bytes=0-9", 'If-Range: "other"'), ok(BIN, data)),
            (request("/c.bin", "Range: bytes=5000-", 'If-Range: "other"'), ok(BIN, data)),
            (request("/c.bin", "Range: bytes=5000-", f"If-Range: {tag}"), unsatisfiable(len(data))),
            (request("/c.bin", 'If-Range: "other"'), ok(BIN, data)),
        ])

    def test_a_copy_restored_with_its_older_time(self):
        # As `cp -p` from a backup does: the file goes back to an older version and time. A client
        # holding the newer copy asks with that copy's date, and gets the restored file.
        path = self.write("b.bin", b"new" * 10)
        newer = time.time_ns() - 3_600 * 10**9
        os.utime(path, ns=(newer, newer))
        settle()
        newer_date, _ = validators_of(self.raw("/b.bin"))
        with open(path, "wb") as f:
            f.write(b"old" * 10)
        older = newer - 86_400 * 10**9
        os.utime(path, ns=(older, older))
        settle()
        answer = self.raw("/b.bin", f"If-Modified-Since: {newer_date}")
        self.assertEqual(mask_validators(answer), ok(BIN, b"old" * 10))

    def test_a_file_rewritten_between_two_range_reads(self):
        # The second read names the first's version: it gets the new file whole, never a range of
        # bytes that no version of the file held together with the first range's.
        old, new = b"a" * 1000, b"b" * 2000
        path = self.write("r.bin", old)
        settle()
        first = self.raw("/r.bin", "Range: bytes=0-99")
        self.assertEqual(mask_validators(first), partial(BIN, old, 0, 99))
        _, tag = validators_of(first)
        with open(path + ".new", "wb") as f:
            f.write(new)
        os.replace(path + ".new", path)
        second = self.raw("/r.bin", "Range: bytes=100-199", f"If-Range: {tag}")
        self.assertEqual(second, ok(BIN, new))  # just written: no validators yet
        settle()
        _, new_tag = validators_of(self.raw("/r.bin"))
        self.assertNotIn(new_tag, ("", tag))
        # Rewritten in place, the same length.
        with open(path, "r+b") as f:
            f.write(b"c" * 2000)
        third = self.raw("/r.bin", "Range: bytes=100-199", f"If-Range: {new_tag}")
        self.assertEqual(mask_validators(third), ok(BIN, b"c" * 2000))

    def test_same_length_rewritten_with_its_time_set_back(self):
        # As a copy that keeps times does: other bytes, the same length, the old modification
        # time to the nanosecond. The change time, which no program can set, still tells them apart.
        path = self.write("t.bin", b"1" * 500)
        settle()
        status = os.stat(path)
        _, tag = validators_of(self.raw("/t.bin"))
        with open(path, "r+b") as f:
            f.write(b"2" * 500)
        os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns))
        self.assertEqual(os.stat(path).st_mtime_ns, status.st_mtime_ns)
        answer = self.raw("/t.bin", f"If-None-Match: {tag}")
        self.assertEqual(mask_validators(answer), ok(BIN, b"2" * 500))
        settle()
        answer = self.raw("/t.bin", f"If-None-Match: {tag}")
        self.assertEqual(mask_validators(answer), ok(BIN, b"2" * 500))
        self.assertNotIn(validators_of(answer)[1], ("", tag))


class EmptySiteRootTest(unittest.TestCase):
    """An empty directory argument: the site root is empty, and names are looked up from the
    server's current directory, never from the file-system root."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.cwd = os.path.realpath(cls.tmp.name)
        os.mkdir(os.path.join(cls.cwd, "sub"))
        for name, data in {"ombrix.html": b"<p>cwd</p>", "a.txt": b"in cwd\n", "sub/b.txt": b"below\n"}.items():
            with open(os.path.join(cls.cwd, name), "wb") as f:
                f.write(data)
        cls.server = Server("--no-open", "0", "", cwd=cls.cwd)
        cls.server.wait_for_banner()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def test_requests(self):
        text = "text/plain; charset=utf-8"
        # The absolute path of a file that exists: relative to the current directory it does not.
        absolute = self.cwd + "/a.txt"
        cases = [
            (request("/"), ok(HTML, b"<p>cwd</p>")),
            (request("/a.txt"), ok(text, b"in cwd\n")),
            (request("/sub/b.txt"), ok(text, b"below\n")),
            (request("/a.txt", "Range: bytes=3-5"), partial(text, b"in cwd\n", 3, 5)),
            (request("/a.txt", method="HEAD"), ok(text, b"in cwd\n", head_only=True)),
            (request("/sub"), directory()),
            (request("/."), error("not_found")),  # nothing is left to open
            # Where the root is not in the "\\?\" form, Windows would take these for the
            # console and for a stream of a.txt: never opened as such.
            (request("/CON"), error("not_found")),
            (request("/sub/nul.txt"), error("not_found")),
            (request("/a.txt:stream"), error("not_found")),
            # There Windows would also open a.txt and sub for these: a name that ends in a dot
            # or a space is refused, as with a canonical root.
            (request("/a.txt."), error("not_found")),
            (request("/a.txt%20"), error("not_found")),
            (request("/a.txt..."), error("not_found")),
            (request("/A.TXT.%20."), error("not_found")),
            (request("/sub./b.txt"), error("not_found")),
            (request("/sub%20/b.txt"), error("not_found")),
            (request("/missing"), error("not_found")),
            (request(absolute), error("not_found")),
            (request("/" + absolute), error("not_found")),
            (request("/../a.txt"), error("forbidden")),
            (request("/%5Ca.txt"), error("forbidden")),
        ]
        for raw, expected in cases:
            with self.subTest(request=raw[:80]):
                self.assertEqual(exchange(self.server.port, raw), expected)
        self.assertTrue(os.path.exists(absolute))


class HostTest(SiteFixture):
    def test_host_must_name_the_loopback(self):
        page = ok(HTML, self.files["ombrix.html"])
        port = self.port
        self.check_table([
            (request("/"), page),
            (request("/", f"Host: 127.0.0.1:{port}"), page),
            (request("/", "Host: 127.1.2.3"), page),
            (request("/", f"Host: LOCALHOST:{port}"), page),
            (request("/", "Host: viewer.localhost"), page),
            (request("/", f"Host: [::1]:{port}"), page),
            # The absolute forms, with a trailing dot, as browsers send them when typed so.
            (request("/", "Host: localhost."), page),
            (request("/", f"Host: localhost.:{port}"), page),
            (request("/", "Host: viewer.localhost."), page),
            (request("/", f"Host: Viewer.LocalHost.:{port}"), page),
            (request("/", "Host: localhost.."), error("forbidden")),
            (request("/", "Host: localhost.attacker.example."), error("forbidden")),
            (request("/", "Host: attacker.example"), error("forbidden")),
            (request("/", f"Host: attacker.example:{port}"), error("forbidden")),
            (request("/", "Host: 127.0.0.1.attacker.example"), error("forbidden")),
            (request("/", "Host: localhost.attacker.example"), error("forbidden")),
            (request("/", "Host:"), error("forbidden")),
            (request("/", "Host: localhost", "Host: attacker.example"), error("forbidden")),
            (request("/", "Host: attacker.example", method="HEAD"), error("forbidden", head_only=True)),
            # The method is judged first.
            (request("/", "Host: attacker.example", method="PUT"), error("method")),
            # Whatever the target: a rebinding page must not learn which files exist.
            (request("/missing", "Host: attacker.example"), error("forbidden")),
            (request("/missing", "Host: attacker.example", method="HEAD"), error("forbidden", head_only=True)),
            (request("/../secret.txt", "Host: attacker.example"), error("forbidden")),
            (request("/%2e%2e/secret.txt", "Host: attacker.example"), error("forbidden")),
            (request("/sub", "Host: attacker.example"), error("forbidden")),
            (request("/pipe.txt", "Host: attacker.example"), error("forbidden")),
        ])


def fetched_as(site=None, mode=None, dest=None) -> list:
    """The Fetch Metadata lines a browser sends, those given as None left out."""
    names = ("Sec-Fetch-Site", "Sec-Fetch-Mode", "Sec-Fetch-Dest")
    return [f"{name}: {value}" for name, value in zip(names, (site, mode, dest)) if value is not None]


class FetchMetadataTest(SiteFixture):
    def test_other_sites_and_ports_get_links_to_pages_only(self):
        page = ok(HTML, self.files["ombrix.html"])
        refused = error("forbidden")
        self.check_table([
            # What another site's page pulls in: a script, an image, a style sheet, a fetch, a plugin.
            (request("/", *fetched_as("cross-site", "no-cors", "script")), refused),
            (request("/", *fetched_as("cross-site", "no-cors", "image")), refused),
            (request("/", *fetched_as("cross-site", "no-cors", "style")), refused),
            (request("/", *fetched_as("cross-site", "cors", "empty")), refused),
            (request("/", *fetched_as("cross-site", "no-cors", "empty")), refused),
            (request("/", *fetched_as("cross-site", "cors", "script")), refused),
            (request("/", *fetched_as("cross-site", "navigate", "object")), refused),
            (request("/", *fetched_as("cross-site", "navigate", "embed")), refused),
            (request("/", *fetched_as("cross-site")), refused),
            (request("/", *fetched_as("cross-site", "no-cors")), refused),
            # A mode that is no known word counts as absent: not a navigation.
            (request("/", *fetched_as("cross-site", "Navigate", "document")), refused),
            (request("/", *fetched_as("cross-site", "navigation", "document")), refused),
            # A link from another site opens the viewer in a window of its own.
            (request("/", *fetched_as("cross-site", "navigate", "document")), page),
            (request("/ombrix.html?x=1", *fetched_as("cross-site", "navigate", "document")), page),
            (request("/", *fetched_as("same-site", "navigate", "document")), page),
            # Its frames are refused: a framed viewer can be clicked through a decoy, and a frame's
            # load event tells whether a file exists.
            (request("/", *fetched_as("cross-site", "navigate", "iframe")), refused),
            (request("/", *fetched_as("cross-site", "navigate", "frame")), refused),
            (request("/", *fetched_as("cross-site", "navigate")), refused),
            (request("/", *fetched_as("cross-site", "navigate", "no-such-dest")), refused),
            (request("/", *fetched_as("same-site", "navigate", "iframe")), refused),
            # So is a navigation to anything but a page: the browser would save it as a download,
            # or show it with a load time that gives its size away. Whether the file exists or not.
            (request("/hundred.bin", *fetched_as("cross-site", "navigate", "document")), refused),
            (request("/missing.bin", *fetched_as("cross-site", "navigate", "document")), refused),
            (request("/hundred.bin", *fetched_as("cross-site", "navigate", "iframe")), refused),
            (request("/missing.bin", *fetched_as("cross-site", "navigate", "iframe")), refused),
            (request("/sub", *fetched_as("same-site", "navigate", "document")), refused),
            (request("/hundred.bin", *fetched_as("same-site", "navigate", "document")), refused),
            # A page of another program on 127.0.0.1 (another port) is the same site: the same rules.
            (request("/", *fetched_as("same-site", "no-cors", "image")), refused),
            (request("/", *fetched_as("same-site", "no-cors", "script")), refused),
            (request("/hundred.bin", *fetched_as("same-site", "cors", "empty")), refused),
            (request("/missing.bin", *fetched_as("same-site", "cors", "empty")), refused),
            # The viewer's own requests, the address bar, and every client that sends no such line.
            (request("/", *fetched_as("same-origin", "no-cors", "script")), page),
            (request("/", *fetched_as("same-origin", "cors", "empty")), page),
            (request("/", *fetched_as("same-origin", "navigate", "iframe")), page),
            (request("/hundred.bin", *fetched_as("none", "navigate", "document")), ok(BIN, HUNDRED)),
            (request("/", *fetched_as("none", "navigate", "document")), page),
            (request("/", *fetched_as(None, "no-cors", "script")), page),
            (request("/", *fetched_as(None, None, "object")), page),
            (request("/"), page),
            # A site that is no known word counts as absent: the words are lower case.
            (request("/", *fetched_as("Cross-Site", "no-cors", "script")), page),
            (request("/", *fetched_as("cross-origin", "no-cors", "script")), page),
            (request("/", *fetched_as("cross-site, same-origin", "no-cors", "script")), page),
            (request("/", *fetched_as("", "no-cors", "script")), page),
            # Names in any case, White_Space around names and values.
            (request("/", "sec-fetch-site: cross-site", "SEC-FETCH-MODE: no-cors"), refused),
            (request("/", "SEC-FETCH-SITE:cross-site"), refused),
            (request("/", " Sec-Fetch-Site \t:\t cross-site \t"), refused),
            (request("/", "sEc-FeTcH-sItE: cross-site", "SEC-FETCH-MODE: NAVIGATE"), refused),
            (request("/", "sec-fetch-site: cross-site", "sec-fetch-mode: navigate", "SEC-FETCH-DEST: DOCUMENT"),
             refused),
            (request("/", "sec-fetch-site: cross-site", "sec-fetch-mode: navigate", "SEC-FETCH-DEST: document"), page),
            (request("/", "sec-fetch-site: cross-site", "sec-fetch-mode: navigate", "sec-fetch-dest: embed"), refused),
            # Names that merely contain the words are other headers.
            (request("/", "Sec-Fetch-Sites: cross-site"), page),
            (request("/", "X-Sec-Fetch-Site: cross-site"), page),
            (request("/", "Sec-Fetch-Site cross-site"), page),
            # The last line of a name wins, as for Range.
            (request("/", "Sec-Fetch-Site: same-origin", "Sec-Fetch-Site: cross-site"), refused),
            (request("/", "Sec-Fetch-Site: cross-site", "Sec-Fetch-Site: same-origin"), page),
            (request("/", "Sec-Fetch-Site: cross-site", "Sec-Fetch-Site: unknown"), page),
            (request("/", *fetched_as("cross-site", "navigate", "document"), "Sec-Fetch-Mode: cors"), refused),
            (request("/", *fetched_as("cross-site", "cors", "empty"), "Sec-Fetch-Mode: navigate"), refused),
            (request("/", *fetched_as("cross-site", "cors", "document"), "Sec-Fetch-Mode: navigate"), page),
            (request("/", *fetched_as("cross-site", "navigate", "document"), "Sec-Fetch-Dest: object"), refused),
            (request("/", *fetched_as("cross-site", "navigate", "object"), "Sec-Fetch-Dest: document"), page),
            # The method is judged first; then the same 403 whatever the target, so that another
            # site learns nothing of which files exist.
            (request("/", *fetched_as("cross-site", "no-cors", "script"), method="PUT"), error("method")),
            (request("/", *fetched_as("cross-site", "no-cors", "script"), method="HEAD"),
             error("forbidden", head_only=True)),
            (request("/missing", *fetched_as("cross-site", "no-cors", "script")), refused),
            (request("/sub", *fetched_as("cross-site", "no-cors", "script")), refused),
            (request("/../secret.txt", *fetched_as("cross-site", "no-cors", "script")), refused),
            (request("/hundred.bin", *fetched_as("cross-site", "no-cors", "video"), "Range: bytes=0-9"), refused),
            (request("/hundred.bin", *fetched_as("same-origin", "no-cors", "video"), "Range: bytes=0-9"),
             partial(BIN, HUNDRED, 0, 9)),
            # Lines the server acts on must be UTF-8, as Range and Host.
            (request("/", *fetched_as("cross-site", "no-cors")).replace(b"cross-site", b"cross-sit\xe9"), b""),
            (request("/", *fetched_as("same-origin", "no-cors")).replace(b"no-cors", b"no-cors\xff"), b""),
            (request("/", *fetched_as("same-origin", "navigate", "document")).replace(b"document", b"\xffdocument"),
             b""),
        ])


class RequestHeadCapTest(SiteFixture):
    def send_and_collect(self, head: bytes) -> bytes:
        with socket.create_connection(("127.0.0.1", client_port(self.port)), timeout=20) as s:
            reply = []
            reader = threading.Thread(target=lambda: reply.append(read_all(s)))
            reader.start()
            try:
                s.sendall(head)
                s.shutdown(socket.SHUT_WR)
            except OSError:  # the server may reset the connection while we still send
                pass
            reader.join()
            return mask_validators(reply[0])

    def test_head_over_one_mebibyte_is_dropped(self):
        filler = [f"X-Filler-{i}: " + "f" * 1000 for i in range(1100)]
        self.assertEqual(self.send_and_collect(request("/hundred.bin", *filler)), b"")
        self.assertEqual(self.send_and_collect(b"GET /" + b"a" * (2 << 20) + b" HTTP/1.1\r\n\r\n"), b"")
        self.assertTrue(self.server.alive())

    def test_head_under_the_cap_is_answered(self):
        filler = [f"X-Filler-{i}: " + "f" * 1000 for i in range(900)]
        self.assertEqual(self.send_and_collect(request("/hundred.bin", *filler, "Range: bytes=1-2")),
                         partial(BIN, HUNDRED, 1, 2))


class UnreadBytesTest(SiteFixture):
    """Bytes that the server never reads (a pipelined request, a request body) must not cost the
    client its answer, and a peer that goes on sending must not keep the server's worker."""

    def answer_despite_unread_bytes(self, raw: bytes, later: bytes = b"", pause: float = 0) -> bytes:
        """Sends `raw` whole, and `later` `pause` seconds after it, from a thread so that a
        server that stops reading cannot block the test, reads nothing for 50 ms as a busy
        client would, then reads until the server closes."""
        with socket.create_connection(("127.0.0.1", client_port(self.port)), timeout=20) as s:
            def send():
                try:
                    s.sendall(raw)
                    if later:
                        time.sleep(pause)
                        s.sendall(later)
                except OSError:  # reset by the server
                    pass
            sender = threading.Thread(target=send)
            sender.start()
            time.sleep(0.05)
            answer = read_all(s)
            sender.join()
            return mask_validators(answer)

    def answer_after_upload(self, raw: bytes) -> bytes:
        """Sends `raw` as a client uploading a body does, 16 KiB every 5 ms, and reads the
        answer once all of it has gone; a send that fails fails the test."""
        with socket.create_connection(("127.0.0.1", client_port(self.port)), timeout=20) as s:
            for at in range(0, len(raw), 16384):
                try:
                    s.sendall(raw[at:at + 16384])
                except OSError as e:
                    self.fail(f"the upload was cut at byte {at} of {len(raw)}: {e!r}")
                time.sleep(0.005)
            return mask_validators(read_all(s))

    def assert_arrives_whole(self, answer_of, raw: bytes, expected: bytes):
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                answer = answer_of(raw)
                self.assertEqual(len(answer), len(expected), "the answer was cut short")
                self.assertTrue(answer == expected, "the answer differs")
        self.assertEqual(self.ask(request()), ok(BIN, HUNDRED))

    def test_large_answer_followed_by_pipelined_requests(self):
        data = os.urandom(3 << 20)
        with open(os.path.join(self.root, "large.bin"), "wb") as f:
            f.write(data)
        self.addCleanup(os.unlink, os.path.join(self.root, "large.bin"))
        pipelined = request("/hundred.bin") * (12 * 1024 // len(request("/hundred.bin")) + 1)
        with self.subTest(sent="with the request"):
            self.assert_arrives_whole(self.answer_despite_unread_bytes, request("/large.bin") + pipelined,
                                      ok(BIN, data))
        # A client that pipelines sends more than it has sent so far, also after the answer has
        # gone into the system's buffers: one request more in the first write is the sign.
        with self.subTest(sent="one with the request, the rest 20 ms later"):
            self.assert_arrives_whole(
                lambda raw: self.answer_despite_unread_bytes(raw, pipelined, 0.02),
                request("/large.bin") + request("/hundred.bin"), ok(BIN, data))

    def test_pipelined_request_at_any_delay(self):
        # One request alone in its write, as a browser or a pipelining client sends it, and the
        # next one after a delay: before, during or after the answer went into the system's
        # buffers. Whenever it comes, the answer arrives whole.
        data = os.urandom(1 << 20)
        with open(os.path.join(self.root, "large.bin"), "wb") as f:
            f.write(data)
        self.addCleanup(os.unlink, os.path.join(self.root, "large.bin"))
        for delay in (0, 0.001, 0.005, 0.02, 0.05):
            with self.subTest(delay_ms=delay * 1000):
                self.assert_arrives_whole(
                    lambda raw: self.answer_despite_unread_bytes(raw, request("/hundred.bin"), delay),
                    request("/large.bin"), ok(BIN, data))

    def test_405_to_a_post_with_a_body(self):
        body = b"b" * (200 * 1024)
        raw = request("/hundred.bin", f"Content-Length: {len(body)}", method="POST") + body
        self.assert_arrives_whole(self.answer_after_upload, raw, error("method"))

    def seconds_until_cut_off(self, chunk: bytes, pause: float) -> float:
        """Asks for hundred.bin, reads the whole answer up to the server's end of sending, then
        sends `chunk` every `pause` seconds until the server closes: the seconds that took, or
        infinity when it did not close within 30 s."""
        with socket.create_connection(("127.0.0.1", client_port(self.port)), timeout=30) as s:
            s.sendall(request())
            self.assertEqual(mask_validators(read_all(s)), ok(BIN, HUNDRED))
            started = time.monotonic()
            try:
                while time.monotonic() - started < 30:
                    s.sendall(chunk)
                    time.sleep(pause)
            except TimeoutError:  # the server neither reads nor closes
                return float("inf")
            except OSError:  # reset: the server has closed
                return time.monotonic() - started
            return float("inf")

    def test_peer_that_never_stops_sending_is_cut_off(self):
        # The server reads at most 1 MiB or for 1 s after its answer; the rest of the limit is
        # room for a busy machine or an emulator.
        for name, chunk, pause in (("fast", b"x" * 65536, 0), ("dribbling", b"x", 0.02)):
            with self.subTest(peer=name):
                self.assertLess(self.seconds_until_cut_off(chunk, pause), 10)
                self.assertEqual(self.ask(request()), ok(BIN, HUNDRED))
        self.assertTrue(self.server.alive())


class WindowsPeerTest(SiteFixture):
    """Under wine a native Linux program is no process the server can name: refused, where the
    start-up probe found that the system names the server's own process; served, with the probe's
    line on standard error, where it found that it cannot (a wine whose table names no process).
    The relay is served either way, as every case here is."""

    def test_a_native_client_is_refused_where_the_probe_tells_owners_apart(self):
        probe = self.server.stderr()
        print(f"\nprobe under wine: {probe!r}", file=sys.stderr)
        untold = probe == PEERS_UNTOLD
        self.assertTrue(probe == b"" or untold, probe)
        for raw in (request(), request("/missing.bin"), b"HEAD /hundred.bin HTTP/1.1\r\n\r\n"):
            with self.subTest(raw=raw), socket.create_connection(("127.0.0.1", self.port), timeout=20) as s:
                s.sendall(raw)
                answer = read_all(s)
            head_only = raw.startswith(b"HEAD")
            if untold:
                self.assertEqual(mask_validators(answer), exchange(self.port, raw))
            else:
                self.assertEqual(answer, error("forbidden", head_only=head_only))
        self.assertEqual(self.ask(request()), ok(BIN, HUNDRED))


def load_tests(loader, tests, pattern):
    return platform_suite(tests)


if __name__ == "__main__":
    unittest.main()
