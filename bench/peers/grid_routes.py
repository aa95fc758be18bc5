"""The fastest peer route to read_dense's grid: a compiled NBT parser from PyPI, then NumPy.

Each route goes from the path to (grid, names): a C-contiguous x, y, z grid of indices into
`names`, the file's own palette texts in the file's own numbering (read_dense sorts its palette;
compare the two through the names). Positions without a block point at "minecraft:air".

The parser of each format is the one whose route is fastest there (bench/peers/route_bench.py
prints the parsers on parsing alone):
- rapidnbt (C++, pybind11) for Sponge and MCEdit: the fastest parse of documents whose bulk is
  one byte array, which comes out as a memoryview without a copy;
- nbt2dict (C) for structure and Litematica files: the fastest parse of many small compounds,
  into plain dicts and lists, which NumPy takes in one call (on Litematica its route beats
  rapidnbt's, which also hands compounds out sorted by name, losing the regions' order);
- amulet-nbt (C++, Cython) for Bedrock: nbt2dict reads big-endian only, and rapidnbt hands a
  list of ints out as one wrapper object per element, five times slower than amulet-nbt's.
Gzip is inflated by zlib, as every one of these packages does.
"""

import json
import math
import pathlib
import zlib

import numpy as np

from jobs import decode_varints  # the same vectorised decoding the block-aware jobs use

AIR = "minecraft:air"


def plain_bytes(path):
    data = pathlib.Path(path).read_bytes()
    return zlib.decompress(data, 31) if data[:2] == b"\x1f\x8b" else data


def state_text(name, properties):
    """A palette entry as text, properties in the file's order."""
    if not properties:
        return name
    return f"{name}[{','.join(f'{key}={value}' for key, value in properties)}]"


def to_xyz(values, width, height, length):
    """Values in Y, Z, X order to a C-contiguous X, Y, Z grid in the smallest unsigned type."""
    values = values[: width * height * length]
    values = values.astype(np.min_scalar_type(int(values.max()) if values.size else 0), copy=False)
    return np.ascontiguousarray(values.reshape(height, length, width).transpose(2, 0, 1))


# --- rapidnbt: a tree of variants, read field by field ---------------------------------------


def rapid_root(path):
    import rapidnbt

    return rapidnbt.CompoundTag.from_binary_nbt(plain_bytes(path), little_endian=False)


def rapid_short(tag):
    return tag.get_short() & 0xFFFF  # sizes are unsigned shorts in these formats


def rapid_bytes(tag):
    return np.frombuffer(tag.as_tag().data(), np.uint8)


def sponge_grid(path):
    root = rapid_root(path)
    schematic = root["Schematic"] if root.contains("Schematic") else root
    width, height, length = (rapid_short(schematic[k]) for k in ("Width", "Height", "Length"))
    blocks = schematic["Blocks"] if schematic.contains("Blocks") else None  # version 3
    palette = (blocks or schematic)["Palette"]
    data = blocks["Data"] if blocks is not None else schematic["BlockData"]
    numbers = {name: number.get_int() for name, number in palette.items()}
    names = [AIR] * (max(numbers.values(), default=0) + 1)
    for name, number in numbers.items():
        names[number] = name
    return to_xyz(decode_varints(rapid_bytes(data)), width, height, length), names


def legacy_table():
    import minecraft_data

    found = sorted(pathlib.Path(minecraft_data.__file__).parent.rglob("pc/common/legacy.json"))
    return json.loads(found[0].read_text())["blocks"]


LEGACY = {}


def file_ids(schematic):
    """The names a file gives its ids (Schematica's mapping, or MCEdit's BlockIDs), for mods."""
    named = {}
    if schematic.contains("SchematicaMapping"):
        named = {n.get_short(): name for name, n in schematic["SchematicaMapping"].items()}
    if schematic.contains("BlockIDs"):
        named.update({int(key): name.get_string() for key, name in schematic["BlockIDs"].items()})
    return named


def mcedit_grid(path):
    """Blocks, Data and AddBlocks combined into id * 16 + data per position, each distinct key
    named once: by the file's own id names, else the pinned minecraft-data table (data 0 where
    it lacks the value). No neighbour pass: stairs, fences and the like keep the table's shape,
    and a mod block keeps its bare name."""
    if not LEGACY:
        LEGACY.update(legacy_table())
    root = rapid_root(path)
    schematic = root["Schematic"] if root.contains("Schematic") else root
    width, height, length = (rapid_short(schematic[k]) for k in ("Width", "Height", "Length"))
    volume = width * height * length
    ids = rapid_bytes(schematic["Blocks"])[:volume].astype(np.uint16)
    if schematic.contains("AddBlocks"):  # high nibble first
        add = rapid_bytes(schematic["AddBlocks"])
        high = np.empty(len(add) * 2, np.uint16)
        high[0::2], high[1::2] = add >> 4, add & 15
        ids |= high[:volume] << 8
    keys = ids << 4 | (rapid_bytes(schematic["Data"])[:volume] & 15)
    used, inverse = np.unique(keys, return_inverse=True)
    named = file_ids(schematic)
    names = [named.get(k >> 4) or LEGACY.get(f"{k >> 4}:{k & 15}") or LEGACY.get(f"{k >> 4}:0") or AIR
             for k in used.tolist()]
    return to_xyz(inverse.reshape(-1), width, height, length), names


def unpack_longs(longs, bits, count):
    """`count` entries of `bits` bits from little-end-first packed longs, entries spanning two
    longs where they cross a boundary."""
    words = np.zeros(len(longs) + 1, np.uint64)
    words[: len(longs)] = np.asarray(longs, np.int64).view(np.uint64)
    offset = np.arange(count, dtype=np.uint64) * np.uint64(bits)
    index = (offset >> np.uint64(6)).astype(np.intp)
    shift = offset & np.uint64(63)
    low = words[index] >> shift
    # (x << 1) << (63 - s) is x << (64 - s) without the undefined shift by 64 when s is 0.
    high = (words[index + 1] << np.uint64(1)) << (np.uint64(63) - shift)
    return (low | high) & np.uint64((1 << bits) - 1)


def plain_regions(path):
    """(position, size, palette texts, packed longs) of every region, by nbt2dict, in the
    file's order. It reads a LongArray's longs with their bytes
    reversed; swapped back here."""
    import nbt2dict

    for region in nbt2dict.parse_nbt(plain_bytes(path))["Regions"].values():
        texts = [state_text(e["Name"], e.get("Properties", {}).items()) for e in region["BlockStatePalette"]]
        yield ([region["Position"][k] for k in "xyz"], [region["Size"][k] for k in "xyz"], texts,
               np.asarray(region["BlockStates"], np.int64).byteswap())


def litematica_grid(path):
    """Every region's BlockStates unpacked into one grid over the enclosing box, later regions'
    non-air blocks over earlier ones."""
    unpacked = []
    names = [AIR]
    for position, size, texts, longs in plain_regions(path):
        low = [p + (s + 1 if s < 0 else 0) for p, s in zip(position, size)]
        extent = [abs(s) for s in size]
        bits = max(2, math.ceil(math.log2(len(texts))))
        values = unpack_longs(longs, bits, math.prod(extent))
        unpacked.append((low, extent, values, len(names), texts))
        names += texts
    corner = [min(r[0][axis] for r in unpacked) for axis in range(3)]
    top = [max(r[0][axis] + r[1][axis] for r in unpacked) for axis in range(3)]
    grid = np.zeros(tuple(t - c for t, c in zip(top, corner)), np.min_scalar_type(len(names)))
    for low, (sx, sy, sz), values, first, texts in unpacked:
        lookup = np.array([0 if t == AIR else first + i for i, t in enumerate(texts)], grid.dtype)
        local = lookup[values].reshape(sy, sz, sx).transpose(2, 0, 1)
        x, y, z = (low[a] - corner[a] for a in range(3))
        np.copyto(grid[x : x + sx, y : y + sy, z : z + sz], local, where=local != 0)
    return grid, names


# --- nbt2dict: plain dicts and lists ---------------------------------------------------------


def structure_grid(path):
    import nbt2dict

    root = nbt2dict.parse_nbt(plain_bytes(path))
    palette = root["palette"] if "palette" in root else root["palettes"][0]
    names = [state_text(e["Name"], e.get("Properties", {}).items()) for e in palette] + [AIR]
    blocks = root["blocks"]
    grid = np.full(tuple(root["size"]), len(names) - 1, np.min_scalar_type(len(names)))
    if blocks:
        states = np.array([b["state"] for b in blocks], grid.dtype)
        x, y, z = np.array([b["pos"] for b in blocks], np.intp).T
        grid[x, y, z] = states
    return grid, names


# --- amulet-nbt: a C++ tree with Python values made on access --------------------------------


def bedrock_text(entry):
    """A Bedrock palette entry: numbers in decimal, booleans as 0 and 1."""
    states = [(k, str(v.py_int) if hasattr(v, "py_int") else v.py_str) for k, v in entry["states"].items()]
    return state_text(entry["name"].py_str, states)


def bedrock_grid(path):
    import amulet_nbt

    root = amulet_nbt.load(plain_bytes(path), compressed=False, little_endian=True).compound
    size = tuple(v.py_int for v in root["size"])
    structure = root["structure"]
    names = [bedrock_text(e) for e in structure["palette"]["default"]["block_palette"]] + [AIR]
    indices = np.fromiter((v.py_int for v in structure["block_indices"][0]), np.int64, math.prod(size))
    indices[indices < 0] = len(names) - 1  # the void: no block
    return indices.astype(np.min_scalar_type(len(names))).reshape(size), names


ROUTES = {
    "sponge": ("rapidnbt", sponge_grid),
    "litematica": ("nbt2dict", litematica_grid),
    "mcedit": ("rapidnbt", mcedit_grid),
    "structure": ("nbt2dict", structure_grid),
    "bedrock": ("amulet-nbt", bedrock_grid),
}
