"""The program does not depend on whether its tests are built: ombrix-server built Release from
this tree twice, as a packager's plain configure builds it (BUILD_TESTING on, CMake's default) and
as the release preset does (BUILD_TESTING off), in two fresh directories, must be the same bytes.
A test-only constant or definition that reached the program would show here.

    test_one_program.py --source <repository> [--jobs N]
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = ""
JOBS = 3


def clean_env() -> dict:
    # Under `make test` the outer make's job-server settings would leak into ours.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = str(JOBS)
    return env


def build(parent: str, testing: str) -> str:
    """ombrix-server alone, Release, with BUILD_TESTING `testing`; returns the program's path."""
    directory = os.path.join(parent, f"build-testing-{testing.lower()}")
    for command in (["cmake", "-S", SOURCE, "-B", directory, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DBUILD_TESTING={testing}"],
                    ["cmake", "--build", directory, "--target", "ombrix-server"]):
        done = subprocess.run(command, env=clean_env(), capture_output=True, text=True, timeout=900)
        if done.returncode != 0:
            raise AssertionError(f"{' '.join(command)} failed:\n{done.stdout}\n{done.stderr}")
    return os.path.join(directory, "ombrix-server")


def digest(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class OneProgramTest(unittest.TestCase):
    def test_the_program_is_the_same_with_and_without_its_tests(self):
        with tempfile.TemporaryDirectory(prefix="ombrix-one-program-") as parent:
            with_tests, without = build(parent, "ON"), build(parent, "OFF")
            self.assertEqual(digest(with_tests), digest(without),
                             "ombrix-server differs between BUILD_TESTING=ON and OFF")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--jobs", type=int, default=JOBS)
    args, rest = parser.parse_known_args()
    SOURCE, JOBS = args.source, args.jobs
    unittest.main(argv=[sys.argv[0], *rest])
