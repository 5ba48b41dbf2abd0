#!/usr/bin/env python3
"""Time how long headless Chromium or Firefox takes to load a page until it reports
body[data-status="done"], for several servers of the same page.

    browser_load_probe.py [--browser chromium|firefox] [--runs 7] [--json out.json] LABEL=URL ...

One browser stays up: Chromium talks the DevTools protocol over --remote-debugging-pipe,
Firefox talks Marionette. Each run gets a fresh context (Chromium: a new browser context;
Firefox: a new private window, the only one open, so its cache and connections go with it),
and runs go round-robin over the servers so drift hits them all alike. Two clocks:
  page  - the page's own clock, from sending the HTML request to the done state
  wall  - from navigating to seeing the done state from outside (polled),
          which adds the browser's own start-up of the fresh context
"""

import argparse
import fcntl
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
import test_viewer_in_firefox as firefox_test  # noqa: E402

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


class Chromium:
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
    """Headless Firefox over Marionette, with the browser test's client and quiet profile."""

    def __init__(self, firefox, deadline):
        self.profile = tempfile.mkdtemp(prefix="ombrix-bench-firefox-")
        firefox_test.write_profile(self.profile, os.path.join(self.profile, "downloads"))
        self.proc = subprocess.Popen(
            [firefox, "--headless", "--marionette", "--no-remote", "--profile", self.profile,
             "--window-size=1280,900", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.marionette = firefox_test.Marionette(
            firefox_test.wait_for_port(self.profile, self.proc, deadline), deadline)
        # "none": navigating returns at once and timed_load watches the page itself
        self.marionette.command("WebDriver:NewSession",
                                {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "none"}}})
        self.first_window = self.marionette.command("WebDriver:GetWindowHandle")["value"]

    def probe(self):
        try:
            return self.marionette.script("return " + PROBE)
        except firefox_test.ScriptFailed:  # the old document went away mid-call
            return ""

    def load(self, url):
        # A private window that is the only one open starts with an empty cache, and closing it
        # drops its connections.
        command = self.marionette.command
        handle = command("WebDriver:NewWindow", {"type": "window", "private": True})["handle"]
        command("WebDriver:SwitchToWindow", {"handle": handle})
        try:
            return timed_load(url, lambda: command("WebDriver:Navigate", {"url": url}), self.probe)
        finally:
            command("WebDriver:CloseWindow")
            command("WebDriver:SwitchToWindow", {"handle": self.first_window})

    def close(self):
        quit_browser(self.proc, lambda: self.marionette.command("Marionette:Quit"))
        self.marionette.close()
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

    if args.browser == "chromium":
        browser = Chromium(args.chromium)
    else:  # one deadline for the whole session, as the client keeps it
        browser = Firefox(args.firefox, time.monotonic() + 60 + RUN_TIMEOUT * len(targets) * (args.warmup + args.runs))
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
