"""What every browser test of the demo viewer shares: the server started on a port of the
system's choice, its banner, a page on another port that sets a cookie with a raw Latin-1
byte, the pages of another port and of another site on the way to the viewer, which must get none
of the viewer's files themselves, nor put a file into the browser's download folder (cross_site.py),
the page's machine-readable results and the checks on them. Each browser's test only drives its
browser (`run_test`'s `visit`)."""

import argparse
import dataclasses
import http.server
import json
import os
import re
import shutil
import sys
import tempfile
import threading
import urllib.parse

from cross_site import OtherSites

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
from server import Server  # noqa: E402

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
BROWSER_TIMEOUT = 120
WINDOW = (1280, 900)


class Failure(Exception):
    pass


@dataclasses.dataclass
class Visit:
    """What a browser saw of the viewer once the page marked itself done (or gave up)."""
    status: str | None        # the body's data-status: "done" once the page has its verdict
    ok: str | None            # the body's data-ok: the page's own verdict
    results: str | None       # the text of <pre id="results">: JSON
    screenshot: str           # path of the PNG the browser wrote
    screenshot_size: tuple    # the size it must have, in pixels
    console: str              # the page's console, for failure messages
    page_errors: list = dataclasses.field(default_factory=list)  # errors the browser itself reported
    reloaded: dict | None = None  # READ_RELOAD's value once the reloaded page was done


# Marks the page so that its reload can be told from it: the reloaded document starts unmarked.
MARK_FOR_RELOAD = "document.body.dataset.status = 'reloading'"

# In the reloaded page: its verdict, and the files the browser revalidated rather than fetched
# again (bytes on the wire, yet fewer than the body's: a 304 and the cached body).
READ_RELOAD = """(() => ({
  status: document.body ? document.body.dataset.status || null : null,
  ok: document.body ? document.body.dataset.ok || null : null,
  revalidated: performance.getEntriesByType("navigation").concat(performance.getEntriesByType("resource"))
    .filter((e) => e.transferSize > 0 && e.transferSize < e.encodedBodySize).map((e) => e.name),
}))()"""


def check_reload(reloaded):
    """What is wrong with the reload of the viewer: its checks must pass again, and the browser
    must have revalidated what it held (304s) rather than fetched everything again."""
    if not reloaded or reloaded.get("status") != "done":
        return [f"the reloaded page never reached its done state: {reloaded!r}"]
    bad = []
    if reloaded.get("ok") != "true":
        bad.append(f"the reloaded page's checks failed (data-ok={reloaded.get('ok')!r})")
    if not reloaded.get("revalidated"):
        bad.append("the reload revalidated nothing: every file came again whole")
    return bad


class CookieSetter:
    """Another local program on another port: sets a cookie with a raw Latin-1 byte, checks
    that the browser sends it back raw, and sends the browser on to `next_url`."""

    COOKIE = b"pref=caf\xe9"

    def __init__(self, next_url):
        setter = self
        self.sent_back = None

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/":
                    self.redirect("/check", set_cookie=True)
                else:
                    # http.server reads header bytes as Latin-1: encoding them again gives the raw bytes.
                    setter.sent_back = (self.headers.get("Cookie") or "").encode("latin-1")
                    self.redirect(next_url)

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


def find_program(explicit, env_name, names):
    """The browser given on the command line, in the environment, or on PATH."""
    candidates = [explicit, os.environ.get(env_name)]
    for name in names:
        candidates += [shutil.which(name), f"/usr/bin/{name}"]
    for cand in candidates:
        if cand and os.path.isfile(cand) and os.access(cand, os.X_OK):
            return cand
    return None


def start_server(server, viewer):
    """The server on a port of the system's choice, and its banner's lines."""
    running = Server("--no-open", "0", viewer, executable=server)
    try:
        text = running.wait_for_banner(timeout=BANNER_TIMEOUT)
    except AssertionError as e:
        running.stop()
        raise Failure(f"server printed no complete banner: {e}")
    return running, text.decode(errors="replace").split("\n")[:4]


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


def read_results(visit):
    if visit.status != "done":
        raise Failure(f"page never reached its done state (data-status={visit.status!r}); {visit.console}")
    if visit.results is None:
        raise Failure("page has no <pre id=\"results\">")
    try:
        return json.loads(visit.results)
    except ValueError as e:
        raise Failure(f"results are not JSON ({e}): {visit.results[:300]!r}")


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


def check_results(page_ok, results, viewer):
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

    expect(results.get("ok") is True and page_ok == "true",
           f"page's own verdict is not ok (data-ok={page_ok!r})")
    return bad


def check_screenshot(shot, size):
    try:
        with open(shot, "rb") as f:
            head = f.read(24)
    except OSError:
        raise Failure(f"the browser wrote no screenshot at {shot}")
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{shot} is not a PNG")
    width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
    if (width, height) != tuple(size):
        raise Failure(f"screenshot is {width}x{height}, want {size[0]}x{size[1]}")


def run_test(browser, package, find, visit, out_name, cookie_back=CookieSetter.COOKIE):
    """The test's whole run with `browser`, found by `find(explicit)` and driven by
    `visit(program, url, out_dir, timeout, downloads) -> Visit`, where `downloads` is the empty
    folder the browser must be told to download into; writes the results as
    `<out>/<out_name>-results.json`. `cookie_back` is the Cookie value the browser must
    send back for the cookie set with a raw Latin-1 byte. Returns the exit status: 0 pass,
    1 fail, 77 skip (the browser is missing and CI is not true)."""
    ap = argparse.ArgumentParser(description=f"Check the demo viewer in headless {browser}.")
    ap.add_argument("--server", required=True, help="path to the ombrix-server binary")
    ap.add_argument("--viewer", required=True, help="directory holding ombrix.html")
    ap.add_argument("--out", required=True, help="where to write the screenshot and logs")
    ap.add_argument("--browser", f"--{browser.lower()}", dest="browser",
                    help=f"{browser} binary (default: {package} on PATH)")
    ap.add_argument("--timeout", type=float, default=BROWSER_TIMEOUT, help="seconds for the browser run")
    args = ap.parse_args()

    program = find(args.browser)
    if not program:
        if os.environ.get("CI", "").lower() == "true":
            print(f"FAIL: {browser} not found (install the Debian package '{package}')", file=sys.stderr)
            return 1
        print(f"SKIP: {browser} not found; install the Debian package '{package}' to run this test")
        return SKIP

    server = os.path.abspath(args.server)
    viewer = os.path.abspath(args.viewer)
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    for path, what in ((server, "server binary"), (os.path.join(viewer, "ombrix.html"), "viewer page")):
        if not os.path.isfile(path):
            print(f"FAIL: {what} not found: {path}", file=sys.stderr)
            return 1

    running = None
    setter = None
    other_sites = None
    downloads = tempfile.mkdtemp(prefix="ombrix-downloads-")
    results_path = os.path.join(out_dir, f"{out_name}-results.json")
    try:
        running, banner = start_server(server, viewer)
        url = parse_banner(banner, viewer)
        print(f"server up: {url}")
        # The browser's way: the cookie, then the pages of another port and of other sites, the
        # last of which opens the viewer by a link.
        other_sites = OtherSites(urllib.parse.urlsplit(url).port, url, viewer)
        setter = CookieSetter(other_sites.url)
        seen = visit(program, setter.url, out_dir, args.timeout, downloads)
        if not running.alive():
            raise Failure(f"server exited with {running.process.returncode} while the page was loading")
        if setter.sent_back != cookie_back:
            raise Failure(f"the browser sent the cookie back as {setter.sent_back!r}, not {cookie_back!r}: "
                          f"the viewer was not loaded with the cookie another port set")
        results = read_results(seen)
        with open(results_path, "w") as f:
            json.dump(results, f, indent=2)
        check_screenshot(seen.screenshot, seen.screenshot_size)
        bad = check_results(seen.ok, results, viewer)
        bad += [f"page error: {e}" for e in seen.page_errors]
        bad += check_reload(seen.reloaded)
        bad += other_sites.problems(downloads)
        if bad:
            raise Failure(f"{len(bad)} check(s) failed:\n    " + "\n    ".join(bad)
                          + f"\n  {seen.console}\n  full results: {results_path}")
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    finally:
        if setter is not None:
            setter.stop()
        if other_sites is not None:
            other_sites.stop()
        if running is not None:
            running.stop()
        shutil.rmtree(downloads, ignore_errors=True)

    n = len(results["assets"])
    print(f"PASS ({browser}): {n} files with the right content types, classic + module scripts, wasm add/sum, "
          f"font loaded, range 206 with matching bytes, 404 and 416, every request with the cookie {cookie_back!r}; "
          f"opened by another site's link; {other_sites.summary()}, nothing downloaded; reloaded green with "
          f"{len(seen.reloaded['revalidated'])} file(s) revalidated (304)")
    print(f"screenshot: {seen.screenshot}")
    return 0
