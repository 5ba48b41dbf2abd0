"""The manual page renders without a warning from groff or mandoc, carries the version of
project(), and names the same synopsis and options as the program's --help.

    check_manual_page.py --groff GROFF --mandoc MANDOC --version X.Y.Z --program SERVER PAGE
"""

import argparse
import re
import subprocess
import sys


def check(page: str, groff: str, mandoc: str, version: str, program: str) -> list[str]:
    failures = []
    rendered = subprocess.run([groff, "-ww", "-man", "-Tutf8", page], capture_output=True, text=True)
    if rendered.returncode != 0 or rendered.stderr:
        failures.append(f"groff -ww: status {rendered.returncode}\n{rendered.stderr}")
    lint = subprocess.run([mandoc, "-T", "lint", "-W", "all", page], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stdout or lint.stderr:
        failures.append(f"mandoc -T lint: status {lint.returncode}\n{lint.stdout}{lint.stderr}")

    with open(page, encoding="utf-8") as f:
        source = f.read()
    title = re.search(r'^\.TH OMBRIX-SERVER 1 \S+ "ombrix-server ([^"]+)"', source, re.M)
    if not title or title.group(1) != version:
        failures.append(f".TH does not name ombrix-server {version}: {title.group(0) if title else 'no .TH'}")

    # The page as a reader sees it, on lines long enough that no word is broken, against --help.
    wide = subprocess.run([groff, "-man", "-Tutf8", "-rLL=2000n", page], capture_output=True, text=True).stdout
    plain = re.sub(r"\x1b\[[0-9;]*m", "", re.sub(r".\x08", "", wide))
    text = re.sub(r"\s+", " ", plain).replace("\u2010", "-").replace("\u2212", "-")
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30).stdout
    synopsis = help_text.splitlines()[0].removeprefix("Usage: ") if help_text else ""
    if not synopsis or synopsis not in text:
        failures.append(f"the page's synopsis is not --help's: {synopsis!r}")
    for word in sorted(set(re.findall(r"--[a-z-]+|\b[A-Z]{4,}\b", help_text)) - {"README", "HTTP", "HELP"}):
        if word not in text:
            failures.append(f"--help names {word}, the page does not")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--groff", required=True)
    parser.add_argument("--mandoc", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("page")
    opts = parser.parse_args()
    failures = check(opts.page, opts.groff, opts.mandoc, opts.version, opts.program)
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{opts.page}: {'fails' if failures else 'clean'}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
