#!/usr/bin/env python3
"""Load the demo viewer from ombrix-server in headless Chromium and check what
the page saw: every file with its content type, both script kinds, the
WebAssembly module, the web font and a byte-range read. Before the viewer, the
browser visits a page on another port of 127.0.0.1 that sets the cookie
pref=caf\xe9 (a raw Latin-1 byte): cookies are shared by every port of a host,
so the whole viewer then loads with that byte in every request's Cookie line.

    python3 tests/browser/test_viewer_in_browser.py \\
        --server build/ombrix-server --viewer examples/viewer --out build/

Exit status: 0 pass, 1 fail, 77 skip (no Chromium and not on CI).
"""

import argparse
import html
import http.server
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77

# What the server must send for each extension, byte for byte.
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".htm": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".csv": "text/csv; charset=utf-8",
    ".txt": "text/plain; charset=utf-8",
    ".json": "application/json",
    ".wasm": "application/wasm",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".jpg": "image/jpeg",
    ".jpeg": "image/jpeg",
    ".ico": "image/x-icon",
    ".woff": "font/woff",
    ".woff2": "font/woff2",
}

RANGE_FIRST, RANGE_LAST = 10, 49
RANGE_FILE = "data/rainfall.csv"
FONT_WIDTH_10_DIGITS_100PX = 580  # glyph advance 580/1000 em, see tools/make_assets.py
BANNER_TIMEOUT = 15
CHROMIUM_TIMEOUT = 120
VIRTUAL_TIME_BUDGET_MS = 30000


class Failure(Exception):
    pass


class CookieSetter:
    """Another local program on another port: sets a cookie with a raw Latin-1 byte, checks
    that the browser sends it back raw, and sends the browser on to the viewer."""

    COOKIE = b"pref=caf\xe9"

    def __init__(self, viewer_url):
        setter = self
        self.sent_back = None

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/":
                    self.redirect("/check", set_cookie=True)
                else:
                    # http.server reads header bytes as Latin-1: encoding them again gives the raw bytes.
                    setter.sent_back = (self.headers.get("Cookie") or "").encode("latin-1")
                    self.redirect(viewer_url)

            def redirect(self, location, set_cookie=False):
                self.send_response(302)
                if set_cookie:
                    self.send_header("Set-Cookie", setter.COOKIE.decode("latin-1") + "; Path=/")
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def find_chromium(explicit):
    for cand in (explicit, os.environ.get("CHROMIUM"), shutil.which("chromium"), "/usr/bin/chromium"):
        if cand and os.path.isfile(cand) and os.access(cand, os.X_OK):
            return cand
    return None


def start_server(server, viewer):
    proc = subprocess.Popen([server, "--no-open", "0", viewer], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = queue.Queue()

    def pump(stream, tag):
        for line in stream:
            lines.put((tag, line.rstrip("\n")))
        lines.put((tag, None))

    threading.Thread(target=pump, args=(proc.stdout, "out"), daemon=True).start()
    threading.Thread(target=pump, args=(proc.stderr, "err"), daemon=True).start()

    banner, errors = [], []
    deadline = time.monotonic() + BANNER_TIMEOUT
    while len(banner) < 4:
        try:
            tag, line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            stop_server(proc)
            raise Failure(f"server printed no complete banner within {BANNER_TIMEOUT}s; "
                          f"stdout so far: {banner!r}, stderr: {errors!r}")
        if line is None:
            if tag == "out":
                stop_server(proc)
                raise Failure(f"server closed stdout after {banner!r} (exit {proc.poll()}); stderr: {errors!r}")
            continue
        (banner if tag == "out" else errors).append(line)
    return proc, banner


def stop_server(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)


def parse_banner(banner, viewer):
    problems = []
    if banner[0] != "OMBRIX viewer server":
        problems.append(f"line 1 is {banner[0]!r}")
    m = re.fullmatch(r"  serving : (.+)", banner[1])
    if not m or os.path.realpath(m.group(1)) != os.path.realpath(viewer) or not os.path.isabs(m.group(1)):
        problems.append(f"line 2 {banner[1]!r} does not name {os.path.realpath(viewer)} as an absolute path")
    m = re.fullmatch(r"  viewer  : (http://127\.0\.0\.1:(\d+)/ombrix\.html)", banner[2])
    if not m or not 0 < int(m.group(2)) < 65536:
        problems.append(f"line 3 {banner[2]!r} is not the viewer URL on 127.0.0.1")
    if banner[3] != "  (keep this window open while you use the viewer; close it to stop)":
        problems.append(f"line 4 is {banner[3]!r}")
    if problems:
        raise Failure("unexpected banner:\n    " + "\n    ".join(problems))
    return m.group(1)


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
        "--window-size=1280,900", f"--screenshot={shot}",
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


def read_results(dom, log_path):
    body = re.search(r"<body\b[^>]*>", dom)
    if not body:
        raise Failure(f"chromium returned no page body ({len(dom)} bytes of DOM); {console_lines(log_path)}")
    attrs = dict(re.findall(r'([\w-]+)="([^"]*)"', body.group(0)))
    pre = re.search(r'<pre id="results">(.*?)</pre>', dom, re.S)
    if attrs.get("data-status") != "done":
        raise Failure(f"page never reached its done state (data-status={attrs.get('data-status')!r}); "
                      f"{console_lines(log_path)}")
    if not pre:
        raise Failure("page has no <pre id=\"results\">")
    try:
        results = json.loads(html.unescape(pre.group(1)))
    except ValueError as e:
        raise Failure(f"results are not JSON ({e}): {pre.group(1)[:300]!r}")
    return attrs, results


def served_files(viewer):
    """Every file a browser may ask for: all of the viewer dir except its tools."""
    files = set()
    for root, dirs, names in os.walk(viewer):
        dirs[:] = [d for d in dirs if d != "tools" and not d.startswith(".")]
        for n in names:
            if not n.startswith("."):
                files.add(os.path.relpath(os.path.join(root, n), viewer).replace(os.sep, "/"))
    return files


def csv_sums(path):
    sums = {}
    with open(path) as f:
        head = f.readline().strip().split(",")
        si, pi = head.index("station"), head.index("precip_mm")
        for line in f:
            cells = line.strip().split(",")
            if len(cells) == len(head):
                # left to right like the page and the wasm loop; not sum(), which
                # may compensate rounding in newer Pythons
                sums[cells[si]] = sums.get(cells[si], 0.0) + float(cells[pi])
    return sums


def check_results(attrs, results, viewer):
    bad = []

    def expect(cond, what):
        if not cond:
            bad.append(what)

    expect(results.get("classic_script", {}).get("ran") is True, "classic script (ombrix-boot.js) did not run")
    mod = results.get("module_script", {})
    expect(mod.get("ran") is True and mod.get("imported") is True, f"module script did not run or import: {mod}")
    expect(results.get("errors") == [], f"page reported errors: {results.get('errors')}")

    # every file, fetched with GET and HEAD
    assets = {a.get("path"): a for a in results.get("assets", [])}
    wanted = served_files(viewer)
    expect(set(assets) == wanted, f"page checked {sorted(assets)}, directory has {sorted(wanted)}")
    for path in sorted(wanted & set(assets)):
        a = assets[path]
        size = os.path.getsize(os.path.join(viewer, path))
        ctype = CONTENT_TYPES.get(os.path.splitext(path)[1].lower(), "application/octet-stream")
        expect(a.get("status") == 200, f"{path}: GET status {a.get('status')}")
        expect(a.get("head_status") == 200, f"{path}: HEAD status {a.get('head_status')}")
        expect(a.get("content_type") == ctype, f"{path}: content type {a.get('content_type')!r}, want {ctype!r}")
        expect(a.get("head_content_type") == ctype,
               f"{path}: HEAD content type {a.get('head_content_type')!r}, want {ctype!r}")
        expect(a.get("bytes") == size, f"{path}: got {a.get('bytes')} bytes, file has {size}")
        expect(a.get("content_length") == str(size), f"{path}: Content-Length {a.get('content_length')!r}")
        expect(a.get("head_content_length") == str(size),
               f"{path}: HEAD Content-Length {a.get('head_content_length')!r}")
        expect(a.get("ok") is True, f"{path}: page marked it failed")

    missing = results.get("missing", {})
    expect(missing.get("status") == 404, f"missing file answered {missing.get('status')}, want 404")

    wasm = results.get("wasm", {})
    expect(wasm.get("instantiated") is True, "wasm module was not instantiated (instantiateStreaming needs application/wasm)")
    expect(wasm.get("add") == 42, f"wasm add(19, 23) returned {wasm.get('add')}")
    want_sums = csv_sums(os.path.join(viewer, RANGE_FILE))
    expect(wasm.get("sums") == want_sums, f"wasm sums {wasm.get('sums')}, want {want_sums}")
    expect(wasm.get("matches_js") is True, "wasm sums differ from the page's JavaScript sums")

    font = results.get("font", {})
    expect(font.get("css_status") == "loaded", f"@font-face status {font.get('css_status')!r}")
    expect(font.get("api_status") == "loaded", f"FontFace API status {font.get('api_status')!r}")
    expect(font.get("check") is True, "document.fonts.check() is false")
    expect(font.get("width_10_digits_100px") == FONT_WIDTH_10_DIGITS_100PX,
           f"text drawn {font.get('width_10_digits_100px')}px wide, the font gives {FONT_WIDTH_10_DIGITS_100PX}px")
    expect(font.get("fallback_width") != FONT_WIDTH_10_DIGITS_100PX,
           "fallback font has the same width; the width check proves nothing")

    rng = results.get("range", {})
    with open(os.path.join(viewer, RANGE_FILE), "rb") as f:
        whole = f.read()
    expect(rng.get("request") == f"bytes={RANGE_FIRST}-{RANGE_LAST}", f"unexpected range request {rng.get('request')!r}")
    expect(rng.get("status") == 206, f"range read answered {rng.get('status')}, want 206")
    expect(rng.get("content_range") == f"bytes {RANGE_FIRST}-{RANGE_LAST}/{len(whole)}",
           f"Content-Range {rng.get('content_range')!r}")
    expect(rng.get("length") == RANGE_LAST - RANGE_FIRST + 1, f"range body is {rng.get('length')} bytes")
    expect(rng.get("match") is True, "range body differs from the same slice of the whole file")
    expect(rng.get("text") == whole[RANGE_FIRST:RANGE_LAST + 1].decode(), f"range text {str(rng.get('text'))[:80]!r}")
    expect(rng.get("unsatisfiable_status") == 416, f"range past the end answered {rng.get('unsatisfiable_status')}")

    expect(results.get("ok") is True and attrs.get("data-ok") == "true",
           f"page's own verdict is not ok (data-ok={attrs.get('data-ok')!r})")
    return bad


def check_screenshot(shot):
    try:
        with open(shot, "rb") as f:
            head = f.read(24)
    except OSError:
        raise Failure(f"chromium wrote no screenshot at {shot}")
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{shot} is not a PNG")
    width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
    if (width, height) != (1280, 900):
        raise Failure(f"screenshot is {width}x{height}, want 1280x900")


def main():
    ap = argparse.ArgumentParser(description="Check the demo viewer in headless Chromium.")
    ap.add_argument("--server", required=True, help="path to the ombrix-server binary")
    ap.add_argument("--viewer", required=True, help="directory holding ombrix.html")
    ap.add_argument("--out", required=True, help="where to write the screenshot and logs")
    ap.add_argument("--chromium", help="Chromium binary (default: chromium on PATH)")
    ap.add_argument("--timeout", type=float, default=CHROMIUM_TIMEOUT, help="seconds for the browser run")
    args = ap.parse_args()

    chromium = find_chromium(args.chromium)
    if not chromium:
        if os.environ.get("CI", "").lower() == "true":
            print("FAIL: chromium not found (install the Debian package 'chromium')", file=sys.stderr)
            return 1
        print("SKIP: chromium not found; install the Debian package 'chromium' to run this test")
        return SKIP

    server = os.path.abspath(args.server)
    viewer = os.path.abspath(args.viewer)
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    for path, what in ((server, "server binary"), (os.path.join(viewer, "ombrix.html"), "viewer page")):
        if not os.path.isfile(path):
            print(f"FAIL: {what} not found: {path}", file=sys.stderr)
            return 1

    proc = None
    setter = None
    try:
        proc, banner = start_server(server, viewer)
        url = parse_banner(banner, viewer)
        print(f"server up: {url}")
        setter = CookieSetter(url)
        dom, shot, log_path = run_chromium(chromium, setter.url, out_dir, args.timeout)
        if proc.poll() is not None:
            raise Failure(f"server exited with {proc.returncode} while the page was loading")
        if setter.sent_back != CookieSetter.COOKIE:
            raise Failure(f"the browser sent the cookie back as {setter.sent_back!r}, not {CookieSetter.COOKIE!r}: "
                          f"the viewer was not loaded with a raw Latin-1 cookie")
        attrs, results = read_results(dom, log_path)
        with open(os.path.join(out_dir, "viewer-results.json"), "w") as f:
            json.dump(results, f, indent=2)
        check_screenshot(shot)
        bad = check_results(attrs, results, viewer)
        if bad:
            raise Failure(f"{len(bad)} check(s) failed:\n    " + "\n    ".join(bad)
                          + f"\n  {console_lines(log_path)}\n  full results: {os.path.join(out_dir, 'viewer-results.json')}")
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    finally:
        if setter is not None:
            setter.stop()
        if proc is not None:
            stop_server(proc)

    n = len(results["assets"])
    print(f"PASS: {n} files with the right content types, classic + module scripts, wasm add/sum, "
          f"font loaded, range 206 with matching bytes, 404 and 416, every request with a raw Latin-1 cookie")
    print(f"screenshot: {shot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
