"""qubra.write: grids of every integer type and axis order, palettes, block entities, entities,
biomes and metadata, read back by qubra and by independent readers; and every way a write can
fail, none of which leaves a file behind or touches an existing one."""

import datetime
import io
import itertools
import os
import pathlib

import numpy as np
import pytest
import qubra
from qubra.nbt import Byte, Compound
from schematic_blocks import CARRIES_CONTENTS, TARGETS, expected_blocks, independent_blocks, summary

ORDERS = ["xyz", "xzy", "yxz", "yzx", "zxy", "zyx"]
DTYPES = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32, np.uint64]
SIZE = (4, 3, 5)  # x, y, z: no two axes alike, so a swapped axis shows
STATES = [
    "minecraft:stone",
    "minecraft:oak_stairs[facing=east,half=top,shape=straight,waterlogged=false]",
    "minecraft:oak_log[axis=z]",
    "minecraft:glass",
]
PALETTES = {
    "air first": ["minecraft:air", *STATES],
    "air later": [STATES[0], "minecraft:air", *STATES[1:]],
    "no air": STATES,
}
HUT = pathlib.Path(__file__).resolve().parents[1] / "examples" / "hut.schem"


def model(palette, seed=1):
    """A grid over SIZE (axes x, y, z) using every index of the palette."""
    rng = np.random.default_rng(seed)
    grid = rng.integers(0, len(palette), size=SIZE)
    grid.ravel()[: len(palette)] = np.arange(len(palette))
    return grid


def in_order(grid_xyz, order):
    return np.ascontiguousarray(grid_xyz.transpose(["xyz".index(axis) for axis in order]))


def check_written(dest, target, grid_xyz, palette):
    after = summary(dest)
    assert after.format == target and after.size == grid_xyz.shape
    assert after.blocks == expected_blocks(grid_xyz, palette)
    independent = independent_blocks(dest, target)
    assert independent is None or independent == after.blocks


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("dtype", DTYPES, ids=[np.dtype(t).name for t in DTYPES])
def test_every_integer_type_in_every_axis_order(tmp_path, dtype, order):
    # The layout is made before the core sees the grid, so one target a case is enough.
    target = list(TARGETS)[(DTYPES.index(dtype) + ORDERS.index(order)) % len(TARGETS)]
    palette = PALETTES["air first"]
    grid = model(palette)
    dest = tmp_path / ("out" + TARGETS[target])
    assert qubra.write(dest, in_order(grid, order).astype(dtype), palette, order=order.upper()) == []
    check_written(dest, target, grid, palette)
    with qubra.open(dest) as reader:
        dense, _ = reader.read_dense(order=order)
    assert dense.shape == in_order(grid, order).shape


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize("palette", PALETTES, ids=list(PALETTES))
def test_palettes_with_and_without_air_first(tmp_path, target, palette):
    grid = model(PALETTES[palette])
    dest = tmp_path / ("out" + TARGETS[target])
    qubra.write(dest, in_order(grid, "zyx"), PALETTES[palette], order="zyx", origin=(-7, 60, 1_000_000))
    check_written(dest, target, grid, PALETTES[palette])


@pytest.mark.parametrize("target", ["SPONGE", "QBR"])
@pytest.mark.parametrize("states", [300, 70_000])
def test_palettes_wider_than_one_and_two_bytes(tmp_path, target, states):
    palette = ["minecraft:air"] + [f"minecraft:test_block[n={n}]" for n in range(1, states)]
    side = int(np.ceil(states ** (1 / 3)))
    grid = np.arange(side**3).reshape(side, side, side) % states
    dest = tmp_path / ("wide" + TARGETS[target])
    qubra.write(dest, grid, palette)
    check_written(dest, target, grid, palette)


def test_the_states_a_reader_hands_out_write_back(tmp_path):
    with qubra.open(HUT) as reader:
        grid, palette = reader.read_dense(order="yxz")
        block_entities = reader.block_entities()
    qubra.write(tmp_path / "hut.nbt", grid, palette, order="yxz", block_entities=block_entities)
    assert summary(tmp_path / "hut.nbt").blocks == summary(HUT).blocks


CHEST = {"CustomName": '{"text":"corner"}', "Items": [{"Slot": Byte(0), "id": "minecraft:apple", "count": 3}]}


def corner_contents(origin):
    """A chest block entity on each of two opposite corners, a dict and a BlockEntity; an
    entity given both ways."""
    far = tuple(o + s - 1 for o, s in zip(origin, SIZE))
    block_entities = [
        {"position": origin, "id": "minecraft:chest", "data": CHEST},
        qubra.BlockEntity(far, "minecraft:barrel", Compound(CHEST)),
    ]
    entities = [
        {"position": (origin[0] + 1.5, origin[1] + 0.0, origin[2] + 2.25), "id": "minecraft:armor_stand",
         "data": {"Invisible": Byte(1)}},
        qubra.Entity((origin[0] + 0.5, origin[1] + 2.0, origin[2] + 0.5), "minecraft:item_frame", Compound()),
    ]
    return block_entities, entities


@pytest.mark.parametrize("target", TARGETS)
def test_block_entities_at_the_corners_and_entities(tmp_path, target):
    origin = (-3, -64, 12)
    palette = ["minecraft:air", "minecraft:chest[facing=north]", "minecraft:barrel[facing=up]", "minecraft:stone"]
    grid = np.full(SIZE, 3)
    grid[0, 0, 0], grid[-1, -1, -1] = 1, 2
    block_entities, entities = corner_contents(origin)
    dest = tmp_path / ("out" + TARGETS[target])
    losses = qubra.write(dest, grid, palette, origin=origin, block_entities=block_entities, entities=entities)
    check_written(dest, target, grid, palette)
    if target not in CARRIES_CONTENTS:
        assert losses
        return
    after = summary(dest)
    far = tuple(s - 1 for s in SIZE)
    assert after.block_entities == [((0, 0, 0), "minecraft:chest"), (far, "minecraft:barrel")]
    assert after.entities == [("minecraft:armor_stand", (1.5, 0.0, 2.25)), ("minecraft:item_frame", (0.5, 2.0, 0.5))]
    with qubra.open(dest) as reader:
        for entry in reader.block_entities():
            assert entry.data["CustomName"] == CHEST["CustomName"]
            [item] = entry.data["Items"]
            assert item["id"] == "minecraft:apple" and int(item["Slot"]) == 0


BIOMES = ["minecraft:desert", "minecraft:plains", "minecraft:river"]


@pytest.mark.parametrize("target", TARGETS)
def test_biomes_where_the_format_has_them(tmp_path, target):
    palette = PALETTES["air first"]
    grid = model(palette)
    biomes = np.random.default_rng(2).integers(0, len(BIOMES), size=SIZE)
    dest = tmp_path / ("out" + TARGETS[target])
    losses = qubra.write(dest, in_order(grid, "yzx"), palette, order="yzx", biomes=(in_order(biomes, "yzx"), BIOMES))
    check_written(dest, target, grid, palette)
    with qubra.open(dest) as reader:
        read, names = reader.read_biomes(order="xyz")
    if target == "SPONGE":
        assert names == BIOMES and np.array_equal(read, biomes)
    else:
        assert any("biome" in loss.lower() for loss in losses)


def test_biomes_of_a_file_without_any_are_no_biomes(tmp_path):
    with qubra.open(HUT) as reader:
        none = reader.read_biomes()
        grid, palette = reader.read_dense()
    assert none[0].shape == (0, 0, 0)
    assert qubra.write(tmp_path / "hut.schem", grid, palette, biomes=none) == []


METADATA = {
    "name": "Corner test",
    "author": "qubra tests",
    "description": "two chests",
    "created": datetime.datetime(2024, 5, 17, 12, 30, tzinfo=datetime.timezone.utc),
    "data_version": 3465,
}


@pytest.mark.parametrize("target", ["SPONGE", "MOJANG", "LITEMATICA"])
def test_metadata_the_format_keeps(tmp_path, target):
    dest = tmp_path / ("out" + TARGETS[target])
    qubra.write(dest, np.ones((1, 1, 1), np.uint8), ["minecraft:air", "minecraft:stone"], metadata=METADATA,
                data_version=1)
    with qubra.open(dest) as reader:
        read = reader.metadata()
    assert read["data_version"] == METADATA["data_version"]  # the metadata's over the option's
    if target != "MOJANG":
        assert (read["name"], read["author"]) == (METADATA["name"], METADATA["author"])


def test_a_reader_metadata_writes_back_whole(tmp_path):
    with qubra.open(HUT) as reader:
        metadata = {**reader.metadata(), "name": "hut", "author": "qubra tests", "data_version": 3465}
        grid, palette = reader.read_dense()
    qubra.write(tmp_path / "hut.schem", grid, palette, metadata=metadata)
    with qubra.open(tmp_path / "hut.schem") as reader:
        assert reader.metadata() == metadata


# Two regions over a 4 x 3 x 2 box: "west" over x 0 and 1 from its minimum corner, "east"
# from its maximum corner with negative sizes over x 3, or 2 and 3; x 2 is in no region when
# east is one wide.
WEST = {"name": "west", "position": (0, 0, 0), "size": (2, 3, 2)}
EAST_WIDE = {"name": "east", "position": (3, 2, 1), "size": (-2, -3, -2)}
EAST_NARROW = {"name": "east", "position": (3, 2, 1), "size": (-1, -3, -2)}


@pytest.mark.parametrize(
    "east, gap, written, losses",
    [(EAST_WIDE, 2, ["west", "east"], []),
     (EAST_NARROW, 0, ["west", "east"], []),
     (EAST_NARROW, 2, ["west"],
      ["regions: written as one region over the box, for 6 blocks outside the source's 2 regions"])],
    ids=["side by side", "a gap of air", "a gap holding blocks"],
)
def test_the_metadatas_regions_written_as_they_are(tmp_path, east, gap, written, losses):
    import litemapy

    grid = np.full((4, 3, 2), 2, np.uint8)  # glass, stone in west
    grid[:2] = 1
    grid[2] = gap
    dest = tmp_path / "regions.litematic"
    palette = ["minecraft:air", "minecraft:stone", "minecraft:glass"]
    entity = {"position": (3.5, 1.0, 1.5), "id": "minecraft:armor_stand"}  # in east when wide
    assert qubra.write(dest, grid, palette, metadata={"regions": [WEST, east]}, entities=[entity],
                       regions="source") == losses
    with qubra.open(dest) as reader:
        back = reader.metadata()["regions"]
        assert [region["name"] for region in back] == written
        if len(written) == 2:
            assert [(tuple(r["position"]), tuple(r["size"])) for r in back] == [
                (WEST["position"], WEST["size"]), (east["position"], east["size"])]
        assert [tuple(e.position) for e in reader.entities()] == [entity["position"]]
    assert summary(dest).blocks == expected_blocks(grid, palette)
    assert list(litemapy.Schematic.load(str(dest)).regions) == written
    assert independent_blocks(dest, "LITEMATICA") == expected_blocks(grid, palette)


@pytest.mark.parametrize("level", [0, 9])
def test_compress_levels(tmp_path, level):
    palette = PALETTES["air first"]
    grid = model(palette)
    qubra.write(tmp_path / "out.schem", grid, palette, compresslevel=level)
    check_written(tmp_path / "out.schem", "SPONGE", grid, palette)


def test_a_file_object_and_a_path_get_the_same_bytes(tmp_path):
    palette = PALETTES["air later"]
    grid = model(palette)
    # Litematica stamps the time of writing where the metadata gives none.
    times = {"created": METADATA["created"], "modified": METADATA["created"]}
    buffer = io.BytesIO()
    qubra.write(buffer, grid, palette, format="litematica", metadata=times)
    qubra.write(tmp_path / "out.litematic", grid, palette, metadata=times)
    assert buffer.getvalue() == (tmp_path / "out.litematic").read_bytes()


class ShortWrites(io.RawIOBase):
    """A raw file that takes at most 7 bytes a call, as raw files may."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, data):
        self.data += bytes(data[:7])
        return min(len(data), 7)


def test_a_file_that_takes_part_of_the_bytes_is_offered_the_rest(tmp_path):
    palette = PALETTES["air first"]
    grid = model(palette)
    raw = ShortWrites()
    qubra.write(raw, grid, palette, format="QBR")
    qubra.write(tmp_path / "out.qbr", grid, palette)
    assert bytes(raw.data) == (tmp_path / "out.qbr").read_bytes()


def test_an_existing_file_is_replaced_and_the_new_one_made_as_open_would(tmp_path):
    dest = tmp_path / "out.nbt"
    dest.write_bytes(b"old")
    umask = os.umask(0o022)
    os.umask(umask)
    qubra.write(dest, np.ones((2, 2, 2), np.uint8), ["minecraft:air", "minecraft:stone"])
    assert len(summary(dest).blocks) == 8
    assert (dest.stat().st_mode & 0o777) == 0o666 & ~umask
    assert [path.name for path in tmp_path.iterdir()] == ["out.nbt"]


# Failures. Each case is a call on a destination that exists ("dest", holding b"kept") in a
# folder of its own; what it raises, and the message.
GRID = np.zeros((2, 2, 2), np.uint8)
PAIR = ["minecraft:air", "minecraft:stone"]


class FailingFile(io.RawIOBase):
    def __init__(self, after):
        self.after, self.data = after, bytearray()

    def writable(self):
        return True

    def write(self, data):
        if len(self.data) >= self.after:
            raise OSError("disk full")
        taken = bytes(data[: self.after - len(self.data)])
        self.data += taken
        return len(taken)


def _spent_reader(dest):
    with qubra.open(HUT) as reader:
        reader.read_full()
        return qubra.convert(reader, dest)


FAILURES = {
    "unknown suffix": (lambda dest: qubra.write(dest.with_suffix(".schematic"), GRID, PAIR), ValueError,
                       r"suffix '\.schematic' .* SPONGE \(\.schem\), MOJANG \(\.nbt\)"),
    "no suffix, no format": (lambda dest: qubra.convert(HUT, dest.with_suffix("")), ValueError, "names no format"),
    "a format qubra only reads": (lambda dest: qubra.convert(HUT, dest, format="MCEDIT"), ValueError,
                                  "does not write 'MCEDIT'"),
    "unknown option": (lambda dest: qubra.write(dest, GRID, PAIR, compress_level=3), TypeError,
                       "unexpected keyword argument 'compress_level'"),
    "unknown option of convert": (lambda dest: qubra.convert(HUT, dest, level=3), TypeError,
                                  "unexpected keyword argument 'level'"),
    "compresslevel out of range": (lambda dest: qubra.convert(HUT, dest, compresslevel=10), ValueError,
                                   "compresslevel must be 0 to 9"),
    "index past the palette": (lambda dest: qubra.write(dest, GRID + 2, PAIR), ValueError,
                               "index 2, outside its palette of 2 entries"),
    "negative index": (lambda dest: qubra.write(dest, GRID.astype(np.int8) - 1, PAIR), ValueError,
                       "index -1, outside"),
    "bad state text": (lambda dest: qubra.write(dest, GRID, ["minecraft:air", "minecraft:stone[facing]"]),
                       ValueError, r"^palette\[1\]: Malformed BlockState string: empty property key or value$"),
    "palette item of another type": (lambda dest: qubra.write(dest, GRID, ["minecraft:air", 1]), TypeError,
                                     r"palette\[1\] must be a str or a block state, not int"),
    "float grid": (lambda dest: qubra.write(dest, GRID.astype(float), PAIR), TypeError, "array of integers"),
    "flat grid": (lambda dest: qubra.write(dest, GRID.ravel(), PAIR), ValueError, "three-dimensional"),
    "unknown order": (lambda dest: qubra.write(dest, GRID, PAIR, order="xxy"), ValueError, "order must be one of"),
    "block entity outside the box": (
        lambda dest: qubra.write(dest, GRID, PAIR, origin=(5, 5, 5), block_entities=[{"position": (5, 5, 7), "id": "a"}]),
        ValueError, r"block_entities\[0\]: the position \(5, 5, 7\) lies outside the box from \(5, 5, 5\) to \(6, 6, 6\)"),
    "block entity data not NBT": (
        lambda dest: qubra.write(dest, GRID, PAIR, block_entities=[{"position": (0, 0, 0), "id": "a", "data": {"x": {1}}}]),
        TypeError, r"^block_entities\[0\]: A value of type set cannot be written as NBT$"),
    "an entity as a block entity": (
        lambda dest: qubra.write(dest, GRID, PAIR, block_entities=[qubra.Entity((0.0, 0.0, 0.0), "a", Compound())]),
        TypeError, r"block_entities\[0\] must be a qubra.BlockEntity or a dict, not Entity"),
    "unknown metadata key": (lambda dest: qubra.write(dest, GRID, PAIR, metadata={"title": "x"}), ValueError,
                             r"metadata has unknown keys \['title'\]"),
    "biomes of another shape": (lambda dest: qubra.write(dest, GRID, PAIR, biomes=(np.zeros((1, 2, 2), int), ["a"])),
                                ValueError, "biome grid's shape"),
    "unknown regions": (lambda dest: qubra.convert(HUT, dest, regions="all"), ValueError,
                        "^regions must be one of 'one', 'source', not 'all'$"),
    "regions for a format without any": (lambda dest: qubra.convert(HUT, dest, regions="source"), ValueError,
                                         "^regions='source' is for LITEMATICA; SPONGE has no regions$"),
    "a region outside the box": (
        lambda dest: qubra.write(dest.with_suffix(".litematic"), GRID, PAIR, regions="source",
                                 metadata={"regions": [{"name": "a", "position": (0, 0, 0), "size": (3, 1, 1)}]}),
        ValueError, "^LITEMATICA: the region 'a' reaches outside the box$"),
    "origin past 32 bits": (lambda dest: qubra.write(dest, GRID, PAIR, origin=(2**31 - 1, 0, 0)), ValueError,
                            "outside 32-bit coordinates"),
    "text file": (lambda dest: qubra.convert(HUT, io.StringIO(), format="SPONGE"), TypeError, "binary mode"),
    "missing folder": (lambda dest: qubra.convert(HUT, dest.parent / "missing" / "out.schem"), FileNotFoundError,
                       "The destination's folder does not exist"),
    "a reader that handed out blocks": (_spent_reader, RuntimeError, "^Cannot convert: the blocks were already read$"),
    # These fail once the file is made: while writing, at the rename, while syncing.
    "a file object whose write raises midway": (
        lambda dest: qubra.convert(HUT, FailingFile(after=20), format="SPONGE"), OSError, "disk full"),
    "a folder where the file goes": (lambda dest: qubra.convert(HUT, dest.parent / "folder.schem"),
                                     IsADirectoryError, "Is a directory"),
}


@pytest.mark.parametrize("case", FAILURES)
def test_failures_leave_no_file_and_an_existing_one_untouched(tmp_path, case):
    call, error, message = FAILURES[case]
    dest = tmp_path / "dest.schem"
    dest.write_bytes(b"kept")
    (tmp_path / "folder.schem").mkdir()
    with pytest.raises(error, match=message):
        call(dest)
    assert dest.read_bytes() == b"kept"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["dest.schem", "folder.schem"]
    assert not any((tmp_path / "folder.schem").iterdir())


def test_a_failure_while_syncing_removes_the_new_file(tmp_path, monkeypatch):
    dest = tmp_path / "dest.litematic"
    dest.write_bytes(b"kept")

    def fails(handle):
        raise OSError("sync failed")

    monkeypatch.setattr(os, "fsync", fails)
    with pytest.raises(OSError, match="sync failed"):
        qubra.convert(HUT, dest)
    assert dest.read_bytes() == b"kept" and [path.name for path in tmp_path.iterdir()] == ["dest.litematic"]


@pytest.mark.parametrize(
    "options, error",
    [({"compresslevel": True}, TypeError), ({"compresslevel": 1.5}, TypeError), ({"version": "3"}, TypeError),
     ({"data_version": 2**63}, ValueError), ({"format": 3}, TypeError)],
    ids=lambda value: str(value),
)
def test_options_of_the_wrong_kind(tmp_path, options, error):
    with pytest.raises(error):
        qubra.write(tmp_path / "out.schem", GRID, PAIR, **options)
    assert list(tmp_path.iterdir()) == []


def test_every_order_and_dtype_pair_reads_back_as_written_by_numpy_alone():
    # The layout step without the core: the YZX array holds grid[x, y, z] at [y, z, x].
    from qubra._writing import _laid_out

    grid = model(PALETTES["air first"])
    for order, dtype in itertools.product(ORDERS, DTYPES):
        yzx = _laid_out(np, in_order(grid, order).astype(dtype), order, "yzx", 5, "grid")
        assert yzx.dtype == np.uint8
        assert np.array_equal(yzx, grid.transpose(1, 2, 0))


@pytest.mark.parametrize("view", ["flipped", "every other", "broadcast"])
def test_a_grid_of_any_strides_is_laid_out_by_the_core(tmp_path, view):
    # Larger than the core's copy works through at a time, so that its edges fall mid-grid.
    palette = PALETTES["air first"]
    base = np.random.default_rng(3).integers(0, len(palette), (131, 3, 70), dtype=np.uint16)
    grid = {"flipped": base[::-1, :, ::-1], "every other": base[::2],
            "broadcast": np.broadcast_to(base[:, :1, :], base.shape)}[view]
    qubra.write(tmp_path / "out.schem", grid, palette)
    check_written(tmp_path / "out.schem", "SPONGE", np.ascontiguousarray(grid), palette)
