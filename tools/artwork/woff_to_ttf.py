#!/usr/bin/python3
"""Unpacks a WOFF 1.0 font into the TrueType (sfnt) file it wraps: every table is
stored either as is or zlib-compressed, so the tables are inflated and written back
with a fresh table directory.

    python3 woff_to_ttf.py input.woff output.ttf
"""
import struct
import sys
import zlib


def woff_to_sfnt(data):
    signature, flavor, _length, count = struct.unpack(">4sIIH", data[:14])
    if signature != b"wOFF":
        raise ValueError("not a WOFF 1.0 file")
    tables = []
    for i in range(count):
        tag, offset, compressed, original, checksum = struct.unpack(
            ">4sIIII", data[44 + 20 * i:64 + 20 * i])
        raw = data[offset:offset + compressed]
        body = raw if compressed == original else zlib.decompress(raw)
        if len(body) != original:
            raise ValueError("table %r has the wrong length" % tag)
        tables.append((tag, checksum, body))
    tables.sort(key=lambda t: t[0])
    selector = max(i for i in range(16) if (1 << i) <= count)
    search_range = (1 << selector) * 16
    head = struct.pack(">IHHHH", flavor, count, search_range, selector, count * 16 - search_range)
    records, bodies = bytearray(), bytearray()
    offset = 12 + 16 * count
    for tag, checksum, body in tables:
        records += struct.pack(">4sIII", tag, checksum, offset + len(bodies), len(body))
        bodies += body + b"\0" * (-len(body) % 4)
    return head + bytes(records) + bytes(bodies)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        sfnt = woff_to_sfnt(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(sfnt)
