"""The release set. make dist from two clones of the last commit, in different directories, at
different times, with different umasks and time zones: both must write the same archives, Debian
packages and SHA256SUMS, byte for byte, and say that the set is unsigned. A difference is named
by file, and shown by diffoscope when it is installed. Then make dist in a third clone with a
throwaway minisign key and a throwaway code-signing certificate, each with a password in a file:
the documented checks pass on it and refuse a changed byte, each signed .exe (x86_64 and ARM64)
verifies and gives the reproducible .exe with its signature taken off, the x86_64 one serves the
demo under wine, and no secret lands in the set or the logs. The Debian packages pass lintian and
their programs serve the demo (the ARM one under qemu); the macOS programs and the ARM64 .exe,
which nothing here runs, pass the cross suite's checks as shipped. Slow: six Release builds,
three times.

    test_reproducible.py [--keep]     (--keep leaves the clones in the temporary directory)
"""

import gzip
import hashlib
import io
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
import server  # noqa: E402

REPO = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "rev-parse", "--show-toplevel"],
                      check=True, capture_output=True, text=True).stdout.strip()
KEEP = False


def version() -> str:
    with open(os.path.join(REPO, "CMakeLists.txt")) as f:
        for line in f:
            if line.startswith("project("):
                return line.split("VERSION", 1)[1].split()[0]
    raise AssertionError("no project() line with a VERSION")


def make_dist(parent: str, commit: str, umask: int, env: dict, *args: str) -> tuple[str, str, float]:
    """Clones `commit` into `parent`, runs make dist there (with `args`) and returns its dist/,
    what make printed, and the time taken."""
    clone = os.path.join(parent, "ombrix")
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", REPO, clone], check=True)
    subprocess.run(["git", "-C", clone, "checkout", "--quiet", "--detach", commit], check=True)
    started = time.monotonic()
    old = os.umask(umask)
    try:
        result = subprocess.run(["make", "-C", clone, "dist", *args], env=env, capture_output=True, text=True)
    finally:
        os.umask(old)
    if result.returncode != 0:
        raise AssertionError(f"make dist failed in {clone}:\n{result.stdout}\n{result.stderr}")
    return os.path.join(clone, "dist"), result.stdout + result.stderr, time.monotonic() - started


def throwaway_keys(directory: str) -> dict:
    """A minisign key pair and a self-signed code-signing certificate, each secret with a password
    kept in a file, as a publisher keeps them; and a second certificate that signed nothing."""
    os.makedirs(directory)
    keys = {name: os.path.join(directory, name) for name in (
        "minisign.key", "minisign.pub", "minisign.password", "signer.pem", "signer.key", "signer.p12",
        "signer.password", "stranger.pem", "stranger.key")}
    keys["minisign password"] = "minisign-password-" + os.urandom(8).hex()
    keys["pfx password"] = "pfx-password-" + os.urandom(8).hex()
    with open(keys["minisign.password"], "w") as f:
        f.write(keys["minisign password"] + "\n")
    with open(keys["signer.password"], "w") as f:
        f.write(keys["pfx password"] + "\n")
    password_twice = (keys["minisign password"] + "\n") * 2
    subprocess.run(["minisign", "-G", "-p", keys["minisign.pub"], "-s", keys["minisign.key"]],
                   input=password_twice, capture_output=True, text=True, check=True)
    for name in ("signer", "stranger"):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", f"/CN=ombrix-server throwaway {name}", "-addext", "keyUsage=digitalSignature",
                        "-addext", "extendedKeyUsage=codeSigning", "-keyout", keys[f"{name}.key"],
                        "-out", keys[f"{name}.pem"]], capture_output=True, check=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", keys["signer.key"], "-in", keys["signer.pem"],
                    "-out", keys["signer.p12"], "-passout", "file:" + keys["signer.password"]],
                   capture_output=True, check=True)
    return keys


TMP = ""
DIST = []          # the unsigned make dist of the two clones
SIGNED = ""        # the signed one
OUTPUT = []        # what make printed, for the unsigned two then the signed one
KEYS = {}


def setUpModule():
    global TMP, SIGNED, KEYS
    commit = subprocess.run(["git", "-C", REPO, "rev-parse", "HEAD"], check=True, capture_output=True,
                            text=True).stdout.strip()
    # A make that runs this test must not hand its flags, nor signing keys, to the clones' makes.
    base = {k: v for k, v in os.environ.items()
            if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "CMAKE_FLAGS")
            and not k.startswith(("MINISIGN_", "AUTHENTICODE_"))}
    TMP = tempfile.mkdtemp(prefix="ombrix-dist-")
    KEYS = throwaway_keys(os.path.join(TMP, "keys"))
    first = os.path.join(TMP, "a")
    second = os.path.join(TMP, "second-clone", "at", "a", "longer", "path")
    signed = os.path.join(TMP, "signed")
    signing = [f"MINISIGN_KEY={KEYS['minisign.key']}", f"MINISIGN_PASSWORD_FILE={KEYS['minisign.password']}",
               f"AUTHENTICODE_PFX={KEYS['signer.p12']}", f"AUTHENTICODE_PASSWORD_FILE={KEYS['signer.password']}"]
    for parent, umask, env, args in ((first, 0o022, dict(base, TZ="UTC"), []),
                                     (second, 0o002, dict(base, TZ="Pacific/Kiritimati"), []),
                                     (signed, 0o022, dict(base, TZ="UTC"), signing)):
        os.makedirs(parent)
        dist, output, seconds = make_dist(parent, commit, umask, env, *args)
        named = "".join(a.split("=")[0] + "=... " for a in args)
        print(f"\n    make dist {named}in {parent}: {seconds:.0f} s", file=sys.stderr, flush=True)
        OUTPUT.append(output)
        if args:
            SIGNED = dist
        else:
            DIST.append(dist)


def tearDownModule():
    if KEEP:
        print(f"\n    clones kept in {TMP}", file=sys.stderr)
    else:
        shutil.rmtree(TMP, ignore_errors=True)


def archive_names() -> list[str]:
    v = version()
    return [f"ombrix-server-{v}-linux-x86_64.tar.gz", f"ombrix-server-{v}-linux-aarch64.tar.gz",
            f"ombrix-server-{v}-windows-x86_64.zip", f"ombrix-server-{v}-macos-x86_64.tar.gz",
            f"ombrix-server-{v}-macos-arm64.tar.gz", f"ombrix-server-{v}-windows-arm64.zip"]


def windows_zips() -> list[str]:
    return [n for n in archive_names() if n.endswith(".zip")]


def macos_archives() -> list[str]:
    return [n for n in archive_names() if "-macos-" in n]


def debian_names() -> list[str]:
    return [f"ombrix-server_{version()}_amd64.deb", f"ombrix-server_{version()}_arm64.deb"]


class ReproducibleDistTest(unittest.TestCase):
    def test_archives_and_packages_whose_sums_check_and_the_set_said_unsigned(self):
        for dist, output in zip(DIST, OUTPUT):
            self.assertEqual(sorted(os.listdir(dist)), sorted(archive_names() + debian_names() + ["SHA256SUMS"]))
            check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist, capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            self.assertEqual(check.stdout.count(": OK\n"), 8, check.stdout)
            self.assertIn("the set is unsigned", output)
            self.assertIn("ombrix-server.exe: not signed", output)

    def test_each_archive_holds_the_program_the_readme_the_documents_and_the_licence(self):
        dist = DIST[0]
        documents = committed_documents(os.path.join(dist, ".."))  # the commit's, not the work tree's
        for name in archive_names():
            files, modes, program, docs = read_archive(self, dist, name)
            self.assertIn(program, files, name)
            self.assertEqual(modes[program] & 0o777, 0o755, name)
            for document, text in documents.items():
                self.assertEqual(files.get(docs + document), text, f"{name}: {document}")
                self.assertEqual(modes[docs + document] & 0o777, 0o644, f"{name}: {document}")
            self.assertIn(docs + "LICENSE", files, name)
            # The manual page goes where man finds it, on Linux and macOS.
            top = name.removesuffix(".tar.gz").removesuffix(".zip")
            page = f"{top}/share/man/man1/ombrix-server.1"
            if name.endswith(".zip"):
                self.assertFalse([n for n in files if n.endswith(".1")], name)
            else:
                with open(os.path.join(dist, "..", "man", "ombrix-server.1"), "rb") as f:  # the commit's
                    self.assertEqual(files.get(page), f.read(), name)
                self.assertEqual(modes[page] & 0o777, 0o644, name)

    def test_links_in_the_shipped_documents_reach_their_targets(self):
        for name in archive_names():
            files, _, _, docs = read_archive(self, DIST[0], name)
            shipped = {n: files[n].decode() for n in files if n.startswith(docs) and n.endswith(".md")}
            self.assertIn(docs + "README.md", shipped, name)
            self.assertEqual(broken_links(shipped, files), [], name)

    def test_two_clones_give_the_same_bytes(self):
        sums = []
        for dist in DIST:
            with open(os.path.join(dist, "SHA256SUMS")) as f:
                sums.append(f.read())
        differing = [n for n in sorted(os.listdir(DIST[0]))
                     if file_hash(os.path.join(DIST[0], n)) != file_hash(os.path.join(DIST[1], n))]
        if differing and shutil.which("diffoscope"):
            for name in differing:
                out = subprocess.run(["diffoscope", "--text", "-", "--max-text-report-size", "20000",
                                      *(os.path.join(d, name) for d in DIST)], capture_output=True, text=True)
                print(f"\n    diffoscope {name}:\n{out.stdout}", file=sys.stderr)
        self.assertEqual(differing, [], f"differ between the clones:\n{sums[0]}\n{sums[1]}")
        print(f"\n    SHA256SUMS of both clones:\n{sums[0]}", file=sys.stderr)


def user_checks(dist: str) -> tuple[subprocess.CompletedProcess, subprocess.CompletedProcess]:
    """The two commands docs/releases.md gives a user, run in the folder of the downloads."""
    signature = subprocess.run(["minisign", "-Vm", "SHA256SUMS", "-p", KEYS["minisign.pub"]], cwd=dist,
                               capture_output=True, text=True)
    sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist, capture_output=True, text=True)
    return signature, sums


def flip_a_byte(path: str):
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0x01]))


def zip_files(path: str) -> dict[str, bytes]:
    with zipfile.ZipFile(path) as z:
        return {n: z.read(n) for n in z.namelist() if not n.endswith("/")}


def osslsigncode(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run(["osslsigncode", *args], capture_output=True, text=True)


class SignedReleaseTest(unittest.TestCase):
    """make dist MINISIGN_KEY=... AUTHENTICODE_PFX=..., with passwords in files."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="check-", dir=TMP)
        self.zip = windows_zips()[0]  # x86_64, which wine runs

    @staticmethod
    def exes(zip_name: str) -> list[str]:
        top = zip_name.removesuffix(".zip")
        return [f"{top}/ombrix-server.exe", f"{top}/ombrix-viewer/ombrix-server.exe"]

    def signed_exe(self, zip_name: str) -> str:
        path = os.path.join(self.tmp, zip_name + ".signed.exe")
        with open(path, "wb") as f:
            f.write(zip_files(os.path.join(SIGNED, zip_name))[self.exes(zip_name)[0]])
        return path

    def test_only_the_signature_and_the_exe_depend_on_the_keys(self):
        self.assertEqual(sorted(os.listdir(SIGNED)),
                         sorted(archive_names() + debian_names() + ["SHA256SUMS", "SHA256SUMS.minisig"]))
        self.assertIn("ombrix-server.exe: signed (Authenticode)", OUTPUT[2])
        self.assertIn("SHA256SUMS.minisig: SHA256SUMS signed", OUTPUT[2])
        self.assertNotIn("unsigned", OUTPUT[2])
        for name in [n for n in archive_names() if n not in windows_zips()] + debian_names():
            self.assertEqual(file_hash(os.path.join(SIGNED, name)), file_hash(os.path.join(DIST[0], name)), name)
        for name in windows_zips():
            with self.subTest(name):
                signed, unsigned = zip_files(os.path.join(SIGNED, name)), zip_files(os.path.join(DIST[0], name))
                self.assertEqual(signed.keys(), unsigned.keys())
                exes = self.exes(name)
                self.assertEqual([n for n in signed if signed[n] != unsigned[n]], exes)
                self.assertEqual(signed[exes[0]], signed[exes[1]], "both copies are signed alike")

    def test_the_documented_commands_pass_and_refuse_one_changed_byte(self):
        signature, sums = user_checks(SIGNED)
        self.assertEqual(signature.returncode, 0, signature.stdout + signature.stderr)
        self.assertIn(f"Trusted comment: ombrix-server {version()} SHA256SUMS", signature.stdout)
        self.assertEqual(sums.returncode, 0, sums.stdout + sums.stderr)
        self.assertEqual(sums.stdout.count(": OK\n"), 8, sums.stdout)
        for name in ["SHA256SUMS"] + archive_names() + debian_names():
            with self.subTest(changed=name):
                copy = os.path.join(self.tmp, name + ".changed")
                shutil.copytree(SIGNED, copy)
                flip_a_byte(os.path.join(copy, name))
                signature, sums = user_checks(copy)
                if name == "SHA256SUMS":
                    self.assertNotEqual(signature.returncode, 0, signature.stdout)
                    self.assertNotIn("verified", signature.stdout)
                else:  # the sums are intact and signed, and the file no longer matches its sum
                    self.assertEqual(signature.returncode, 0, signature.stdout + signature.stderr)
                    self.assertNotEqual(sums.returncode, 0, sums.stdout)
                    self.assertIn(f"{name}: FAILED\n", sums.stdout)
                    self.assertEqual(sums.stdout.count(": OK\n"), 7, sums.stdout)

    def test_the_signed_exe_verifies_against_its_certificate_alone_and_not_once_changed(self):
        for name in windows_zips():
            with self.subTest(name):
                exe = self.signed_exe(name)
                verify = osslsigncode("verify", "-CAfile", KEYS["signer.pem"], "-in", exe)
                self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
                self.assertIn("Signature verification: ok", verify.stdout)
                stranger = osslsigncode("verify", "-CAfile", KEYS["stranger.pem"], "-in", exe)
                self.assertNotEqual(stranger.returncode, 0, stranger.stdout)
                flip_a_byte(exe)
                changed = osslsigncode("verify", "-CAfile", KEYS["signer.pem"], "-in", exe)
                self.assertNotEqual(changed.returncode, 0, changed.stdout)
                self.assertIn("MISMATCH", changed.stdout + changed.stderr)

    def test_the_signature_taken_off_gives_the_reproducible_exe(self):
        for name in windows_zips():
            with self.subTest(name):
                stripped = os.path.join(self.tmp, name + ".stripped.exe")
                removed = osslsigncode("remove-signature", "-in", self.signed_exe(name), "-out", stripped)
                self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
                with open(stripped, "rb") as f:
                    self.assertEqual(f.read(), zip_files(os.path.join(DIST[0], name))[self.exes(name)[0]])

    def test_the_signed_exe_serves_the_demo_under_wine(self):
        # The Windows suite's bundle test, on the signed zip, in a wine prefix of its own.
        env = dict(os.environ, WINEPREFIX=os.path.join(self.tmp, "wine-prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8",
                   OMBRIX_SERVER="ombrix-server.exe", OMBRIX_SERVER_RUNNER=shutil.which("wine") or "wine")
        os.makedirs(env["WINEPREFIX"])
        subprocess.run(["sh", "-c", "exec </dev/null >/dev/null 2>&1; wineserver -p 300 && wineboot -i && "
                        "wine cmd /C exit 0"], env=env, check=True, timeout=300)
        try:
            bundle = subprocess.run([sys.executable, os.path.join(REPO, "tests", "windows", "test_bundle.py"),
                                     os.path.join(SIGNED, self.zip), os.path.join(SIGNED, "..", "examples", "viewer")],
                                    env=env, capture_output=True, text=True, timeout=300)
        finally:
            subprocess.run(["wineserver", "-k"], env=env)
        self.assertEqual(bundle.returncode, 0, bundle.stdout + bundle.stderr)
        self.assertRegex(bundle.stderr, r"test_exe_serves_its_own_folder \(.*\) \.\.\. ok\n")

    def test_no_secret_in_the_set_or_the_logs(self):
        with open(KEYS["minisign.key"]) as f:
            secrets = [f.read().splitlines()[1]]  # the encrypted secret key, base64
        with open(KEYS["signer.key"]) as f:
            secrets += [line for line in f.read().splitlines() if not line.startswith("-----")][:3]
        secrets += [KEYS["minisign password"], KEYS["pfx password"]]
        clone = os.path.dirname(SIGNED)
        texts = {"make's output": OUTPUT[2].encode()}
        for name in os.listdir(clone):
            if name.startswith("build-") and os.path.exists(os.path.join(clone, name, "make.log")):
                with open(os.path.join(clone, name, "make.log"), "rb") as f:
                    texts[f"{name}/make.log"] = f.read()
        for name in os.listdir(SIGNED):
            with open(os.path.join(SIGNED, name), "rb") as f:
                texts[name] = f.read()
        for name in archive_names():
            files = read_archive(self, SIGNED, name)[0]
            texts.update({f"{name}: {n}": data for n, data in files.items()})
        self.assertGreater(len(texts), 20)
        for where, text in texts.items():
            for secret in secrets:
                self.assertNotIn(secret.encode(), text, where)


def deb_members(path: str) -> tuple[list[tarfile.TarInfo], dict[str, bytes]]:
    """The entries of a Debian package's data, and its files' contents by path (without ./)."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        members = t.getmembers()
        files = {m.name.removeprefix("./"): t.extractfile(m).read() for m in members if m.isfile()}
    return members, files


class DebianPackageTest(unittest.TestCase):
    ARCHITECTURES = (("amd64", "x86_64", []), ("arm64", "aarch64", ["qemu-aarch64-static"]))

    def test_lintian_finds_no_error_or_warning_and_one_tag_is_overridden(self):
        packages = [os.path.join(DIST[0], n) for n in debian_names()]
        lint = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", "--display-info",
                               *packages], capture_output=True, text=True)
        print(f"\n    lintian {' '.join(debian_names())}:\n{lint.stdout}", file=sys.stderr)
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)
        self.assertEqual([l for l in lint.stdout.splitlines() if l.startswith(("E:", "W:"))], [])
        # The one override, each package's own (an overridden tag still fails --fail-on here).
        overrides = subprocess.run(["lintian", "--show-overrides", "--tag-display-limit", "0", *packages],
                                   capture_output=True, text=True).stdout
        self.assertEqual(sorted(l for l in overrides.splitlines() if l.startswith("O:")),
                         ["O: ombrix-server: statically-linked-binary [usr/bin/ombrix-server]"] * 2)

    def test_each_package_holds_the_archives_program_its_manual_page_copyright_and_changelog(self):
        epoch = int(subprocess.run(["git", "-C", os.path.dirname(DIST[0]), "log", "-1", "--format=%ct"],
                                   check=True, capture_output=True, text=True).stdout)
        clone = os.path.dirname(DIST[0])
        with open(os.path.join(clone, "man", "ombrix-server.1"), "rb") as f:
            page = f.read()
        with open(os.path.join(clone, "LICENSE")) as f:
            licence = [l for l in f.read().splitlines() if l][2:]  # the terms, after title and holder
        doc = "usr/share/doc/ombrix-server/"
        for (architecture, processor, _), name in zip(self.ARCHITECTURES, debian_names()):
            with self.subTest(name):
                path = os.path.join(DIST[0], name)
                fields = {f: subprocess.run(["dpkg-deb", "-f", path, f], capture_output=True, text=True,
                                            check=True).stdout.strip() for f in ("Package", "Version", "Architecture")}
                self.assertEqual(fields, {"Package": "ombrix-server", "Version": version(),
                                          "Architecture": architecture})
                members, files = deb_members(path)
                self.assertEqual({(m.uid, m.gid, m.uname, m.gname) for m in members}, {(0, 0, "root", "root")})
                self.assertEqual({m.mtime for m in members}, {epoch})
                self.assertEqual({m.mode for m in members if m.isdir()}, {0o755})
                modes = {m.name.removeprefix("./"): m.mode for m in members if m.isfile()}
                self.assertEqual(modes.pop("usr/bin/ombrix-server"), 0o755)
                self.assertEqual(set(modes.values()), {0o644})
                tarball = f"ombrix-server-{version()}-linux-{processor}"
                self.assertEqual(files["usr/bin/ombrix-server"],
                                 read_archive(self, DIST[0], tarball + ".tar.gz")[0][f"{tarball}/bin/ombrix-server"])
                manual = files["usr/share/man/man1/ombrix-server.1.gz"]
                self.assertEqual((manual[3] & 0x08, manual[4:8], manual[8]), (0, b"\0\0\0\0", 2),
                                 "gzip -9n: no name, no time, best compression")
                self.assertEqual(gzip.decompress(manual), page)
                copyright_text = files[doc + "copyright"].decode()
                self.assertIn("\nLicense: Expat\n", copyright_text)
                for line in licence:
                    self.assertIn(" " + line + "\n", copyright_text)
                entry = gzip.decompress(files[doc + "changelog.gz"]).decode()
                self.assertTrue(entry.startswith(f"ombrix-server ({version()}) unstable; urgency=medium\n"), entry)
                self.assertIn(doc + "README.md", files)
                self.assertNotIn(doc + "LICENSE", files, "the copyright file carries it")

    def test_each_packages_program_serves_the_demo(self):
        viewer = os.path.realpath(os.path.join(DIST[0], "..", "examples", "viewer"))
        with open(os.path.join(viewer, "ombrix.html"), "rb") as f:
            page = f.read()
        for (architecture, _, runner), name in zip(self.ARCHITECTURES, debian_names()):
            with self.subTest(name), tempfile.TemporaryDirectory(dir=TMP) as tmp:
                program = os.path.join(tmp, "ombrix-server")
                with open(program, "wb") as f:
                    f.write(deb_members(os.path.join(DIST[0], name))[1]["usr/bin/ombrix-server"])
                os.chmod(program, 0o755)
                shown = subprocess.run([*runner, program, "--version"], capture_output=True, text=True)
                self.assertEqual(shown.stdout, f"ombrix-server {version()}\n")
                with server.Server("--no-open", "0", viewer, executable=program, wrapper=runner) as running:
                    self.assertEqual(running.wait_for_banner(timeout=30),
                                     server.banner(os.fsencode(viewer), running.port))
                    self.assertEqual(server.exchange(running.port, b"GET / HTTP/1.1\r\n\r\n"),
                                     server.ok("text/html; charset=utf-8", page))


class ProgramsNothingHereRunsTest(unittest.TestCase):
    """The shipped macOS programs and ARM64 .exe pass the cross suite's checks (tests/cross)."""

    def test_the_shipped_programs_load_only_the_systems_libraries(self):
        tests = os.path.join(REPO, "tests")
        cases = [(name, [os.path.join(tests, "cross", "check_macos_program.py"),
                         "--arch", name.removesuffix(".tar.gz").rsplit("-", 1)[1], "--min-macos", "13.0"])
                 for name in macos_archives()]
        cases.append((windows_zips()[1], [os.path.join(tests, "windows", "check_imports.py"), "--objdump",
                                          "llvm-objdump-19", "--machine", "arm64", "--universal-crt"]))
        for name, check in cases:
            with self.subTest(name), tempfile.TemporaryDirectory(dir=TMP) as tmp:
                files, _, program, _ = read_archive(self, DIST[0], name)
                path = os.path.join(tmp, os.path.basename(program))
                with open(path, "wb") as f:
                    f.write(files[program])
                result = subprocess.run([sys.executable, *check, path], capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                print(f"\n    {name}: {result.stdout.strip()}", file=sys.stderr)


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
    """README.md, CHANGELOG.md and every file under docs/ of a checkout, by path relative to it."""
    paths = ["README.md", "CHANGELOG.md"] + [os.path.relpath(os.path.join(d, f), clone)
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
