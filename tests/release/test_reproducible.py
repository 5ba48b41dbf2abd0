"""make dist from two clones of the last commit, in different directories, at different times,
with different umasks and time zones: both must write the same four archives and
SHA256SUMS, byte for byte. A difference is named by file, and shown by diffoscope when it is
installed. Slow: three Release builds, twice.

    test_reproducible.py [--keep]     (--keep leaves the clones in the temporary directory)
"""

import hashlib
import os
import posixpath
import re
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

    def test_each_archive_holds_the_program_the_readme_the_documents_and_the_licence(self):
        dist = self.dist[0]
        documents = committed_documents(os.path.join(dist, ".."))  # the commit's, not the work tree's
        for name in self.names():
            files, modes, program, docs = read_archive(self, dist, name)
            self.assertIn(program, files, name)
            self.assertEqual(modes[program] & 0o777, 0o755, name)
            for document, text in documents.items():
                self.assertEqual(files.get(docs + document), text, f"{name}: {document}")
                self.assertEqual(modes[docs + document] & 0o777, 0o644, f"{name}: {document}")
            self.assertIn(docs + "LICENSE", files, name)
            # The manual page goes where man finds it, on Linux only.
            top = name.removesuffix(".tar.gz").removesuffix(".zip")
            page = f"{top}/share/man/man1/ombrix-server.1"
            if name.endswith(".zip"):
                self.assertFalse([n for n in files if n.endswith(".1")], name)
            else:
                with open(os.path.join(dist, "..", "man", "ombrix-server.1"), "rb") as f:  # the commit's
                    self.assertEqual(files.get(page), f.read(), name)
                self.assertEqual(modes[page] & 0o777, 0o644, name)

    def test_links_in_the_shipped_documents_reach_their_targets(self):
        for name in self.names():
            files, _, _, docs = read_archive(self, self.dist[0], name)
            shipped = {n: files[n].decode() for n in files if n.startswith(docs) and n.endswith(".md")}
            self.assertIn(docs + "README.md", shipped, name)
            self.assertEqual(broken_links(shipped, files), [], name)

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


def read_archive(test: unittest.TestCase, dist: str, name: str) -> tuple[dict, dict, str, str]:
    """The files of a release archive by path, their modes, and where its program and documents lie."""
    top = name.removesuffix(".tar.gz").removesuffix(".zip")
    if name.endswith(".zip"):
        with zipfile.ZipFile(os.path.join(dist, name)) as z:
            files = {n: z.read(n) for n in z.namelist() if not n.endswith("/")}
            modes = {n: z.getinfo(n).external_attr >> 16 for n in files}
        return files, modes, f"{top}/ombrix-server.exe", f"{top}/"
    with tarfile.open(os.path.join(dist, name)) as t:
        members = [m for m in t.getmembers() if m.isfile()]
        files = {m.name: t.extractfile(m).read() for m in members}
        modes = {m.name: m.mode for m in members}
        test.assertEqual({(m.uid, m.gid, m.uname, m.gname) for m in t.getmembers()}, {(0, 0, "", "")})
    return files, modes, f"{top}/bin/ombrix-server", f"{top}/share/doc/ombrix-server/"


def committed_documents(clone: str) -> dict[str, bytes]:
    """README.md and every file under docs/ of a checkout, by path relative to it."""
    paths = ["README.md"] + [os.path.relpath(os.path.join(d, f), clone)
                             for d, _, names in os.walk(os.path.join(clone, "docs")) for f in names]
    documents = {}
    for path in paths:
        with open(os.path.join(clone, path), "rb") as f:
            documents[path.replace(os.sep, "/")] = f.read()
    return documents


MARKDOWN_LINK = re.compile(r"\]\(([^)\s]+)\)")


def heading_anchors(text: str) -> set[str]:
    """The anchors a Markdown renderer gives the headings: lower case, punctuation dropped, spaces as hyphens."""
    anchors = set()
    for line in text.splitlines():
        if line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            anchors.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return anchors


def broken_links(documents: dict[str, str], files: dict[str, bytes]) -> list[str]:
    """Each relative link of `documents` (path -> Markdown) whose file, or heading, `files` lacks."""
    broken = []
    for path, text in documents.items():
        for link in MARKDOWN_LINK.findall(text):
            if re.match(r"[a-z]+:", link):
                continue  # a web address
            target, _, anchor = link.partition("#")
            resolved = posixpath.normpath(posixpath.join(posixpath.dirname(path), target)) if target else path
            if resolved not in files:
                broken.append(f"{path}: {link}")
            elif anchor and anchor not in heading_anchors(files[resolved].decode()):
                broken.append(f"{path}: {link} (no such heading)")
    return broken


def file_hash(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


if __name__ == "__main__":
    KEEP = "--keep" in sys.argv[1:]
    unittest.main(argv=[a for a in sys.argv if a != "--keep"], verbosity=2)
