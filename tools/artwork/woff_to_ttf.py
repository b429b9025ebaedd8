import struct, zlib, sys
def woff_to_sfnt(data):
    sig, flavor, length, num, _, total = struct.unpack(">4sIIHHI", data[:20])
    assert sig == b"wOFF"
    tables = []
    for i in range(num):
        tag, off, clen, olen, csum = struct.unpack(">4sIIII", data[44+20*i:64+20*i])
        raw = data[off:off+clen]
        body = raw if clen == olen else zlib.decompress(raw)
        assert len(body) == olen
        tables.append((tag, csum, body))
    tables.sort(key=lambda t: t[0])
    es = max(i for i in range(16) if (1 << i) <= num)
    sr = (1 << es) * 16
    out = bytearray(struct.pack(">IHHHH", flavor, num, sr, es, num*16 - sr))
    off = 12 + 16*num
    recs, blobs = bytearray(), bytearray()
    for tag, csum, body in tables:
        recs += struct.pack(">4sIII", tag, csum, off + len(blobs), len(body))
        blobs += body + b"\0" * (-len(body) % 4)
    return bytes(out + recs + blobs)
open(sys.argv[2], "wb").write(woff_to_sfnt(open(sys.argv[1], "rb").read()))
