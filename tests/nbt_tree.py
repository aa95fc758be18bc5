"""A minimal NBT reader for checking readers against the files themselves."""

import gzip
import struct
import zlib


def _payload(kind, data, at):
    fixed = {1: ">b", 2: ">h", 3: ">i", 4: ">q", 5: ">f", 6: ">d"}
    if kind in fixed:
        size = struct.calcsize(fixed[kind])
        return struct.unpack_from(fixed[kind], data, at)[0], at + size
    if kind in (7, 11, 12):
        (count,) = struct.unpack_from(">i", data, at)
        at += 4
        if kind == 7:
            return bytes(data[at : at + count]), at + count
        width = 4 if kind == 11 else 8
        values = struct.unpack_from(f">{count}{'i' if kind == 11 else 'q'}", data, at)
        return list(values), at + count * width
    if kind == 8:
        (length,) = struct.unpack_from(">H", data, at)
        return data[at + 2 : at + 2 + length].decode("utf-8", "replace"), at + 2 + length
    if kind == 9:
        item, count = data[at], struct.unpack_from(">i", data, at + 1)[0]
        at += 5
        items = []
        for _ in range(count):
            value, at = _payload(item, data, at)
            items.append(value)
        return items, at
    if kind == 10:
        entries = {}
        while data[at] != 0:
            child = data[at]
            (length,) = struct.unpack_from(">H", data, at + 1)
            name = data[at + 3 : at + 3 + length].decode("utf-8", "replace")
            entries[name], at = _payload(child, data, at + 3 + length)
        return entries, at + 1
    raise ValueError(f"tag kind {kind}")


def first_member(raw):
    """The bytes of the first gzip member, ignoring whatever follows it."""
    return zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(raw)


def read_root(path):
    """The root compound of a gzip NBT file."""
    with open(path, "rb") as handle:
        data = first_member(handle.read())
    (length,) = struct.unpack_from(">H", data, 1)
    return _payload(data[0], data, 3 + length)[0]
