#!/usr/bin/env python3
"""A page that reads one file of every kind a viewer reads (a script, a style, an image, JSON,
CSV, a ranged fetch and an XHR), its files a day old, loaded in headless Chromium or Firefox;
then the files are rewritten on disk, the page is reloaded as a user reloads it and opened in a
new tab, and every load must show every file's new version. A browser that guessed the files
fresh from their age would show the old ones. The ranged reads are a database's pages: once the
file has changed, no range of the old version may be used, whether the browser holds it or asks
for a range it does not hold.

    python3 tests/browser/test_rewritten_files.py --browser-kind chromium \\
        --server build/ombrix-server --out build/

Exit status: 0 pass, 1 fail, 77 skip (no such browser and CI is not true).
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib

from viewer_checks import SKIP, Failure, find_program, start_server

POLL = 0.05
TIMEOUT = 180
DAY = 86_400
# How long a file must rest before its answers carry validators, as the server stamps them.
SETTLE = 2.1
RANGE_FILE_SIZE = 8192
RANGES = [(0, 9), (5000, 5009)]  # the second one only once the tab has loaded the page before

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>rewritten files</title>
<link rel="stylesheet" href="v.css">
<script src="v.js"></script>
<div id="probe"></div>
<img id="image" src="v.png">
<script>
async function readAll() {
  const seen = {};
  seen.script = window.scriptVersion;
  seen.style = parseInt(getComputedStyle(document.getElementById("probe")).width);
  const image = document.getElementById("image");
  if (!image.complete) await new Promise((done) => { image.onload = image.onerror = done; });
  seen.image = image.naturalWidth;
  seen.json = (await (await fetch("v.json")).json()).version;
  seen.csv = parseInt((await (await fetch("v.csv")).text()).split("\\n")[1]);
  seen.xhr = await new Promise((done) => {
    const request = new XMLHttpRequest();
    request.open("GET", "v.txt");
    request.onload = () => done(parseInt(request.responseText));
    request.onerror = () => done(null);
    request.send();
  });
  // The ranges of a database's pages: the first load of a tab reads one, later loads two, the
  // second never read before by this browser.
  const loads = Number(sessionStorage.getItem("loads") || "0") + 1;
  sessionStorage.setItem("loads", String(loads));
  seen.ranges = [];
  for (const [first, last] of RANGES.slice(0, loads === 1 ? 1 : 2)) {
    const answer = await fetch("r.bin", {headers: {Range: `bytes=${first}-${last}`}});
    const text = await answer.text();
    seen.ranges.push({status: answer.status, text});
  }
  return seen;
}
const RANGES = __RANGES__;
window.addEventListener("load", () => {
  readAll().then((seen) => {
    document.body.dataset.seen = JSON.stringify(seen);
    document.body.dataset.status = "done";
  }, (error) => {
    document.body.dataset.seen = JSON.stringify({error: String(error)});
    document.body.dataset.status = "done";
  });
});
</script>
"""

READ_SEEN = """(() => document.body && document.body.dataset.status === "done" && !document.body.dataset.stale
  ? document.body.dataset.seen : null)()"""
MARK_STALE = "document.body.dataset.stale = 'yes'"


def png(width: int) -> bytes:
    """A grey PNG `width` pixels wide and one high: its width tells the version."""
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    header = width.to_bytes(4, "big") + (1).to_bytes(4, "big") + bytes([8, 0, 0, 0, 0])
    pixels = zlib.compress(b"\0" + b"\x80" * width)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def write_version(site: str, version: int, age: float):
    """Every file of the page at `version`, each the same length at every version, its times
    set `age` seconds back."""
    digit = str(version % 10)
    files = {
        "v.js": f"window.scriptVersion = {version};\n",
        "v.css": f"#probe {{ width: {version}0px; height: 1px; }}\n",
        "v.png": png(version),
        "v.json": json.dumps({"version": version}) + "\n",
        "v.csv": f"version\n{version}\n",
        "v.txt": f"{version}\n",
        "r.bin": digit * RANGE_FILE_SIZE,
    }
    when = time.time() - age
    for name, data in files.items():
        path = os.path.join(site, name)
        # Rewritten in place, as an editor that keeps the file or a database does.
        with open(path, "r+b" if os.path.exists(path) else "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
            f.truncate()
        if age:
            os.utime(path, (when, when))


def expected(version: int, loads: int) -> dict:
    digit = str(version % 10)
    ranges = [{"status": 206, "text": digit * (last - first + 1)} for first, last in RANGES[:1 if loads == 1 else 2]]
    return {"script": version, "style": version * 10, "image": version, "json": version, "csv": version,
            "xhr": version, "ranges": ranges}


def compare(what: str, seen, want: dict) -> list:
    if seen is None:
        return [f"{what}: the page never finished"]
    if not isinstance(seen, dict) or "error" in seen:
        return [f"{what}: the page failed: {seen!r}"]
    return [f"{what}: {key} is {short(seen.get(key))}, the file on disk is {short(value)}"
            for key, value in want.items() if seen.get(key) != value]


def short(value) -> str:
    text = repr(value)
    return text if len(text) <= 160 else text[:150] + f"... ({len(text)} characters)"


class ChromiumTab:
    """Chromium over its DevTools pipe (test_viewer_in_browser's client)."""

    def __init__(self, program, out_dir, deadline):
        from test_viewer_in_browser import DevTools
        self.profile = tempfile.mkdtemp(prefix="ombrix-chromium-")
        self.log = open(os.path.join(out_dir, "rewritten-chromium.log"), "w")
        # Chromium's sandbox refuses to run as root, and only there is it left off.
        sandbox = ["--no-sandbox"] if os.geteuid() == 0 else []
        cmd = [program, "--headless", *sandbox, "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--disable-extensions", f"--user-data-dir={self.profile}", "--remote-debugging-pipe", "about:blank"]
        commands_read, commands_write = os.pipe()
        replies_read, replies_write = os.pipe()
        moves = (f"import os, sys; os.dup2({commands_read}, 3); os.dup2({replies_write}, 4); "
                 f"os.execv(sys.argv[1], sys.argv[1:])")
        self.proc = subprocess.Popen([sys.executable, "-c", moves, *cmd], stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     pass_fds=(commands_read, replies_write))
        os.close(commands_read)
        os.close(replies_write)
        self.pipes = (commands_write, replies_read)
        self.browser = DevTools(commands_write, replies_read, deadline)
        self.session = None

    def open(self, url):
        """A new tab on `url`."""
        target = self.browser.command("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.browser.command("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.browser.command("Page.navigate", {"url": url}, self.session)

    def evaluate(self, expression):
        reply = self.browser.command("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                                     self.session)
        return None if "exceptionDetails" in reply else reply["result"].get("value")

    def reload(self):
        self.browser.command("Page.reload", {}, self.session)  # as the user's reload button

    def close(self):
        try:
            self.browser.close()
        except Failure:
            pass
        for fd in self.pipes:
            os.close(fd)
        end(self.proc)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class FirefoxTab:
    """Firefox over Marionette (test_viewer_in_firefox's client)."""

    def __init__(self, program, out_dir, deadline, system_access=False):
        from test_viewer_in_firefox import Marionette, wait_for_port, write_profile
        self.profile = tempfile.mkdtemp(prefix="ombrix-firefox-")
        self.home = tempfile.mkdtemp(prefix="ombrix-firefox-home-")
        self.downloads = tempfile.mkdtemp(prefix="ombrix-downloads-")
        write_profile(self.profile, self.downloads)
        self.log = open(os.path.join(out_dir, "rewritten-firefox.log"), "w")
        env = {**os.environ, "HOME": self.home, "MOZ_HEADLESS": "1"}
        # System access lets a benchmark count the 304s from the browser's own context.
        access = ["-remote-allow-system-access"] if system_access else []
        self.proc = subprocess.Popen([program, "--marionette", *access, "--headless", "--no-remote", "--profile",
                                      self.profile, "about:blank"], env=env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        self.browser = Marionette(wait_for_port(self.profile, self.proc, deadline), deadline)
        self.browser.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "none"}}})
        self.first = True

    def open(self, url):
        if not self.first:
            handle = self.browser.command("WebDriver:NewWindow", {"type": "tab"})["handle"]
            self.browser.command("WebDriver:SwitchToWindow", {"handle": handle})
        self.first = False
        self.browser.command("WebDriver:Navigate", {"url": url})

    def evaluate(self, expression):
        from test_viewer_in_firefox import ScriptFailed
        try:
            return self.browser.script("return " + expression)
        except ScriptFailed:  # between two documents
            return None

    def reload(self):
        # As a user's reload: WebDriver's refresh bypasses the cache.
        self.browser.script("setTimeout(() => location.reload(), 0)")

    def close(self):
        try:
            self.browser.command("Marionette:Quit", {"flags": ["eForceQuit"]})
            self.browser.close()
        except Failure:
            pass
        end(self.proc)
        self.log.close()
        for path in (self.profile, self.home, self.downloads):
            shutil.rmtree(path, ignore_errors=True)


def end(proc):
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def wait_seen(tab, deadline):
    """The page's readings once its current document is done."""
    while time.monotonic() < deadline:
        try:
            text = tab.evaluate(READ_SEEN)
        except Failure:
            text = None
        if text:
            return json.loads(text)
        time.sleep(POLL)
    return None


def run(tab, site, url, deadline) -> list:
    bad = []
    tab.open(url)
    first = wait_seen(tab, deadline)
    bad += compare("first load", first, expected(1, 1))
    # Rewritten as a user's program does, now; then with the file's time set back, as a copy that
    # keeps times does, once long enough after for the answers to carry validators again.
    for version, age in ((2, 0), (3, DAY)):
        write_version(site, version, age)
        if age:
            time.sleep(SETTLE)
        tab.evaluate(MARK_STALE)
        tab.reload()
        bad += compare(f"reload after version {version}", wait_seen(tab, deadline), expected(version, 2))
        tab.open(url)
        bad += compare(f"new tab after version {version}", wait_seen(tab, deadline), expected(version, 1))
    return bad


def main():
    ap = argparse.ArgumentParser(description="Rewritten files seen new on reload and in a new tab.")
    ap.add_argument("--browser-kind", choices=["chromium", "firefox"], required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--browser", help="the browser's program (default: on PATH)")
    args = ap.parse_args()
    if args.browser_kind == "chromium":
        program, package, kind = find_program(args.browser, "CHROMIUM", ["chromium"]), "chromium", ChromiumTab
    else:
        program, package, kind = (find_program(args.browser, "FIREFOX", ["firefox-esr", "firefox"]), "firefox-esr",
                                  FirefoxTab)
    if not program:
        if os.environ.get("CI", "").lower() == "true":
            print(f"FAIL: {package} not found", file=sys.stderr)
            return 1
        print(f"SKIP: {package} not found; install the Debian package '{package}' to run this test")
        return SKIP
    os.makedirs(args.out, exist_ok=True)
    site = tempfile.mkdtemp(prefix="ombrix-rewritten-")
    with open(os.path.join(site, "ombrix.html"), "w") as f:
        f.write(PAGE.replace("__RANGES__", json.dumps(RANGES)))
    write_version(site, 1, DAY)
    time.sleep(SETTLE)  # the first answers carry the files' day-old validators
    running = tab = None
    try:
        running, banner = start_server(os.path.abspath(args.server), site)
        url = banner[2].split(" : ", 1)[1]
        deadline = time.monotonic() + TIMEOUT
        tab = kind(program, os.path.abspath(args.out), deadline)
        bad = run(tab, site, url, deadline)
        if bad:
            raise Failure(f"{len(bad)} old version(s) shown:\n    " + "\n    ".join(bad))
    except Failure as e:
        print(f"FAIL ({package}): {e}", file=sys.stderr)
        return 1
    finally:
        if tab is not None:
            tab.close()
        if running is not None:
            running.stop()
        shutil.rmtree(site, ignore_errors=True)
    print(f"PASS ({package}): script, style, image, JSON, CSV, XHR and ranges new on every reload and new tab")
    return 0


if __name__ == "__main__":
    sys.exit(main())
