"""Helpers for driving the built server as a child process over raw sockets, and for reading
the built program: the one fixture of every suite that starts the server (system, browser,
front door, the Windows bundle) and of the benchmark, which find it beside their own file."""

import contextlib
import fcntl
import os
import re
import socket
import struct
import subprocess
import tempfile
import time
import unittest

SERVER = os.environ.get("OMBRIX_SERVER", "")
# The Windows build runs under a runner (wine), and sees this machine's "/" as its drive Z:.
RUNNER = [os.environ["OMBRIX_SERVER_RUNNER"]] if os.environ.get("OMBRIX_SERVER_RUNNER") else []
# qemu's user-mode emulator sets the program's own argv[0] when told with -0; wine cannot.
QEMU = bool(RUNNER) and os.path.basename(RUNNER[0]).startswith("qemu-")
WINDOWS = SERVER.lower().endswith(".exe")
# Under wine the server names the process at the other end of each connection, and a native Linux
# program is none it can name: refused. Clients reach it through a relay of the Windows build's
# own under the same wine, as through the user's own forwarder (`ssh -L`).
RELAY = os.environ.get("OMBRIX_RELAY", "") if WINDOWS else ""
RELAYED = {}  # a running server's port: the port of its relay
# The start-up probe's line where the system cannot tell users' programs apart (some wines, qemu).
PEERS_UNTOLD = b"other users' programs cannot be told apart here: every program on this machine is served\n"
PREFERRED_PORTS = [8080, 8081, 8082, 8083, 8084, 8090]
BANNER_TAIL = b"  (keep this window open while you use the viewer; close it to stop)\n"


def server_limit(name: str) -> int:
    """A cap of the server's, read from its one header of caps (src/http/limits.hpp)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "http", "limits.hpp")
    with open(path) as f:
        found = re.search(rf"\b{name}\s*=\s*(\d+)\s*;", f.read())
    if not found:
        raise AssertionError(f"no {name} in {path}")
    return int(found.group(1))


# The most connections the server holds at once.
CONNECTION_BOUND = server_limit("connection_bound")


def banner(site_root: bytes, port: int) -> bytes:
    return (b"OMBRIX viewer server\n"
            b"  serving : " + site_root + b"\n"
            b"  viewer  : http://127.0.0.1:" + str(port).encode() + b"/ombrix.html\n" + BANNER_TAIL)


def shown_root(path) -> bytes:
    """The banner's text for the canonical form of the existing directory `path`: the path
    itself, or on Windows its extended-length form."""
    raw = os.fsencode(path)
    return b"\\\\?\\Z:" + raw.replace(b"/", b"\\") if WINDOWS else raw


def platform_suite(tests: unittest.TestSuite) -> unittest.TestSuite:
    """`tests` less the classes written for the other system: those named Posix... run on
    Linux only, those named Windows... against the Windows build only."""
    other = "Posix" if WINDOWS else "Windows"
    suite = unittest.TestSuite()
    for case_suite in tests:
        suite.addTests(t for t in case_suite if not type(t).__name__.startswith(other))
    return suite


def beyond_probe(stderr: bytes) -> bytes:
    """A server's standard error less the probe's line, which it prints first where the system it
    runs on cannot tell owners apart: some wines, and qemu's user mode, which passes no
    socket-diagnostics netlink through. Run natively the probe must tell them: the line stays."""
    return stderr.removeprefix(PEERS_UNTOLD) if RUNNER else stderr


class Server:
    """A running server; its standard output goes to a file so that children can read it too.
    `executable` is the program when it is not OMBRIX_SERVER's; `wrapper` a command that runs
    it (such as prlimit); `stderr` where its standard error goes instead of a file; `popen`
    more of subprocess.Popen's arguments (user, group)."""

    def __init__(self, *args, env=None, cwd=None, executable=None, argv0=None, stdout_path=None, wrapper=(),
                 stderr=None, **popen):
        self.out = (open(stdout_path, "w+b") if stdout_path else
                    tempfile.NamedTemporaryFile(prefix="ombrix-out-", delete=False))
        self.err = tempfile.NamedTemporaryFile(prefix="ombrix-err-", delete=False)
        program = executable or SERVER
        if RUNNER:  # the runner takes the program's path; its own name is not ours to choose
            name = ["-0", argv0] if QEMU and argv0 is not None else []
            argv = [*wrapper, *RUNNER, *name, program, *args]
        else:
            argv = [*wrapper, argv0 if argv0 is not None else program, *args]
        first = wrapper[0] if wrapper else RUNNER[0] if RUNNER else program
        self.process = subprocess.Popen(argv, executable=first, stdout=self.out,
                                        stderr=self.err if stderr is None else stderr, stdin=subprocess.DEVNULL,
                                        env=env, cwd=cwd, **popen)
        self.port = None
        self.relay = None

    def start_relay(self):
        """Under wine, the relay to this server's port, for client_port. A wine under load now and
        then ends a program it starts before its first line: such a relay is started again."""
        for _ in range(3):
            self.relay = subprocess.Popen([*RUNNER, RELAY, str(self.port)], stdout=subprocess.PIPE,
                                          stdin=subprocess.DEVNULL)
            line = self.relay.stdout.readline()
            if line.strip().isdigit():
                RELAYED[self.port] = int(line)
                return
            self.relay.kill()
            self.relay.wait()
        raise AssertionError(f"the relay to port {self.port} printed no port")

    def wait_for_banner(self, timeout=None) -> bytes:
        # Under wine the start-up probe reads the system's TCP table, which takes a second or more,
        # and tens of seconds while other tests hold thousands of sockets: wine looks through every
        # process's descriptors for each.
        timeout = timeout or (90.0 if WINDOWS and RUNNER else 10.0)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.stdout()
            if text.endswith(BANNER_TAIL):
                line = [l for l in text.split(b"\n") if l.startswith(b"  viewer  : ")][0]
                self.port = int(line.rsplit(b":", 1)[1].split(b"/")[0])
                # Only where the server tells owners apart does a native client differ from the
                # user's own: elsewhere the relay would add a program, and its threads, for nothing.
                if RELAY and self.relay is None and not self.stderr().startswith(PEERS_UNTOLD):
                    self.start_relay()
                return text
            if self.process.poll() is not None:
                raise AssertionError(f"server ended with {self.process.returncode}: {self.stderr()!r}")
            time.sleep(0.01)
        raise AssertionError(f"no banner within {timeout}s: {self.stdout()!r}")

    def wait_exit(self, timeout=10.0) -> int:
        return self.process.wait(timeout)

    def stdout(self) -> bytes:
        with open(self.out.name, "rb") as f:
            return f.read()

    def stderr(self) -> bytes:
        with open(self.err.name, "rb") as f:
            return f.read()

    def stderr_beyond_probe(self) -> bytes:
        return beyond_probe(self.stderr())

    def alive(self) -> bool:
        return self.process.poll() is None

    def stop(self):
        if self.relay is not None:
            RELAYED.pop(self.port, None)
            self.relay.kill()
            self.relay.wait()
            self.relay.stdout.close()
            self.relay = None
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            # Under wine the listener is closed by wineserver once it sees the process gone,
            # a moment later: the next test must find the port as a fresh machine would.
            deadline = time.monotonic() + 5
            while RUNNER and self.port and not port_is_free(self.port) and time.monotonic() < deadline:
                time.sleep(0.02)
        for f in (self.out, self.err):
            f.close()
            os.unlink(f.name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def client_port(port: int) -> int:
    """The port a client connects to for the server on `port`: its relay's under wine."""
    return RELAYED.get(port, port)


def exchange_raw(port: int, request: bytes, *, shut_write=False, timeout=10.0) -> bytes:
    """Sends `request`, optionally half-closes, and reads until the server closes."""
    with socket.create_connection(("127.0.0.1", client_port(port)), timeout=timeout) as s:
        if request:
            s.sendall(request)
        if shut_write:
            s.shutdown(socket.SHUT_WR)
        return read_all(s)


def exchange(port: int, request: bytes, **kwargs) -> bytes:
    """exchange_raw, its validator lines masked (see mask_validators)."""
    return mask_validators(exchange_raw(port, request, **kwargs))


def open_idle(port: int, count: int, batch=100, pause=0.02) -> list:
    """`count` connections that send nothing, opened `batch` at a time, `pause` seconds apart: a
    hoarder faster than the server's cuts would fill its listen queue (128), and then its
    handshakes would wait seconds for their retries. The caller closes them."""
    held = []
    try:
        while len(held) < count:
            for _ in range(min(batch, count - len(held))):
                held.append(socket.create_connection(("127.0.0.1", client_port(port)), timeout=30))
            time.sleep(pause)
    except BaseException:
        close_all(held)
        raise
    return held


def close_all(sockets):
    for s in sockets:
        s.close()


def is_cut(s: socket.socket) -> bool:
    """Whether the server has ended `s` without a byte: its end of the stream (or a reset) is
    waiting to be read. Not select(), which takes no descriptor past 1,023."""
    timeout = s.gettimeout()
    s.setblocking(False)
    try:
        return s.recv(1) == b""
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True
    finally:
        s.settimeout(timeout)


def read_all(s: socket.socket) -> bytes:
    chunks = []
    while True:
        try:
            data = s.recv(1 << 16)
        except ConnectionResetError:
            break
        if not data:
            break
        chunks.append(data)
    return b"".join(chunks)


PT_LOAD, PT_INTERP = 1, 3


def elf_headers(path) -> tuple[int, list[int]] | None:
    """The machine and the program headers' types of the 64-bit little-endian ELF file at
    `path`, or None when it is not one. A dynamically linked program names its loader in a
    PT_INTERP header."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4:6] != b"\x02\x01":  # 64-bit, little-endian
        return None
    machine, = struct.unpack_from("<H", data, 18)
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    return machine, [struct.unpack_from("<I", data, phoff + i * phentsize)[0] for i in range(phnum)]


def hold_port(port: int, reuse=True) -> socket.socket:
    """A socket listening on 127.0.0.1:port. With `reuse` it binds as the server's own listener
    does, so it takes a port whose earlier connections are still in TIME_WAIT exactly when the
    server could. Raises when the port cannot be held: a test that needs a port blocked must not
    go on as if it were."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        if reuse:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        s.listen(1)
    except OSError as e:
        s.close()
        raise AssertionError(f"cannot hold 127.0.0.1:{port}: {e}") from e
    return s


def port_is_free(port: int) -> bool:
    """Whether the server could bind `port` now (the same bind as `hold_port`)."""
    try:
        hold_port(port).close()
    except AssertionError:
        return False
    return True


PREFERRED_PORTS_LOCK = os.path.join(tempfile.gettempdir(), "ombrix-preferred-ports.lock")


def open_shared_lock_file(path) -> int:
    """A descriptor for flock on `path`, whichever user on the machine made the file first.
    Opened for reading only: flock needs no more, and another user's file in the sticky
    temporary directory cannot be opened for writing, nor opened with O_CREAT where the
    system protects such files. Made with permissions for all, whatever the umask."""
    while True:
        try:
            return os.open(path, os.O_RDONLY)
        except FileNotFoundError:
            pass
        try:
            fd = os.open(path, os.O_RDONLY | os.O_CREAT | os.O_EXCL, 0o666)
        except FileExistsError:  # another user made it between the two opens
            continue
        os.fchmod(fd, 0o666)
        return fd


@contextlib.contextmanager
def preferred_ports_lock():
    """Held by every test that starts a server without a port or holds a preferred port.
    A lock file, because CTest's resource lock covers one ctest process only and the plain
    and sanitizer suites run side by side."""
    fd = open_shared_lock_file(PREFERRED_PORTS_LOCK)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        yield
    finally:
        os.close(fd)  # closing releases the lock


# Expected responses, byte for byte.

# A file's validator lines, in their one form: they change with each write of the file, and a
# file written within the last 2 s has none, so answers are compared with them left out and the
# heads below hold none. Their values, and when they are sent, are checked against the file by the
# tests of validators.
VALIDATOR_LINES = re.compile(rb"\r\nLast-Modified: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d "
                             rb"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d GMT"
                             rb"\r\nETag: \"[0-9a-f]{1,16}(-[0-9a-f]{1,16}){4}\"\r\n")
# What a cache is told on every answer that carries a file: ask before each use.
CACHE_RULE = "Cache-Control: no-cache\r\n"


def mask_validators(answer: bytes) -> bytes:
    """`answer` with the validator lines of its head, if they are in their form, left out; the
    body is left as it is."""
    end = answer.find(b"\r\n\r\n")
    if end < 0:
        return answer
    head = VALIDATOR_LINES.sub(b"\r\n", answer[:end + 2], count=1)
    return head + answer[end + 2:]


def ok(content_type: str, body: bytes, head_only=False) -> bytes:
    head = (f"HTTP/1.1 200 OK\r\nContent-Type: {content_type}\r\nContent-Length: {len(body)}\r\n"
            f"{CACHE_RULE}Accept-Ranges: bytes\r\nConnection: close\r\n\r\n").encode()
    return head if head_only else head + body


def partial(content_type: str, data: bytes, first: int, last: int, head_only=False) -> bytes:
    body = data[first:last + 1]
    head = (f"HTTP/1.1 206 Partial Content\r\nContent-Type: {content_type}\r\nContent-Length: {len(body)}\r\n"
            f"Content-Range: bytes {first}-{last}/{len(data)}\r\n{CACHE_RULE}"
            f"Accept-Ranges: bytes\r\nConnection: close\r\n\r\n").encode()
    return head if head_only else head + body


def unsatisfiable(length: int) -> bytes:
    return (f"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */{length}\r\n"
            f"Content-Length: 0\r\nConnection: close\r\n\r\n").encode()


ERRORS = {
    "bad_request": (400, "Bad Request", "400 bad request"),
    "forbidden": (403, "Forbidden", "403 forbidden"),
    "directory": (403, "Forbidden", "403 forbidden (directory)"),
    "not_found": (404, "Not Found", "404 not found"),
    "method": (405, "Method Not Allowed", "405 method not allowed"),
}


def not_modified() -> bytes:
    return f"HTTP/1.1 304 Not Modified\r\n{CACHE_RULE}Connection: close\r\n\r\n".encode()


def error(kind: str, head_only=False) -> bytes:
    status, reason, body = ERRORS[kind]
    head = (f"HTTP/1.1 {status} {reason}\r\nContent-Type: text/plain; charset=utf-8\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
    return head if head_only else head + body.encode()
