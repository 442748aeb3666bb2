#!/usr/bin/env python3
"""Writes the texture hash test vectors as C++ table rows: FNV-1a 64 over
the format, width and height (u32 little-endian), then the upload's bytes.
Byte i of a row is (i * step + start) mod 256."""
import struct
import sys

# name, format, width, height, length, step, start
CASES = [
    ("one RGBA pixel", 0x1908, 1, 1, 4, 1, 1),
    ("no bytes", 0x1908, 0, 0, 0, 0, 0),
    ("field order", 0x11223344, 0x55667788, 0x99AABBCC, 1, 0, 0xFF),
    ("RGB 3x2 ramp", 0x1907, 3, 2, 18, 1, 0),
    ("PVRTC 4bpp 8x8", 0x8C02, 8, 8, 32, 7, 3),
    ("RGBA 32x32", 0x1908, 32, 32, 4096, 31, 7),
]


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


for name, fmt, width, height, length, step, start in CASES:
    data = bytes((i * step + start) & 0xFF for i in range(length))
    h = fnv1a64(struct.pack("<III", fmt, width, height) + data)
    sys.stdout.write('{"%s", 0x%x, %du, %du, %d, %d, %d, 0x%016xull},\n'
                     % (name, fmt, width, height, length, step, start, h))
