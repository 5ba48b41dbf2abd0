#!/usr/bin/env python3
"""The reload of a heavy page that has not changed: 600 resources (200 scripts, 200 styles, 200
images), their files a day old, loaded once in headless Chromium and Firefox and then reloaded as
a user reloads, each reload timed (the navigation's load event) with its requests and its 304s
counted. Servers: each program given (ombrix-server builds, say this one and an older commit)
and nginx made to close every connection, interleaved round by round.

    bench/reload_heavy.py --server NAME=PATH [--server NAME=PATH ...] [--rounds 5]

Chromium's 304s are the resource timings with bytes on the wire and no body; Firefox's
are counted where it merges an answer into its cache. A request is a resource timing with bytes
on the wire; a reload with none asked nothing.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "browser"))
sys.path.insert(0, os.path.join(here, "..", "tests", "system"))

from compare import nginx_conf  # noqa: E402
from server import Server  # noqa: E402
from test_rewritten_files import ChromiumTab, FirefoxTab, png  # noqa: E402
from test_viewer_in_firefox import chrome_script  # noqa: E402
from viewer_checks import find_program  # noqa: E402

COUNT = 200

READ = """(() => {
  const navigation = performance.getEntriesByType("navigation")[0];
  if (!navigation || !navigation.loadEventEnd || document.body.dataset.stale) return null;
  const resources = performance.getEntriesByType("resource");
  return JSON.stringify({
    ms: navigation.loadEventEnd,
    resources: resources.length,
    requests: resources.filter((e) => e.transferSize > 0).length,
    // Chromium gives a revalidated file's timing the head's bytes alone, and no body's.
    revalidated: resources.filter((e) => e.transferSize > 0 && (e.encodedBodySize === 0 || e.transferSize < e.encodedBodySize)).length,
  });
})()"""

WATCH_MERGED = """
globalThis.merged = 0;
if (!globalThis.watching) {
  globalThis.watching = true;
  Services.obs.addObserver({observe() { globalThis.merged += 1; }}, "http-on-examine-merged-response");
}
"""


def with_types(command, extra=""):
    """The nginx `command`'s configuration given the page's content types, and `extra`."""
    conf = command[command.index("-c") + 1]
    with open(conf) as f:
        text = f.read()
    with open(conf, "w") as f:
        f.write(text.replace("http {", "http {\n  types { text/html html; text/javascript js; text/css css; "
                                      "image/png png; }\n  " + extra, 1))
    return command


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_site(site):
    # Room for every resource's timing (Chromium keeps 250 by default).
    body = ["<!doctype html><meta charset=utf-8><title>heavy</title>",
            "<script>performance.setResourceTimingBufferSize(2000)</script>"]
    for i in range(COUNT):
        with open(os.path.join(site, f"s{i}.js"), "w") as f:
            f.write(f"window.s{i} = {i};\n" + "// padding\n" * 100)
        with open(os.path.join(site, f"c{i}.css"), "w") as f:
            f.write(f".c{i} {{ width: {i}px; }}\n" + "/* padding */\n" * 100)
        with open(os.path.join(site, f"i{i}.png"), "wb") as f:
            # Padded past a 304's head, so that Chromium's timing tells a 304 from a body.
            f.write(png(i + 1) + b"\0" * 2048)
        body.append(f'<link rel=stylesheet href="c{i}.css"><script src="s{i}.js"></script><img src="i{i}.png">')
    with open(os.path.join(site, "ombrix.html"), "w") as f:
        f.write("\n".join(body) + "\n")
    day_ago = time.time() - 86_400
    for name in os.listdir(site):
        os.utime(os.path.join(site, name), (day_ago, day_ago))


def wait(tab, deadline):
    while time.monotonic() < deadline:
        text = tab.evaluate(READ)
        if text:
            return json.loads(text)
        time.sleep(0.05)
    raise SystemExit("the page did not load in time")


def measure(kind, program, url, reloads, out):
    deadline = time.monotonic() + 300
    tab = kind(program, out, deadline, system_access=True) if kind is FirefoxTab else kind(program, out, deadline)
    try:
        tab.open(url)
        wait(tab, deadline)
        figures = []
        for _ in range(reloads):
            if kind is FirefoxTab:
                chrome_script(tab.browser, WATCH_MERGED)
            tab.evaluate("document.body.dataset.stale = 'yes'")
            tab.reload()
            seen = wait(tab, deadline)
            if kind is FirefoxTab:
                seen["revalidated"] = chrome_script(tab.browser, "return globalThis.merged;")
            figures.append(seen)
        return figures
    finally:
        tab.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", action="append", required=True, help="NAME=PATH of a server program")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--reloads", type=int, default=3)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="ombrix-heavy-")
    os.chmod(work, 0o755)  # nginx's workers read the site as another user
    site = os.path.join(work, "site")
    os.mkdir(site)
    make_site(site)
    time.sleep(2.1)
    servers = {}
    procs = []
    try:
        for item in args.server:
            name, path = item.split("=", 1)
            running = Server("--no-open", "0", site, executable=path)
            running.wait_for_banner()
            procs.append(running)
            servers[name] = f"http://127.0.0.1:{running.port}/ombrix.html"
        port = free_port()
        procs.append(subprocess.Popen(with_types(nginx_conf(work, "heavy", site, port)), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        servers["nginx (closing)"] = f"http://127.0.0.1:{port}/ombrix.html"
        # The same nginx with the cache rule in front, as people put it there.
        other_port = free_port()
        command = with_types(nginx_conf(work, "heavy-no-cache", site, other_port), "add_header Cache-Control no-cache;")
        procs.append(subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        servers["nginx (closing, no-cache)"] = f"http://127.0.0.1:{other_port}/ombrix.html"
        chromium = find_program(None, "CHROMIUM", ["chromium"])
        firefox = find_program(None, "FIREFOX", ["firefox-esr", "firefox"])
        results = {}
        for _ in range(args.rounds):
            for browser, kind, program in (("Chromium", ChromiumTab, chromium), ("Firefox", FirefoxTab, firefox)):
                for name, url in servers.items():
                    results.setdefault((browser, name), []).extend(measure(kind, program, url, args.reloads, work))
        print(f"{'browser':<10}{'server':<24}{'reload ms (median, min-max)':>30}{'requests':>10}{'304s':>8}")
        for (browser, name), figures in results.items():
            ms = [f["ms"] for f in figures]
            print(f"{browser:<10}{name:<24}{statistics.median(ms):>14.0f} ({min(ms):.0f}-{max(ms):.0f}){'':>4}"
                  f"{statistics.median(f['requests'] for f in figures):>10.0f}"
                  f"{statistics.median(f['revalidated'] for f in figures):>8.0f}")
    finally:
        for running in procs:  # the servers, then the two nginx
            if isinstance(running, Server):
                running.stop()
            else:
                running.terminate()
                running.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
