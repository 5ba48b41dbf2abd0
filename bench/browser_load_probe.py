#!/usr/bin/env python3
"""Time how long headless Chromium or Firefox takes to load a page until it reports
body[data-status="done"], for several servers of the same page.

    browser_load_probe.py [--browser chromium|firefox] [--runs 7] [--json out.json] LABEL=URL ...

One browser stays up: Chromium talks the DevTools protocol over --remote-debugging-pipe,
Firefox talks Marionette. Each run gets a fresh context (Chromium: a new browser context;
Firefox: a new private window, the only one open, so its cache and connections go with it),
and runs go round-robin over the servers so drift hits them all alike. Two clocks:
  page  - the page's own clock, from sending the HTML request to the done state
  wall  - from Page.navigate to seeing the done state from outside (polled),
          which adds the browser's own start-up of the fresh context
"""

import argparse
import fcntl
import json
import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

RUN_TIMEOUT = 60

# In the page: once it is done, whether its checks passed, its clock then, and when its HTML
# request went out. The page's clock starts there, which leaves out the fresh context's start-up.
PROBE = ("document.body && document.body.dataset.status === 'done'"
         " ? [document.body.dataset.ok, document.body.dataset.loadMs,"
         " performance.getEntriesByType('navigation')[0].requestStart].join(' ') : ''")


def timed_load(url, navigate, probe):
    """Navigates, then polls probe() (PROBE's value in the page) until the page is done; returns
    (page clock ms, wall clock ms, whether the page's checks passed)."""
    start = time.perf_counter()
    navigate()
    deadline = time.monotonic() + RUN_TIMEOUT
    while True:
        try:
            value = probe()
        except RuntimeError:  # the old document went away mid-call
            value = ""
        if value:
            wall = (time.perf_counter() - start) * 1000
            ok, done_at, request_at = value.split(" ")
            return float(done_at) - float(request_at), wall, ok == "true"
        if time.monotonic() > deadline:
            raise TimeoutError(f"{url} did not reach its done state in {RUN_TIMEOUT}s")
        time.sleep(0.002)


def quit_browser(proc, ask_to_quit):
    """Asks the browser to quit, and kills it if it has not within 10 s."""
    try:
        ask_to_quit()
    except Exception:
        pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Browser:
    def __init__(self, chromium):
        self.profile = tempfile.mkdtemp(prefix="ombrix-bench-chromium-")
        cmd_r, cmd_w = os.pipe()
        ev_r, ev_w = os.pipe()
        # park the child's ends above 2..4 so the dup2 below cannot clobber them
        hi_cmd = fcntl.fcntl(cmd_r, fcntl.F_DUPFD, 10)
        hi_ev = fcntl.fcntl(ev_w, fcntl.F_DUPFD, 10)

        def child_fds():  # Chromium reads commands on fd 3 and answers on fd 4
            os.dup2(hi_cmd, 3)
            os.dup2(hi_ev, 4)

        self.proc = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--mute-audio", "--window-size=1280,900",
             f"--user-data-dir={self.profile}", "--remote-debugging-pipe", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=child_fds, pass_fds=(3, 4))
        for fd in (cmd_r, ev_w, hi_cmd, hi_ev):
            os.close(fd)
        self.w, self.r = cmd_w, ev_r
        self.buf = b""
        self.last_id = 0

    def call(self, method, params=None, session=None, timeout=30):
        self.last_id += 1
        msg = {"id": self.last_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.w, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" not in self.buf:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self.r], [], [], left)[0]:
                    raise TimeoutError(f"no answer to {method}")
                chunk = os.read(self.r, 1 << 16)
                if not chunk:
                    raise RuntimeError("chromium closed the DevTools pipe")
                self.buf += chunk
            raw, self.buf = self.buf.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == self.last_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error'].get('message')}")
                return reply.get("result", {})

    def load(self, url):
        ctx = self.call("Target.createBrowserContext")["browserContextId"]
        target = self.call("Target.createTarget", {"url": "about:blank", "browserContextId": ctx})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        try:
            return timed_load(
                url, lambda: self.call("Page.navigate", {"url": url}, session=session),
                lambda: self.call("Runtime.evaluate", {"expression": PROBE, "returnByValue": True},
                                  session=session)["result"].get("value"))
        finally:
            self.call("Target.closeTarget", {"targetId": target})
            self.call("Target.disposeBrowserContext", {"browserContextId": ctx})

    def close(self):
        quit_browser(self.proc, lambda: self.call("Browser.close", timeout=5))
        os.close(self.w)
        os.close(self.r)
        shutil.rmtree(self.profile, ignore_errors=True)


class Firefox:
    """Headless Firefox over Marionette: length-prefixed JSON on a local port."""

    PREFS = {
        "marionette.port": 0,  # any free port; Firefox writes it to MarionetteActivePort
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "browser.aboutwelcome.enabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "toolkit.telemetry.reportingpolicy.firstRun": False,
        "app.update.disabledForTesting": True,
        "network.http.speculative-parallel-limit": 0,
        "network.dns.disablePrefetch": True,
        "network.prefetch-next": False,
    }

    def __init__(self, firefox):
        self.profile = tempfile.mkdtemp(prefix="ombrix-bench-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            for name, value in self.PREFS.items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        env = dict(os.environ, MOZ_HEADLESS="1")
        self.proc = subprocess.Popen(
            [firefox, "--headless", "--marionette", "--no-remote", "--profile", self.profile,
             "--window-size=1280,900", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        port_file = os.path.join(self.profile, "MarionetteActivePort")
        deadline = time.monotonic() + 60
        while not (os.path.exists(port_file) and open(port_file).read().strip()):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("firefox did not start Marionette")
            time.sleep(0.1)
        self.sock = socket.create_connection(("127.0.0.1", int(open(port_file).read())), timeout=60)
        self.buf = b""
        self.last_id = 0
        self._receive()  # the greeting
        # "none": navigating returns at once and the probe below watches the page itself
        self.call("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "none"}}})
        self.first_window = self.call("WebDriver:GetWindowHandle")["value"]

    def _receive(self):
        while True:
            length, sep, rest = self.buf.partition(b":")
            if sep and len(rest) >= int(length):
                self.buf = rest[int(length):]
                return json.loads(rest[:int(length)])
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise RuntimeError("firefox closed the Marionette connection")
            self.buf += chunk

    def call(self, command, params=None):
        self.last_id += 1
        raw = json.dumps([0, self.last_id, command, params or {}]).encode()
        self.sock.sendall(str(len(raw)).encode() + b":" + raw)
        while True:
            reply = self._receive()
            if reply[0] == 1 and reply[1] == self.last_id:
                if reply[2]:
                    raise RuntimeError(f"{command}: {reply[2].get('message')}")
                return reply[3]

    def load(self, url):
        # A private window that is the only one open starts with an empty cache, and closing it
        # drops its connections.
        handle = self.call("WebDriver:NewWindow", {"type": "window", "private": True})["handle"]
        self.call("WebDriver:SwitchToWindow", {"handle": handle})
        try:
            return timed_load(
                url, lambda: self.call("WebDriver:Navigate", {"url": url}),
                lambda: self.call("WebDriver:ExecuteScript", {"script": "return " + PROBE, "args": []}).get("value"))
        finally:
            self.call("WebDriver:CloseWindow")
            self.call("WebDriver:SwitchToWindow", {"handle": self.first_window})

    def close(self):
        quit_browser(self.proc, lambda: self.call("Marionette:Quit"))
        self.sock.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def wait_until_up(url, timeout=15):
    deadline = time.monotonic() + timeout
    while True:
        try:
            with urllib.request.urlopen(url, timeout=2) as r:
                r.read()
                return
        except OSError:
            if time.monotonic() > deadline:
                raise SystemExit(f"{url} is not answering")
            time.sleep(0.1)


def main():
    ap = argparse.ArgumentParser(description="Median page-load time in a headless browser per server.")
    ap.add_argument("--browser", choices=("chromium", "firefox"), default="chromium")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    ap.add_argument("--firefox", default=shutil.which("firefox-esr") or shutil.which("firefox") or "/usr/bin/firefox-esr")
    ap.add_argument("--json", help="also write the raw figures here")
    ap.add_argument("targets", nargs="+", metavar="LABEL=URL")
    args = ap.parse_args()
    targets = [t.split("=", 1) for t in args.targets]
    for _label, url in targets:
        wait_until_up(url)

    browser = Browser(args.chromium) if args.browser == "chromium" else Firefox(args.firefox)
    figures = {label: {"page_ms": [], "wall_ms": [], "ok": []} for label, _u in targets}
    try:
        for i in range(args.warmup + args.runs):
            for label, url in targets:
                page_ms, wall_ms, ok = browser.load(url)
                if i >= args.warmup:
                    figures[label]["page_ms"].append(page_ms)
                    figures[label]["wall_ms"].append(wall_ms)
                    figures[label]["ok"].append(ok)
    finally:
        browser.close()

    print(f"{'server':<22} {'page ok':>8} {'page ms':>9} {'wall ms':>9} {'min..max wall':>15}   ({args.runs} runs, median)")
    for label, f in figures.items():
        ok = "yes" if all(f["ok"]) else "no"
        print(f"{label:<22} {ok:>8} {statistics.median(f['page_ms']):>9.1f} {statistics.median(f['wall_ms']):>9.1f}"
              f" {min(f['wall_ms']):>7.1f}..{max(f['wall_ms']):<7.1f}")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
