"""Programs of other users of the machine: the server as one account serving its own 0700 folder,
its clients run as that account, as another, as root, and through forwarders of each. Linux only;
needs root to run programs as other accounts. Without root it is skipped with that reason, and
fails under CI=true."""

import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from server import SERVER, Server, error, exchange
from test_faults import needs_root, report

OWNER = 54321  # the server's account
OTHER = 54322  # another user of the machine
# The helpers run as those accounts, which cannot reach a Python installed in root's home.
PYTHON = shutil.which("python3", path="/usr/local/bin:/usr/bin:/bin") or sys.executable
SECRET = b"id,salary\n1,100000\n"
PAGE = b"<!doctype html>\n<title>private</title>\n"

def in_chroot() -> bool:
    """Whether this process's root directory is not the system's: no mount of the whole of a
    file system sits at "/" (a chroot into a folder shows none, or one of a folder)."""
    with open("/proc/self/mountinfo") as f:
        return not any(line.split()[3:5] == ["/", "/"] for line in f)


# Sends the request given in hex to the port and writes back what the server answered; from an
# IPv6 socket when an IPv6 address to connect to is given (a v4-mapped one, as dual-stack clients
# such as Java's and .NET's use by default).
CLIENT = r"""
import socket, sys
port, request = int(sys.argv[1]), bytes.fromhex(sys.argv[2])
address = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
with socket.socket(socket.AF_INET6 if ":" in address else socket.AF_INET) as s:
    s.settimeout(10)
    s.connect((address, port))
    s.sendall(request)
    chunks = []
    while True:
        try:
            data = s.recv(65536)
        except ConnectionResetError:
            break
        if not data:
            break
        chunks.append(data)
sys.stdout.buffer.write(b"".join(chunks))
"""

# A forwarder, as `ssh -L` is: it listens, prints its port, and relays every connection to the
# server's port, each direction until its end.
FORWARDER = r"""
import socket, sys, threading
upstream = int(sys.argv[1])
listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
def pump(source, sink):
    try:
        while data := source.recv(65536):
            sink.sendall(data)
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass
def relay(client):
    with client, socket.create_connection(("127.0.0.1", upstream)) as server:
        back = threading.Thread(target=pump, args=(server, client))
        back.start()
        pump(client, server)
        back.join()
while True:
    client, _ = listener.accept()
    threading.Thread(target=relay, args=(client,), daemon=True).start()
"""

# `count` connections, in waves, that each send a GET and close at once.
FLOOD = r"""
import socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
for _ in range(count):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET /secret.csv HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
"""


# Listens on every port of the range the system hands out (ip_local_port_range), prints how many
# of how many it holds, and keeps them until its standard input closes.
HOLDER = r"""
import socket, sys
with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
    low, high = map(int, f.read().split())
held = []
for port in range(low, high + 1):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        s.listen(1)
        held.append(s)
    except OSError:
        s.close()
print(len(held), high - low + 1, flush=True)
sys.stdin.read()
"""


# In a network namespace of its own: brings its loopback interface up, sets the range of ports
# the system hands out to the two given, says so and stays until its standard input closes.
NETWORK = r"""
import fcntl, socket, struct, sys
get_flags, set_flags, up = 0x8913, 0x8914, 0x1  # SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP
with socket.socket() as s:
    flags = struct.unpack("16sH14x", fcntl.ioctl(s, get_flags, struct.pack("16sH14x", b"lo", 0)))[1]
    fcntl.ioctl(s, set_flags, struct.pack("16sH14x", b"lo", flags | up))
with open("/proc/sys/net/ipv4/ip_local_port_range", "w") as f:
    f.write(f"{sys.argv[1]} {sys.argv[2]}")
print("ready", flush=True)
sys.stdin.read()
"""


# `count` idle connections, made at once and kept: each that the server ends is made again at
# once, until standard input ends. "ready" is printed once every first connect has been started.
IDLE_FLOOD = r"""
import resource, selectors, socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
selector = selectors.DefaultSelector()
def idle():
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    selector.register(s, selectors.EVENT_READ)
for _ in range(count):
    idle()
selector.register(sys.stdin, selectors.EVENT_READ)
print("ready", flush=True)
while True:
    for key, _ in selector.select():
        if key.fileobj is sys.stdin:
            sys.exit(0)
        try:
            ended = key.fileobj.recv(1) == b""
        except BlockingIOError:
            continue
        except OSError:
            ended = True
        if ended:
            selector.unregister(key.fileobj)
            key.fileobj.close()
            idle()
"""

# `count` GETs one after another, every other one sent 50 ms after its connect, as a page's late
# request is; prints, for each, the seconds from connect to the answer's end, or -1 when it was
# not answered whole.
TIMED = r"""
import socket, sys, time
port, count, path, expected = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], bytes.fromhex(sys.argv[4])
for i in range(count):
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            if i % 2:
                time.sleep(0.05)
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
            chunks = []
            while data := s.recv(65536):
                chunks.append(data)
        answered = b"".join(chunks).endswith(expected)
    except OSError:
        answered = False
    print(time.monotonic() - started - (0.05 if i % 2 else 0) if answered else -1, flush=True)
"""


def forbidden(head_only=False) -> bytes:
    return error("forbidden", head_only)


def as_account(uid: int) -> dict:
    return {"user": uid, "group": uid, "extra_groups": [], "cwd": "/"}


def request(method: str, path: str) -> bytes:
    return f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()


class PeerSite:
    """A folder of mode 0700 owned by OWNER, inside a folder that any account may pass, and a copy
    of the program that any account may run."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ombrix-peers-")
        os.chmod(self.dir, 0o755)
        self.root = os.path.join(self.dir, "private")
        os.mkdir(self.root, 0o700)
        for name, data in {"secret.csv": SECRET, "ombrix.html": PAGE}.items():
            path = os.path.join(self.root, name)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o600)
            os.chown(path, OWNER, OWNER)
        os.chown(self.root, OWNER, OWNER)
        self.server = os.path.join(self.dir, "ombrix-server")
        shutil.copy(SERVER, self.server)
        os.chmod(self.server, 0o755)

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def count_in(path: str) -> int:
    return len(os.listdir(path))


@unittest.skipUnless(sys.platform.startswith("linux"), "runs programs as other accounts on Linux")
class PeerOwnerTest(unittest.TestCase):
    def setUp(self):
        needs_root(self, "to run the server and its clients as other accounts")
        self.site = PeerSite()
        self.addCleanup(self.site.cleanup)

    def start(self, *wrapper) -> Server:
        server = Server("--no-open", "0", self.site.root, executable=self.site.server, wrapper=wrapper,
                        **as_account(OWNER))
        self.addCleanup(server.stop)
        server.wait_for_banner()
        return server

    def fetch_as(self, uid: int, port: int, raw: bytes, address: str = "127.0.0.1") -> bytes:
        done = subprocess.run([PYTHON, "-c", CLIENT, str(port), raw.hex(), address], capture_output=True, timeout=30,
                              check=True, **as_account(uid))
        return done.stdout

    def forwarder_of(self, uid: int, port: int) -> int:
        forwarder = subprocess.Popen([PYTHON, "-c", FORWARDER, str(port)], stdout=subprocess.PIPE,
                                     **as_account(uid))
        self.addCleanup(forwarder.stdout.close)
        self.addCleanup(forwarder.wait)
        self.addCleanup(forwarder.kill)
        return int(forwarder.stdout.readline())

    def test_the_owner_and_root_are_served_another_user_gets_403(self):
        server = self.start()
        self.assertEqual(server.stderr(), b"")  # the probe told owners apart
        secret = request("GET", "/secret.csv")
        with self.subTest("the owner"):
            answer = self.fetch_as(OWNER, server.port, secret)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)
            self.assertTrue(answer.endswith(SECRET), answer)
        with self.subTest("root"):
            self.assertTrue(exchange(server.port, secret).endswith(SECRET))
        # Another user learns nothing: neither the bytes nor whether a file exists.
        for method in ("GET", "HEAD"):
            for path in ("/secret.csv", "/missing.csv", "/", "/ombrix.html"):
                with self.subTest("another user", method=method, path=path):
                    answer = self.fetch_as(OTHER, server.port, request(method, path))
                    self.assertEqual(answer, forbidden(head_only=method == "HEAD"))

    def test_a_forwarder_of_the_owner_is_served_one_of_another_user_is_not(self):
        server = self.start()
        secret = request("GET", "/secret.csv")
        own = self.forwarder_of(OWNER, server.port)
        self.assertTrue(exchange(own, secret).endswith(SECRET))
        other = self.forwarder_of(OTHER, server.port)
        self.assertEqual(exchange(other, secret), forbidden())

    def test_a_flood_of_another_user_leaves_the_server_as_it_was(self):
        server = self.start()
        pid = server.process.pid
        secret = request("GET", "/secret.csv")
        self.assertTrue(self.fetch_as(OWNER, server.port, secret).endswith(SECRET))
        idle_fds, idle_threads = count_in(f"/proc/{pid}/fd"), count_in(f"/proc/{pid}/task")
        subprocess.run([PYTHON, "-c", FLOOD, str(server.port), "2000"], timeout=300, check=True,
                       **as_account(OTHER))
        self.assertTrue(self.fetch_as(OWNER, server.port, secret).endswith(SECRET))
        self.assertEqual(self.fetch_as(OTHER, server.port, secret), forbidden())
        # The last workers finish their closes a moment after their peers have gone.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if count_in(f"/proc/{pid}/fd") <= idle_fds and count_in(f"/proc/{pid}/task") <= idle_threads:
                break
            time.sleep(0.05)
        self.assertLessEqual(count_in(f"/proc/{pid}/fd"), idle_fds)
        self.assertLessEqual(count_in(f"/proc/{pid}/task"), idle_threads)

    def test_an_ipv6_socket_to_the_mapped_address_is_its_owners(self):
        if not socket.has_ipv6:
            self.skipTest("no IPv6 sockets here")
        server = self.start()
        secret = request("GET", "/secret.csv")
        mapped = "::ffff:127.0.0.1"
        answer = self.fetch_as(OWNER, server.port, secret, mapped)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)
        self.assertTrue(answer.endswith(SECRET), answer)
        for path in ("/secret.csv", "/missing.csv"):
            with self.subTest("another user", path=path):
                self.assertEqual(self.fetch_as(OTHER, server.port, request("GET", path), mapped), forbidden())

    def test_root_started_by_sudo_serves_sudos_user_alone(self):
        # As `sudo ombrix-server` starts it: root, with the user who ran sudo in SUDO_UID.
        environment = dict(os.environ, SUDO_UID=str(OWNER), SUDO_GID=str(OWNER), SUDO_USER="owner")
        server = Server("--no-open", "0", self.site.root, executable=self.site.server, env=environment)
        self.addCleanup(server.stop)
        server.wait_for_banner()
        self.assertEqual(server.stderr(), b"")
        secret = request("GET", "/secret.csv")
        with self.subTest("sudo's user"):
            self.assertTrue(self.fetch_as(OWNER, server.port, secret).endswith(SECRET))
        with self.subTest("root"):
            self.assertTrue(exchange(server.port, secret).endswith(SECRET))
        with self.subTest("another user"):
            self.assertEqual(self.fetch_as(OTHER, server.port, secret), forbidden())

    def timed_as_owner(self, port: int, count: int) -> list:
        done = subprocess.run([PYTHON, "-c", TIMED, str(port), str(count), "/secret.csv", SECRET.hex()],
                              capture_output=True, timeout=300, check=True, text=True, **as_account(OWNER))
        return [float(line) for line in done.stdout.split()]

    def test_the_owners_requests_beside_an_idle_flood_of_another_user_keep_their_time(self):
        server = self.start()
        count, flood = 100, 3000
        without = self.timed_as_owner(server.port, count)
        self.assertNotIn(-1, without)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        self.assertGreater(hard, flood + 100, "the descriptor limit is too low for the flood")
        # The flood reopens connections as fast as it can and so keeps a core busy of its own;
        # at the lowest priority it takes only what is spare, so that on a machine of two cores
        # the owner's time shows what the server makes of it, not the flood's own use of the CPU.
        flooder = subprocess.Popen(["nice", "-n", "19", PYTHON, "-c", IDLE_FLOOD, str(server.port), str(flood)],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, **as_account(OTHER))
        self.addCleanup(flooder.wait)
        self.addCleanup(flooder.stdin.close)
        self.addCleanup(flooder.stdout.close)
        self.assertEqual(flooder.stdout.readline(), b"ready\n")
        beside = self.timed_as_owner(server.port, count)
        lost = beside.count(-1)
        without.sort()
        answered = sorted(t for t in beside if t >= 0)
        report(f"the owner's {count} GETs (every other one sent 50 ms after its connect) beside {flood} idle "
               f"connections of another user: {lost} not answered; median {answered[len(answered) // 2] * 1e3:.1f} ms, "
               f"max {answered[-1] * 1e3:.1f} ms; without: median {without[count // 2] * 1e3:.1f} ms, "
               f"max {without[-1] * 1e3:.1f} ms")
        self.assertEqual(lost, 0)
        # A connect that a full listen queue dropped is retried by the kernel a second later.
        self.assertLess(answered[-1], 0.5, "a request waited as long as a dropped connect's retry")
        # Their total, not single requests, and without the slowest twentieth of each: a busy
        # machine (the other suites run beside this one) puts a few requests aside for tens of
        # milliseconds, as much as the whole run of a hundred takes.
        kept = count - count // 20
        self.assertLessEqual(sum(answered[:kept]), 2 * sum(without[:kept]))
        self.assertTrue(server.alive())

    def test_a_server_in_a_user_namespace_serves_its_creator_alone(self):
        unshare = shutil.which("unshare")
        if unshare is None:
            self.fail("unshare is not installed")
        if in_chroot():
            # The kernel makes no user namespace for a process whose root is not the system's.
            self.skipTest("inside a chroot, where no user namespace can be made")
        # Root inside maps to the owner alone: every other account, root included, reads as
        # the overflow uid there.
        server = self.start(unshare, "-U", "-r")
        self.assertEqual(server.stderr(), b"")
        secret = request("GET", "/secret.csv")
        self.assertTrue(self.fetch_as(OWNER, server.port, secret).endswith(SECRET))
        self.assertEqual(self.fetch_as(OTHER, server.port, secret), forbidden())
        self.assertEqual(exchange(server.port, secret), forbidden())


if __name__ == "__main__":
    unittest.main()


@unittest.skipUnless(sys.platform.startswith("linux"), "runs programs as other accounts on Linux")
class PortsHeldAtStartTest(unittest.TestCase):
    """Another user holds every port the system hands out while the server starts. It runs in a
    network namespace of its own, with a range of 64 ports, so that the machine's own ports (and
    the other programs that need them) are left alone."""

    RANGE = (40000, 40063)

    def setUp(self):
        needs_root(self, "to run the server and its clients as other accounts in a network namespace")
        for tool in ("unshare", "nsenter"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} is not installed")
        self.site = PeerSite()
        self.addCleanup(self.site.cleanup)
        self.network = subprocess.Popen(["unshare", "--net", PYTHON, "-c", NETWORK, *map(str, self.RANGE)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(self.network.wait)
        self.addCleanup(self.network.stdin.close)
        self.addCleanup(self.network.stdout.close)
        if self.network.stdout.readline() != b"ready\n":
            self.fail("no network namespace could be made")

    def inside(self, uid: int) -> list:
        """The command prefix that runs a program as `uid`, without root's groups, in the namespace."""
        return ["nsenter", f"--net=/proc/{self.network.pid}/ns/net", "--setuid", str(uid), "--setgid", str(uid)]

    def fetch_as(self, uid: int, port: int, raw: bytes) -> bytes:
        done = subprocess.run([*self.inside(uid), PYTHON, "-c", CLIENT, str(port), raw.hex()], capture_output=True,
                              timeout=30, check=True, cwd="/")
        return done.stdout

    def test_another_user_holding_every_port_at_start_is_still_refused(self):
        holder = subprocess.Popen([*self.inside(OTHER), PYTHON, "-c", HOLDER], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, cwd="/")
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.addCleanup(holder.stdout.close)
        held, size = map(int, holder.stdout.readline().split())
        self.assertEqual(held, size)  # every port the system would hand the probe
        # An explicit port, outside the range: the server itself needs none of those.
        server = Server("--no-open", "8080", self.site.root, executable=self.site.server,
                        wrapper=tuple(self.inside(OWNER)), cwd="/")
        self.addCleanup(server.stop)
        server.wait_for_banner()
        holder.stdin.close()
        holder.wait(timeout=10)
        secret = request("GET", "/secret.csv")
        with self.subTest("another user, once the ports are free"):
            self.assertEqual(self.fetch_as(OTHER, server.port, secret), forbidden())
        with self.subTest("the owner"):
            self.assertTrue(self.fetch_as(OWNER, server.port, secret).endswith(SECRET))
        self.assertEqual(server.stderr(), b"")  # the check stayed on
