#!/usr/bin/env python3
"""Draws the program's icon: three stacked boxes of finished goods on a blue tile.

Writes sklad-16.png, sklad-32.png, sklad-48.png and sklad-256.png beside this script (the window
icon, from the program's resources) and ../sklad.ico (the executable's icon on Windows, the same
four pictures as PNG entries). Python's standard library alone, so that the pictures can be drawn
again anywhere: `app/icon/draw.py`. Each pixel is the mean of a grid of samples, which smooths
the edges the way a vector drawing would be rendered.
"""

import os
import struct
import zlib

SIZES = (16, 32, 48, 256)

TILE = (0x1F, 0x5F, 0x8B)
BOX = (0xF2, 0xB6, 0x3C)
TAPE = (0xC4, 0x84, 0x1A)


def rounded(x, y, left, top, right, bottom, radius):
    """Whether (x, y) lies in the rectangle with rounded corners."""
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


# Each box: its rectangle in the unit square; its tape runs down the middle.
BOXES = ((0.15, 0.53, 0.485, 0.85), (0.515, 0.53, 0.85, 0.85), (0.3325, 0.19, 0.6675, 0.51))
TAPE_HALF_WIDTH = 0.035


def colour(x, y):
    """The colour at a point of the unit square, or None outside the tile."""
    if not rounded(x, y, 0.02, 0.02, 0.98, 0.98, 0.19):
        return None
    for left, top, right, bottom in BOXES:
        if rounded(x, y, left, top, right, bottom, 0.025):
            middle = (left + right) / 2
            return TAPE if abs(x - middle) <= TAPE_HALF_WIDTH and y <= top + 0.12 else BOX
    return TILE


def picture(size):
    """RGBA rows of the icon at one size."""
    samples = max(4, 1024 // size)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            red = green = blue = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        red += c[0]
                        green += c[1]
                        blue += c[2]
                        covered += 1
            if covered:
                row += bytes((red // covered, green // covered, blue // covered,
                              covered * 255 // (samples * samples)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An icon file whose entries are PNG pictures (read by Windows Vista and later)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    images = []
    for size in SIZES:
        data = png(size, picture(size))
        with open(os.path.join(here, "sklad-%d.png" % size), "wb") as f:
            f.write(data)
        images.append((size, data))
    with open(os.path.join(here, "..", "sklad.ico"), "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
