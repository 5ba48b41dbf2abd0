#!/usr/bin/env python3
"""Regenerate the demo viewer's data and binary assets.

    python3 examples/viewer/tools/make_assets.py          # write files
    python3 examples/viewer/tools/make_assets.py --check  # verify committed files

Everything is built from the constants below with the standard library only,
so a rerun writes the same bytes (the PNG and WOFF deflate streams depend only
on zlib, which has produced stable output at a fixed level for many years).
"""

import argparse
import json
import math
import os
import struct
import sys
import zlib

VIEWER_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# --------------------------------------------------------------------------
# Rainfall data: four invented gauge stations, monthly values for 2024.
# --------------------------------------------------------------------------

STATIONS = [
    # id, name, region, elevation m, lat, lon, gauge, since, annual mm, mean temp C
    ("HRF", "Harrow Fell", "Upland", 612, 54.512, -3.071, "tipping bucket 0.2 mm", 1978, 2380.0, 6.1),
    ("KSR", "Kestrel Ridge", "Hill country", 348, 54.187, -2.604, "tipping bucket 0.2 mm", 1991, 1160.0, 8.0),
    ("LWM", "Lowmoor", "Valley floor", 87, 53.944, -2.215, "weighing gauge", 2003, 830.0, 9.7),
    ("MSE", "Marsh End", "Coast", 4, 53.702, -1.486, "manual check gauge", 1962, 640.0, 10.6),
]

YEAR = 2024


class Lcg:
    """Tiny deterministic generator, so the data never depends on Python's RNG."""

    def __init__(self, seed):
        self.state = seed & 0x7FFFFFFF

    def next(self):
        self.state = (1103515245 * self.state + 12345) & 0x7FFFFFFF
        return self.state / 0x7FFFFFFF


def monthly_rows():
    rng = Lcg(20240101)
    rows = []
    for month in range(1, 13):
        for sid, _n, _r, _e, _la, _lo, _g, _s, annual, tmean in STATIONS:
            season = math.cos(2 * math.pi * (month - 11.5) / 12)
            precip = annual / 12 * (1 + 0.45 * season) * (0.7 + 0.6 * rng.next())
            temp = tmean - 6.4 * math.cos(2 * math.pi * (month - 1.3) / 12) + (rng.next() - 0.5) * 1.6
            rain_days = max(3, min(28, round(5 + precip / 14 + rng.next() * 3)))
            rows.append((f"{YEAR}-{month:02d}", sid, round(precip, 1), round(temp, 1), rain_days))
    return rows


def make_csv():
    lines = ["month,station,precip_mm,mean_temp_c,rain_days"]
    for month, sid, precip, temp, days in monthly_rows():
        lines.append(f"{month},{sid},{precip:.1f},{temp:.1f},{days}")
    return ("\n".join(lines) + "\n").encode("ascii")


def make_json():
    doc = {
        "network": "Ombrix demo gauge network",
        "year": YEAR,
        "units": {"precip": "mm", "temp": "degC", "elevation": "m"},
        "stations": [
            {
                "id": sid,
                "name": name,
                "region": region,
                "elevation_m": elev,
                "lat": lat,
                "lon": lon,
                "gauge": gauge,
                "since": since,
            }
            for sid, name, region, elev, lat, lon, gauge, since, _a, _t in STATIONS
        ],
    }
    return (json.dumps(doc, indent=2) + "\n").encode("ascii")


# --------------------------------------------------------------------------
# PNG images
# --------------------------------------------------------------------------

def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(width, height, pixels, alpha):
    """pixels: rows of (r, g, b[, a]) tuples."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none; zlib does well enough on these sizes
        for px in row:
            raw.extend(px[:4] if alpha else px[:3])
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def lerp(a, b, t):
    return a + (b - a) * t


RADAR_STOPS = [  # intensity -> colour, a conventional rain-radar ramp
    (0.00, (14, 30, 48)),
    (0.18, (22, 58, 86)),
    (0.30, (40, 140, 190)),
    (0.45, (60, 190, 110)),
    (0.62, (235, 220, 70)),
    (0.80, (240, 140, 40)),
    (1.00, (210, 40, 60)),
]


def radar_colour(v):
    v = max(0.0, min(1.0, v))
    for (t0, c0), (t1, c1) in zip(RADAR_STOPS, RADAR_STOPS[1:]):
        if v <= t1:
            t = (v - t0) / (t1 - t0)
            return tuple(int(round(lerp(c0[i], c1[i], t))) for i in range(3))
    return RADAR_STOPS[-1][1]


def make_radar_png():
    """A made-up rain-radar composite: a few Gaussian cells over a dark map."""
    w, h = 240, 150
    cells = [  # x, y, radius, strength
        (62, 48, 26, 0.95), (92, 70, 18, 0.7), (150, 96, 34, 0.85),
        (186, 40, 16, 0.55), (118, 122, 12, 0.5), (30, 118, 20, 0.35),
        (210, 118, 22, 0.6),
    ]
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            v = 0.0
            for cx, cy, r, s in cells:
                d2 = ((x - cx) ** 2 + (y - cy) ** 2) / (r * r)
                v += s * math.exp(-d2)
            # banded streaks, the way showers line up along a front
            v *= 0.85 + 0.15 * math.sin((x * 0.8 + y * 1.9) / 9.0)
            r, g, b = radar_colour(v)
            if x % 40 == 0 or y % 30 == 0:  # map grid
                r, g, b = (min(255, r + 28), min(255, g + 28), min(255, b + 28))
            row.append((r, g, b))
        rows.append(row)
    return encode_png(w, h, rows, alpha=False)


def drop_coverage(x, y, size):
    """Fraction of the pixel at (x, y) covered by a rain drop, 4x4 supersampled."""
    s = size / 32.0
    cx, cy, rad, tip = 16 * s, 20 * s, 9.5 * s, 2.5 * s
    # the cone's sides touch the circle where the tangent from the tip meets it
    dist = cy - tip
    half = math.asin(rad / dist)
    # the cone stops where its sides touch the circle
    touch_y = tip + math.sqrt(dist * dist - rad * rad) * math.cos(half)
    hits = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            dx, dy = px - cx, py - cy
            inside = dx * dx + dy * dy <= rad * rad
            if not inside and tip <= py <= touch_y:
                ang = math.atan2(abs(px - cx), py - tip)
                inside = ang <= half
            hits += inside
    return hits / 16.0


def make_drop_png(size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = drop_coverage(x, y, size)
            t = y / (size - 1)
            r, g, b = (int(lerp(90, 20, t)), int(lerp(190, 101, t)), int(lerp(250, 192, t)))
            # a soft highlight on the upper left of the bulb
            hx, hy = (x + 0.5 - size * 0.38) / size, (y + 0.5 - size * 0.58) / size
            glint = max(0.0, 1 - (hx * hx + hy * hy) / 0.008) * 0.6
            r, g, b = (int(lerp(r, 255, glint)), int(lerp(g, 255, glint)), int(lerp(b, 255, glint)))
            row.append((r, g, b, int(round(a * 255))))
        rows.append(row)
    return encode_png(size, size, rows, alpha=True)


def make_ico():
    images = [(16, make_drop_png(16)), (32, make_drop_png(32))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _size, data in images:
        out += data
    return out


# --------------------------------------------------------------------------
# "Ombrix Segments": a seven-segment TrueType font wrapped in WOFF 1.0.
# --------------------------------------------------------------------------

UPEM = 1000
ADVANCE = 580        # every digit, the minus sign and the space: figures stay in their columns
NARROW_ADVANCE = 200  # "." and ":", so that a decimal point leaves no digit-wide gap
FAMILY = "Ombrix Segments"

# segment geometry in font units: the digit cell spans x 70..530, y 0..720
T = 76          # stroke
X0, X1 = 70, 530
Y0, YM, Y1 = 0, 360, 720
GAP = 10


def hseg(x0, x1, yc):
    """Horizontal bar with pointed ends, clockwise (TrueType outer contour)."""
    h = T // 2
    return [(x0, yc), (x0 + h, yc + h), (x1 - h, yc + h), (x1, yc), (x1 - h, yc - h), (x0 + h, yc - h)]


def vseg(xc, y0, y1):
    h = T // 2
    return [(xc, y0), (xc - h, y0 + h), (xc - h, y1 - h), (xc, y1), (xc + h, y1 - h), (xc + h, y0 + h)]


def box(x0, y0, x1, y1, clockwise=True):
    pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    return pts if clockwise else pts[::-1]


H = T // 2
SEGMENTS = {
    "a": hseg(X0 + H + GAP, X1 - H - GAP, Y1 - H),
    "g": hseg(X0 + H + GAP, X1 - H - GAP, YM),
    "d": hseg(X0 + H + GAP, X1 - H - GAP, Y0 + H),
    "f": vseg(X0 + H, YM + GAP, Y1 - GAP),
    "b": vseg(X1 - H, YM + GAP, Y1 - GAP),
    "e": vseg(X0 + H, Y0 + GAP, YM - GAP),
    "c": vseg(X1 - H, Y0 + GAP, YM - GAP),
}

DIGITS = {
    "0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc",
    "5": "afgcd", "6": "afgedc", "7": "abc", "8": "abcdefg", "9": "abcdfg",
}

# A "1" on the cell's right edge would read as a gap before it ("23 17"): it stands in the middle.
XC = (X0 + X1) // 2
ONE = [vseg(XC, YM + GAP, Y1 - GAP), vseg(XC, Y0 + GAP, YM - GAP)]

# glyph order: .notdef, then characters in code point order
CHARS = [" ", "-", ".", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":"]


def glyph_contours(ch):
    if ch is None:  # .notdef: hollow box
        return [box(80, 0, 520, 720), box(140, 60, 460, 660, clockwise=False)]
    if ch == " ":
        return []
    if ch == "-":
        return [SEGMENTS["g"]]
    if ch == ".":
        return [box(60, 0, 140, 80)]
    if ch == ":":
        return [box(60, 160, 140, 240), box(60, 480, 140, 560)]
    if ch == "1":
        return ONE
    return [SEGMENTS[s] for s in DIGITS[ch]]


def advance(ch):
    return NARROW_ADVANCE if ch in (".", ":") else ADVANCE


def encode_glyph(contours):
    if not contours:
        return b"", None
    pts = [p for c in contours for p in c]
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    bbox = (min(xs), min(ys), max(xs), max(ys))
    out = struct.pack(">hhhhh", len(contours), *bbox)
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no hinting instructions
    out += bytes([0x01]) * len(pts)  # every point on-curve, full 16-bit deltas
    px = py = 0
    xdata = ydata = b""
    for x, y in pts:
        xdata += struct.pack(">h", x - px)
        ydata += struct.pack(">h", y - py)
        px, py = x, y
    out += xdata + ydata
    return out, bbox


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def checksum(data):
    data = pad4(data)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def make_cmap():
    # (first, last, first glyph id); contiguous runs of CHARS
    runs = []
    for gid, ch in enumerate(CHARS, start=1):
        cp = ord(ch)
        if runs and runs[-1][1] == cp - 1 and runs[-1][2] + (cp - runs[-1][0]) == gid:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp, gid])
    runs.append([0xFFFF, 0xFFFF, 0])
    seg_count = len(runs)
    search_range = 2 * (1 << int(math.log2(seg_count)))
    entry_selector = int(math.log2(search_range // 2))
    sub = struct.pack(">HHHH", seg_count * 2, search_range, entry_selector, seg_count * 2 - search_range)
    sub += b"".join(struct.pack(">H", r[1]) for r in runs)
    sub += struct.pack(">H", 0)  # reservedPad
    sub += b"".join(struct.pack(">H", r[0]) for r in runs)
    sub += b"".join(struct.pack(">H", (r[2] - r[0]) & 0xFFFF if r[0] != 0xFFFF else 1) for r in runs)
    sub += b"".join(struct.pack(">H", 0) for _ in runs)
    sub = struct.pack(">HHH", 4, 6 + len(sub), 0) + sub
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def make_name():
    names = {
        1: FAMILY,
        2: "Regular",
        3: "Ombrix Segments Regular 1.000",
        4: "Ombrix Segments Regular",
        5: "Version 1.000",
        6: "OmbrixSegments-Regular",
    }
    records = b""
    strings = b""
    for name_id in sorted(names):
        s = names[name_id].encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(s), len(strings))
        strings += s
    return struct.pack(">HHH", 0, len(names), 6 + len(records)) + records + strings


def make_sfnt():
    glyphs = [encode_glyph(glyph_contours(None))] + [encode_glyph(glyph_contours(c)) for c in CHARS]
    num_glyphs = len(glyphs)

    glyf = b""
    loca = []
    for data, _bbox in glyphs:
        loca.append(len(glyf))
        glyf += pad4(data)
    loca.append(len(glyf))
    loca_data = b"".join(struct.pack(">I", o) for o in loca)

    boxes = [b for _d, b in glyphs if b]
    x_min = min(b[0] for b in boxes)
    y_min = min(b[1] for b in boxes)
    x_max = max(b[2] for b in boxes)
    y_max = max(b[3] for b in boxes)
    lsbs = [b[0] if b else 0 for _d, b in glyphs]
    advances = [ADVANCE] + [advance(c) for c in CHARS]
    rsbs = [adv - b[2] for adv, (_d, b) in zip(advances, glyphs) if b]

    max_points = max(sum(len(c) for c in glyph_contours(ch)) for ch in [None] + CHARS)
    max_contours = max(len(glyph_contours(ch)) for ch in [None] + CHARS)

    ascender, descender = 880, -200
    stamp = 3_800_000_000  # fixed, so rebuilds are identical (seconds since 1904)
    head = struct.pack(
        ">IIIIHHqqhhhhHHhhh",
        0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, UPEM, stamp, stamp,
        x_min, y_min, x_max, y_max, 0, 8, 2, 1, 0)
    hhea = struct.pack(
        ">IhhhHhhhhhhhhhhhH",
        0x00010000, ascender, descender, 0, ADVANCE, min(lsbs), min(rsbs),
        max(b[2] for b in boxes), 1, 0, 0, 0, 0, 0, 0, 0, num_glyphs)
    hmtx = b"".join(struct.pack(">Hh", adv, lsb) for adv, lsb in zip(advances, lsbs))
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, num_glyphs, max_points, max_contours,
                       0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    os2 = struct.pack(
        ">HhHHH" "hhhhhhhhhh" "h" "10s" "IIII" "4s" "HHH" "hhhHH" "II" "hhHHH",
        4, ADVANCE, 400, 5, 0,
        650, 700, 0, 140, 650, 700, 0, 480, 50, 360,
        0,
        bytes([2, 11, 6, 3, 0, 0, 0, 0, 0, 0]),  # panose: sans, modern proportions (narrow point)
        1, 0, 0, 0,  # Basic Latin
        b"OMBX",
        0x0040, ord(CHARS[0]), ord(CHARS[-1]),
        ascender, descender, 0, ascender, -descender,
        1, 0,  # Latin 1 code page
        0, 720, 0, 0x20, 1)
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, -100, 50, 0, 0, 0, 0, 0)  # not fixed pitch

    tables = {
        b"OS/2": os2, b"cmap": make_cmap(), b"glyf": glyf, b"head": head, b"hhea": hhea,
        b"hmtx": hmtx, b"loca": loca_data, b"maxp": maxp, b"name": make_name(), b"post": post,
    }
    return tables


def sfnt_bytes(tables):
    tags = sorted(tables)
    n = len(tags)
    search_range = 16 * (1 << int(math.log2(n)))
    header = struct.pack(">IHHHH", 0x00010000, n, search_range, int(math.log2(n)), n * 16 - search_range)
    offset = 12 + 16 * n
    directory = b""
    body = b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset, len(data))
        body += pad4(data)
        offset += len(pad4(data))
    return header + directory + body


def make_woff():
    tables = make_sfnt()
    # checkSumAdjustment makes the whole sfnt sum to 0xB1B0AFBA
    adjust = (0xB1B0AFBA - checksum(sfnt_bytes(tables))) & 0xFFFFFFFF
    head = bytearray(tables[b"head"])
    head[8:12] = struct.pack(">I", adjust)
    tables[b"head"] = bytes(head)

    tags = sorted(tables)
    n = len(tags)
    total_sfnt = 12 + 16 * n + sum(len(pad4(tables[t])) for t in tags)
    offset = 44 + 20 * n
    directory = b""
    body = b""
    for tag in tags:
        orig = tables[tag]
        comp = zlib.compress(orig, 9)
        data = comp if len(comp) < len(orig) else orig
        # head's checksum is taken with checkSumAdjustment zeroed
        csum_src = orig if tag != b"head" else orig[:8] + b"\0\0\0\0" + orig[12:]
        directory += struct.pack(">4sIIII", tag, offset, len(data), len(orig), checksum(csum_src))
        body += pad4(data)
        offset += len(pad4(data))
    length = 44 + len(directory) + len(body)
    header = struct.pack(">4sIIHHIHHIIIII", b"wOFF", 0x00010000, length, n, 0, total_sfnt,
                         1, 0, 0, 0, 0, 0, 0)
    return header + directory + body


# --------------------------------------------------------------------------
# WebAssembly: add(i32, i32) -> i32 and sum(ptr, count) -> f64 over f64s
# --------------------------------------------------------------------------

def leb_u(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def wasm_section(sid, payload):
    return bytes([sid]) + leb_u(len(payload)) + payload


def wasm_vec(items):
    return leb_u(len(items)) + b"".join(items)


def wasm_name(s):
    return leb_u(len(s)) + s.encode()


def make_wasm():
    I32, F64 = 0x7F, 0x7C
    types = wasm_vec([bytes([0x60, 2, I32, I32, 1, I32]), bytes([0x60, 2, I32, I32, 1, F64])])
    funcs = wasm_vec([leb_u(0), leb_u(1)])
    memory = wasm_vec([bytes([0x00, 1])])  # one 64 KiB page, no maximum
    exports = wasm_vec([
        wasm_name("add") + bytes([0x00, 0]),
        wasm_name("sum") + bytes([0x00, 1]),
        wasm_name("memory") + bytes([0x02, 0]),
    ])
    add_body = bytes([0x00, 0x20, 0, 0x20, 1, 0x6A, 0x0B])
    # adds left to right, exactly like Array.prototype.reduce((a, b) => a + b, 0)
    sum_body = bytes([
        0x01, 0x01, F64,                    # local 2: f64 accumulator
        0x02, 0x40, 0x03, 0x40,             # block, loop
        0x20, 1, 0x45, 0x0D, 1,             # if count == 0: break
        0x20, 2, 0x20, 0, 0x2B, 3, 0,       # acc, f64.load [ptr]
        0xA0, 0x21, 2,                      # acc += value
        0x20, 0, 0x41, 8, 0x6A, 0x21, 0,    # ptr += 8
        0x20, 1, 0x41, 1, 0x6B, 0x21, 1,    # count -= 1
        0x0C, 0,                            # continue
        0x0B, 0x0B,                         # end loop, end block
        0x20, 2, 0x0B,                      # return acc
    ])
    code = wasm_vec([leb_u(len(b)) + b for b in (add_body, sum_body)])
    return (b"\0asm" + struct.pack("<I", 1)
            + wasm_section(1, types) + wasm_section(3, funcs) + wasm_section(5, memory)
            + wasm_section(7, exports) + wasm_section(10, code))


# --------------------------------------------------------------------------

OUTPUTS = {
    "data/rainfall.csv": make_csv,
    "data/stations.json": make_json,
    "img/radar.png": make_radar_png,
    "favicon.ico": make_ico,
    "fonts/ombrix-segments.woff": make_woff,
    "wasm/rainsum.wasm": make_wasm,
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true", help="compare instead of writing")
    ap.add_argument("--dir", default=VIEWER_DIR, help="viewer directory")
    args = ap.parse_args()
    stale = []
    for rel, build in OUTPUTS.items():
        data = build()
        path = os.path.join(args.dir, rel)
        if args.check:
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except FileNotFoundError:
                same = False
            if not same:
                stale.append(rel)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(f"wrote {rel} ({len(data)} bytes)")
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    if args.check:
        print("all generated assets are up to date")
    return 0


if __name__ == "__main__":
    sys.exit(main())
