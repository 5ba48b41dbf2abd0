"""The Windows bundle: unzipped anywhere, its .exe started without a directory serves the demo
viewer that lies beside it (run under wine).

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
        self.folder = os.path.join(os.path.realpath(self.tmp.name), "ombrix-viewer")

    def test_holds_the_exe_beside_the_viewer(self):
        self.assertIn("ombrix-viewer/ombrix-server.exe", self.names)
        self.assertIn("ombrix-viewer/ombrix.html", self.names)
        self.assertFalse(any("/tools/" in n for n in self.names), "the viewer's generator is not shipped")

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
