#!/usr/bin/env python3
"""Load the demo viewer from ombrix-server in headless Chromium and check what
the page saw: every file with its content type, both script kinds, the
WebAssembly module, the web font and a byte-range read. Before the viewer, the
browser visits a page on another port of 127.0.0.1 that sets the cookie
pref=caf\xe9 (a raw Latin-1 byte): cookies are shared by every port of a host,
so the whole viewer then loads with that byte in every request's Cookie line.
That page sends the browser through the pages of another port and of another site
(cross_site.py), which include, fetch and frame the viewer's files and get none of them, nor
put a file into the download folder, the last of which opens the viewer by a link. Chromium
is driven over its DevTools protocol on a pipe, with nothing but the standard library. The
checks are shared with the other browsers' tests (viewer_checks.py).

    python3 tests/browser/test_viewer_in_browser.py \\
        --server build/ombrix-server --viewer examples/viewer --out build/

Exit status: 0 pass, 1 fail, 77 skip (no Chromium and CI is not true).
"""

import base64
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from viewer_checks import MARK_FOR_RELOAD, READ_RELOAD, WINDOW, Failure, Visit, find_program, run_test

POLL = 0.05

# What the page shows of itself once it is done, read in the page, with the whole document.
READ_PAGE = """(() => {
  const results = document.getElementById("results");
  return {
    status: document.body ? document.body.dataset.status || null : null,
    ok: document.body ? document.body.dataset.ok || null : null,
    results: results ? results.textContent : null,
    dom: document.documentElement.outerHTML,
  };
})()"""


def find_chromium(explicit):
    return find_program(explicit, "CHROMIUM", ["chromium"])


def write_profile(profile, downloads):
    """A profile that downloads into `downloads` without asking, as a user's may."""
    os.makedirs(os.path.join(profile, "Default"))
    prefs = {"download": {"default_directory": downloads, "prompt_for_download": False},
             "savefile": {"default_directory": downloads}}
    with open(os.path.join(profile, "Default", "Preferences"), "w") as f:
        json.dump(prefs, f)


class CommandFailed(Failure):
    """Chromium answered a command with an error."""


class PipeClosed(Failure):
    """Chromium closed its end of the pipe."""


class DevTools:
    """Chromium's DevTools protocol over --remote-debugging-pipe: JSON messages, each ended by a
    NUL byte, the commands on the browser's descriptor 3, its replies and events on 4. Real
    time, not the headless shell's virtual time, in which a page that has framed other sites
    can stall the next page's loads for good."""

    def __init__(self, to_browser, from_browser, deadline):
        self.to_browser = to_browser
        self.from_browser = from_browser
        self.deadline = deadline
        self.buffer = b""
        self.next_id = 0

    def receive(self):
        while b"\0" not in self.buffer:
            left = self.deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise Failure("Chromium did not answer in time")
            data = os.read(self.from_browser, 1 << 16)
            if not data:
                raise PipeClosed("Chromium closed its DevTools pipe")
            self.buffer += data
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def command(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self.to_browser, data):]
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:  # events have no id
                break
        if "error" in reply:
            raise CommandFailed(f"DevTools {method}: {reply['error'].get('message')}")
        return reply["result"]

    def close(self):
        """Asks the browser to quit; it may close the pipe before it answers."""
        try:
            self.command("Browser.close")
        except PipeClosed:
            pass


def drive(browser, url, deadline, shot, dom_path):
    """Opens `url` in a new page, waits for the page's done mark and takes its state, its
    document and a screenshot."""
    target = browser.command("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.command("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
    # the page at the window's whole size, as the headless shell's own screenshot had it
    browser.command("Emulation.setDeviceMetricsOverride",
                    {"width": WINDOW[0], "height": WINDOW[1], "deviceScaleFactor": 1, "mobile": False}, session)
    browser.command("Page.navigate", {"url": url}, session)
    state = {"status": None, "ok": None, "results": None, "dom": ""}
    while True:
        # Between two pages there may be no document to read: the next read decides.
        try:
            reply = browser.command("Runtime.evaluate", {"expression": READ_PAGE, "returnByValue": True}, session)
            if "exceptionDetails" not in reply:
                state = reply["result"].get("value") or state
        except CommandFailed:
            if time.monotonic() + POLL >= deadline:
                raise
        if state["status"] == "done" or time.monotonic() + POLL >= deadline:
            break
        time.sleep(POLL)
    with open(dom_path, "w") as f:
        f.write(state["dom"])
    png = browser.command("Page.captureScreenshot", {"format": "png"}, session)["data"]
    with open(shot, "wb") as f:
        f.write(base64.b64decode(png))
    if state["status"] == "done":
        state["reloaded"] = reload_page(
            lambda expression: browser.command("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                                               session).get("result", {}).get("value"),
            lambda: browser.command("Page.reload", {}, session), deadline)
    browser.close()
    return state


def reload_page(evaluate, reload, deadline):
    """Reloads the page as a user does and returns READ_RELOAD's value once it is done again."""
    evaluate(MARK_FOR_RELOAD)
    reload()
    reloaded = None
    while time.monotonic() + POLL < deadline:
        try:
            reloaded = evaluate(READ_RELOAD) or reloaded
        except CommandFailed:  # between the two documents
            pass
        if reloaded and reloaded.get("status") == "done":
            break
        time.sleep(POLL)
    return reloaded


def console_lines(log_path):
    try:
        with open(log_path, errors="replace") as f:
            lines = [l.strip() for l in f if "CONSOLE" in l or "OTS" in l]
    except OSError:
        return "no chromium log"
    return "page console:\n    " + "\n    ".join(lines[-20:]) if lines else "page console was empty"


def visit_chromium(chromium, url, out_dir, timeout, downloads):
    profile = tempfile.mkdtemp(prefix="ombrix-chromium-")
    write_profile(profile, downloads)
    shot = os.path.join(out_dir, "viewer.png")
    log_path = os.path.join(out_dir, "viewer-chromium.log")
    if os.path.exists(shot):
        os.remove(shot)
    cmd = [
        chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions", "--hide-scrollbars", "--mute-audio",
        f"--user-data-dir={profile}", "--enable-logging=stderr", "--v=0",
        f"--window-size={WINDOW[0]},{WINDOW[1]}", "--remote-debugging-pipe", "about:blank",
    ]
    deadline = time.monotonic() + timeout
    commands_read, commands_write = os.pipe()
    replies_read, replies_write = os.pipe()
    # A small Python puts the pipe's ends on the descriptors the browser expects and becomes
    # the browser: no preexec_fn in this threaded program.
    moves = (f"import os, sys; os.dup2({commands_read}, 3); os.dup2({replies_write}, 4); "
             f"os.execv(sys.argv[1], sys.argv[1:])")
    # own process group, so a hung run can be ended with all its helpers
    with open(log_path, "w") as log:
        proc = subprocess.Popen([sys.executable, "-c", moves, *cmd], stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
                                pass_fds=(commands_read, replies_write))
    os.close(commands_read)
    os.close(replies_write)
    try:
        browser = DevTools(commands_write, replies_read, deadline)
        state = drive(browser, url, deadline, shot, os.path.join(out_dir, "viewer-dom.html"))
        try:
            proc.wait(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure("Chromium did not quit in time")
    except (Failure, OSError) as e:
        raise Failure(f"{e}; {console_lines(log_path)}")
    finally:
        os.close(commands_write)
        os.close(replies_read)
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        shutil.rmtree(profile, ignore_errors=True)
    return Visit(status=state["status"], ok=state["ok"], results=state["results"], screenshot=shot,
                 screenshot_size=WINDOW, console=console_lines(log_path), reloaded=state.get("reloaded"))


if __name__ == "__main__":
    sys.exit(run_test("Chromium", "chromium", find_chromium, visit_chromium, "viewer"))
