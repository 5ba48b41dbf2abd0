"""A real HTTP client agrees with the files and with the server's own heads."""

import os
import shutil
import subprocess
import tempfile
import unittest

from server import Server, client_port, mask_validators, ok, partial

CURL = shutil.which("curl")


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


if __name__ == "__main__":
    unittest.main()
