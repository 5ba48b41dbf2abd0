""".ci/install-deps against fake apt, dpkg-query, id and sudo on PATH: it installs only what is
missing, through sudo unless root, and stops before installing anything when the machine's
release lacks a package, naming the package and the release (from /etc/os-release).

    test_install_deps.py --source <repository>
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = ""

FAKES = {
    # Installed: the names in FAKE_INSTALLED, or every name when it is "*".
    "dpkg-query": """for name; do :; done
case " $FAKE_INSTALLED " in *" $name "*|" * ") echo -n "install ok installed";; *) exit 1;; esac""",
    "apt-get": 'echo "apt-get $*" >>"$FAKE_LOG"',
    # Known: every name but those in FAKE_UNKNOWN.
    "apt-cache": """for name; do :; done
case " $FAKE_UNKNOWN " in *" $name "*) echo "E: No packages found" >&2; exit 100;; esac""",
    "id": 'echo "$FAKE_UID"',
    "sudo": 'echo "sudo" >>"$FAKE_LOG"; exec "$@"',
}


def release() -> str:
    with open("/etc/os-release") as f:
        fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    return fields["PRETTY_NAME"].strip('"')


class InstallDepsTest(unittest.TestCase):
    def run_install_deps(self, *args, installed="", unknown="", uid="0"):
        with tempfile.TemporaryDirectory(prefix="ombrix-install-deps-") as tmp:
            for name, body in FAKES.items():
                path = os.path.join(tmp, name)
                with open(path, "w") as f:
                    f.write("#!/bin/bash\n" + body + "\n")
                os.chmod(path, 0o755)
            log = os.path.join(tmp, "log")
            open(log, "w").close()
            env = dict(os.environ, PATH=tmp + os.pathsep + os.environ["PATH"], FAKE_LOG=log,
                       FAKE_INSTALLED=installed, FAKE_UNKNOWN=unknown, FAKE_UID=uid)
            result = subprocess.run(["bash", os.path.join(SOURCE, ".ci", "install-deps"), *args], env=env,
                                    capture_output=True, text=True, timeout=60)
            with open(log) as f:
                return result, f.read().splitlines()

    def test_what_apt_is_asked(self):
        # (arguments, installed, unknown, uid, status, stderr, apt-get's calls, in order)
        cases = [
            (["build"], "*", "", "0", 0, "", []),
            (["build"], "g++ make", "", "0", 0, "", ["apt-get update -qq", "apt-get install -y -qq cmake"]),
            (["build"], "g++ make", "", "1000", 0, "",
             ["sudo", "apt-get update -qq", "sudo", "apt-get install -y -qq cmake"]),
            ([], "*", "", "0", 0, "", []),
            ([], "", "wine64", "0", 1, f"install-deps: {release()} has no package wine64 (or apt's sources lack it)\n",
             ["apt-get update -qq"]),
            (["build"], "g++", "cmake make", "1000", 1,
             f"install-deps: {release()} has no package cmake make (or apt's sources lack it)\n",
             ["sudo", "apt-get update -qq"]),
        ]
        for args, installed, unknown, uid, status, stderr, calls in cases:
            with self.subTest(args=args, installed=installed, unknown=unknown, uid=uid):
                result, log = self.run_install_deps(*args, installed=installed, unknown=unknown, uid=uid)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr, stderr)
                self.assertEqual(log, calls)

    def test_the_full_list_holds_the_build_list_and_the_test_tools(self):
        result, log = self.run_install_deps(installed="")
        self.assertEqual(result.returncode, 0, result.stderr)
        installed = log[-1].split()[4:]
        for package in ["g++", "cmake", "make", "libgtest-dev", "clang-19", "clang-format-19", "clang-tidy-19", "wine",
                        "qemu-user-static", "debootstrap", "libc++-19-dev", "libc++abi-19-dev", "minisign",
                        "osslsigncode", "lintian"]:
            self.assertIn(package, installed)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    SOURCE = options.source
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
