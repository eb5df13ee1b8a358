#!/usr/bin/env python3
"""Draws the web-app icons of the till and the office into static/app/ (run by hand; the PNG files
are kept in the repository). A beer mug: amber on the till's dark ground, white on the office's blue."""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static", "app")


def rgb(hexa):
    return tuple(int(hexa[i:i + 2], 16) for i in (1, 3, 5))


ROOMS = {
    #        theme      tile       mug        foam
    "till": ("#100e0b", "#100e0b", "#f2a93c", "#f6efe2"),
    "office": ("#fafafa", "#2563eb", "#ffffff", "#dbeafe"),
}


def rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def mug(x, y):
    """Which part of the mug lies at (x, y) in a unit box: 'foam', 'mug', 'gap' or None."""
    foam = [(0.30, 0.27, 0.10), (0.42, 0.22, 0.11), (0.55, 0.24, 0.10), (0.65, 0.29, 0.08)]
    if any((x - cx) ** 2 + (y - cy) ** 2 <= r * r for cx, cy, r in foam) or rounded(x, y, 0.22, 0.26, 0.70, 0.38, 0.03):
        return "foam"
    if rounded(x, y, 0.22, 0.30, 0.70, 0.88, 0.07):
        if rounded(x, y, 0.33, 0.46, 0.38, 0.78, 0.025) or rounded(x, y, 0.48, 0.46, 0.53, 0.78, 0.025):
            return "gap"
        return "mug"
    d = (x - 0.70) ** 2 + (y - 0.58) ** 2
    if x > 0.68 and 0.095 ** 2 <= d <= 0.18 ** 2:
        return "mug"
    return None


def draw(room, size, shape, glyph):
    """shape: 'tile' (rounded tile, clear corners), 'full' (the tile's colour to the edges).
    glyph: the share of the side the mug's box takes, centred."""
    tile, ink, foam = (rgb(c) for c in ROOMS[room][1:])
    n = 4
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    if shape == "tile" and not rounded(x, y, 0.0, 0.0, 1.0, 1.0, 0.22):
                        continue
                    colour = tile
                    gx = (x - 0.5) / glyph + 0.55  # the handle makes the mug sit right of its box
                    gy = (y - 0.5) / glyph + 0.5
                    part = mug(gx, gy)
                    if part == "foam":
                        colour = foam
                    elif part == "mug":
                        colour = ink
                    for i in range(3):
                        acc[i] += colour[i]
                    acc[3] += 1
            a = acc[3]
            if a == 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / a), round(acc[1] / a), round(acc[2] / a), round(255 * a / (n * n))])
        rows.append(bytes(row))
    return png(size, b"".join(rows))


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    head = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


for room in ROOMS:
    for name, size, shape, glyph in (("192", 192, "tile", 0.78), ("512", 512, "tile", 0.78),
                                     ("maskable", 512, "full", 0.56), ("touch", 180, "full", 0.72)):
        with open(os.path.join(HERE, f"{room}-{name}.png"), "wb") as out:
            out.write(draw(room, size, shape, glyph))
