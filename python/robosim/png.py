"""PNG pictures with the standard library: read (8-bit grey, RGB, RGBA, and
palette images, not interlaced), write RGB, and compare two pictures with a
diff picture of where they differ."""

import struct
import zlib


class Picture:
    """Width, height and rows of (r, g, b) tuples."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def __eq__(self, other):
        return isinstance(other, Picture) and (self.width, self.height, self.pixels) == (
            other.width, other.height, other.pixels)

    def __repr__(self):
        return "Picture(%d x %d)" % (self.width, self.height)


def _chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    """The Picture of PNG bytes; ValueError for what it cannot read."""
    header, palette, packed = None, None, b""
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            packed += body
    if header is None:
        raise ValueError("a PNG file without a header")
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace or (colour == 3 and not palette):
        raise ValueError("only 8-bit, non-interlaced PNG pictures are read")
    raw = zlib.decompress(packed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 255
        previous = line
        if colour == 3:
            rows.append([palette[v] for v in line])
        elif channels <= 2:
            rows.append([(line[i],) * 3 for i in range(0, stride, channels)])
        else:
            rows.append([tuple(line[i:i + 3]) for i in range(0, stride, channels)])
    return Picture(width, height, rows)


def read(path):
    with open(path, "rb") as f:
        return decode(f.read())


def encode(picture):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in picture.pixels)
    header = struct.pack(">IIBBBBB", picture.width, picture.height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
            chunk(b"IEND", b""))


def write(path, picture):
    with open(path, "wb") as f:
        f.write(encode(picture))


def diff(seen, want):
    """(pixels that differ, a picture of them): the wanted picture dimmed,
    differing pixels red. Pictures of different sizes differ everywhere."""
    if (seen.width, seen.height) != (want.width, want.height):
        return seen.width * seen.height, Picture(seen.width, seen.height,
                                                  [[(255, 0, 0)] * seen.width for _ in range(seen.height)])
    count, rows = 0, []
    for a_row, b_row in zip(seen.pixels, want.pixels):
        row = []
        for a, b in zip(a_row, b_row):
            if a != b:
                count += 1
                row.append((255, 0, 0))
            else:
                row.append(tuple(v // 3 for v in b))
        rows.append(row)
    return count, Picture(seen.width, seen.height, rows)
