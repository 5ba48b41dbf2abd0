"""make dist from two clones of the last commit, in different directories, at different times,
with different umasks and time zones: both must write the same four archives and
SHA256SUMS, byte for byte. A difference is named by file, and shown by diffoscope when it is
installed. Slow: three Release builds, twice.

    test_reproducible.py [--keep]     (--keep leaves the clones in the temporary directory)
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile

REPO = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "rev-parse", "--show-toplevel"],
                      check=True, capture_output=True, text=True).stdout.strip()
KEEP = False


def version() -> str:
    with open(os.path.join(REPO, "CMakeLists.txt")) as f:
        for line in f:
            if line.startswith("project("):
                return line.split("VERSION", 1)[1].split()[0]
    raise AssertionError("no project() line with a VERSION")


def make_dist(parent: str, commit: str, umask: int, env: dict) -> tuple[str, float]:
    """Clones `commit` into `parent`, runs make dist there and returns its dist/ and the time taken."""
    clone = os.path.join(parent, "ombrix")
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", REPO, clone], check=True)
    subprocess.run(["git", "-C", clone, "checkout", "--quiet", "--detach", commit], check=True)
    started = time.monotonic()
    old = os.umask(umask)
    try:
        result = subprocess.run(["make", "-C", clone, "dist"], env=env, capture_output=True, text=True)
    finally:
        os.umask(old)
    if result.returncode != 0:
        raise AssertionError(f"make dist failed in {clone}:\n{result.stdout}\n{result.stderr}")
    return os.path.join(clone, "dist"), time.monotonic() - started


class ReproducibleDistTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        commit = subprocess.run(["git", "-C", REPO, "rev-parse", "HEAD"], check=True, capture_output=True,
                                text=True).stdout.strip()
        # A make that runs this test must not hand its flags to the clones' makes.
        base = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "CMAKE_FLAGS")}
        cls.tmp = tempfile.mkdtemp(prefix="ombrix-dist-")
        first = os.path.join(cls.tmp, "a")
        second = os.path.join(cls.tmp, "second-clone", "at", "a", "longer", "path")
        os.makedirs(first)
        os.makedirs(second)
        cls.dist = []
        for parent, umask, env in ((first, 0o022, dict(base, TZ="UTC")),
                                   (second, 0o002, dict(base, TZ="Pacific/Kiritimati"))):
            dist, seconds = make_dist(parent, commit, umask, env)
            print(f"\n    make dist in {parent}: {seconds:.0f} s", file=sys.stderr, flush=True)
            cls.dist.append(dist)

    @classmethod
    def tearDownClass(cls):
        if KEEP:
            print(f"\n    clones kept in {cls.tmp}", file=sys.stderr)
        else:
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def names(self) -> list[str]:
        v = version()
        return [f"ombrix-server-{v}-linux-x86_64.tar.gz", f"ombrix-server-{v}-linux-aarch64.tar.gz",
                f"ombrix-server-{v}-windows-x86_64.zip"]

    def test_four_files_whose_sums_check(self):
        for dist in self.dist:
            self.assertEqual(sorted(os.listdir(dist)), sorted(self.names() + ["SHA256SUMS"]))
            check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist, capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            self.assertEqual(check.stdout.count(": OK\n"), 3, check.stdout)

    def test_each_archive_holds_the_program_the_readme_and_the_licence(self):
        dist = self.dist[0]
        with open(os.path.join(dist, "..", "README.md"), "rb") as f:  # the commit's, not the work tree's
            readme = f.read()
        for name in self.names():
            top = name.removesuffix(".tar.gz").removesuffix(".zip")
            if name.endswith(".zip"):
                with zipfile.ZipFile(os.path.join(dist, name)) as z:
                    files = {n: z.read(n) for n in z.namelist() if not n.endswith("/")}
                    modes = {n: z.getinfo(n).external_attr >> 16 for n in files}
                program, docs = f"{top}/ombrix-server.exe", f"{top}/"
            else:
                with tarfile.open(os.path.join(dist, name)) as t:
                    members = [m for m in t.getmembers() if m.isfile()]
                    files = {m.name: t.extractfile(m).read() for m in members}
                    modes = {m.name: m.mode for m in members}
                    self.assertEqual({(m.uid, m.gid, m.uname, m.gname) for m in t.getmembers()}, {(0, 0, "", "")})
                program, docs = f"{top}/bin/ombrix-server", f"{top}/share/doc/ombrix-server/"
            self.assertIn(program, files, name)
            self.assertEqual(modes[program] & 0o777, 0o755, name)
            self.assertEqual(files[docs + "README.md"], readme, name)
            self.assertIn(docs + "LICENSE", files, name)
            self.assertEqual(modes[docs + "README.md"] & 0o777, 0o644, name)

    def test_two_clones_give_the_same_bytes(self):
        sums = []
        for dist in self.dist:
            with open(os.path.join(dist, "SHA256SUMS")) as f:
                sums.append(f.read())
        differing = [n for n in sorted(os.listdir(self.dist[0]))
                     if file_hash(os.path.join(self.dist[0], n)) != file_hash(os.path.join(self.dist[1], n))]
        if differing and shutil.which("diffoscope"):
            for name in differing:
                out = subprocess.run(["diffoscope", "--text", "-", "--max-text-report-size", "20000",
                                      *(os.path.join(d, name) for d in self.dist)], capture_output=True, text=True)
                print(f"\n    diffoscope {name}:\n{out.stdout}", file=sys.stderr)
        self.assertEqual(differing, [], f"differ between the clones:\n{sums[0]}\n{sums[1]}")
        print(f"\n    SHA256SUMS of both clones:\n{sums[0]}", file=sys.stderr)


def file_hash(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


if __name__ == "__main__":
    KEEP = "--keep" in sys.argv[1:]
    unittest.main(argv=[a for a in sys.argv if a != "--keep"], verbosity=2)
