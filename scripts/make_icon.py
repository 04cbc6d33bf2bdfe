#!/usr/bin/env python3
"""Draws the Windows programs' icon and writes it as an ICO file.

    python3 scripts/make_icon.py

writes cmake/windows/qxplayer.ico: a ring with a tail (a "Q") lit from the top left on a dark
rounded square, at 16, 32 and 48 pixels, each a 32-bit BMP image with its mask. The file is
committed and the Windows build compiles it in (cmake/windows/program.rc.in), so building needs
no Python; run this again only after changing the artwork. Only Python's standard library is used.
"""
import math
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "cmake", "windows", "qxplayer.ico")
SIZES = (16, 32, 48)
SUPERSAMPLE = 4


def coverage(size, x, y):
    """Background alpha and ring coverage at pixel (x, y), averaged over sub-samples."""
    back = ring = 0.0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            # Unit coordinates, centre 0, y pointing up.
            u = ((x + (sx + 0.5) / SUPERSAMPLE) / size) * 2 - 1
            v = 1 - ((y + (sy + 0.5) / SUPERSAMPLE) / size) * 2
            # Rounded square of corner radius 0.3.
            qx, qy = max(abs(u) - 0.62, 0.0), max(abs(v) - 0.62, 0.0)
            inside = math.hypot(qx, qy) <= 0.32
            back += inside
            r = math.hypot(u + 0.05, v - 0.05)
            in_ring = 0.36 <= r <= 0.58
            # The tail: a bar from the ring's lower right outwards.
            tu, tv = u - 0.38, v + 0.38
            along = (tu - tv) / math.sqrt(2)
            across = (tu + tv) / math.sqrt(2)
            in_tail = -0.12 <= along <= 0.28 and abs(across) <= 0.09
            ring += inside and (in_ring or in_tail)
    n = SUPERSAMPLE * SUPERSAMPLE
    return back / n, ring / n


def pixel(size, x, y):
    back, ring = coverage(size, x, y)
    # Dark blue background; the ring goes from warm white at the top left to orange.
    t = min(max((x + y) / (2.0 * size), 0.0), 1.0)
    fg = (255 - 40 * t, 236 - 110 * t, 200 - 170 * t)
    bg = (28, 24, 52)
    mix = ring / back if back else 0.0
    colour = [round(bg[i] * (1 - mix) + fg[i] * mix) for i in range(3)]
    return colour, round(255 * back)


def image(size):
    """One ICO image: BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up, mask."""
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            (r, g, b), a = pixel(size, x, y)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"".join(mask_rows)


def main():
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(OUT, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
