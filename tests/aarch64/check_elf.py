"""Checks that a program is a 64-bit ARM ELF executable that needs no dynamic loader, so that it
runs on any aarch64 Linux as one copied file.

    check_elf.py PROGRAM
"""

import struct
import sys

EM_AARCH64 = 183
PT_INTERP = 3


def main(path: str) -> int:
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        print(f"{path}: not a 64-bit little-endian ELF file")
        return 1
    machine, = struct.unpack_from("<H", data, 18)
    phoff, = struct.unpack_from("<Q", data, 32)
    phentsize, phnum = struct.unpack_from("<HH", data, 54)
    kinds = [struct.unpack_from("<I", data, phoff + i * phentsize)[0] for i in range(phnum)]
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
