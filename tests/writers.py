"""Builders of QBR and NBT test inputs (uncompressed unless gzipped with ``gz``)."""

import gzip
import struct

QBR_MAGIC = 0x514252484452

END, BYTE, SHORT, INT, LONG, FLOAT, DOUBLE, BYTE_ARRAY, STRING, LIST, COMPOUND, INT_ARRAY, LONG_ARRAY = range(13)


def gz(data: bytes) -> bytes:
    return gzip.compress(data)


def var_bits(value: int, bits: int = 32) -> bytes:
    """Little-endian base-128 form of a signed value taken as `bits` unsigned bits."""
    value &= (1 << bits) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


class Qbr:
    """QBR file builder: header, then definitions (ids 2, 4, 6, ...), singles and runs."""

    def __init__(self):
        self.data = bytearray()

    def header(self, lo, hi, order=0):
        self.data += var_bits(QBR_MAGIC, 64) + var_bits(1)
        for value in (*lo, *hi):
            self.data += var_bits(value)
        self.data.append(order)
        return self

    def string(self, text):
        raw = text.encode()
        self.data += var_bits(len(raw)) + raw
        return self

    def define(self, state):
        self.data += var_bits(0) + var_bits(0)
        return self.string(state)

    def diff(self, base_id, text):
        """A state defined as a difference (such as "+a=b") from the state `base_id`."""
        self.data += var_bits(1) + var_bits(base_id)
        return self.string(text)

    def single(self, palette_id):
        self.data += var_bits(palette_id)
        return self

    def run(self, palette_id, count):
        self.data += var_bits(palette_id + 1) + var_bits(count)
        return self

    def bytes(self):
        return bytes(self.data)


class Nbt:
    """NBT document builder; inside a list, names are not written. Big-endian as Java writes
    it, or little-endian (`order="<"`) as Bedrock does."""

    def __init__(self, order=">"):
        self.data = bytearray()
        self.in_list = []
        self.order = order

    def _prefix(self, kind, name):
        if self.in_list and self.in_list[-1]:
            return
        raw = name.encode()
        self.data += bytes([kind]) + struct.pack(self.order + "H", len(raw)) + raw

    def compound(self, name=""):
        self._prefix(COMPOUND, name)
        self.in_list.append(False)
        return self

    def end(self):
        if not self.in_list.pop():
            self.data.append(0)
        return self

    def list(self, name, kind, length):
        self._prefix(LIST, name)
        self.data += bytes([kind]) + struct.pack(self.order + "i", length)
        self.in_list.append(True)
        return self

    def byte(self, name, value):
        self._prefix(BYTE, name)
        self.data += struct.pack("b", value)
        return self

    def short(self, name, value):
        self._prefix(SHORT, name)
        self.data += struct.pack(self.order + "h", value)
        return self

    def int(self, name, value):
        self._prefix(INT, name)
        self.data += struct.pack(self.order + "i", value)
        return self

    def string(self, name, text):
        self._prefix(STRING, name)
        raw = text.encode()
        self.data += struct.pack(self.order + "H", len(raw)) + raw
        return self

    def byte_array(self, name, raw):
        self._prefix(BYTE_ARRAY, name)
        self.data += struct.pack(self.order + "i", len(raw)) + raw
        return self

    def int_array(self, name, values):
        self._prefix(INT_ARRAY, name)
        self.data += struct.pack(f">i{len(values)}i", len(values), *values)
        return self

    def long_array(self, name, values):
        self._prefix(LONG_ARRAY, name)
        self.data += struct.pack(f"{self.order}i{len(values)}q", len(values), *values)
        return self

    def int_list(self, name, values):
        self.list(name, INT, len(values))
        for value in values:
            self.data += struct.pack(self.order + "i", value)
        return self.end()

    def bytes(self):
        return bytes(self.data)


def sponge(width, height, length, palette, ids, nested=False):
    """A Sponge schematic; `palette` maps state strings to ids, `ids` are in YZX order."""
    doc = Nbt()
    data = b"".join(var_bits(i) for i in ids)
    if nested:
        doc.compound("").compound("Schematic").int("Version", 3).compound("Blocks").compound("Palette")
        for name, pid in palette.items():
            doc.int(name, pid)
        doc.end().byte_array("Data", data).end()
        doc.short("Width", width).short("Height", height).short("Length", length).end().end()
    else:
        doc.compound("Schematic").int("Version", 2)
        doc.short("Width", width).short("Height", height).short("Length", length).compound("Palette")
        for name, pid in palette.items():
            doc.int(name, pid)
        doc.end().byte_array("BlockData", data).end()
    return doc.bytes()


def _palette(doc, name, palette):
    doc.list(name, COMPOUND, len(palette))
    for state, properties in palette:
        doc.compound().string("Name", state)
        if properties:
            doc.compound("Properties")
            for key, value in properties.items():
                doc.string(key, value)
            doc.end()
        doc.end()
    return doc.end()


def structure(size, palette, entries, variants=()):
    """A structure file; `palette` is a list of (name, properties), entries (pos, state).

    With `variants` (further palettes, indexed alike) it has a "palettes" list of `palette`
    and the variants instead of a "palette" list.
    """
    doc = Nbt().compound("").int_list("size", list(size))
    if variants:
        doc.list("palettes", LIST, 1 + len(variants))
        for each in (palette, *variants):
            _palette(doc, "", each)
        doc.end()
    else:
        _palette(doc, "palette", palette)
    doc.list("blocks", COMPOUND, len(entries))
    for pos, state in entries:
        doc.compound().int_list("pos", list(pos)).int("state", state).end()
    return doc.end().int("DataVersion", 3465).end().bytes()


def pack_indices(indices, bits):
    """Numbers packed as Litematica packs them: least significant bits first, crossing longs."""
    total = 0
    for i, index in enumerate(indices):
        total |= index << (i * bits)
    words = (len(indices) * bits + 63) // 64
    signed = lambda word: word - (1 << 64) if word >= 1 << 63 else word  # noqa: E731
    return [signed((total >> (64 * w)) & ((1 << 64) - 1)) for w in range(words)]


def litematic(regions, version=6):
    """A Litematica schematic; `regions` holds (name, position, size, palette, indices) with
    palette entries (name, properties) and indices in x-fastest, then z, then y order."""
    doc = Nbt().compound("").int("MinecraftDataVersion", 3465).int("Version", version)
    doc.compound("Metadata").string("Name", "test").end().compound("Regions")
    for name, position, size, palette, indices in regions:
        doc.compound(name)
        for tag, vector in (("Position", position), ("Size", size)):
            doc.compound(tag).int("x", vector[0]).int("y", vector[1]).int("z", vector[2]).end()
        _palette(doc, "BlockStatePalette", palette).list("Entities", COMPOUND, 0).end()
        bits = max(2, (len(palette) - 1).bit_length())
        doc.long_array("BlockStates", pack_indices(indices, bits)).end()
    return doc.end().end().bytes()


def mcedit(size, blocks, tile_entities=(), mapping=None, block_ids=None, materials="Alpha"):
    """An MCEdit schematic of `size` (width, height, length); `blocks` maps (x, y, z) to
    (id, data), ids above 255 through AddBlocks (the even position in the high nibble).
    `tile_entities` holds dicts of Int or String values; `mapping` is a SchematicaMapping
    (name -> id) and `block_ids` a BlockIDs table (id -> name)."""
    width, height, length = size
    volume = width * height * length
    ids, data, add = bytearray(volume), bytearray(volume), bytearray((volume + 1) // 2)
    for (x, y, z), (block, value) in blocks.items():
        i = (y * length + z) * width + x
        ids[i], data[i] = block & 0xFF, value
        add[i // 2] |= (block >> 8) << 4 if i % 2 == 0 else block >> 8
    doc = Nbt().compound("Schematic").short("Width", width).short("Height", height)
    doc.short("Length", length).string("Materials", materials)
    doc.byte_array("Blocks", bytes(ids)).byte_array("Data", bytes(data))
    if any(add):
        doc.byte_array("AddBlocks", bytes(add))
    doc.list("Entities", COMPOUND, 0).end()
    doc.list("TileEntities", COMPOUND, len(tile_entities))
    for entity in tile_entities:
        doc.compound()
        for name, value in entity.items():
            (doc.string if isinstance(value, str) else doc.int)(name, value)
        doc.end()
    doc.end()
    if mapping is not None:
        doc.compound("SchematicaMapping")
        for name, block in mapping.items():
            doc.short(name, block)
        doc.end()
    if block_ids is not None:
        doc.compound("BlockIDs")
        for block, name in block_ids.items():
            doc.string(str(block), name)
        doc.end()
    return doc.end().bytes()


def mcstructure(size, layers, palette, position_data=()):
    """A Bedrock structure file, plain little-endian NBT: `layers` of palette indices (z fastest,
    then y, then x; -1 for none), `palette` of (name, states) with Int, Byte (bool) or String
    state values, `position_data` of (index, block entity id)."""
    doc = Nbt("<")
    doc.compound().int("format_version", 1).int_list("size", size).compound("structure")
    doc.list("block_indices", LIST, len(layers))
    for layer in layers:
        doc.int_list("", layer)
    doc.end().list("entities", COMPOUND, 0).end().compound("palette").compound("default")
    doc.list("block_palette", COMPOUND, len(palette))
    for name, states in palette:
        doc.compound().string("name", name).compound("states")
        for key, value in states.items():
            if isinstance(value, bool):
                doc.byte(key, int(value))
            elif isinstance(value, int):
                doc.int(key, value)
            else:
                doc.string(key, value)
        doc.end().int("version", 17959425).end()
    doc.end().compound("block_position_data")
    for index, block_entity in position_data:
        doc.compound(str(index)).compound("block_entity_data").string("id", block_entity)
        doc.int("x", 0).int("y", 0).int("z", 0).end().end()
    doc.end().end().end().end().int_list("structure_world_origin", [0, -60, 0]).end()
    return doc.bytes()


def nbt_file(root, root_name=""):
    """A gzip-compressed NBT document of `root`, a dict of qubra.nbt values (plain values take
    qubra.nbt's default tags)."""
    import qubra.nbt

    return qubra.nbt.dumps(root, root_name=root_name)
