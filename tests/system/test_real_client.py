"""A real HTTP client agrees with the files and with the server's own heads."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from server import Server, client_port, mask_validators, ok, partial

CURL = shutil.which("curl")
WGET = shutil.which("wget")


@unittest.skipIf(CURL is None and os.environ.get("CI") != "true", "curl is not installed")
class CurlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.data = os.urandom(200_000)
        with open(os.path.join(cls.tmp.name, "data.csv"), "wb") as f:
            f.write(cls.data)
        cls.server = Server("--no-open", "0", cls.tmp.name)
        cls.server.wait_for_banner()
        cls.url = f"http://127.0.0.1:{client_port(cls.server.port)}/data.csv"

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def curl(self, *args) -> subprocess.CompletedProcess:
        return subprocess.run([CURL or "curl", "--silent", "--show-error", *args], capture_output=True, timeout=30)

    def test_ranges(self):
        for wanted, first, last in [("0-9", 0, 9), ("100000-", 100000, 199999), ("-7", 199993, 199999),
                                  ("65530-65545", 65530, 65545), ("0-999999", 0, 199999)]:
            with self.subTest(range=wanted):
                result = self.curl("--fail", "-r", wanted, "--write-out", "%{http_code}", self.url)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, self.data[first:last + 1] + b"206")

    def test_whole_file_and_head(self):
        result = self.curl("--fail", self.url)
        self.assertEqual(result.stdout, self.data)
        head = self.curl("-I", self.url)
        self.assertEqual(mask_validators(head.stdout), ok("text/csv; charset=utf-8", self.data, head_only=True))
        ranged = self.curl("-I", "-r", "10-19", self.url)
        self.assertEqual(mask_validators(ranged.stdout), partial("text/csv; charset=utf-8", self.data, 10, 19, head_only=True))

    def test_unsatisfiable_range(self):
        result = self.curl("-r", "300000-", "--write-out", "%{http_code}", "-o", os.devnull, self.url)
        self.assertEqual(result.stdout, b"416")


@unittest.skipIf((CURL is None or WGET is None) and os.environ.get("CI") != "true", "curl or wget is not installed")
class ConditionalClientsTest(unittest.TestCase):
    """Clients that keep a copy and ask whether it changed (`wget -N`, `curl -z`, `curl
    --etag-compare`): a 304 while the file is the same, its new bytes once rewritten, just now or
    restored with an older time."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.site, self.copies = os.path.join(tmp.name, "site"), os.path.join(tmp.name, "copies")
        os.mkdir(self.site)
        os.mkdir(self.copies)
        self.path = os.path.join(self.site, "data.csv")
        server = Server("--no-open", "0", self.site)
        self.addCleanup(server.stop)
        server.wait_for_banner()
        self.url = f"http://127.0.0.1:{client_port(server.port)}/data.csv"

    def rewrite(self, data: bytes, age: float):
        with open(self.path, "wb") as f:
            f.write(data)
        if age:
            os.utime(self.path, (time.time() - age, time.time() - age))

    def fetch(self) -> dict:
        """Each client's status, and whether its copy now holds the file's bytes."""
        def run(*argv):
            return subprocess.run(argv, cwd=self.copies, capture_output=True, timeout=30)
        wget = run(WGET or "wget", "-N", "-S", self.url)
        curl_z = run(CURL or "curl", "-sS", "-R", "-z", "z.csv", "-o", "z.csv", "-w", "%{http_code}", self.url)
        etag = run(CURL or "curl", "-sS", "--etag-compare", "tag.txt", "--etag-save", "tag.txt", "-o", "e.csv", "-w",
                   "%{http_code}", self.url)
        with open(self.path, "rb") as f:
            current = f.read()
        wget_status = 304 if b"304 Not Modified" in wget.stderr else 200 if b" 200 OK" in wget.stderr else wget.stderr
        statuses = {"wget": wget_status,
                    "curl -z": int(curl_z.stdout or 0), "curl --etag-compare": int(etag.stdout or 0)}
        copies = {}
        for client, name in (("wget", "data.csv"), ("curl -z", "z.csv"), ("curl --etag-compare", "e.csv")):
            with open(os.path.join(self.copies, name), "rb") as f:
                copies[client] = f.read() == current
        return {client: (statuses[client], copies[client]) for client in statuses}

    def test_copies_follow_the_file(self):
        every = lambda status: {c: (status, True) for c in ("wget", "curl -z", "curl --etag-compare")}
        day = 86_400
        self.rewrite(b"version,1\n" * 100, day)
        time.sleep(2.1)  # the file's answers carry validators
        self.assertEqual(self.fetch(), every(200))
        self.assertEqual(self.fetch(), every(304))
        # Rewritten just now: no validators yet, so every copy is fetched again.
        self.rewrite(b"version,2\n" * 100, 0)
        self.assertEqual(self.fetch(), every(200))
        # An older version restored with its older time, as `cp -p` from a backup does. The server
        # sends it whole to every client (wget shows the status it got); wget and curl -z then keep
        # their copies by their own rule, "newer than mine", and curl reports that as 304. The tag
        # tells the restored file apart.
        self.rewrite(b"version,0\n" * 100, 2 * day)
        time.sleep(2.1)
        self.assertEqual(self.fetch(), {"wget": (200, False), "curl -z": (304, False),
                                        "curl --etag-compare": (200, True)})
        self.assertEqual(self.fetch()["curl --etag-compare"], (304, True))


if __name__ == "__main__":
    unittest.main()
