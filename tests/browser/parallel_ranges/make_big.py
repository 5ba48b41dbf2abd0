#!/usr/bin/env python3
"""Writes the parallel-range page's large file: each 4-byte word holds its own index,
little-endian, so the page can check every byte where it lies.

    make_big.py OUT [MEBIBYTES]     (default 100: about 1,600 pieces of 64 KiB)
"""

import array
import sys


def write_big(path: str, mebibytes: int = 100) -> None:
    words = mebibytes << 18
    step = 1 << 20
    with open(path, "wb") as f:
        for first in range(0, words, step):
            chunk = array.array("I", range(first, min(first + step, words)))
            if sys.byteorder == "big":
                chunk.byteswap()
            f.write(chunk.tobytes())


if __name__ == "__main__":
    write_big(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100)
