"""The Windows release zip: one folder holding the bare .exe, the README, the licence and the bundle
ombrix-viewer/, whose .exe, started without a directory from wherever the zip was unpacked,
serves the demo viewer that lies beside it (run under wine).

    test_bundle.py <bundle.zip> <viewer source directory>
"""

import os
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "system"))
import server  # noqa: E402

BUNDLE = ""
VIEWER = ""


class BundleTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ombrix-bundle-")
        self.addCleanup(self.tmp.cleanup)
        with zipfile.ZipFile(BUNDLE) as bundle:
            self.names = set(bundle.namelist())
            bundle.extractall(self.tmp.name)
        self.top = os.path.splitext(os.path.basename(BUNDLE))[0]
        self.folder = os.path.join(os.path.realpath(self.tmp.name), self.top, "ombrix-viewer")

    def test_holds_the_exe_beside_the_viewer_and_alone(self):
        for name in ("ombrix-server.exe", "README.md", "LICENSE", "ombrix-viewer/ombrix-server.exe",
                     "ombrix-viewer/ombrix.html"):
            self.assertIn(f"{self.top}/{name}", self.names)
        self.assertTrue(all(n.startswith(self.top + "/") for n in self.names), "one folder holds it all")
        self.assertFalse(any("/tools/" in n for n in self.names), "the viewer's generator is not shipped")
        with open(os.path.join(self.folder, "ombrix-server.exe"), "rb") as bundled, \
             open(os.path.join(self.tmp.name, self.top, "ombrix-server.exe"), "rb") as bare:
            self.assertEqual(bundled.read(), bare.read())

    def test_exe_serves_its_own_folder(self):
        exe = os.path.join(self.folder, "ombrix-server.exe")
        running = server.Server("--no-open", "0", executable=exe)
        self.addCleanup(running.stop)
        text = running.wait_for_banner(timeout=30)
        self.assertEqual(text, server.banner(server.shown_root(self.folder), running.port))
        with open(os.path.join(VIEWER, "ombrix.html"), "rb") as f:
            page = f.read()
        self.assertEqual(server.exchange(running.port, b"GET / HTTP/1.1\r\n\r\n"),
                         server.ok("text/html; charset=utf-8", page))


if __name__ == "__main__":
    BUNDLE, VIEWER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
