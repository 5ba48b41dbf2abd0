#!/usr/bin/env python3
"""Writes the .exe's icon: the demo viewer's rain drop at the sizes Windows shows.

    make_icon.py <viewer tools/make_assets.py> <output.ico>

The drop is drawn by the viewer's own asset generator, so the 16 and 32 pixel images are the
viewer's favicon byte for byte; 48 and 256 are added for Explorer's larger views. The output
depends on nothing but the generator: every build writes the same bytes.
"""

import importlib.util
import struct
import sys

SIZES = (16, 32, 48, 256)


def load_generator(path):
    found = importlib.util.spec_from_file_location("viewer_assets", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def encode_ico(images):
    """images: (size, PNG bytes) pairs. An ICONDIR entry writes 256 as 0."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _size, data in images)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    generator = load_generator(sys.argv[1])
    ico = encode_ico([(size, generator.make_drop_png(size)) for size in SIZES])
    with open(sys.argv[2], "wb") as f:
        f.write(ico)
    return 0


if __name__ == "__main__":
    sys.exit(main())
