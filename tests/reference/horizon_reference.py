#!/usr/bin/python3
"""Reference picture for the floating-horizon point plot of z = sin(y^2) + x*y.

Usage:
    horizon_reference.py OUT.png [--width W --height H]   write the picture
    horizon_reference.py --check FILE.png                 compare FILE.png with
                                                          the default picture

The picture is drawn point by point: every sample of the surface is projected
to a raster column and row, and a pixel is set only when the row lies outside
the band between the upper and lower horizons seen so far in that column.
Arithmetic follows an x87 style: sums and products are evaluated in 80-bit
extended precision (numpy longdouble), while the loop variables and z are
stored as doubles.
"""

import argparse
import binascii
import struct
import sys
import time
import zlib

import numpy as np

# The results depend on 64-bit-mantissa extended arithmetic; refuse to run
# on platforms where longdouble is plain double or a 128-bit quad type.
if np.finfo(np.longdouble).nmant != 63:
    sys.exit("horizon_reference.py: np.longdouble is not 80-bit extended "
             "precision (nmant=%d, need 63); run on x86-64 Linux with "
             "/usr/bin/python3" % np.finfo(np.longdouble).nmant)

L = np.longdouble

BACKGROUND = (240, 240, 240)
UPPER_COLOUR = (0, 0, 0)
UNDER_COLOUR = (0, 0, 128)
PALETTE = (BACKGROUND, UPPER_COLOUR, UNDER_COLOUR)
IDX_BACKGROUND, IDX_UPPER, IDX_UNDER = 0, 1, 2

DEFAULT_W, DEFAULT_H = 505, 385
XMIN, XMAX = -5.0, 5.0
YMIN, YMAX = -5.0, 5.0

# Step sizes as the extended values nearest to the decimal constants.  The
# string parse must go through extended precision, not through a double.
HSTEP = L("0.01")
DSTEP = L("0.04")
if HSTEP == L(0.01) or DSTEP == L(0.04):
    sys.exit("horizon_reference.py: numpy does not parse longdouble strings "
             "at extended precision")

INT_MAX = 2147483647


def accumulate(start, stop, step):
    """Loop values start, start+step, ... while <= stop.

    Each addition is made in extended precision and the sum is stored back
    into a double, exactly like a double loop variable incremented by an
    extended constant; rounding errors accumulate the same way."""
    values = []
    v = np.float64(start)
    while v <= stop:
        values.append(v)
        v = np.float64(L(v) + step)
    return values


def render(width, height):
    """Return (indices, info): a bytearray of width*height palette indices
    (row-major) and a dict with the sample statistics."""
    w = np.int32(width)
    h = int(np.int32(height))

    # ClearImage: background everywhere, 1-pixel outline in the upper colour.
    img = bytearray([IDX_BACKGROUND]) * (width * height)
    for px in range(width):
        img[px] = IDX_UPPER
        img[(height - 1) * width + px] = IDX_UPPER
    for py in range(height):
        img[py * width] = IDX_UPPER
        img[py * width + width - 1] = IDX_UPPER

    xs = accumulate(XMIN, XMAX, HSTEP)
    ys = accumulate(YMIN, YMAX, DSTEP)

    # The x and y sequences are identical for every row/column, so the whole
    # grid of projections can be computed at once.  Rows of the arrays are y.
    lx = np.array(xs, dtype=np.float64).astype(np.longdouble)[np.newaxis, :]
    ly = np.array(ys, dtype=np.float64).astype(np.longdouble)[:, np.newaxis]

    # z evaluated in extended, rounded once to double.
    z = (np.sin(ly * ly) + lx * ly).astype(np.float64)

    # Oblique shift of each row, kept in extended.
    shift = (ly - L(YMIN)) * L(1.0)

    # Column: ((x - XMin) * W) / (XMax - XMin) + shift, left to right.
    colf = ((lx - L(XMIN)) * L(int(w))) / (L(XMAX) - L(XMIN)) + shift
    # Row: H - round(shift + z*20).
    rf = shift + z.astype(np.longdouble) * L(20.0)

    # np.rint rounds to nearest with ties to even.
    cols = np.rint(colf).astype(np.int32)
    rows = (np.int32(h) - np.rint(rf).astype(np.int32)).astype(np.int32)
    cols_l = cols.tolist()
    rows_l = rows.tolist()

    upper = [INT_MAX] * (width + 100)
    lower = [0] * (width + 100)

    # The horizon test depends on all earlier samples, so it runs in order:
    # y outer, x inner.  Pixels off the raster are skipped, but the horizons
    # are still updated.
    for crow, rrow in zip(cols_l, rows_l):
        for col, row in zip(crow, rrow):
            if row > lower[col]:
                lower[col] = row
                py = row - 200
                if 0 <= col < width and 0 <= py < height:
                    img[py * width + col] = IDX_UNDER
            if row < upper[col]:
                upper[col] = row
                py = row - 200
                if 0 <= col < width and 0 <= py < height:
                    img[py * width + col] = IDX_UPPER

    info = {
        "samples": len(xs) * len(ys),
        "rows": len(ys),
        "last_x": float(xs[-1]),
        "last_y": float(ys[-1]),
    }
    return img, info


def to_rgb_rows(img, width, height):
    """Palette indices -> list of RGB byte rows."""
    lut = [bytes(c) for c in PALETTE]
    rows = []
    for py in range(height):
        line = img[py * width:(py + 1) * width]
        rows.append(b"".join(lut[i] for i in line))
    return rows


def png_chunk(ctype, data):
    return (struct.pack(">I", len(data)) + ctype + data
            + struct.pack(">I", binascii.crc32(ctype + data) & 0xFFFFFFFF))


def write_png(path, rgb_rows, width, height):
    """8-bit RGB PNG, filter 0 on every row, zlib level 9 (deterministic)."""
    raw = b"".join(b"\x00" + r for r in rgb_rows)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", ihdr)
            + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


class PngError(Exception):
    pass


def read_png(path):
    """Decode the simple PNG subset written above: 8-bit RGB, no interlace,
    filter type 0 on every row.  Ancillary chunks are skipped; any other
    form is rejected.  Returns (width, height, list of RGB byte rows)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise PngError("not a PNG file (bad signature)")
    pos = 8
    ihdr = None
    idat = []
    seen_end = False
    while pos < len(data):
        if pos + 8 > len(data):
            raise PngError("truncated chunk header")
        length, = struct.unpack(">I", data[pos:pos + 4])
        ctype = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise PngError("truncated %r chunk" % ctype)
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if binascii.crc32(ctype + body) & 0xFFFFFFFF != crc:
            raise PngError("CRC mismatch in %r chunk" % ctype)
        pos += 12 + length
        if ctype == b"IHDR":
            if ihdr is not None or length != 13:
                raise PngError("bad or repeated IHDR")
            ihdr = struct.unpack(">IIBBBBB", body)
        elif ctype == b"IDAT":
            if ihdr is None:
                raise PngError("IDAT before IHDR")
            idat.append(body)
        elif ctype == b"IEND":
            seen_end = True
            break
        elif ctype[0] & 0x20:
            continue  # ancillary chunk: does not affect pixel values
        else:
            raise PngError("unsupported critical chunk %r" % ctype)
    if ihdr is None or not idat or not seen_end:
        raise PngError("missing IHDR, IDAT or IEND")
    width, height, depth, ctype_, comp, filt, interlace = ihdr
    if (depth, ctype_) != (8, 2):
        raise PngError("only 8-bit RGB (colour type 2) is supported, got "
                       "bit depth %d colour type %d" % (depth, ctype_))
    if comp != 0 or filt != 0 or interlace != 0:
        raise PngError("unsupported compression/filter/interlace method "
                       "(%d/%d/%d)" % (comp, filt, interlace))
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as e:
        raise PngError("zlib error: %s" % e)
    stride = 1 + 3 * width
    if len(raw) != stride * height:
        raise PngError("image data is %d bytes, expected %d"
                       % (len(raw), stride * height))
    rows = []
    for py in range(height):
        line = raw[py * stride:(py + 1) * stride]
        if line[0] != 0:
            raise PngError("row %d uses filter type %d; only filter 0 is "
                           "supported" % (py, line[0]))
        rows.append(line[1:])
    return width, height, rows


def check(path, width, height):
    img, info = render(width, height)
    expected = to_rgb_rows(img, width, height)
    try:
        fw, fh, found = read_png(path)
    except (OSError, PngError) as e:
        print("%s: %s" % (path, e))
        return 1
    if (fw, fh) != (width, height):
        print("%s: size %dx%d, expected %dx%d" % (path, fw, fh, width, height))
        return 1
    diffs = []
    for py in range(height):
        if expected[py] == found[py]:
            continue
        e_row, f_row = expected[py], found[py]
        for px in range(width):
            e = tuple(e_row[3 * px:3 * px + 3])
            f = tuple(f_row[3 * px:3 * px + 3])
            if e != f:
                diffs.append((px, py, e, f))
    if not diffs:
        return 0
    print("%s: %d differing pixels" % (path, len(diffs)))
    for px, py, e, f in diffs[:10]:
        print("  (x=%d, y=%d) expected %s found %s" % (px, py, e, f))
    return 1


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out", nargs="?", help="output PNG path")
    ap.add_argument("--check", metavar="FILE.png",
                    help="compare FILE.png with the recomputed picture")
    ap.add_argument("--width", type=int, default=DEFAULT_W)
    ap.add_argument("--height", type=int, default=DEFAULT_H)
    args = ap.parse_args(argv)
    if args.width < 1 or args.height < 1:
        ap.error("width and height must be positive")

    if args.check:
        if args.out:
            ap.error("give either OUT.png or --check FILE.png, not both")
        return check(args.check, args.width, args.height)
    if not args.out:
        ap.error("missing OUT.png")

    t0 = time.time()
    img, info = render(args.width, args.height)
    write_png(args.out, to_rgb_rows(img, args.width, args.height),
              args.width, args.height)
    print("samples=%d rows=%d last_x=%r last_y=%r (%.2fs)"
          % (info["samples"], info["rows"], info["last_x"], info["last_y"],
             time.time() - t0), file=sys.stderr)
    print(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
