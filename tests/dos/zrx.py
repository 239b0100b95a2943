"""Builds archives byte by byte for the DOS tests, sound ones and damaged ones.

An archive is the 18-byte header (signature, NUL, version) and file entries:
a 22-byte record (name field of 13 bytes, attribute byte, 32-bit size, DOS
date, DOS time) and a chain of blocks (method byte, 16-bit payload length,
payload), the file cut into pieces of 65400 bytes and closed by a piece
shorter than that, possibly empty.
"""
import struct

SIGNATURE = b"Zorax by Q.W.S."
PIECE = 65400


# The names table the hosted builds write after each add run's files.
TABLE = "ZRXNAMES"


def without_table(archive):
    """The archive without the names table that ends it (as the DOS build,
    which writes none, makes it)."""
    p = archive.find(SIGNATURE) + 18
    last = None
    while p < len(archive):
        start = p
        name, size = archive[p:p + 13].split(b"\0")[0], int.from_bytes(archive[p + 14:p + 18], "little")
        p += 22
        for _ in range(size // PIECE + 1):
            p += 3 + int.from_bytes(archive[p + 1:p + 3], "little")
        last = (start, name)
    if last and last[1] == TABLE.encode() and archive[last[0] + 25:last[0] + 29] == b"ZRXN":
        return archive[:last[0]]
    return archive


def records(archive):
    """[(offset from the header, name bytes, size, data of its stored blocks)]
    of a sound archive (data of an LZE block is its payload)."""
    h = archive.find(SIGNATURE)
    p, out = h + 18, []
    while p < len(archive):
        start = p
        name, size = archive[p:p + 13].split(b"\0")[0], int.from_bytes(archive[p + 14:p + 18], "little")
        p += 22
        data = []
        for _ in range(size // PIECE + 1):
            n = int.from_bytes(archive[p + 1:p + 3], "little")
            data.append(archive[p + 3:p + 3 + n])
            p += 3 + n
        out.append((start - h, name, size, b"".join(data)))
    return out


def is_table(name, data):
    return name == TABLE.encode() and data[:4] == b"ZRXN"


def table_paths(archive):
    """{record offset from the header: path} over every names table of the
    archive (docs/names-table.md): each file item's offset and its path."""
    out = {}
    for _, name, _, t in records(archive):
        if not is_table(name, t):
            continue
        q = 8
        while q < len(t) - 32:
            kind, rest = t[q], int.from_bytes(t[q + 1:q + 5], "little")
            f, end = q + 17, q + 5 + rest
            while kind == 1 and f < end:
                tag, n = t[f], int.from_bytes(t[f + 1:f + 3], "little")
                if tag == 1:
                    out[int.from_bytes(t[q + 5:q + 13], "little")] = t[f + 3:f + 3 + n - 1].decode()
                f += 3 + n
            q = end
    return out


def header(version=251):
    return SIGNATURE + b"\0" + struct.pack("<H", version)


def dos_date(year, month, day):
    return (year - 1980) << 9 | month << 5 | day


def dos_time(hour, minute, second):
    return hour << 11 | minute << 5 | second // 2


def record(name, size, attr=0x20, date=dos_date(2001, 7, 4), time=dos_time(13, 45, 20)):
    """name: bytes, up to 13 (a 13-byte name has no NUL in its field)."""
    field = name.ljust(13, b"\0")[:13]
    return field + struct.pack("<BIHH", attr, size, date, time)


def block(method, payload):
    return struct.pack("<BH", method, len(payload)) + payload


def stored_chain(data):
    """The blocks a store-only writer makes: full pieces, then the short last piece."""
    out = b""
    for i in range(0, len(data) // PIECE * PIECE, PIECE):
        out += block(0, data[i:i + PIECE])
    return out + block(0, data[len(data) // PIECE * PIECE:])


def entry(name, data, **kw):
    return record(name, len(data), **kw) + stored_chain(data)


def lze_literals(data):
    """An LZE payload of literals only (flag words of zero)."""
    out = b""
    for i in range(0, len(data), 16):
        out += b"\0\0" + data[i:i + 16]
    return out


def lze_encode(data):
    """A plain greedy LZE encoder (matches of 3..16 bytes, distances 1..4095),
    enough to give the tests real compressed blocks."""
    out, group, flags, ntok = bytearray(), bytearray(), 0, 0
    i, n = 0, len(data)
    last = {}
    while i < n:
        best_len, best_dist = 0, 0
        if i + 3 <= n:
            key = data[i:i + 3]
            j = last.get(key)
            if j is not None and 0 < i - j <= 4095:
                m = 0
                while m < 16 and i + m < n and data[j + m] == data[i + m]:
                    m += 1
                best_len, best_dist = m, i - j
            last[key] = i
        if best_len >= 3:
            flags |= 1 << ntok
            group += bytes([(best_dist >> 8) << 4 | (best_len - 1), best_dist & 0xFF])
            i += best_len
        else:
            group.append(data[i])
            i += 1
        ntok += 1
        if ntok == 16:
            out += struct.pack("<H", flags) + group
            group, flags, ntok = bytearray(), 0, 0
    if ntok:
        out += struct.pack("<H", flags) + group
    return bytes(out)


def lze_decode(payload):
    """Reference decoder for sound payloads (the tests' own check)."""
    out = bytearray()
    i, bits, flags = 0, 0, 0
    while i < len(payload):
        if bits == 0:
            flags = payload[i] | payload[i + 1] << 8
            i, bits = i + 2, 16
        if flags & 1:
            b1, b2 = payload[i], payload[i + 1]
            i += 2
            length, dist = (b1 & 15) + 1, (b1 >> 4) << 8 | b2
            for _ in range(length):
                out.append(out[-dist])
        else:
            out.append(payload[i])
            i += 1
        flags >>= 1
        bits -= 1
    return bytes(out)


def lze_chain(data):
    """Blocks as a writer that compresses makes them: LZE where smaller, else stored."""
    out = b""
    pieces = [data[i:i + PIECE] for i in range(0, len(data) // PIECE * PIECE, PIECE)]
    pieces.append(data[len(data) // PIECE * PIECE:])
    for p in pieces:
        z = lze_encode(p)
        out += block(1, z) if len(z) < len(p) else block(0, p)
    return out


def lze_entry(name, data, **kw):
    return record(name, len(data), **kw) + lze_chain(data)
