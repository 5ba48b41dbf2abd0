#!/usr/bin/env python3
"""Makes the Debian package of a Linux release archive, beside it.

    debian_package.py ARCHIVE VERSION ARCHITECTURE DIRECTORY     (ARCHITECTURE: amd64 or arm64)

writes DIRECTORY/ombrix-server_VERSION_ARCHITECTURE.deb from ARCHIVE (a normalised
ombrix-server-*-linux-*.tar.gz), holding what the archive holds, laid out as Debian wants it:

    /usr/bin/ombrix-server                              the same program, byte for byte
    /usr/share/man/man1/ombrix-server.1.gz              the manual page (gzip -9n)
    /usr/share/doc/ombrix-server/README.md, docs/       the documents
    /usr/share/doc/ombrix-server/copyright              the licence, in Debian's copyright format
    /usr/share/doc/ombrix-server/changelog.gz           a Debian changelog of this one version
    /usr/share/lintian/overrides/ombrix-server          why the program is statically linked

The package is made from the archive rather than from a second install, so that the two carry
the same program. dpkg-deb packs it with root as owner, entries in name order and the times
clamped to SOURCE_DATE_EPOCH; the modes and times are fixed here, and xz runs on one thread
(its output depends on the thread count), so that two builds of one commit give the same bytes."""

import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import time

EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
PACKAGE = "ombrix-server"
# The package's contact; the project has no mailing list, so the address names none (RFC 2606).
MAINTAINER = "ombrix-server authors <maintainers@ombrix-server.invalid>"
DESCRIPTION = """\
serve a browser viewer's folder on 127.0.0.1 and open it
ombrix-server is a small console program that lets a browser-based viewer
run from the local disk. Started on the viewer's folder (the page
ombrix.html with its scripts, styles, fonts, images and data), it serves
that one folder over HTTP/1.1 on 127.0.0.1 only, picks a free port, prints
where it is, and opens the viewer in the default browser.
.
It reads no configuration, writes no files and keeps no log."""

# lintian's tag and why it does not apply, one a line (lintian's override format).
LINTIAN_OVERRIDES = """\
# One program for every Debian release and any Linux of the processor: it is linked
# statically on purpose, and is the same file as in the release's .tar.gz.
statically-linked-binary [usr/bin/ombrix-server]
"""


def gzip_max(data: bytes) -> bytes:
    """gzip -9n: the best compression, no name and no time in the header."""
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as gz:
        gz.write(data)
    return out.getvalue()


def copyright_file(licence: str) -> str:
    """LICENSE (a title, its copyright line, then the terms) in Debian's machine-readable format."""
    lines = licence.strip("\n").split("\n")
    holders = [l for l in lines if l.startswith("Copyright")]
    if len(holders) != 1:
        raise SystemExit("LICENSE: expected one line starting with 'Copyright'")
    terms = "\n".join(lines[lines.index(holders[0]) + 1:]).strip("\n")
    body = "\n".join(" " + l if l else " ." for l in terms.split("\n"))
    holder = holders[0].removeprefix("Copyright").removeprefix(" (c)").strip()
    return ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            f"Upstream-Name: {PACKAGE}\n\n"
            f"Files: *\nCopyright: {holder}\nLicense: Expat\n{body}\n")


def changelog(version: str) -> str:
    # The date in English whatever the locale (strftime's %a and %b follow it).
    t = time.gmtime(EPOCH)
    day = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[t.tm_wday]
    month = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")[t.tm_mon - 1]
    date = f"{day}, {t.tm_mday:02d} {month} {t.tm_year} {t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} +0000"
    return (f"{PACKAGE} ({version}) unstable; urgency=medium\n\n"
            f"  * Release {version}: the program, its manual page and its documents.\n\n"
            f" -- {MAINTAINER}  {date}\n")


def control(version: str, architecture: str, installed_kib: int) -> str:
    synopsis, _, rest = DESCRIPTION.partition("\n")
    extended = "\n".join(" " + l for l in rest.split("\n"))
    return (f"Package: {PACKAGE}\nVersion: {version}\nArchitecture: {architecture}\n"
            f"Maintainer: {MAINTAINER}\nInstalled-Size: {installed_kib}\n"
            f"Section: httpd\nPriority: optional\nDescription: {synopsis}\n{extended}\n")


def package_files(archive: str, version: str) -> dict[str, tuple[bytes, int]]:
    """The package's files, path (under /) -> (contents, mode)."""
    top = os.path.basename(archive).removesuffix(".tar.gz") + "/"
    with tarfile.open(archive, "r:gz") as t:
        shipped = {m.name.removeprefix(top): t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
    doc = f"usr/share/doc/{PACKAGE}/"
    files = {
        f"usr/bin/{PACKAGE}": (shipped.pop(f"bin/{PACKAGE}"), 0o755),
        f"usr/share/man/man1/{PACKAGE}.1.gz": (gzip_max(shipped.pop(f"share/man/man1/{PACKAGE}.1")), 0o644),
        doc + "copyright": (copyright_file(shipped.pop(f"share/doc/{PACKAGE}/LICENSE").decode()).encode(), 0o644),
        doc + "changelog.gz": (gzip_max(changelog(version).encode()), 0o644),
        f"usr/share/lintian/overrides/{PACKAGE}": (LINTIAN_OVERRIDES.encode(), 0o644),
    }
    for name, data in shipped.items():
        if not name.startswith(f"share/doc/{PACKAGE}/"):
            raise SystemExit(f"{archive}: {name} has no place in the package")
        files["usr/" + name] = (data, 0o644)
    return files


def build(archive: str, version: str, architecture: str, directory: str) -> str:
    files = package_files(archive, version)
    out = os.path.join(os.path.abspath(directory), f"{PACKAGE}_{version}_{architecture}.deb")
    with tempfile.TemporaryDirectory(prefix="ombrix-deb-") as root:
        directories = {"DEBIAN"}
        for path, (data, mode) in files.items():
            parent = os.path.dirname(path)
            while parent:
                directories.add(parent)
                parent = os.path.dirname(parent)
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "wb") as f:
                f.write(data)
            os.chmod(os.path.join(root, path), mode)
        # As dpkg-gencontrol counts it: each file's size rounded up to KiB, and one per directory.
        kib = sum((len(data) + 1023) // 1024 for data, _ in files.values()) + len(directories) - 1
        os.makedirs(os.path.join(root, "DEBIAN"))
        md5sums = "".join(f"{hashlib.md5(data).hexdigest()}  {path}\n" for path, (data, _) in sorted(files.items()))
        for name, text in (("control", control(version, architecture, kib)), ("md5sums", md5sums)):
            with open(os.path.join(root, "DEBIAN", name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(root, "DEBIAN", name), 0o644)
        for d in directories | {""}:
            os.chmod(os.path.join(root, d), 0o755)
        for d, dirs, names in os.walk(root):
            for n in dirs + names:
                os.utime(os.path.join(d, n), (EPOCH, EPOCH), follow_symlinks=False)
        os.utime(root, (EPOCH, EPOCH))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "-z9", "--threads-max=1", "--build", root, out],
                       check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH)))
    return out


if __name__ == "__main__":
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    print(build(*sys.argv[1:]))
