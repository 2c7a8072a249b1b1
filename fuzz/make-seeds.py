#!/usr/bin/env python3
"""Makes the seed corpus of every fuzz target: fuzz/make-seeds.py OUTDIR writes
OUTDIR/<target>/<name> files, one small input each, in the input layout that the target's
source file describes (fuzz/input.h reads them)."""
import base64
import os
import struct
import sys


class Seed:
    """Writes values the way fuzz::Input reads them."""

    def __init__(self):
        self.data = bytearray()

    def byte(self, v):
        self.data.append(v & 0xFF)
        return self

    def u16(self, v):
        self.data += struct.pack("<H", v & 0xFFFF)
        return self

    def u32(self, v):
        self.data += struct.pack("<I", v & 0xFFFFFFFF)
        return self

    def raw(self, b):
        self.data += bytes(b)
        return self

    def in_range(self, v, lo):
        return self.u32(v - lo)

    def int_near(self, v, lo):  # the "mostly lo .. hi" branch of intNear
        return self.byte(0xFF).in_range(v, lo)

    def engine_size(self, w, h):  # the "1 .. hi a side" branch of engineSize
        return self.byte(0xFF).in_range(w, 1).in_range(h, 1)

    def any_int(self, v):  # the "any int" branch of intNear
        return self.byte(16).u32(v)

    def float_near(self, v, lo):  # lo + k / 8
        return self.byte(0xFF).u32(round((v - lo) * 8))


def settings_bytes(source, picture=(0.0, 1.0, 1.0, 0.0), controls=()):
    out = b"VSET" + struct.pack("<HH", 1, len(source)) + source.encode()
    out += struct.pack("<4d", *picture)
    out += struct.pack("<H", len(controls))
    for cid, value, name in controls:
        out += struct.pack("<IiB", cid, value, len(name)) + name.encode()
    return out


def seeds_settings():
    yield "pattern", settings_bytes("pattern")
    yield "camera", settings_bytes("/dev/video0", (0.25, 1.5, 0.5, -0.1),
                                   [(0x00980900, 128, "brightness"), (0x009a0901, 1, "exposure_auto")])
    yield "file", settings_bytes("file:///home/user/clip%20one.webm", (-1.0, 0.0, 2.0, 1.0))
    yield "clamped", settings_bytes("pattern", (5.0, -3.0, 9.0, -7.0))
    yield "many-controls", settings_bytes("/dev/video2", controls=[
        (0x00980900 + i, i - 32, "control_%d" % i) for i in range(64)])
    yield "truncated", settings_bytes("/dev/video0")[:-5]
    yield "long-source", settings_bytes("/dev/" + "v" * 1019)


def seeds_prefs():
    value = base64.b64encode(settings_bytes("/dev/video0", (0.1, 1.2, 1.0, 0.0))).decode()
    yield "stored", b"\x01[preferences]\nsgVideoSettings=" + value.encode() + b"\n"
    yield "others", (b"\x06# kept\n[preferences]\nsgVideoSettings=" + value.encode() +
                     b"\nother.key=AAEC\nempty=\n[elsewhere]\nx=1\n")
    yield "corrupt", b"\x02[preferences]\nsgVideoSettings=not base64!\nk=QUJD\n"
    yield "empty", b"\x03"
    yield "not-a-key-file", b"\x04\xff\xfe garbage\n=\n["
    yield "locale-keys", b"\x05[preferences]\nsgVideoSettings[de]=QUJD\nsgVideoSettings=QUJD\n"


def raw_seed(w, h, file, modes=0, max_size=1024, key=(0, 0, 0)):
    s = Seed().byte(modes).int_near(w, -2).int_near(h, -2).in_range(max_size, 1)
    for k in key:
        s.byte(k)
    return bytes(s.raw(file).data)


def seeds_raw():
    yield "rgb-2x2", raw_seed(2, 2, bytes(range(10, 22)))
    yield "short", raw_seed(3, 3, bytes([1, 2, 3, 4, 5]), key=(1, 2, 3))
    yield "long", raw_seed(2, 1, bytes(range(1, 40)))
    yield "keyed", raw_seed(2, 1, bytes([255, 0, 255, 255, 0, 254]), key=(255, 0, 255))
    yield "missing", raw_seed(4, 4, b"", modes=1)
    yield "too-big", raw_seed(65, 3, bytes(50), max_size=64)
    yield "odd-width", raw_seed(7, 5, bytes((i * 7) & 255 for i in range(7 * 5 * 3)))


def seeds_font():
    kerning = "255 255\n" + " ".join(str(600 + (i * 37) % 500) for i in range(256)) + "\n"
    glyph = bytes(255 if (x + y) % 3 else 0 for y in range(8) for x in range(8))
    s = Seed().byte(10).byte(2)  # size 8, two glyph files
    s.byte(65).u16(len(glyph)).raw(glyph).byte(66).u16(10).raw(glyph[:10])
    yield "font", bytes(s.raw(kerning.encode()).data)
    yield "kerning-short", bytes(Seed().byte(10).byte(0).raw(b"128 300 620 -5 1e3 x 9").data)
    yield "kerning-floats", bytes(Seed().byte(18).byte(1).byte(0).u16(3).raw(b"\x00\x7f\xff")
                                  .raw(b" 250\t251\r\n 1.5e2 .25 -0. 3e38 4e38 7").data)
    yield "no-kerning", bytes(Seed().byte(3).byte(0).data)


def seeds_inject():
    for name, (w, h, shots) in {
        "same-size": (8, 6, [(0, 8, 6), (1, 8, 6), (2, 8, 6)]),
        "smaller": (12, 9, [(0, 5, 3), (2, 5, 3), (1, 1, 1)]),
        "larger": (5, 4, [(1, 30, 20), (2, 9, 9)]),
        "negative": (6, 6, [(0, -3, 4), (2, 4, -1), (1, 0, 0)]),
    }.items():
        s = Seed().engine_size(w, h)
        for i, (layout, sw, sh) in enumerate(shots):
            s.byte(layout).int_near(sw, -3).int_near(sh, -3).byte(17 * i + 3).byte(1)
        yield name, bytes(s.data)
    wide = Seed().engine_size(7, 3).byte(1).any_int(0x7FFFFFFF).int_near(2, -3)
    yield "int-wide", bytes(wide.byte(9).byte(1).data)


def seeds_average():
    s = Seed().engine_size(8, 6).byte(5).byte(0)
    for r in [(0, 0, 8, 6), (-5, -5, 18, 16), (3, 2, 4, 3), (5, 0, 2, 6), (9, 0, 20, 6)]:
        for v in r:
            s.int_near(v, -5)
    yield "cases", bytes(s.data)
    yield "flat", bytes(Seed().engine_size(40, 30).byte(0).byte(1)
                        .int_near(0, -5).int_near(0, -5).int_near(40, -5).int_near(30, -5).data)


def globs_seed(w, h, rounds, wide=False):
    s = Seed().byte(0 if wide else 200).in_range(w, 60 if wide else 1).in_range(h, 1)
    for min_d, max_d, shapes, step, lo, hi in rounds:
        s.int_near(min_d, -2).int_near(max_d, -2)
        s.byte(2).byte(0).byte(len(shapes))
        for kind, value, x, y, sw, sh in shapes:
            s.byte(kind).byte(value).in_range(x, -4).in_range(y, -4).in_range(sw, 1).in_range(sh, 1)
        s.byte(0)  # no flipped pixels
        s.byte(255)  # no lone fill, no rewritten record
        s.int_near(step, -1).float_near(lo, -3).float_near(hi, -3)
    return bytes(s.data)


def seeds_globs():
    square = (0, 1, 5, 5, 10, 10)
    yield "peeled-square", globs_seed(20, 20, [(100, 0, [square], 1, 5, 6)])
    yield "square", globs_seed(20, 20, [(0, 0, [square], 5, 0, 12)])
    yield "big-square", globs_seed(40, 40, [(100, 0, [(0, 1, 2, 2, 30, 30)], 2, 0, 20)])
    yield "hole", globs_seed(40, 40, [(1, 0, [(0, 1, 2, 2, 30, 30), (0, 0, 12, 12, 10, 10)], 1, 3, 8)])
    yield "limits", globs_seed(30, 30, [(10, 60, [(0, 1, 5, 5, 20, 20)], 2, 0, 9)])
    yield "all-selected", globs_seed(20, 20, [(0, 0, [(0, 1, 0, 0, 20, 20)], 1, 1, 3)])
    yield "block-and-dots", globs_seed(12, 10, [
        (0, 0, [(0, 1, 2, 2, 3, 3), (0, 1, 8, 1, 1, 1), (0, 1, 9, 7, 1, 1)], 1, 0, 5),
        (1, 3, [(2, 1, 1, 1, 9, 7)], 2, -2, 4)])
    yield "wide-discs", globs_seed(200, 12, [
        (4, 0, [(2, 1, 10, 1, 40, 10), (2, 1, 90, -2, 70, 14), (1, 1, 170, 2, 20, 8)], 3, 0, 15)],
        wide=True)
    # Raw mask bytes of several values.
    s = Seed().byte(200).in_range(9, 1).in_range(7, 1).int_near(1, -2).int_near(0, -2).byte(0)
    s.raw(bytes((0, 255, 255, 254, 255, 1, 255, 0, 255) * 7)).byte(255)
    yield "raw-values", bytes(s.int_near(1, -1).float_near(0, -3).float_near(4, -3).data)


def seeds_engine():
    def ops(w, h, sequence):
        s = Seed().any_int(w).any_int(h)
        for seed, op, args in sequence:
            s.byte(seed).byte(op)
            if op <= 2:  # updates: a new frame, captured at 1.5 s
                s.byte(1).raw(struct.pack("<d", 1.5))
            for kind, v, lo in args:
                {"int": s.int_near, "float": s.float_near, "range": s.in_range}[kind](v, lo)
        return bytes(s.data)

    relief = [(9, 12, [("float", 5, -4)]), (3, 0, []), (0, 3, []), (5, 1, []),
              (0, 8, [("int", 0, -1)]), (7, 2, [])]
    yield "relief", ops(160, 120, relief)
    globs = [(1, 11, [("int", 0, 0), ("int", 0, 0), ("int", 0, 0), ("int", 30, -5)]),
             (0, 10, [("int", 4, -2), ("int", 0, -2)]), (2, 0, []), (4, 1, []),
             (0, 16, [("int", 2, -1)]), (0, 17, [("float", 0, -3), ("float", 8, -3)]),
             (0, 7, [("int", 0, -2), ("int", 0, -2), ("int", 20, -2), ("int", 10, -2)])]
    yield "globs", ops(37, 11, globs)
    inject = [(3, 4, [("int", 40, -2), ("int", 3, -2)]), (0, 2, []),
              (4, 5, [("int", 7, -2), ("int", 2, -2)]), (5, 6, [("int", 3, -2), ("int", 9, -2)]),
              (0, 14, []), (0, 15, [("range", 3, 0), ("range", 1, 0), ("range", 7, 1)])]
    yield "inject", ops(35, 5, inject)
    yield "wide", ops(100000, 1, [(1, 0, []), (1, 12, [("float", 1, -4)]), (8, 1, [])])
    yield "tall", ops(1, 100000, [(1, 0, []), (2, 3, []), (1, 1, [])])
    yield "past-surface", ops(16385, 4, [(1, 0, []), (1, 9, [("float", 40, -10)]), (2, 1, [])])
    yield "restart", ops(17, 3, [(1, 0, []), (0, 19, [("int", 33, 1), ("int", 2, 1)]), (2, 1, [])])


def seeds_page_commands():
    for name, text in [("set", "set --threshold 20"), ("flag", "set --shadows"),
                       ("unset", "unset --corners"), ("corners", "set --corners 1,2,3,4,5,6,7,8"),
                       ("view", "view cleaned"), ("ack", "ack 12"), ("ping", "ping 1234.5"),
                       ("save", "save"), ("clear", "clear-ignore"), ("utf8", "set --x \u00e9")]:
        yield name, bytes([0]) + text.encode()
    yield "paint", bytes([2]) + b"paint 10 -3 7"
    yield "erase", bytes([2]) + b"erase 40 20 200"
    yield "file", bytes([1]) + b"# saved\n--size 320x240\n--threshold=20\n  --shadows \n"


def png_chunk(kind, body):
    import zlib
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def grey_png(w, h, depth=8, colour=0, rows=None):
    import zlib
    rows = rows or [bytes([0]) + bytes((x * 40) & 0xFF for x in range(w)) for _ in range(h)]
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(b"".join(rows))) + png_chunk(b"IEND", b""))


def seeds_mask_png():
    yield "grey", Seed().in_range(8, 1).in_range(4, 1).raw(grey_png(8, 4)).data
    yield "rgb", Seed().in_range(2, 1).in_range(2, 1).raw(
        grey_png(2, 2, 8, 2, [bytes([0, 255, 255, 255, 9, 9, 9])] * 2)).data
    yield "wrong-size", Seed().in_range(5, 1).in_range(5, 1).raw(grey_png(8, 4)).data


TARGETS = {
    "settings_bytes": seeds_settings,
    "prefs_file": seeds_prefs,
    "raw_files": seeds_raw,
    "font_files": seeds_font,
    "inject": seeds_inject,
    "average": seeds_average,
    "globs": seeds_globs,
    "engine": seeds_engine,
    "page_commands": seeds_page_commands,
    "mask_png": seeds_mask_png,
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-seeds.py OUTDIR")
    for target, make in TARGETS.items():
        folder = os.path.join(sys.argv[1], target)
        os.makedirs(folder, exist_ok=True)
        for name, data in make():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
