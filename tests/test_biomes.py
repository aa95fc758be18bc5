"""read_biomes: Sponge 2's columns and Sponge 3's positions as grids, in every order."""

import itertools
import random

import numpy as np
import pytest
import qubra
from writers import Nbt, Qbr, gz, structure, var_bits

ORDERS = ["xyz", "xzy", "yxz", "yzx", "zxy", "zyx"]
STONE = {"minecraft:stone": 0}


def _blocks(doc, name, volume):
    doc.compound("Palette").int("minecraft:stone", 0).end()
    return doc.byte_array(name, bytes(volume))


def _biome_palette(doc, name, palette):
    doc.compound(name)
    for biome, number in palette.items():
        doc.int(biome, number)
    return doc.end()


def sponge2(size, palette, numbers, write_biomes=None):
    """Version 2 with biomes per column; `numbers` in (x + z * width) order."""
    width, height, length = size
    doc = Nbt().compound("Schematic").int("Version", 2)
    doc.short("Width", width).short("Height", height).short("Length", length)
    _blocks(doc, "BlockData", width * height * length)
    if write_biomes:
        write_biomes(doc)
    elif palette is not None:
        _biome_palette(doc, "BiomePalette", palette).int("BiomePaletteMax", len(palette))
        doc.byte_array("BiomeData", b"".join(var_bits(n) for n in numbers))
    return gz(doc.end().bytes())


def sponge3(size, palette, numbers, write_biomes=None):
    """Version 3 with biomes per position; `numbers` with x fastest, then z, then y."""
    width, height, length = size
    doc = Nbt().compound("").compound("Schematic").int("Version", 3)
    doc.short("Width", width).short("Height", height).short("Length", length)
    if write_biomes:
        write_biomes(doc)
    elif palette is not None:
        _biome_palette(doc.compound("Biomes"), "Palette", palette)
        doc.byte_array("Data", b"".join(var_bits(n) for n in numbers)).end()
    _blocks(doc.compound("Blocks"), "Data", width * height * length).end()
    return gz(doc.end().end().bytes())


def scattered(size, names, seed, columns):
    """A model: biome name per (x, y, z), the same over y when `columns`."""
    rng = random.Random(seed)
    width, height, length = size
    column = {(x, z): rng.choice(names) for x in range(width) for z in range(length)}
    return {
        (x, y, z): column[x, z] if columns else rng.choice(names)
        for x, y, z in itertools.product(range(width), range(height), range(length))
    }


def numbered(names, seed):
    """File numbers for the names, unsorted and with gaps, as real palettes may hold them."""
    numbers = random.Random(seed).sample(range(1000), len(names))
    return dict(zip(names, numbers))


def as_sponge2(size, model, palette):
    width, _, length = size
    return sponge2(size, palette, [palette[model[x, 0, z]] for z in range(length) for x in range(width)])


def as_sponge3(size, model, palette):
    width, height, length = size
    numbers = [palette[model[x, y, z]] for y in range(height) for z in range(length) for x in range(width)]
    return sponge3(size, palette, numbers)


def expected(size, model):
    names = sorted(set(model.values()))
    grid = np.empty(size, np.int64)
    for (x, y, z), name in model.items():
        grid[x, y, z] = names.index(name)
    return grid, names


def read(data, order="xyz"):
    with qubra.open(data) as reader:
        return reader.read_biomes(order=order)


CASES = [
    # (name, writer, size, names the model picks from, seed)
    ("version 2", as_sponge2, (3, 4, 5), ["minecraft:plains", "minecraft:desert", "minecraft:ocean"], 1),
    ("version 3", as_sponge3, (4, 3, 2), ["minecraft:plains", "minecraft:desert", "minecraft:ocean"], 2),
    ("version 3, one biome", as_sponge3, (2, 2, 2), ["minecraft:the_void"], 3),
    ("version 3, 300 biomes", as_sponge3, (20, 2, 20), [f"test:b{i:03}" for i in range(300)], 4),
]


@pytest.mark.parametrize("name, writer, size, names, seed", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("order", ORDERS)
def test_grid_in_every_order_with_the_sorted_names_that_occur(name, writer, size, names, seed, order):
    model = scattered(size, names, seed, columns=writer is as_sponge2)
    # A name the file lists but no position uses is left out of the palette.
    palette = numbered([*names, "test:unused"], seed)
    want, want_names = expected(size, model)
    grid, biome_names = read(writer(size, model, palette), order)
    assert biome_names == want_names
    assert all(type(n) is str for n in biome_names)
    axes = ["xyz".index(axis) for axis in order]
    assert grid.shape == tuple(size[a] for a in axes)
    np.testing.assert_array_equal(grid, want.transpose(axes))
    assert grid.dtype == (np.uint8 if len(want_names) <= 256 else np.uint16)
    assert grid.flags.c_contiguous


def test_version_2_repeats_each_column_over_y():
    size = (2, 3, 2)
    # Columns in (x + z * width) order: (0,0) a, (1,0) b, (0,1) b, (1,1) a.
    grid, names = read(sponge2(size, {"a": 7, "b": 3}, [7, 3, 3, 7]))
    assert names == ["a", "b"]
    assert grid.tolist() == [[[0, 1]] * 3, [[1, 0]] * 3]


def test_order_by_keyword_or_position_in_any_case():
    data = sponge3((2, 1, 3), {"a": 0, "b": 1}, [0, 1, 1, 0, 0, 1])
    with qubra.open(data) as reader:
        by_keyword, _ = reader.read_biomes(order="ZYX")
        by_position, _ = reader.read_biomes("zyx")
        default, _ = reader.read_biomes()
    np.testing.assert_array_equal(by_keyword, by_position)
    np.testing.assert_array_equal(by_keyword, default.transpose(2, 1, 0))


def qbr_file():
    qbr = Qbr().header((0, 0, 0), (0, 0, 0))
    qbr.define("minecraft:stone")
    return gz(qbr.single(2).bytes())


NO_BIOMES = [
    ("Sponge 2 without biomes", lambda: sponge2((2, 2, 2), None, [])),
    ("Sponge 3 without biomes", lambda: sponge3((2, 2, 2), None, [])),
    ("structure", lambda: gz(structure((1, 1, 1), [("minecraft:stone", {})], [((0, 0, 0), 0)]))),
    ("QBR", qbr_file),
]


@pytest.mark.parametrize("name, data", NO_BIOMES, ids=[c[0] for c in NO_BIOMES])
@pytest.mark.parametrize("order", ["xyz", "yzx"])
def test_files_without_biomes_give_an_empty_grid(name, data, order):
    with qubra.open(data()) as reader:
        grid, names = reader.read_biomes(order=order)
        assert reader.read_full()
    assert names == []
    assert grid.shape == (0, 0, 0)
    assert grid.dtype == np.uint8


def _block_steps():
    return {
        "read_full": lambda reader: reader.read_full(),
        "read_dense": lambda reader: reader.read_dense()[0].tolist(),
        "read_sparse": lambda reader: reader.read_sparse()[1].tolist(),
        "iteration": lambda reader: [b for bulk in reader.iter_bulks() for b in bulk],
    }


@pytest.mark.parametrize("step", list(_block_steps()))
@pytest.mark.parametrize("writer", [as_sponge2, as_sponge3])
def test_before_between_and_after_block_reads_the_same(step, writer):
    size = (3, 2, 4)
    names = ["minecraft:plains", "minecraft:forest"]
    data = writer(size, scattered(size, names, 5, columns=writer is as_sponge2), numbered(names, 5))
    read_blocks = _block_steps()[step]
    with qubra.open(data) as reader:
        first = reader.read_biomes()
        blocks = read_blocks(reader)
        after = reader.read_biomes()
    with qubra.open(data) as reader:
        blocks_first = read_blocks(reader)
        late = reader.read_biomes()
    with qubra.open(data, format="SPONGE") as reader:
        named = reader.read_biomes()
    assert len(blocks) == len(blocks_first)
    for other in (after, late, named):
        np.testing.assert_array_equal(other[0], first[0])
        assert other[1] == first[1]


def _not_int(doc):
    doc.compound("BiomePalette").string("a", "0").end().byte_array("BiomeData", bytes(4))


MALFORMED = [
    ("data short of the columns", sponge2((2, 3, 2), {"a": 0}, [0, 0, 0]),
     "Sponge: Biome data holds 3 entries, the box needs 4"),
    ("data past the box", sponge3((2, 1, 2), {"a": 0}, [0] * 5),
     "Sponge: Biome data holds more entries than the box needs"),
    ("an index the palette lacks", sponge3((1, 1, 1), {"a": 0}, [1]),
     "Sponge: Biome index 1 is not in the biome palette"),
    ("a palette entry not an Int", sponge2((2, 1, 2), None, [], _not_int),
     "Sponge: 'BiomePalette' entry 'a' is not an Int"),
]


@pytest.mark.parametrize("name, data, message", MALFORMED, ids=[c[0] for c in MALFORMED])
def test_malformed_biomes_fail_only_read_biomes(name, data, message):
    with qubra.open(data) as reader:
        box = reader.boundary()
        with pytest.raises(RuntimeError) as error:
            reader.read_biomes()
        assert str(error.value) == message
        grid, palette = reader.read_dense()
        assert grid.shape == tuple(box.size())
        assert [str(state) for state in palette] == ["minecraft:air[]", "minecraft:stone[]"]


def test_a_broken_file_raises_what_boundary_raises():
    data = gz(b"\x0a\x00\x09Schematic\x02\x00\x05Width")  # ends inside the document
    with qubra.open(data, format="SPONGE") as reader:
        with pytest.raises(RuntimeError) as from_boundary:
            reader.boundary()
        with pytest.raises(RuntimeError) as from_biomes:
            reader.read_biomes()
    assert str(from_biomes.value) == str(from_boundary.value)


def test_misuse():
    data = sponge3((1, 1, 1), {"a": 0}, [0])
    reader = qubra.open(data)
    with pytest.raises(RuntimeError, match="^Cannot read biomes without entering context$"):
        reader.read_biomes()
    with reader:
        with pytest.raises(ValueError, match="^order must be one of"):
            reader.read_biomes(order="xy")
        with pytest.raises(TypeError):
            reader.read_biomes(dtype="uint8")
    with pytest.raises(RuntimeError, match="^Reader is closed$"):
        reader.read_biomes()
