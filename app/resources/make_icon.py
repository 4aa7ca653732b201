#!/usr/bin/env python3
"""Draws Kelo's program icon, kelo.png (128 x 128, 32-bit RGBA), with the standard library.

A top view in the program's own colours: a dark tile, a conveyor belt with a green running
stroke, and two baskets (white squares with their inscribed circles) riding on it.
Run it again only to change the picture: kelo.png is kept in the repository.
"""
import struct
import sys
import zlib

SIZE = 128


def blank():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def fill_rect(img, left, top, right, bottom, colour):
    for y in range(max(0, top), min(SIZE, bottom)):
        for x in range(max(0, left), min(SIZE, right)):
            img[y][x] = colour


def rounded_tile(img, radius, colour):
    for y in range(SIZE):
        for x in range(SIZE):
            cx = min(max(x, radius), SIZE - 1 - radius)
            cy = min(max(y, radius), SIZE - 1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                img[y][x] = colour


def basket(img, cx, cy, half):
    black, white = (0, 0, 0, 255), (255, 255, 255, 255)
    fill_rect(img, cx - half, cy - half, cx + half, cy + half, black)
    fill_rect(img, cx - half + 2, cy - half + 2, cx + half - 2, cy + half - 2, white)
    inner = half - 2
    for y in range(cy - inner, cy + inner):
        for x in range(cx - inner, cx + inner):
            d = ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5
            if inner - 2.5 <= d <= inner - 0.5:
                img[y][x] = black


def png(img):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in img)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    img = blank()
    rounded_tile(img, 18, (28, 52, 84, 255))
    fill_rect(img, 10, 52, 118, 92, (150, 160, 170, 255))   # the belt
    fill_rect(img, 10, 71, 118, 74, (0, 255, 0, 255))       # its running stroke
    basket(img, 40, 72, 22)
    basket(img, 90, 72, 22)
    out = sys.argv[1] if len(sys.argv) > 1 else "kelo.png"
    with open(out, "wb") as f:
        f.write(png(img))


if __name__ == "__main__":
    main()
