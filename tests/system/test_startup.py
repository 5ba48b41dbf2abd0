"""Start-up of the real binary: banner, port policy, site root, browser launch, failures."""

import os
import select
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from server import (PREFERRED_PORTS, RUNNER, SERVER, WINDOWS, Server, banner, beyond_probe, exchange, hold_port,
                    port_is_free, platform_suite, preferred_ports_lock, shown_root)

# The bind error's text differs between systems (and wine has none for it); its code does not.
ADDRESS_IN_USE = "(os error 10048)" if WINDOWS else "Address already in use (os error 98)"
HELP_SYNOPSIS = b"Usage: ombrix-server [--no-open] [PORT] [DIRECTORY]\n"


def project_version() -> str:
    """The version that CMake's project() gives the build."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")) as f:
        for line in f:
            if line.startswith("project("):
                return line.split("VERSION", 1)[1].split()[0]
    raise AssertionError("no project() line with a VERSION")


class StartupFixture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.realpath(self.tmp.name)
        self.addCleanup(self.tmp.cleanup)

    def start(self, *args, **kwargs) -> Server:
        server = Server(*args, **kwargs)
        self.addCleanup(server.stop)
        return server


class StartupTest(StartupFixture):
    def test_banner_is_the_only_output(self):
        server = self.start("--no-open", "0", self.root)
        text = server.wait_for_banner()
        self.assertEqual(text, banner(shown_root(self.root), server.port))
        time.sleep(0.2)
        self.assertEqual(server.stdout(), text)
        self.assertEqual(server.stderr_beyond_probe(), b"")
        self.assertTrue(server.alive())

    def test_port_zero_announces_the_chosen_port(self):
        server = self.start("--no-open", "+0", self.root)
        server.wait_for_banner()
        self.assertNotEqual(server.port, 0)
        self.assertNotIn(server.port, PREFERRED_PORTS)
        with open(os.path.join(self.root, "ombrix.html"), "wb") as f:
            f.write(b"hi")
        self.assertTrue(exchange(server.port, b"GET / HTTP/1.1\r\n\r\n").endswith(b"\r\n\r\nhi"))

    def test_explicit_port_that_is_taken(self):
        holder = hold_port(0, reuse=False)
        self.addCleanup(holder.close)
        port = holder.getsockname()[1]
        server = self.start("--no-open", str(port), self.root)
        self.assertEqual(server.wait_exit(), 1)
        self.assertEqual(server.stdout(), b"")
        self.assertTrue(server.stderr().startswith(f"could not bind 127.0.0.1:{port}: ".encode()), server.stderr())
        self.assertTrue(server.stderr().endswith(f"{ADDRESS_IN_USE}\n".encode()), server.stderr())
        self.assertEqual(server.stderr().count(b"\n"), 1)

    def test_explicit_port_taken_by_a_listener_that_allows_reuse(self):
        # Address reuse on our side must not let two listeners share a port.
        holder = hold_port(0, reuse=True)
        self.addCleanup(holder.close)
        port = holder.getsockname()[1]
        server = self.start("--no-open", str(port), self.root)
        self.assertEqual(server.wait_exit(), 1)
        self.assertTrue(server.stderr().startswith(f"could not bind 127.0.0.1:{port}: ".encode()))

    def test_padded_explicit_port_is_announced_plainly(self):
        holder = hold_port(0)
        port = holder.getsockname()[1]
        holder.close()
        server = self.start("--no-open", "000" + str(port), self.root)
        server.wait_for_banner()
        self.assertEqual(server.port, port)

    def test_no_directory_serves_the_executables_directory(self):
        server = self.start("--no-open", "0")
        text = server.wait_for_banner()
        expected = shown_root(os.path.dirname(os.path.realpath(SERVER)))
        self.assertEqual(text, banner(expected, server.port))

    def test_relative_directory_is_made_absolute(self):
        os.mkdir(os.path.join(self.root, "site"))
        server = self.start("--no-open", "0", "./site/../site", cwd=self.root)
        self.assertEqual(server.wait_for_banner(), banner(shown_root(os.path.join(self.root, "site")), server.port))

    def test_missing_directory_is_served_as_typed(self):
        missing = os.path.join(self.root, "not", "there")
        server = self.start("--no-open", "0", missing)
        self.assertEqual(server.wait_for_banner(), banner(missing.encode(), server.port))
        self.assertEqual(server.stderr_beyond_probe(), b"")
        self.assertEqual(exchange(server.port, b"GET / HTTP/1.1\r\n\r\n")[:22], b"HTTP/1.1 404 Not Found")

    def test_empty_argument_is_an_empty_site_root(self):
        server = self.start("--no-open", "0", "")
        text = server.wait_for_banner()
        self.assertIn(b"\n  serving : \n", text)
        self.assertEqual(text, banner(b"", server.port))

    def test_non_ascii_site_root_is_shown_in_utf8(self):
        # Whatever the console's code page, standard output redirected to a file gets UTF-8.
        directory = os.path.join(self.root, "donn\u00e9es \u65e5\u672c")
        os.mkdir(directory)
        server = self.start("--no-open", "0", directory)
        self.assertEqual(server.wait_for_banner(), banner(shown_root(directory), server.port))

    def test_site_root_with_separators_and_c1_controls_is_shown_escaped(self):
        # Names Windows allows too: U+2028 and U+2029 end a line for some terminals and U+009B
        # starts a control sequence for others.
        directory = os.path.join(self.root, "v\u2028x\u2029y\u009b2J\u0085")
        os.mkdir(directory)
        server = self.start("--no-open", "0", directory)
        shown = shown_root(os.path.join(self.root, "v")) + b"\\u2028x\\u2029y\\u009b2J\\u0085"
        self.assertEqual(server.wait_for_banner(), banner(shown, server.port))

    def test_listener_is_ipv4_loopback_only(self):
        server = self.start("--no-open", "0", self.root)
        server.wait_for_banner()
        try:
            s6 = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        except OSError:
            s6 = None  # without an IPv6 stack nothing can reach ::1 at all
        if s6 is not None:
            with s6:
                s6.settimeout(2)
                with self.assertRaises(OSError):
                    s6.connect(("::1", server.port))
        with socket.create_connection(("127.0.0.1", server.port), timeout=2):
            pass

    def fake_opener(self) -> tuple[dict, str]:
        """An environment whose xdg-open records its arguments and the banner as it saw it,
        and makes noise on both streams."""
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(bin_dir)
        record = os.path.join(self.root, "opened")
        script = os.path.join(bin_dir, "xdg-open")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    "echo opener noise; echo opener failure >&2\n"
                    f"cat '{self.banner_file}' > '{record}.stdout'\n"
                    f"printf '%s\\n' \"$#\" \"$@\" > '{record}.tmp' && mv '{record}.tmp' '{record}'\n")
        os.chmod(script, os.stat(script).st_mode | stat.S_IEXEC)
        return dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", "")), record

    @property
    def banner_file(self) -> str:
        return os.path.join(self.root, "server-stdout")

    def wait_for_file(self, path, timeout=5.0) -> bool:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(path):
                return True
            time.sleep(0.02)
        return False

    def test_browser_is_started_on_the_viewer_url_after_the_banner(self):
        env, record = self.fake_opener()
        server = self.start("0", self.root, env=env, stdout_path=self.banner_file)
        text = server.wait_for_banner()
        self.assertTrue(self.wait_for_file(record), "the opener was not started")
        with open(record, "rb") as f:
            self.assertEqual(f.read(), f"1\nhttp://127.0.0.1:{server.port}/ombrix.html\n".encode())
        # The banner was whole when the opener ran, and nothing the opener says reaches the console.
        with open(record + ".stdout", "rb") as f:
            self.assertEqual(f.read(), text)
        self.assertEqual(server.stdout(), text)
        # Under wine the URL reaches this machine's opener through wine's own Unix streams,
        # which are the ones the test gave the server.
        self.assertIn(server.stderr_beyond_probe(), (b"", b"opener failure\n") if WINDOWS else (b"",))
        self.assertTrue(server.alive())

    def test_no_open_starts_no_browser(self):
        env, record = self.fake_opener()
        server = self.start("0", "--no-open", self.root, env=env)
        server.wait_for_banner()
        self.assertFalse(self.wait_for_file(record, timeout=1.0))

    def test_capitalised_switch_is_a_directory_and_opens_the_browser(self):
        env, record = self.fake_opener()
        server = self.start("0", "--NO-OPEN", env=env, cwd=self.root)
        self.assertEqual(server.wait_for_banner(), banner(b"--NO-OPEN", server.port))
        self.assertTrue(self.wait_for_file(record))

    def run_to_end(self, *args, env=None) -> tuple[int, bytes, bytes]:
        """Runs the program with `args` until it ends by itself: its status and both streams."""
        server = self.start(*args, env=env)
        return server.wait_exit(timeout=60), server.stdout(), server.stderr()

    def test_help_and_version_answer_on_stdout_and_end(self):
        env, record = self.fake_opener()
        # A port that is taken: an attempt to bind it would end with status 1.
        holder = hold_port(0, reuse=False)
        self.addCleanup(holder.close)
        taken = str(holder.getsockname()[1])
        version = f"ombrix-server {project_version()}\n".encode()
        status, help_text, stderr = self.run_to_end("--help", env=env)
        self.assertEqual((status, stderr), (0, b""))
        self.assertTrue(help_text.startswith(HELP_SYNOPSIS), help_text)
        for fact in (b"--no-open", b"--version", b"8080, 8081, 8082, 8083, 8084, 8090", b"status 101", b"README.md"):
            self.assertIn(fact, help_text)
        cases = [
            (["--version"], version),
            # Help wins wherever it stands, over the version too; the other arguments do nothing.
            (["--no-open", taken, self.root, "--help"], help_text),
            (["--help", taken], help_text),
            (["--version", "--help"], help_text),
            (["--help", "--version"], help_text),
            ([taken, "--version", self.root], version),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_to_end(*args, env=env), (0, expected, b""))
        # No banner was printed, so no browser either.
        self.assertFalse(self.wait_for_file(record, timeout=0.5))

    def test_help_through_a_pipe(self):
        # A pipe, as `ombrix-server --help | less` gives it. Read once the program has ended:
        # under wine a service it started may hold the pipe's other end open for a long while.
        process = subprocess.Popen([*RUNNER, SERVER, "--help"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(process.wait(timeout=60), 0)
            received = b""
            while select.select([process.stdout], [], [], 1.0)[0]:
                chunk = os.read(process.stdout.fileno(), 65536)
                if not chunk:
                    break
                received += chunk
        finally:
            process.kill()
            process.wait()
            process.stdout.close()
        self.assertTrue(received.startswith(HELP_SYNOPSIS), received)
        self.assertTrue(received.endswith(b"\n"), received)

    def test_lookalikes_of_help_and_version_are_directories(self):
        for word in ("--helpx", "-h", "--HELP", "-version"):
            with self.subTest(word=word):
                server = self.start("--no-open", "0", word, cwd=self.root)
                self.assertEqual(server.wait_for_banner(), banner(word.encode(), server.port))

    def test_missing_opener_is_silent(self):
        env = dict(os.environ, PATH=os.path.join(self.root, "empty"))
        server = self.start("0", self.root, env=env)
        server.wait_for_banner()
        time.sleep(0.3)
        self.assertEqual(server.stderr_beyond_probe(), b"")
        self.assertTrue(server.alive())
        self.assertEqual(exchange(server.port, b"GET / HTTP/1.1\r\n\r\n")[:22], b"HTTP/1.1 404 Not Found")


class PosixStartupTest(StartupFixture):
    """Arguments and program names of arbitrary bytes, and /dev/full: Linux has them, and wine
    hands a Windows program only text it has already converted. A program started through a
    symbolic link: making one on Windows takes a privilege."""

    def test_argument_that_is_not_utf8_stops_before_binding(self):
        name = os.path.join(self.root.encode(), b"caf\xe9")
        os.mkdir(name)
        server = self.start(b"--no-open", b"0", name)
        self.assertEqual(server.wait_exit(), 101)
        self.assertEqual(server.stdout(), b"")
        # No system call failed, so no "os error" is claimed.
        self.assertEqual(server.stderr(), b'argument is not valid Unicode text: "' + name[:-1] + b'\xef\xbf\xbd"\n')

    def test_argument_with_control_characters_is_reported_on_one_line(self):
        name = os.path.join(self.root.encode(), b"caf\xe9\n\x1b]0;owned\x07")
        server = self.start(b"--no-open", b"0", name)
        self.assertEqual(server.wait_exit(), 101)
        self.assertEqual(server.stderr(), b'argument is not valid Unicode text: "' + self.root.encode() +
                         b'/caf\xef\xbf\xbd\\n\\x1b]0;owned\\x07"\n')

    def test_site_root_that_is_not_utf8_is_shown_with_replacement(self):
        # Only the executable's own directory can be such a root: arguments must be UTF-8.
        directory = os.path.join(self.root.encode(), b"caf\xe9")
        os.mkdir(directory)
        copy = os.path.join(directory, b"server")
        shutil.copy(SERVER, copy)
        server = self.start("--no-open", "0", executable=copy, argv0=b"server")
        self.assertEqual(server.wait_for_banner(),
                         banner(self.root.encode() + b"/caf\xef\xbf\xbd", server.port))

    def test_site_root_with_control_characters_is_shown_escaped(self):
        # Folders unpacked from an archive may be named so: a fake viewer line, a title change
        # and a cleared screen. The banner stays its four lines and names the real port.
        directory = os.path.join(self.root, "v\n  viewer  : http://127.0.0.1:1/ombrix.html\n\x1b]0;owned\x07\x1b[2J")
        os.makedirs(directory)
        with open(os.path.join(directory, "ombrix.html"), "wb") as f:
            f.write(b"served")
        server = self.start("--no-open", "0", directory)
        text = server.wait_for_banner()
        shown = self.root.encode() + b"/v\\n  viewer  : http:/127.0.0.1:1/ombrix.html\\n\\x1b]0;owned\\x07\\x1b[2J"
        self.assertEqual(text, banner(shown, server.port))
        self.assertEqual(text.count(b"\n"), 4)
        self.assertNotIn(b"\x1b", text)
        # What is served is the folder itself, not its shown name.
        self.assertTrue(exchange(server.port, b"GET / HTTP/1.1\r\n\r\n").endswith(b"\r\n\r\nserved"))

    def test_program_started_through_a_link_serves_its_targets_directory(self):
        # A link to the program, put beside a viewer elsewhere, must not make that folder the site.
        elsewhere = os.path.join(self.root, "elsewhere")
        os.mkdir(elsewhere)
        link = os.path.join(elsewhere, "ombrix-server")
        os.symlink(os.path.realpath(SERVER), link)
        server = self.start("--no-open", "0", executable=link, argv0=link)
        expected = shown_root(os.path.dirname(os.path.realpath(SERVER)))
        self.assertEqual(server.wait_for_banner(), banner(expected, server.port))

    def test_program_started_by_a_path_that_is_not_utf8(self):
        # As a file manager starts it: by its absolute path, from a folder named in another
        # encoding. Only what the user typed must be UTF-8.
        directory = os.path.join(self.root.encode(), b"caf\xe9")
        os.mkdir(directory)
        copy = os.path.join(directory, b"ombrix-server")
        shutil.copy(SERVER, copy)
        for argv0 in (copy, b"ombrix-\xff"):
            with self.subTest(argv0=argv0):
                server = self.start("--no-open", "0", self.root, executable=copy, argv0=argv0)
                self.assertEqual(server.wait_for_banner(), banner(self.root.encode(), server.port))

    def test_banner_that_cannot_be_written(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full on this system")
        for args in (["--no-open", "0", self.root], ["--help"], ["--version"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = subprocess.run([*RUNNER, SERVER, *args], stdout=full, stderr=subprocess.PIPE, timeout=10)
                self.assertEqual(result.returncode, 101)
                self.assertEqual(beyond_probe(result.stderr),
                                 b"failed printing to stdout: No space left on device (os error 28)\n")


class WindowsStartupTest(StartupFixture):
    """A Windows command line is UTF-16 and may hold unpaired surrogates, which are not text."""

    def run_with_surrogates(self, *args) -> subprocess.CompletedProcess:
        # Files, not pipes: a wine service started meanwhile may keep a pipe open for ever.
        starter = os.environ["OMBRIX_LONE_SURROGATE_STARTER"]
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run([*RUNNER, starter, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=60).returncode
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(args, status, out.read(), err.read())

    def test_argument_with_an_unpaired_surrogate_stops_before_binding(self):
        result = self.run_with_surrogates(SERVER, "--no-open", "0", "caf{D800}")
        # The surrogate's three bytes are each an ill-formed part.
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (101, b"", b'argument is not valid Unicode text: "caf' + "\ufffd".encode() * 3 + b'"\n'))

    def test_program_name_with_an_unpaired_surrogate(self):
        # The program's own name is not what the user typed: it is not judged.
        result = self.run_with_surrogates(SERVER + "{D800}", "--version")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.startswith(b"ombrix-server "), result.stdout)


class PreferredPortTest(unittest.TestCase):
    """Needs the preferred ports: each test holds a lock file that every suite on the machine shares."""

    def setUp(self):
        lock = preferred_ports_lock()
        lock.__enter__()
        self.addCleanup(lock.__exit__, None, None, None)

    def hold(self, port):
        self.addCleanup(hold_port(port).close)

    def run_server(self) -> Server:
        server = Server("--no-open", tempfile.gettempdir())
        self.addCleanup(server.stop)
        server.wait_for_banner()
        return server

    def free_preferred_ports(self) -> list[int]:
        free = [p for p in PREFERRED_PORTS if port_is_free(p)]
        if not free:
            self.skipTest("every preferred port is taken on this machine")
        return free

    def assert_system_choice(self, port):
        self.assertNotIn(port, PREFERRED_PORTS)
        self.assertNotEqual(port, 0)

    def test_first_free_preferred_port(self):
        free = self.free_preferred_ports()
        self.assertEqual(self.run_server().port, free[0])

    def test_walk_skips_a_held_port(self):
        free = self.free_preferred_ports()
        if len(free) < 2:
            self.skipTest("fewer than two preferred ports are free on this machine")
        self.hold(free[0])
        self.assertEqual(self.run_server().port, free[1])

    def test_copies_take_the_preferred_ports_in_order(self):
        # Each copy holds its port, so the next one walks on: the free ones in list order,
        # then one of the system's choice.
        free = self.free_preferred_ports()
        ports = [self.run_server().port for _ in range(len(free) + 1)]
        self.assertEqual(ports[:-1], free)
        self.assert_system_choice(ports[-1])

    def test_all_preferred_ports_held(self):
        for p in PREFERRED_PORTS:
            if port_is_free(p):
                self.hold(p)
        self.assert_system_choice(self.run_server().port)


def load_tests(loader, tests, pattern):
    return platform_suite(tests)


if __name__ == "__main__":
    unittest.main()
