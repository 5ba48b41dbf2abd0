"""A file rewritten on a file system whose times have whole seconds: no tag names two of its
versions. As root, on a loop-mounted ext4 image made with 128-byte inodes (1-second times, as
ext2/3 and FAT's 2 s); skipped with its reason elsewhere, and under CI=true a case that cannot
run fails."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from server import Server, exchange_raw, platform_suite


def load_tests(loader, tests, pattern):
    return platform_suite(tests)


def cannot_run(test: unittest.TestCase, reason: str):
    if os.environ.get("CI", "").lower() == "true":
        test.fail(f"{reason} (CI=true: not skipped)")
    test.skipTest(reason)


def status_and_body(answer: bytes) -> tuple[bytes, bytes]:
    head, _, body = answer.partition(b"\r\n\r\n")
    return head.split(b"\r\n", 1)[0], body


def tag_of(answer: bytes) -> str:
    head = answer.split(b"\r\n\r\n", 1)[0].decode()
    fields = dict(line.split(": ", 1) for line in head.split("\r\n")[1:])
    return fields.get("ETag", "")


class PosixCoarseStampsTest(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            cannot_run(self, "needs root, to mount a file system with 1-second times")
        for tool in ("mkfs.ext4", "mount", "umount"):
            if shutil.which(tool) is None:
                cannot_run(self, f"{tool} is not installed")
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        image, self.root = os.path.join(tmp.name, "image"), os.path.join(tmp.name, "mnt")
        os.mkdir(self.root)
        with open(image, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-I", "128", image], check=True, capture_output=True)
        mounted = subprocess.run(["mount", "-o", "loop", image, self.root], capture_output=True)
        if mounted.returncode != 0:
            cannot_run(self, f"no loop mount here: {mounted.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["umount", self.root], check=True)
        self.path = os.path.join(self.root, "data.bin")
        # The image's times are whole seconds: otherwise the case below shows nothing.
        with open(self.path, "wb") as f:
            f.write(b"-" * 4096)
        self.assertEqual(os.stat(self.path).st_mtime_ns % 10**9, 0)
        server = Server("--no-open", "0", self.root)
        self.addCleanup(server.stop)
        server.wait_for_banner()
        self.port = server.port

    def ask(self, *lines: str) -> bytes:
        return exchange_raw(self.port, "\r\n".join(["GET /data.bin HTTP/1.1", *lines, "", ""]).encode())

    def test_a_tag_never_names_the_next_version(self):
        # Same-length rewrites in place (the same inode), each asked for at once and then again
        # with its tag after the next rewrite. The pauses let some versions age past the step, so
        # that tags are given out and then meet a rewrite within the following second.
        pauses = [0, 0, 0.2, 0, 2.2, 0, 0, 0.5, 2.3, 0, 0.1, 2.2, 0, 0, 0, 2.4, 0, 0.3, 0]
        version = lambda i: bytes([65 + i % 26]) * 4096
        held = 0
        with open(self.path, "r+b") as f:
            for i, pause in enumerate(pauses):
                f.seek(0)
                f.write(version(i))
                f.flush()
                time.sleep(pause)
                first = self.ask()
                self.assertEqual(status_and_body(first), (b"HTTP/1.1 200 OK", version(i)))
                tag = tag_of(first)
                f.seek(0)
                f.write(version(i + 1))
                f.flush()
                if not tag:
                    continue
                held += 1
                with self.subTest(round=i, tag=tag):
                    # Never a 304 for the new bytes, nor a 206 of them: the new version, whole.
                    new = (b"HTTP/1.1 200 OK", version(i + 1))
                    self.assertEqual(status_and_body(self.ask(f"If-None-Match: {tag}")), new)
                    self.assertEqual(status_and_body(self.ask("Range: bytes=0-9", f"If-Range: {tag}")), new)
        # Tags were given out, and each met a rewrite: the rounds above did test something.
        self.assertGreaterEqual(held, 4)


if __name__ == "__main__":
    unittest.main()
