"""`make run`'s build on a machine that has only a compiler, CMake and make.

Builds the server through the Makefile's own `server` target into a fresh directory, with
GoogleTest and Python hidden from CMake, then checks what was built and that it serves the
demo viewer. Also checks that a plain configure with the tests on survives a missing
GoogleTest, and that the test suites' configure does not.

    test_make_run.py --source <repository>
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
from server import PT_INTERP, PT_LOAD, Server, elf_headers, exchange  # noqa: E402

SOURCE = ""
HIDE_TEST_TOOLS = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"


def clean_env() -> dict:
    # Under `make test` the outer make's job-server settings would leak into ours.
    return {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


def read_cache(build: str) -> dict:
    entries = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if ":" in line and "=" in line and not line.startswith(("//", "#")):
                key, value = line.rstrip("\n").split("=", 1)
                entries[key.split(":")[0]] = value
    return entries


class MakeRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="ombrix-make-run-")
        cls.build = os.path.join(cls.tmp.name, "build-release")
        cls.result = subprocess.run(
            ["make", "--no-print-directory", "server", f"RELEASE_BUILD={cls.build}", "JOBS=2",
             f"CMAKE_FLAGS={HIDE_TEST_TOOLS}"],
            cwd=SOURCE, env=clean_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=540)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_builds_with_the_test_tools_hidden(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)
        server = os.path.join(self.build, "ombrix-server")
        self.assertTrue(os.access(server, os.X_OK), f"{server} was not built")

    def test_output_is_one_line(self):
        self.assertEqual(self.result.stdout, f"building ombrix-server in {self.build}/ ...\n".encode())
        self.assertEqual(self.result.stderr, b"")

    def test_builds_the_server_alone_as_release(self):
        cache = read_cache(self.build)
        self.assertEqual(cache["CMAKE_BUILD_TYPE"], "Release")
        self.assertEqual(cache["BUILD_TESTING"], "OFF")
        self.assertNotEqual(cache.get("OMBRIX_WERROR"), "ON")
        built = {name for _, _, names in os.walk(self.build) for name in names}
        self.assertNotIn("unit_tests", built)
        self.assertIn("ombrix-server", built)

    def test_server_needs_no_shared_library(self):
        elf = elf_headers(os.path.join(self.build, "ombrix-server"))
        self.assertIsNotNone(elf, "the server is not a 64-bit ELF program")
        _, types = elf
        self.assertIn(PT_LOAD, types)  # the headers were read right
        self.assertNotIn(PT_INTERP, types, "the server asks for a dynamic loader")

    def test_serves_the_demo_viewer(self):
        viewer = os.path.join(SOURCE, "examples", "viewer")
        with open(os.path.join(viewer, "ombrix.html"), "rb") as f:
            page = f.read()
        with Server("--no-open", "0", viewer, executable=os.path.join(self.build, "ombrix-server")) as running:
            running.wait_for_banner()
            answer = exchange(running.port, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:100])
        self.assertTrue(answer.endswith(b"\r\n\r\n" + page))


class ConfigureTest(unittest.TestCase):
    """Configure only: cheap, and the two sides of the test tools' switch."""

    def configure(self, *options) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory(prefix="ombrix-configure-") as build:
            return subprocess.run(["cmake", "-S", SOURCE, "-B", build, *options,
                                   "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
                                  env=clean_env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)

    def test_tests_on_without_googletest_still_configures(self):
        result = self.configure()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(b"GoogleTest not found: the unit tests are not built", result.stdout)

    def test_test_suites_stop_without_googletest(self):
        result = self.configure("-DOMBRIX_TEST_TOOLS_REQUIRED=ON")
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(b"GTest", result.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    SOURCE = os.path.abspath(args.source)
    unittest.main(argv=[sys.argv[0], "-v", *rest])
