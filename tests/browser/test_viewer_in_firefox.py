#!/usr/bin/env python3
"""The demo viewer's browser test in headless Firefox: the same page, cookie, other sites'
pages, download folder and checks as in Chromium (viewer_checks.py), and besides them any
error Firefox itself reports for the page. The cookie comes back from Firefox with U+FFFD for
its raw byte. Firefox is driven over its Marionette protocol with nothing but the standard
library: length-prefixed JSON frames on a local socket.

    python3 tests/browser/test_viewer_in_firefox.py \\
        --server build/ombrix-server --viewer examples/viewer --out build/

Exit status: 0 pass, 1 fail, 77 skip (no Firefox and CI is not true).
"""

import base64
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from viewer_checks import MARK_FOR_RELOAD, READ_RELOAD, WINDOW, Failure, Visit, find_program, run_test

# A quiet start on a machine without network: no update, telemetry, studies, remote
# settings, safe browsing, captive-portal or connectivity probes, no welcome pages.
# Marionette writes the port it takes to MarionetteActivePort in the profile.
PREFS = {
    "marionette.port": 0,
    "devtools.console.stdout.content": True,  # the page's console and errors on stdout
    "devtools.console.stdout.chrome": False,
    "messaging-system.log": "off",
    "app.update.disabledForTesting": True,
    "app.update.auto": False,
    "app.normandy.enabled": False,
    "app.normandy.api_url": "",
    "app.shield.optoutstudies.enabled": False,
    "nimbus.rollouts.enabled": False,
    "services.settings.server": "data:,#remote-settings-off",
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.unified": False,
    "toolkit.telemetry.server": "",
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "browser.ping-centre.telemetry": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.blockedURIs.enabled": False,
    "browser.safebrowsing.update.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.proxy.type": 0,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.blocklist.enabled": False,
    "media.gmp-manager.url": "",
    "browser.region.network.url": "",
    "browser.region.update.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "browser.startup.homepage": "about:blank",
    "startup.homepage_welcome_url": "about:blank",
    "browser.newtabpage.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "browser.backup.enabled": False,
    "browser.backup.scheduled.enabled": False,
}
PORT_FILE = "MarionetteActivePort"
# Firefox stores a cookie's raw Latin-1 byte as U+FFFD and sends that back in UTF-8: the
# viewer still loads with a non-ASCII Cookie line, but one that is valid UTF-8.
COOKIE_BACK = b"pref=caf\xef\xbf\xbd"
POLL = 0.05

# What the page shows of itself once it is done, read in the page.
READ_PAGE = """
const results = document.getElementById("results");
return {
  status: document.body ? document.body.dataset.status || null : null,
  ok: document.body ? document.body.dataset.ok || null : null,
  results: results ? results.textContent : null,
  width: Math.round(window.innerWidth * window.devicePixelRatio),
  height: Math.round(window.innerHeight * window.devicePixelRatio),
};
"""


def find_firefox(explicit):
    return find_program(explicit, "FIREFOX", ["firefox-esr", "firefox"])


class ScriptFailed(Failure):
    """Firefox could not run a script of ours in the page."""


class Marionette:
    """A Marionette client: frames are `<length>:<json>`; a command is
    [0, id, name, params] and its reply [1, id, error, result]."""

    def __init__(self, port, deadline):
        self.deadline = deadline
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=self.remaining())
        self.buffer = b""
        self.next_id = 0
        hello = self.receive()
        if hello.get("marionetteProtocol") != 3:
            raise Failure(f"unexpected Marionette greeting {hello!r}")

    def remaining(self):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise Failure("Firefox did not finish in time")
        return left

    def read_more(self):
        self.sock.settimeout(self.remaining())
        try:
            data = self.sock.recv(1 << 16)
        except socket.timeout:
            raise Failure("Firefox did not answer in time")
        if not data:
            raise Failure("Firefox closed the Marionette connection")
        self.buffer += data

    def receive(self):
        while b":" not in self.buffer:
            self.read_more()
        length, rest = self.buffer.split(b":", 1)
        size = int(length)
        while len(rest) < size:
            self.read_more()
            rest = self.buffer.split(b":", 1)[1]
        self.buffer = rest[size:]
        return json.loads(rest[:size])

    def command(self, name, params=None):
        self.next_id += 1
        frame = json.dumps([0, self.next_id, name, params or {}]).encode()
        self.sock.settimeout(self.remaining())
        self.sock.sendall(str(len(frame)).encode() + b":" + frame)
        while True:
            reply = self.receive()
            if reply[0] == 1 and reply[1] == self.next_id:
                break
        _, _, error, result = reply
        if error:
            kind = ScriptFailed if error.get("error") == "javascript error" else Failure
            raise kind(f"Marionette {name}: {error.get('error')}: {error.get('message')}")
        return result

    def script(self, body):
        return self.command("WebDriver:ExecuteScript", {"script": body, "args": []})["value"]

    def close(self):
        self.sock.close()


def download_prefs(downloads):
    """Every download, parts included, straight into `downloads`, with no question asked."""
    return {
        "browser.download.dir": downloads,
        "browser.download.folderList": 2,  # the folder named in browser.download.dir
        "browser.download.useDownloadDir": True,
        "browser.download.start_downloads_in_tmp_dir": False,
        "browser.download.always_ask_before_handling_new_types": False,
    }


def write_profile(profile, downloads):
    """The quiet profile, which downloads into `downloads` without asking, as a user's may."""
    prefs = {**PREFS, **download_prefs(downloads)}
    with open(os.path.join(profile, "user.js"), "w") as f:
        for name, value in prefs.items():
            f.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")


def wait_for_port(profile, proc, deadline):
    path = os.path.join(profile, PORT_FILE)
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise Failure(f"Firefox exited with {proc.returncode} before Marionette listened")
        try:
            with open(path) as f:
                text = f.read().strip()
            if text.isdigit() and int(text) > 0:
                return int(text)
        except FileNotFoundError:
            pass
        time.sleep(POLL)
    raise Failure(f"Firefox wrote no {PORT_FILE} in time")


def page_console(log_path, origin):
    """What Firefox printed of the page: its console (Firefox's own loggers are off) and the
    errors and warnings of scripts loaded from `origin`; the rest is Firefox's own."""
    try:
        with open(log_path, errors="replace") as f:
            lines = [l.rstrip("\n") for l in f]
    except OSError:
        return []
    page = []
    for line in lines:
        m = re.match(r"JavaScript (?:error|warning): (\S+?), line \d+: ", line)
        if line.startswith("console.") or (m and m.group(1).startswith(origin)):
            page.append(line)
    return page


def page_errors(console):
    """Uncaught exceptions and rejections, and console.error."""
    return [l for l in console if l.startswith(("JavaScript error: ", "console.error: "))]


def console_text(console):
    return "page console:\n    " + "\n    ".join(console[-20:]) if console else "page console was empty"


# In the browser's own context: every answer merged into a cached one (a 304), by its URL.
WATCH_MERGED = """
globalThis.merged = [];
Services.obs.addObserver({observe(subject) { globalThis.merged.push(subject.QueryInterface(Ci.nsIChannel).URI.asciiSpec); }},
                         "http-on-examine-merged-response");
"""


def chrome_script(browser, body):
    """Runs `body` in the browser's own context, in one sandbox kept across calls."""
    browser.command("Marionette:SetContext", {"value": "chrome"})
    try:
        return browser.command("WebDriver:ExecuteScript", {"script": body, "args": [], "sandbox": "ombrix"})["value"]
    finally:
        browser.command("Marionette:SetContext", {"value": "content"})


def drive(browser, url, deadline, shot):
    """Opens `url`, waits for the page's done mark and takes its state and a screenshot."""
    browser.command("WebDriver:NewSession", {"capabilities": {"alwaysMatch": {"pageLoadStrategy": "normal"}}})
    browser.command("WebDriver:SetWindowRect", {"width": WINDOW[0], "height": WINDOW[1]})
    browser.command("WebDriver:Navigate", {"url": url})
    state = {"status": None, "ok": None, "results": None, "width": 0, "height": 0}
    while True:
        # Nothing comes back while the other site's page gives way to the viewer, and Firefox
        # has once failed to run the read in the page it was leaving ("NS_ERROR_OUT_OF_MEMORY"
        # from its sandbox): the next read, in the page that stays, decides.
        try:
            state = browser.script(READ_PAGE) or state
        except ScriptFailed:
            if time.monotonic() + POLL >= deadline:
                raise
        if state["status"] == "done" or time.monotonic() + POLL >= deadline:
            break
        time.sleep(POLL)
    png = browser.command("WebDriver:TakeScreenshot", {"full": False})["value"]
    with open(shot, "wb") as f:
        f.write(base64.b64decode(png))
    if state["status"] == "done":
        # Firefox counts a revalidated page's body in its timing as if it had come again, so the
        # 304s are counted where the browser merges them into its cache.
        chrome_script(browser, WATCH_MERGED)
        # As a user's reload: WebDriver's refresh bypasses the cache.
        browser.script(MARK_FOR_RELOAD + "; setTimeout(() => location.reload(), 0)")
        reloaded = None
        while time.monotonic() + POLL < deadline:
            try:
                reloaded = browser.script("return " + READ_RELOAD) or reloaded
            except ScriptFailed:  # between the two documents
                pass
            if reloaded and reloaded.get("status") == "done":
                break
            time.sleep(POLL)
        if reloaded:
            reloaded["revalidated"] = chrome_script(browser, "return globalThis.merged;")
        state["reloaded"] = reloaded
    browser.command("Marionette:Quit", {"flags": ["eForceQuit"]})
    return state


def visit_firefox(firefox, url, out_dir, timeout, downloads):
    profile = tempfile.mkdtemp(prefix="ombrix-firefox-")
    home = tempfile.mkdtemp(prefix="ombrix-firefox-home-")  # root's own home may not be ours to write
    shot = os.path.join(out_dir, "viewer-firefox.png")
    log_path = os.path.join(out_dir, "viewer-firefox.log")
    if os.path.exists(shot):
        os.remove(shot)
    write_profile(profile, downloads)
    env = {**os.environ, "HOME": home, "MOZ_HEADLESS": "1"}
    origin = url.rsplit(":", 1)[0] + ":"  # the viewer and the cookie's page: two ports of one host
    deadline = time.monotonic() + timeout
    # own process group, so a hung run can be ended with all its helpers
    with open(log_path, "w") as log:
        # System access: the reload's 304s are seen from the browser's side (below).
        proc = subprocess.Popen([firefox, "--marionette", "-remote-allow-system-access", "--headless", "--no-remote",
                                 "--profile", profile, "about:blank"], env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
    try:
        browser = Marionette(wait_for_port(profile, proc, deadline), deadline)
        try:
            state = drive(browser, url, deadline, shot)
        finally:
            browser.close()
        try:
            proc.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure("Firefox did not quit in time")
    except (Failure, OSError) as e:
        raise Failure(f"{e}; {console_text(page_console(log_path, origin))}")
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    console = page_console(log_path, origin)
    return Visit(status=state["status"], ok=state["ok"], results=state["results"], screenshot=shot,
                 screenshot_size=(state["width"], state["height"]), console=console_text(console),
                 page_errors=page_errors(console), reloaded=state.get("reloaded"))


if __name__ == "__main__":
    sys.exit(run_test("Firefox", "firefox-esr", find_firefox, visit_firefox, "viewer-firefox",
                      cookie_back=COOKIE_BACK))
