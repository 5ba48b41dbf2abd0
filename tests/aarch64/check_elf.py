"""Checks that a program is a 64-bit ARM ELF executable that needs no dynamic loader, so that it
runs on any aarch64 Linux as one copied file.

    check_elf.py PROGRAM
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))
from server import PT_INTERP, elf_headers  # noqa: E402

EM_AARCH64 = 183


def main(path: str) -> int:
    elf = elf_headers(path)
    if elf is None:
        print(f"{path}: not a 64-bit little-endian ELF file")
        return 1
    machine, kinds = elf
    problems = []
    if machine != EM_AARCH64:
        problems.append(f"machine {machine}, not AArch64 ({EM_AARCH64})")
    if PT_INTERP in kinds:
        problems.append("asks for a dynamic loader (PT_INTERP): not statically linked")
    for p in problems:
        print(f"{path}: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
