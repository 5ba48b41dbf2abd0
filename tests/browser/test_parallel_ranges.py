#!/usr/bin/env python3
"""Read one large file by a few hundred parallel 64 KiB ranges in headless Chromium, as a PDF
viewer does with a large document, and check that every byte of every range is right
(parallel_ranges/ranges.html). Without validators Chromium raced its own cache entries for the
file tens of thousands of times on such a page.

    python3 tests/browser/test_parallel_ranges.py --server build/ombrix-server --out build/

Exit status: 0 pass, 1 fail, 77 skip (no Chromium and CI is not true).
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "parallel_ranges"))
from make_big import write_big  # noqa: E402
from test_viewer_in_browser import find_chromium, visit_chromium  # noqa: E402
from viewer_checks import SKIP, Failure, start_server  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--server", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--chromium")
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()
    chromium = find_chromium(args.chromium)
    if not chromium:
        if os.environ.get("CI", "").lower() == "true":
            print("FAIL: Chromium not found (install the Debian package 'chromium')", file=sys.stderr)
            return 1
        print("SKIP: Chromium not found")
        return SKIP
    # A folder of its own: the viewer's test, which may run meanwhile, writes the same file names.
    out_dir = os.path.join(os.path.abspath(args.out), "parallel-ranges")
    os.makedirs(out_dir, exist_ok=True)
    site = tempfile.mkdtemp(prefix="ombrix-ranges-")
    downloads = tempfile.mkdtemp(prefix="ombrix-downloads-")
    running = None
    try:
        shutil.copy(os.path.join(HERE, "parallel_ranges", "ranges.html"), os.path.join(site, "ombrix.html"))
        write_big(os.path.join(site, "big.bin"))
        running, banner = start_server(os.path.abspath(args.server), site)
        url = banner[2].split(": ", 1)[1]
        visit = visit_chromium(chromium, url, out_dir, args.timeout, downloads)
        if visit.status != "done":
            raise Failure(f"the page never finished (data-status={visit.status!r}); {visit.console}")
        if visit.ok != "true":
            raise Failure(f"the page found: {visit.results}")
        print(f"PASS: {visit.results}")
        return 0
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    finally:
        if running:
            running.stop()
        shutil.rmtree(site, ignore_errors=True)
        shutil.rmtree(downloads, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
