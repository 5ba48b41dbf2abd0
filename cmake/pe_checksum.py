"""Writes the checksum into a Windows program's PE header, as GNU ld does and Zig's linker does
not: signing fills it in, so a program linked without one would not come back byte for byte when
its signature is taken off.

    pe_checksum.py <program.exe>
"""

import array
import struct
import sys


def checksum(image: bytes, field: int) -> int:
    """The PE checksum (CheckSumMappedFile's): 16-bit words summed with end-around carry, the
    checksum field itself left out, plus the file's length."""
    words = array.array("H", image + b"\0" * (len(image) % 2))
    if sys.byteorder != "little":
        words.byteswap()
    words[field // 2] = words[field // 2 + 1] = 0
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def main() -> int:
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = f.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[:2] != b"MZ" or image[pe:pe + 4] != b"PE\0\0":
        print(f"{path}: not a Windows program", file=sys.stderr)
        return 1
    field = pe + 24 + 64  # CheckSum, in the optional header after the COFF header
    with open(path, "r+b") as f:
        f.seek(field)
        f.write(struct.pack("<I", checksum(image, field)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
