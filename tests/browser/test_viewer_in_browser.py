#!/usr/bin/env python3
"""Load the demo viewer from ombrix-server in headless Chromium and check what
the page saw: every file with its content type, both script kinds, the
WebAssembly module, the web font and a byte-range read. Before the viewer, the
browser visits a page on another port of 127.0.0.1 that sets the cookie
pref=caf\xe9 (a raw Latin-1 byte): cookies are shared by every port of a host,
so the whole viewer then loads with that byte in every request's Cookie line.
That page sends the browser to another site's page (localhost), which tries to use
the viewer's style sheet, script, image and a data file, gets none of them, and
opens the viewer by a link. The checks are shared with the other browsers' tests (viewer_checks.py).

    python3 tests/browser/test_viewer_in_browser.py \\
        --server build/ombrix-server --viewer examples/viewer --out build/

Exit status: 0 pass, 1 fail, 77 skip (no Chromium and CI is not true).
"""

import html
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from viewer_checks import WINDOW, Failure, Visit, find_program, run_test

VIRTUAL_TIME_BUDGET_MS = 30000


def find_chromium(explicit):
    return find_program(explicit, "CHROMIUM", ["chromium"])


def run_chromium(chromium, url, out_dir, timeout):
    profile = tempfile.mkdtemp(prefix="ombrix-chromium-")
    shot = os.path.join(out_dir, "viewer.png")
    log_path = os.path.join(out_dir, "viewer-chromium.log")
    if os.path.exists(shot):
        os.remove(shot)
    cmd = [
        chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions", "--hide-scrollbars", "--mute-audio",
        f"--user-data-dir={profile}", "--enable-logging=stderr", "--v=0",
        f"--window-size={WINDOW[0]},{WINDOW[1]}", f"--screenshot={shot}",
        f"--virtual-time-budget={VIRTUAL_TIME_BUDGET_MS}", "--dump-dom", url,
    ]
    # own process group, so a hung run can be ended with all its helpers
    with open(log_path, "w") as log:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                                text=True, start_new_session=True)
    try:
        dom, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise Failure(f"chromium did not finish within {timeout}s; {console_lines(log_path)}")
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    with open(os.path.join(out_dir, "viewer-dom.html"), "w") as f:
        f.write(dom)
    if proc.returncode != 0:
        raise Failure(f"chromium exited with {proc.returncode}; {console_lines(log_path)}")
    return dom, shot, log_path


def console_lines(log_path):
    try:
        with open(log_path, errors="replace") as f:
            lines = [l.strip() for l in f if "CONSOLE" in l or "OTS" in l]
    except OSError:
        return "no chromium log"
    return "page console:\n    " + "\n    ".join(lines[-20:]) if lines else "page console was empty"


def read_page(dom):
    """The body's data attributes and the results text, from the DOM Chromium dumped."""
    body = re.search(r"<body\b[^>]*>", dom)
    attrs = dict(re.findall(r'([\w-]+)="([^"]*)"', body.group(0))) if body else None
    pre = re.search(r'<pre id="results">(.*?)</pre>', dom, re.S)
    return attrs, html.unescape(pre.group(1)) if pre else None


def visit_chromium(chromium, url, out_dir, timeout):
    dom, shot, log_path = run_chromium(chromium, url, out_dir, timeout)
    attrs, results = read_page(dom)
    console = console_lines(log_path)
    if attrs is None:
        raise Failure(f"chromium returned no page body ({len(dom)} bytes of DOM); {console}")
    return Visit(status=attrs.get("data-status"), ok=attrs.get("data-ok"), results=results,
                 screenshot=shot, screenshot_size=WINDOW, console=console)


if __name__ == "__main__":
    sys.exit(run_test("Chromium", "chromium", find_chromium, visit_chromium, "viewer"))
