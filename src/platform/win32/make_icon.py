#!/usr/bin/env python3
"""Draws the updater's icon, a database drum under a downward arrow on a blue tile, and
writes it as kestrune.ico with 16, 24, 32, 48 and 64 pixel images (32-bit, alpha)."""
import struct
import sys

TILE = (0x1F, 0x5F, 0xA8)
DRUM = (0xF4, 0xF6, 0xFA)
BAND = (0x9C, 0xB4, 0xD4)
ARROW = (0x3C, 0xC0, 0x5A)


def inside_round_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def colour_at(x, y):
    """The colour at (x, y) in the unit square, or None outside the icon."""
    if not inside_round_rect(x, y, 0.03, 0.03, 0.97, 0.97, 0.16):
        return None
    # The drum: a body between two ellipses, with bands where its lids would be.
    cx, rx, ry, top, bottom = 0.44, 0.27, 0.08, 0.42, 0.84
    if inside_ellipse(x, y, cx, top, rx, ry):
        return DRUM if not inside_ellipse(x, y, cx, top, rx * 0.82, ry * 0.62) else BAND
    if (abs(x - cx) <= rx and top <= y <= bottom) or inside_ellipse(x, y, cx, bottom, rx, ry):
        for band in (0.56, 0.70):
            if inside_ellipse(x, y, cx, band, rx, ry) and not inside_ellipse(x, y, cx, band - 0.025, rx, ry):
                return BAND
        return DRUM
    # The arrow into the drum, at the top right.
    ax = 0.74
    if abs(x - ax) <= 0.06 and 0.10 <= y <= 0.36:
        return ARROW
    if 0.30 <= y <= 0.52 and abs(x - ax) <= (0.52 - y) * 0.75:
        return ARROW
    return TILE


def image(size):
    samples = 4
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            red = green = blue = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((column + (sx + 0.5) / samples) / size, (row + (sy + 0.5) / samples) / size)
                    if c is not None:
                        red += c[0]
                        green += c[1]
                        blue += c[2]
                        covered += 1
            if covered == 0:
                pixels.append(b"\0\0\0\0")
            else:
                alpha = round(255 * covered / samples ** 2)
                pixels.append(bytes((blue // covered, green // covered, red // covered, alpha)))
        rows.append(b"".join(pixels))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = b"\0" * (((size + 31) // 32) * 4)
    return header + b"".join(reversed(rows)) + mask_row * size


def main(path):
    sizes = [16, 24, 32, 48, 64]
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as icon:
        icon.write(out + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "kestrune.ico")
