"""Inputs built to hurt: each must end in a clear error or a clear result, with memory and
time bounded."""

import gc
import io
import math
import resource
import struct
import subprocess
import sys
import textwrap
import weakref
import zlib

import numpy as np
import pytest
import qubra
import qubra.nbt
from qubra.nbt import Short
from conftest import PYPY, collect
from writers import BYTE_ARRAY, COMPOUND, END, INT, LIST, Nbt, Qbr, gz, litematic, mcedit, sponge, structure


class Named(io.BytesIO):
    def __init__(self, data, type_name):
        super().__init__(data)
        self.type = type_name


def bomb(prefix: bytes, zeros: int, suffix: bytes = b"") -> bytes:
    """A gzip member of prefix + `zeros` zero bytes + suffix, compressed as a stream."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    out = [packer.compress(prefix)]
    chunk = bytes(1 << 20)
    for _ in range(zeros >> 20):
        out.append(packer.compress(chunk))
    out.append(packer.compress(bytes(zeros & ((1 << 20) - 1))))
    out.append(packer.compress(suffix))
    out.append(packer.flush())
    return b"".join(out)


# Every way of reading a whole input meets hostile input the same way.
WHOLE_READS = ["read_full", "read_dense", "read_sparse"]


def read_error(source, method="read_full"):
    with qubra.open(source) as reader:
        with pytest.raises(RuntimeError) as error:
            getattr(reader, method)()
    return str(error.value)


def nbt_prefix_with_byte_array(name: str, length: int) -> bytes:
    doc = Nbt().compound("Schematic").short("Width", 4).short("Height", 4).short("Length", 4)
    doc.compound("Palette").int("minecraft:air", 0).int("minecraft:stone", 1).end()
    raw = name.encode()
    return doc.bytes() + bytes([BYTE_ARRAY]) + struct.pack(">H", len(raw)) + raw + struct.pack(">i", length)


# 256 MiB of zeros in well under a megabyte of gzip.
BOMB_SIZE = 256 << 20


@pytest.mark.parametrize(
    "name, data, type_name, message",
    [
        ("qbr zeros", bomb(Qbr().header((0, 0, 0), (9, 9, 9)).bytes(), BOMB_SIZE), "QBR",
         "QBR: Parse error: Malformed BlockState string: empty input"),
        ("sponge block data", bomb(nbt_prefix_with_byte_array("BlockData", BOMB_SIZE), BOMB_SIZE, b"\x00"), "SPONGE",
         "Sponge: Failed to process blocks: Sponge: Block data has more entries than expected from boundary"),
        ("structure without lists", bomb(nbt_prefix_with_byte_array("junk", BOMB_SIZE), BOMB_SIZE, b"\x00"),
         "MOJANG", "Mojang: Size not found in header"),
        ("detection", bomb(nbt_prefix_with_byte_array("junk", BOMB_SIZE), BOMB_SIZE, b"\x00"), "AUTO",
         "No matching format found"),
    ],
    ids=["qbr", "sponge", "structure", "detection"],
)
@pytest.mark.parametrize("method", WHOLE_READS)
def test_decompression_bombs(name, data, type_name, message, method):
    assert len(data) < 1 << 20, name
    assert read_error(Named(data, type_name), method) == message


@pytest.mark.parametrize(
    "description, document, message",
    [
        ("sponge 65535^3 with little data",
         sponge(-1, -1, -1, {"minecraft:stone": 1}, [1]),
         "Sponge: Schematic of 65535 x 65535 x 65535 positions is too large (more than 4294967295 positions)"),
        ("structure of a huge size",
         structure((100000, 100000, 100000), [("minecraft:stone", {})], [((5, 5, 5), 0)]),
         "Mojang: Structure size 100000 x 100000 x 100000 is out of range (at most 4294967295 positions)"),
        ("list declaring billions of elements",
         Nbt().compound("").list("size", INT, 2_000_000_000).bytes(),
         "NBT Stream Error: NBT: unexpected end of input at byte 15"),
        ("list longer than the tree reader takes",
         Nbt().compound("Schematic").list("BlockEntities", COMPOUND, 20_000_000).bytes(),
         "Sponge: Failed to read NBT data: NBT: list of 20000000 elements exceeds the limit of 10000000 at byte 33"),
    ],
    ids=["sponge box", "structure box", "billions", "long list"],
)
@pytest.mark.parametrize("method", WHOLE_READS)
def test_declared_sizes_do_not_allocate(description, document, message, method):
    type_name = "MOJANG" if "structure" in description or "billions" in description else "SPONGE"
    assert read_error(Named(gz(document), type_name), method) == message


def test_huge_sparse_boxes_read_with_little_memory():
    # One block in a 65535 x 65535 x 1 Sponge box, one in a huge structure box.
    flat = Nbt().compound("Schematic").short("Width", -1).short("Height", -1).short("Length", 1)
    flat.compound("Palette").int("minecraft:air", 0).int("minecraft:stone", 1).end()
    flat.byte_array("BlockData", bytes([1])).end()
    with qubra.open(Named(gz(flat.bytes()), "SPONGE")) as reader:
        assert str(reader.boundary()) == "Boundary(min=(0, 0, 0), size=(65535, 65535, 1))"
        first = next(iter(reader.iter_bulks()))
        assert [str(block) for block in first] == ["Block at (0, 0, 0) with state minecraft:stone[]"]
    wide = structure((60000, 60000, 1), [("minecraft:stone", {})], [((59999, 59999, 0), 0)])
    with qubra.open(Named(gz(wide), "MOJANG")) as reader:
        assert [str(b.position()) for b in reader.read_full()] == ["(59999, 59999, 0)"]
    with qubra.open(Named(gz(wide), "MOJANG")) as reader:
        assert reader.read_sparse()[0].tolist() == [[59999, 59999, 0]]
    with qubra.open(Named(gz(wide), "MOJANG")) as reader:
        with pytest.raises(MemoryError):
            reader.read_dense()
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss < 4 << 20  # KiB: well under 4 GiB


def test_nesting_is_capped():
    doc = Nbt().compound("")
    for _ in range(100_000):
        doc.list("", LIST, 1)
    message = read_error(Named(gz(doc.bytes()), "SPONGE"))
    assert message.startswith("Sponge: Failed to read NBT data: NBT: nesting deeper than 512")


@pytest.mark.parametrize("method", WHOLE_READS)
def test_qbr_run_of_two_billion_positions(method):
    for state in ("minecraft:air", "minecraft:stone"):
        data = gz(Qbr().header((0, 0, 0), (99, 99, 99)).define(state).run(2, 2_000_000_000).bytes())
        assert read_error(Named(data, "QBR"), method) == "QBR: Iterator exhausted"


def test_reader_is_released_with_its_last_reference(tmp_path):
    data = gz(Qbr().header((0, 0, 0), (1, 0, 0)).define("minecraft:stone").run(2, 2).bytes())
    handle = io.BytesIO(data)
    if not PYPY:  # PyPy counts no references; the file object's lifetime below shows the same
        before = sys.getrefcount(handle)
        reader = qubra.open(handle)
        assert sys.getrefcount(handle) == before + 1
        del reader
        gc.collect()
        assert sys.getrefcount(handle) == before
        with qubra.open(handle) as reader:
            pass
        assert sys.getrefcount(handle) == before
        del reader
    # The reader holds its file object while open and lets go of it when closed or dropped.
    for close in (False, True):
        handle = io.BytesIO(data)
        alive = weakref.ref(handle)
        reader = qubra.open(handle)
        del handle
        collect()
        assert alive() is not None
        if close:
            reader.close()
        else:
            del reader
        collect()
        assert alive() is None

    # A path input is closed with its reader, without a with statement too.
    path = tmp_path / "stone.qbr"
    path.write_bytes(data)
    script = textwrap.dedent(f"""
        import os, qubra
        count = lambda: len(os.listdir('/proc/self/fd'))
        before = count()
        reader = qubra.open({str(path)!r})
        assert count() == before + 1
        del reader
        {"import gc; gc.collect(); gc.collect()" if PYPY else ""}
        assert count() == before
        with qubra.open({str(path)!r}) as reader:
            assert count() == before + 1
        assert count() == before
    """)
    subprocess.run([sys.executable, "-c", script], check=True)


class Chunked:
    """A typed file object that hands out at most `step` bytes per read."""

    def __init__(self, data, step, type_name):
        self.data, self.step, self.offset, self.type = data, step, 0, type_name

    def read(self, size):
        out = self.data[self.offset : self.offset + min(size, self.step)]
        self.offset += len(out)
        return out


TRAILER_INPUTS = {
    "SPONGE": (sponge(2, 1, 1, {"minecraft:air": 0, "minecraft:stone": 1}, [1, 0]), "Sponge: Failed to read NBT data: "),
    "MOJANG": (structure((2, 1, 1), [("minecraft:stone", {})], [((0, 0, 0), 0)]), "NBT Stream Error: "),
    "QBR": (Qbr().header((0, 0, 0), (1, 0, 0)).define("minecraft:stone").single(2).single(2).bytes(), ""),
}


@pytest.mark.parametrize("step", [1, 7, 4096])
@pytest.mark.parametrize("offset, damage", [(-8, "gzip: CRC-32 mismatch"), (-4, "gzip: length mismatch")])
@pytest.mark.parametrize("type_name", sorted(TRAILER_INPUTS))
def test_damaged_trailer_fails_whatever_the_read_size(type_name, offset, damage, step):
    document, prefix = TRAILER_INPUTS[type_name]
    data = bytearray(gz(document))
    data[offset] ^= 1
    for method in WHOLE_READS:
        assert read_error(Chunked(bytes(data), step, type_name), method) == prefix + damage
        assert read_error(Chunked(bytes(data), step, "AUTO"), method) == "No matching format found"


def variant_structure(write_palettes) -> bytes:
    """A 1x1x1 structure with one stone block whose "palettes" list `write_palettes` writes."""
    doc = Nbt().compound("").int_list("size", [1, 1, 1])
    write_palettes(doc)
    doc.list("blocks", COMPOUND, 1).compound().int_list("pos", [0, 0, 0]).int("state", 0).end().end()
    return doc.end().bytes()


def nested_lists(doc, depth):
    for _ in range(depth):
        doc.list("", LIST, 1)
    return doc


@pytest.mark.parametrize(
    "document, message",
    [
        (variant_structure(lambda doc: doc.list("palettes", END, 0).end()), "Mojang: 'palettes' list is empty"),
        (variant_structure(lambda doc: doc.list("palettes", LIST, 0).end()), "Mojang: 'palettes' list is empty"),
        (Nbt().compound("").list("palettes", LIST, 2_000_000_000).list("", END, 0).end().bytes(),
         "NBT: unexpected end of input at byte 24"),
        (nested_lists(Nbt().compound("").list("palettes", LIST, 1), 100_000).bytes(),
         "NBT: nesting deeper than 512 at byte 2569"),
    ],
    ids=["empty", "empty of lists", "billions of empty palettes", "deep nesting"],
)
@pytest.mark.parametrize("method", WHOLE_READS)
def test_hostile_variant_palettes(document, message, method):
    assert read_error(Named(gz(document), "MOJANG"), method) == message
    assert read_error(Named(gz(document), "AUTO"), method) == "No matching format found"


def test_later_variant_palettes_are_not_kept(tmp_path):
    # A million entries after the first palette would take well over 100 MiB as states.
    entries = b"".join(b"\x08\x00\x04Name" + struct.pack(">H", len(name)) + name + b"\x00"
                       for name in (f"minecraft:variant_{i}".encode() for i in range(1_000_000)))
    doc = Nbt().compound("").int_list("size", [1, 1, 1]).list("palettes", LIST, 2)
    doc.list("", COMPOUND, 1).compound().string("Name", "minecraft:stone").end().end()
    doc.list("", COMPOUND, 1_000_000)
    doc.data += entries
    doc.end().end()
    doc.list("blocks", COMPOUND, 1).compound().int_list("pos", [0, 0, 0]).int("state", 0).end().end()
    path = tmp_path / "variants.nbt"
    path.write_bytes(gz(doc.end().bytes()))
    # The peak of this process's own memory (VmHWM, KiB): getrusage would count the parent's.
    # Named, as detection keeps the input it has seen.
    script = textwrap.dedent(f"""
        import io, re, time, qubra
        peak = lambda: int(re.search(r"VmHWM:\\s+(\\d+)", open("/proc/self/status").read()).group(1))
        class Structure(io.FileIO):
            type = "MOJANG"
        before = peak()
        start = time.monotonic()
        with qubra.open(Structure({str(path)!r})) as reader:
            assert [str(b.state()) for b in reader.read_full()] == ["minecraft:stone[]"]
        assert time.monotonic() - start < 10
        grown = peak() - before
        assert grown < 32 << 10, grown
    """)
    subprocess.run([sys.executable, "-c", script], check=True)


AIR_STONE = [("minecraft:air", {}), ("minecraft:stone", {})]


@pytest.mark.parametrize("method", WHOLE_READS)
@pytest.mark.parametrize(
    "regions, message",
    [
        ([("r", (0, 0, 0), (2000, 2000, 1000), AIR_STONE, [1])],
         "Litematica: Region 'r': 'BlockStates' holds 1 longs, the region needs 125000000"),
        ([("r", (0, 0, 0), (65535, 65535, 1000), AIR_STONE, [1])],
         "Litematica: Region 'r': Size 65535 x 65535 x 1000 is more than 4294967295 positions"),
    ],
    ids=["short array", "over 2^32"],
)
def test_litematica_declared_sizes_do_not_allocate(regions, message, method):
    assert read_error(Named(gz(litematic(regions)), "LITEMATICA"), method) == message


def test_litematica_regions_far_apart_cost_only_their_blocks():
    far = gz(litematic([("w", (-15_000_000, 0, 0), (1, 1, 1), AIR_STONE, [1]),
                        ("e", (15_000_000, 0, 0), (1, 1, 1), AIR_STONE, [1])]))
    with qubra.open(Named(far, "LITEMATICA")) as reader:
        assert str(reader.boundary()) == "Boundary(min=(-15000000, 0, 0), size=(30000001, 1, 1))"
        assert [str(b.position()) for b in reader.read_full()] == ["(-15000000, 0, 0)", "(15000000, 0, 0)"]
    with qubra.open(Named(far, "LITEMATICA")) as reader:
        assert reader.read_sparse()[0].tolist() == [[-15000000, 0, 0], [15000000, 0, 0]]
    with qubra.open(Named(far, "LITEMATICA")) as reader:
        with pytest.raises(MemoryError):
            reader.read_dense(max_bytes=1 << 20)


def mcedit_box(size, blocks=b"\x01", data=b"\x00"):
    """An MCEdit file declaring any box, with the arrays given."""
    doc = Nbt().compound("Schematic").short("Width", size[0]).short("Height", size[1]).short("Length", size[2])
    return doc.string("Materials", "Alpha").byte_array("Blocks", blocks).byte_array("Data", data).end().bytes()


MILLION = 1_000_000


@pytest.mark.parametrize("method", WHOLE_READS)
@pytest.mark.parametrize(
    "document, message",
    [
        (mcedit_box((32767, 32767, 32767)),
         "MCEdit: Schematic of 32767 x 32767 x 32767 positions is too large (more than 4294967295 positions)"),
        (mcedit_box((2000, 2000, 1000)),
         "MCEdit: 'Blocks' holds 1 bytes where a box of 2000 x 2000 x 1000 needs 4000000000"),
        (mcedit((1, 1, 1), {(0, 0, 0): (1, 0)}, block_ids={i: "minecraft:stone" for i in range(MILLION)}),
         "MCEdit: Name table id 65536 of 'minecraft:stone' is outside 0 to 65535"),
    ],
    ids=["32767^3", "short arrays", "million ids"],
)
def test_mcedit_declared_sizes_do_not_allocate(document, message, method):
    assert read_error(Named(gz(document), "MCEDIT"), method) == message


def test_mcedit_name_table_of_a_million_entries():
    mapping = {f"mod:block_{i}": i % 32768 for i in range(MILLION)}
    document = gz(mcedit((2, 1, 1), {(0, 0, 0): (35, 14), (1, 0, 0): (2000, 1)}, mapping=mapping))
    with qubra.open(Named(document, "MCEDIT")) as reader:
        texts = [str(b.state()) for b in reader.read_full()]
    # Of several names for one id the last one counts, here the last one below a million.
    assert texts == [f"mod:block_{35 + 32768 * 30}[data=14]", f"mod:block_{2000 + 32768 * 30}[data=1]"]


# What a file holds beside its blocks, built to hurt.

# The process's peak resident memory, from /proc: getrusage's peak would carry the parent's
# peak over the fork.
MEASURE_PEAK = """
import sys
import qubra

def peak():
    with open("/proc/self/status") as status:
        line = next(line for line in status if line.startswith("VmHWM:"))
    return int(line.split()[1]) * 1024

before = peak()
with qubra.open(sys.argv[1]) as reader:
    entries = reader.block_entities()
    assert len(entries) == int(sys.argv[2]), len(entries)
    assert entries[-1].position == (99, 99, 99) and entries[-1].id == "minecraft:chest"
print(peak() - before)
"""


def test_a_million_block_entities_take_memory_by_the_document(tmp_path):
    side = 100
    chest = {"id": "minecraft:chest"}
    entries = [{"pos": [x, y, z], "state": 0, "nbt": chest}
               for y in range(side) for z in range(side) for x in range(side)]
    root = {"size": [side] * 3, "palette": [{"Name": "minecraft:chest"}], "blocks": entries,
            "DataVersion": 3465}
    path = tmp_path / "million.nbt"
    path.write_bytes(qubra.nbt.dumps(root))
    document = len(qubra.nbt.dumps(root, compress=False))
    del root, entries
    done = subprocess.run([sys.executable, "-c", MEASURE_PEAK, str(path), str(side**3)],
                          capture_output=True, text=True, check=True)
    grown = int(done.stdout)
    # Each entry's Python objects (the entity, its position, its data) and its C++ value
    # come to a few times its 65 bytes of NBT (under CPython; PyPy's emulation of the C API
    # keeps a second object per value); anything held per position or kept twice over would
    # pass the bound.
    assert grown < (40 if PYPY else 12) * document, (grown, document)


def deep_block_entity_file(depth, kind):
    """A one-chest Sponge file whose block entity holds `depth` nested lists or compounds."""
    doc = Nbt().compound("Schematic").int("Version", 2)
    doc.short("Width", 1).short("Height", 1).short("Length", 1)
    doc.compound("Palette").int("minecraft:chest", 0).end().byte_array("BlockData", b"\x00")
    doc.list("BlockEntities", COMPOUND, 1).compound().string("Id", "minecraft:chest")
    doc.int_array("Pos", [0, 0, 0])
    for level in range(depth):
        if kind == "compound":
            doc.compound("Deep")
        elif level < depth - 1:
            doc.list("Deep", LIST, 1)
        else:
            doc.list("Deep", END, 0)
    for _ in range(depth):
        doc.end()
    return gz(doc.end().end().end().bytes())


def nesting_of(value):
    depth = 0
    while isinstance(value, (dict, list)) and value:
        value = value["Deep"] if isinstance(value, dict) else value[0]
        depth += 1
    return depth


@pytest.mark.parametrize("kind", ["list", "compound"])
def test_deep_block_entity_data(kind):
    # The document's nesting is capped at 512 levels: below it the data comes out whole, with
    # no recursion in Python; past it every call fails with the same clear error.
    with qubra.open(deep_block_entity_file(500, kind)) as reader:
        [entry] = reader.block_entities()
        assert nesting_of(entry.data) == 500
        assert len(reader.read_full()) == 1
    for call in ("block_entities", "entities", "metadata", "read_full"):
        with qubra.open(deep_block_entity_file(10_000, kind)) as reader:
            with pytest.raises(RuntimeError, match="NBT: nesting deeper than 512"):
                getattr(reader, call)()


NON_FINITE = [float("nan"), float("inf"), float("-inf")]


def entity_files():
    """Files of every format with entities at NaN and infinite positions."""
    from qubra.nbt import Compound, Double, List, Tag

    def pos(values):
        return List([Double(v) for v in values], Tag.DOUBLE)

    positions = [NON_FINITE, [0.5, float("nan"), 2.0]]
    stone = {"minecraft:stone": 0}
    sponge2 = {"Version": 2, "Width": Short(1), "Height": Short(1), "Length": Short(1),
               "Offset": np.array([10, 20, 30], dtype=np.int32), "Palette": stone,
               "BlockData": np.zeros(1, dtype=np.int8),
               "Entities": [Compound(Id="minecraft:pig", Pos=pos(p)) for p in positions]}
    structure_file = {"size": [1, 1, 1], "palette": [{"Name": "minecraft:stone"}],
                      "blocks": [{"pos": [0, 0, 0], "state": 0}],
                      "entities": [{"pos": pos(p), "blockPos": [0, 0, 0],
                                    "nbt": {"id": "minecraft:pig"}} for p in positions]}
    region = {"Position": {"x": 5, "y": 6, "z": 7}, "Size": {"x": 1, "y": 1, "z": 1},
              "BlockStatePalette": [{"Name": "minecraft:air"}, {"Name": "minecraft:stone"}],
              "BlockStates": np.array([1], dtype=np.int64),
              "Entities": [Compound(id="minecraft:pig", Pos=pos(p)) for p in positions]}
    litematic_file = {"Version": 6, "MinecraftDataVersion": 3465, "Metadata": {"Name": "t"},
                      "Regions": {"r": region}}
    mcedit_file = {"Width": Short(1), "Height": Short(1), "Length": Short(1),
                   "Materials": "Alpha", "Blocks": np.ones(1, dtype=np.int8),
                   "Data": np.zeros(1, dtype=np.int8),
                   "Entities": [Compound(id="Pig", Pos=pos(p)) for p in positions]}
    return {
        "SPONGE": (qubra.nbt.dumps(sponge2, root_name="Schematic"), (-10, -20, -30)),
        "MOJANG": (qubra.nbt.dumps(structure_file), (0, 0, 0)),
        "LITEMATICA": (qubra.nbt.dumps(litematic_file), (5, 6, 7)),
        "MCEDIT": (qubra.nbt.dumps(mcedit_file, root_name="Schematic"), (0, 0, 0)),
    }


@pytest.mark.parametrize("key", ["SPONGE", "MOJANG", "LITEMATICA", "MCEDIT"])
def test_non_finite_entity_positions_are_kept(key):
    data, shift = entity_files()[key]
    with qubra.open(data, format=key) as reader:
        entities = reader.entities()
        assert len(reader.read_full()) == 1
    assert [e.id.lower().split(":")[-1] for e in entities] == ["pig", "pig"]
    expected = [NON_FINITE, [0.5, float("nan"), 2.0]]
    for entity, stored in zip(entities, expected):
        got = [value - offset for value, offset in zip(entity.position, shift)]
        assert all(type(value) is float for value in entity.position)
        assert [math.isnan(v) for v in got] == [math.isnan(v) for v in stored]
        assert [v for v in got if not math.isnan(v)] == [v for v in stored if not math.isnan(v)]
