#!/usr/bin/env python3
"""Rewrites release archives so that their bytes depend on their contents alone.

    normalise_archive.py ARCHIVE...    (.tar.gz or .zip, rewritten in place)

CPack (CMake 3.25) already takes SOURCE_DATE_EPOCH for the entries' times and the gzip header,
but it lists entries in the order the file system returns them, records the builder's user and
group, keeps the checkout's modes (which follow the umask) and writes zip times in local time.
Here every entry is written again in name order, owned by 0/0 without names, with the mode
0755 for directories and programs and 0644 for the rest, and SOURCE_DATE_EPOCH as its time."""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile

EPOCH = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))


def mode_for(is_dir: bool, mode: int) -> int:
    return 0o755 if is_dir or mode & 0o111 else 0o644


def normalise_tar_gz(path: str):
    members = []
    with tarfile.open(path, "r:gz") as old:
        for m in old.getmembers():
            if not (m.isfile() or m.isdir()):
                raise SystemExit(f"{path}: {m.name} is neither a file nor a directory")
            data = old.extractfile(m).read() if m.isfile() else None
            members.append((m.name.rstrip("/"), m.isdir(), m.mode, data))
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as gz:
        with tarfile.open(fileobj=gz, mode="w", format=tarfile.USTAR_FORMAT) as new:
            for name, is_dir, mode, data in sorted(members):
                info = tarfile.TarInfo(name)
                info.type = tarfile.DIRTYPE if is_dir else tarfile.REGTYPE
                info.mode = mode_for(is_dir, mode)
                info.uid = info.gid = 0
                info.uname = info.gname = ""
                info.mtime = EPOCH
                info.size = 0 if is_dir else len(data)
                new.addfile(info, None if is_dir else io.BytesIO(data))
    with open(path, "wb") as f:
        f.write(out.getvalue())


def normalise_zip(path: str):
    # Zip times are local times without a zone, and cannot be before 1980: the epoch as UTC.
    stamp = time.gmtime(max(EPOCH, 315532800))[:6]
    with zipfile.ZipFile(path) as old:
        entries = sorted((i.filename.rstrip("/"), i.is_dir(), i.external_attr >> 16,
                          None if i.is_dir() else old.read(i)) for i in old.infolist())
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as new:
        for name, is_dir, mode, data in entries:
            info = zipfile.ZipInfo(name + "/" if is_dir else name, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            info.external_attr = (mode_for(is_dir, mode) | (0o040000 if is_dir else 0o100000)) << 16
            if is_dir:
                info.external_attr |= 0x10  # MS-DOS directory flag
                new.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                new.writestr(info, data, compresslevel=9)
    with open(path, "wb") as f:
        f.write(out.getvalue())


def main(paths):
    for path in paths:
        if path.endswith(".tar.gz"):
            normalise_tar_gz(path)
        elif path.endswith(".zip"):
            normalise_zip(path)
        else:
            raise SystemExit(f"{path}: not a .tar.gz or .zip")


if __name__ == "__main__":
    main(sys.argv[1:])
