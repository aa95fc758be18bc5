"""Litematica files through qubra.open: a hand-built file block by block, every corpus file's
arrays against its blocks, and the errors as Python sees them."""

import numpy as np
import pytest
import qubra
from test_arrays import BLOCK_BY_BLOCK, LARGE, ORDERS, Named, check_against_reference, check_arrays_agree
from writers import gz, litematic


def numbered(size):
    return [("minecraft:air", {})] + [(f"minecraft:b{i}", {}) for i in range(1, size)]


# "first": 17 states (5 bits, entries crossing longs) over 0..2 x 0..1 x 0..1; "second":
# negative sizes from (3, 1, 2), so over 1..3 x 0..1 x 1..2, overlapping the first.
FIRST = ("first", (0, 0, 0), (3, 2, 2), numbered(17), [0 if i % 3 == 0 else 16 - i for i in range(12)])
SECOND = (
    "second",
    (3, 1, 2),
    (-3, -2, -2),
    [("minecraft:air", {}), ("minecraft:stairs", {"half": "top", "facing": "north"}), ("minecraft:glass", {})],
    [0 if i % 4 == 1 else i % 2 + 1 for i in range(12)],
)


def expected_blocks(regions):
    """Position -> state text, a later region's block over an earlier one's, its air not."""
    blocks = {}
    for _, position, size, palette, indices in regions:
        low = [p + s + 1 if s < 0 else p for p, s in zip(position, size)]
        width, height, length = (abs(s) for s in size)
        for i, index in enumerate(indices):
            x, z, y = i % width, i // width % length, i // (width * length)
            name, properties = palette[index]
            if name != "minecraft:air":
                text = name + "[" + ", ".join(f"{k}={v}" for k, v in sorted(properties.items())) + "]"
                blocks[(low[0] + x, low[1] + y, low[2] + z)] = text
    return blocks


@pytest.mark.parametrize("type_name", ["LITEMATICA", "AUTO"])
def test_overlapping_regions_block_by_block(type_name):
    data = gz(litematic([FIRST, SECOND]))
    with qubra.open(Named(data, type_name)) as reader:
        box = reader.boundary()
        blocks = reader.read_full()
    assert (box.min_x(), box.min_y(), box.min_z(), *box.size()) == (0, 0, 0, 4, 2, 3)
    seen = [((b.position().x(), b.position().y(), b.position().z()), str(b.state())) for b in blocks]
    assert seen == sorted(expected_blocks([FIRST, SECOND]).items())
    assert dict(seen)[(1, 0, 1)] == "minecraft:stairs[facing=north, half=top]"
    check_against_reference(lambda: Named(data, type_name), ORDERS)


def test_regions_far_apart_give_sparse_arrays():
    tiny = [("minecraft:air", {}), ("minecraft:stone", {})]
    data = gz(litematic([("w", (-15_000_000, 0, 0), (1, 1, 1), tiny, [1]), ("e", (15_000_000, 9, 0), (1, 1, 1), tiny, [1])]))
    with qubra.open(Named(data, "LITEMATICA")) as reader:
        positions, indices, palette = reader.read_sparse()
    assert positions.tolist() == [[-15_000_000, 0, 0], [15_000_000, 9, 0]]
    assert indices.tolist() == [1, 1] and [str(s) for s in palette] == ["minecraft:air[]", "minecraft:stone[]"]


@pytest.mark.parametrize(
    "regions, version, message",
    [
        ([FIRST], 8, "Litematica: Unsupported version 8 (versions 4 to 7 are read)"),
        ([FIRST[:3] + ([("minecraft:air", {})], [1])], 6,
         "Litematica: Region 'first': Block state index 1 is outside the palette of 1 entries"),
        ([FIRST[:2] + ((4, 4, 4),) + FIRST[3:]], 6,
         "Litematica: Region 'first': 'BlockStates' holds 1 longs, the region needs 5"),
    ],
)
def test_errors(regions, version, message):
    with qubra.open(Named(gz(litematic(regions, version)), "LITEMATICA")) as reader:
        with pytest.raises(RuntimeError) as error:
            reader.read_full()
    assert str(error.value) == message


def test_every_corpus_file(corpus):
    files = sorted((corpus / "litematica").iterdir())
    assert len(files) == 94
    for path in files:
        with qubra.open(Named(path.read_bytes(), "LITEMATICA")) as reader:
            volume = np.prod(reader.boundary().size(), dtype=np.int64)
        if BLOCK_BY_BLOCK is not None and volume > BLOCK_BY_BLOCK:
            check_arrays_agree(lambda: Named(path.read_bytes(), "LITEMATICA"))
            continue
        orders = ORDERS if volume <= LARGE else ["xyz"]
        check_against_reference(lambda: Named(path.read_bytes(), "LITEMATICA"), orders)
        assert summary(str(path)) == summary(Named(path.read_bytes(), "LITEMATICA")), path.name


def summary(source):
    """Box and blocks, as AUTO and the named key must both give them."""
    with qubra.open(source) as reader:
        return str(reader.boundary()), [(str(b.position()), str(b.state())) for b in reader.read_full()]
