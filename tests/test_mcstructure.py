"""Bedrock's .mcstructure files: the corpus against an independent decode of each document,
hand-built files, malformed ones, and the second layer of blocks."""

import numpy as np
import pytest

import qubra
import qubra.nbt
from qubra.nbt import Byte, Compound, Float, Int, List, Long, Short, Tag


def identity(state):
    """A state as (name, properties), from a PyBlockState."""
    return state.name(), tuple(state.properties())


def entry_identity(entry):
    """A palette entry of the document as the reader names it: states in stored order, numbers
    in decimal."""
    states = entry.get("states", {})
    return entry["name"], tuple((key, str(value)) for key, value in states.items())


def decoded(document, layer):
    """(x, y, z, (name, properties)) of every block of a layer, z fastest, then y, then x; the
    void (-1) and air left out."""
    size_x, size_y, size_z = (int(v) for v in document["size"])
    indices = document["structure"]["block_indices"][layer]
    own = document["structure"]["palette"]["default"]
    palette = [entry_identity(entry) for entry in own["block_palette"]]
    blocks = []
    for x in range(size_x):
        for y in range(size_y):
            for z in range(size_z):
                index = indices[(x * size_y + y) * size_z + z]
                if index == -1 or palette[index][0] == "minecraft:air":
                    continue
                blocks.append((x, y, z, palette[index]))
    return blocks


def sparse_blocks(reader, layer=0):
    positions, indices, palette = reader.read_sparse(layer=layer)
    names = [identity(state) for state in palette]
    return [(x, y, z, names[i]) for (x, y, z), i in zip(positions.tolist(), indices.tolist())]


def corpus_files(corpus):
    files = sorted((corpus / "bedrock").glob("*.mcstructure"))
    assert len(files) == 55
    return files


def test_every_corpus_file_against_its_document(corpus):
    second_layers = 0
    for path in corpus_files(corpus):
        document = qubra.nbt.load(str(path), little_endian=True)
        size = tuple(int(v) for v in document["size"])
        first, second = decoded(document, 0), decoded(document, 1)
        own = document["structure"]["palette"]["default"]
        block_entities = sum(
            "block_entity_data" in entry for entry in own.get("block_position_data", {}).values()
        )
        for key in ("MCSTRUCTURE", "AUTO"):
            with qubra.open(str(path), format=key) as reader:
                box = reader.boundary()
                assert (box.min_x(), box.min_y(), box.min_z(), box.size()) == (0, 0, 0, size)
                assert sparse_blocks(reader) == first, path.name
                assert sparse_blocks(reader, layer=1) == second, path.name
                assert reader.format() == "MCSTRUCTURE"
                assert len(reader.block_entities()) == block_entities, path.name
                assert len(reader.entities()) == len(document["structure"]["entities"]), path.name
        second_layers += bool(second)
        with qubra.open(path.read_bytes()) as reader:
            grid, palette = reader.read_dense()
        assert grid.shape == size
        names = [identity(state) for state in palette]
        assert [(x, y, z, names[grid[x, y, z]]) for x, y, z, _ in first] == first, path.name
        assert np.count_nonzero(grid) == len(first), path.name
    assert second_layers == 10  # the corpus notes 10 files with water in the second layer


def test_corpus_contents_sit_in_the_box(corpus):
    for path in corpus_files(corpus):
        document = qubra.nbt.load(str(path), little_endian=True)
        origin = [int(v) for v in document["structure_world_origin"]]
        with qubra.open(str(path)) as reader:
            size = reader.boundary().size()
            metadata = reader.metadata()
            assert metadata["format"] == "MCSTRUCTURE"
            assert metadata["version"] == 1
            assert metadata["offset"] == tuple(origin)
            for block_entity in reader.block_entities():
                world = [block_entity.position[i] + origin[i] for i in range(3)]
                saved = document["structure"]["palette"]["default"]["block_position_data"]
                assert all(0 <= block_entity.position[i] < size[i] for i in range(3))
                assert "x" not in block_entity.data and "id" not in block_entity.data
                assert any(
                    [int(e["block_entity_data"][a]) for a in "xyz"] == world
                    for e in saved.values()
                    if "block_entity_data" in e
                )
            for entity in reader.entities():
                assert "Pos" not in entity.data and "identifier" not in entity.data
                assert entity.id.startswith("minecraft:")


def structure(size=(2, 3, 4), layers=None, palette=None, **extra):
    """A hand-built structure file, uncompressed and little-endian as Bedrock writes it."""
    if palette is None:
        palette = [Compound(name=name, states=Compound(), version=Int(17959425)) for name in NAMES]
    own = Compound(block_palette=List(palette, Tag.COMPOUND), block_position_data=Compound())
    own.update(extra.pop("own", {}))
    body = Compound(
        block_indices=List([List([Int(i) for i in layer], Tag.INT) for layer in layers], Tag.LIST),
        entities=extra.pop("entities", List([], Tag.COMPOUND)),
        palette=Compound(default=own),
    )
    root = Compound(
        format_version=Int(1),
        size=List([Int(v) for v in size], Tag.INT),
        structure=body,
        structure_world_origin=List([Int(10), Int(-60), Int(20)], Tag.INT),
    )
    root.update(extra)
    return qubra.nbt.dumps(root, little_endian=True, compress=False)


NAMES = ["minecraft:air", "minecraft:stone", "minecraft:dirt", "minecraft:glass", "minecraft:water"]


def index(x, y, z):
    return (x * 3 + y) * 4 + z


def asymmetric_layers():
    """2 x 3 x 4: every position its own mix of the palette, the void at (0, 0, 0) and (1, 2, 2);
    water beside the glass at (1, 2, 3)."""
    first = [(x * 7 + y * 3 + z) % 4 for x in range(2) for y in range(3) for z in range(4)]
    first[index(0, 0, 0)] = first[index(1, 2, 2)] = -1
    first[index(1, 2, 3)] = 3
    second = [-1] * 24
    second[index(1, 2, 3)] = 4
    return [first, second]


def test_hand_built_structure():
    layers = asymmetric_layers()
    typed = Compound(
        name="minecraft:wall_banner",
        states=Compound(
            facing_direction=Int(3), attached_bit=Byte(1), height=Short(-2), color="red"
        ),
        version=Int(17959425),
    )
    palette = [Compound(name=n, states=Compound(), version=Int(1)) for n in NAMES] + [typed]
    layers[0][index(0, 2, 1)] = 5
    chest = Compound(
        block_entity_data=Compound(id="Chest", x=Int(11), y=Int(-58), z=Int(23), Findable=Byte(0))
    )
    pig = Compound(
        identifier="minecraft:pig",
        Pos=List([Float(10.5), Float(-59.0), Float(21.25)], Tag.FLOAT),
        Age=Long(3),
    )
    ticks_alone = Compound(tick_queue_data=Compound())
    data = structure(
        layers=layers,
        palette=palette,
        own={"block_position_data": Compound({str(index(1, 2, 3)): chest, "4": ticks_alone})},
        entities=List([pig], Tag.COMPOUND),
        note="kept",
    )
    expected = []
    for x in range(2):
        for y in range(3):
            for z in range(4):
                i = layers[0][index(x, y, z)]
                if i > 0:
                    expected.append((x, y, z, palette[i]["name"]))
    for key in ("MCSTRUCTURE", "AUTO"):
        with qubra.open(data, format=key) as reader:
            assert reader.boundary().size() == (2, 3, 4)
            blocks = reader.read_full()
            found = [(b.position().x(), b.position().y(), b.position().z(), b.state().name())
                     for b in blocks]
            assert found == expected
            banner = next(b.state() for b in blocks if b.state().name() == "minecraft:wall_banner")
            assert banner.properties() == [
                ("facing_direction", "3"),
                ("attached_bit", "1"),
                ("height", "-2"),
                ("color", "red"),
            ]
            grid, names = reader.read_dense(layer=1)
            assert [identity(s) for s in names] == [("minecraft:air", ()), ("minecraft:water", ())]
            assert np.argwhere(grid).tolist() == [[1, 2, 3]]
            (block_entity,) = reader.block_entities()
            assert (block_entity.position, block_entity.id) == ((1, 2, 3), "Chest")
            assert dict(block_entity.data) == {"Findable": 0}
            (entity,) = reader.entities()
            assert (entity.position, entity.id) == ((0.5, 1.0, 1.25), "minecraft:pig")
            assert dict(entity.data) == {"Age": 3}
            metadata = reader.metadata()
            assert (metadata["version"], metadata["offset"]) == (1, (10, -60, 20))
            assert dict(metadata["extra"]) == {"note": "kept"}
    with qubra.open(data) as reader:
        grid, names = reader.read_dense(order="zyx")
        assert grid.shape == (4, 3, 2)
        assert names[grid[1, 2, 0]].name() == "minecraft:wall_banner"  # (0, 2, 1)
        assert grid[0, 0, 0] == 0 and grid[2, 2, 1] == 0  # the void


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda l: {"layers": [l[0][:-1], l[1]]},
         "'block_indices' layer 0 holds 23 indices where a box of 2 x 3 x 4 needs 24"),
        (lambda l: {"layers": [l[0], l[1] + [-1]]},
         "'block_indices' layer 1 holds 25 indices where a box of 2 x 3 x 4 needs 24"),
        (lambda l: {"layers": [l[0][:5] + [7] + l[0][6:], l[1]]},
         "'block_indices' layer 0: index 7 at 0, 1, 1 is outside the palette of 5 entries"),
        (lambda l: {"layers": l, "size": (2, -3, 4)}, "Negative size -3 in 'size'"),
        (lambda l: {"layers": l, "size": (65536, 65536, 2)},
         "Structure of 65536 x 65536 x 2 positions is too large "
         "(more than 4294967295 positions)"),
    ],
    ids=["short layer", "long second layer", "index past the palette", "negative size",
         "over 2^32"],
)
def test_malformed_structures(change, message):
    data = structure(**change(asymmetric_layers()))
    check_refused(data, "MCSTRUCTURE: " + message)


def check_refused(data, message):
    with qubra.open(data, format="MCSTRUCTURE") as reader:
        with pytest.raises(RuntimeError) as error:
            reader.boundary()
        assert str(error.value) == message
    with qubra.open(data) as reader:
        with pytest.raises(RuntimeError) as error:
            reader.read_dense()
        assert str(error.value) == "No matching format found"
        assert "MCSTRUCTURE: " + message in error.value.__notes__


def test_a_structure_without_its_default_palette():
    document = qubra.nbt.loads(structure(layers=asymmetric_layers()), little_endian=True)
    del document["structure"]["palette"]["default"]
    data = qubra.nbt.dumps(document, little_endian=True, compress=False)
    check_refused(data, "MCSTRUCTURE: Missing or invalid 'palette.default' tag")


def test_the_layer_argument():
    data = structure(layers=asymmetric_layers())
    with qubra.open(data) as reader:
        # Each layer leaves once, in any order, whatever left of the other.
        water, _ = reader.read_dense(layer=1)
        assert np.count_nonzero(water) == 1
        with pytest.raises(RuntimeError, match="already read"):
            reader.read_sparse(layer=1)
        positions, _, _ = reader.read_sparse()
        assert len(positions) == np.count_nonzero(np.array(asymmetric_layers()[0]) > 0)
    with qubra.open(data) as reader:
        with pytest.raises(ValueError, match="dtype"):
            reader.read_dense(layer=1, dtype=np.int8, out=np.zeros((2, 3, 4), np.int16))
        grid, _ = reader.read_dense(layer=1)  # a refused call hands nothing out
        assert grid.sum() == 1
        with pytest.raises(ValueError, match="^layer must be 0 or 1, not 2$"):
            reader.read_dense(layer=2)
        with pytest.raises(TypeError, match="^layer must be an int, not str$"):
            reader.read_sparse(layer="1")
    java = qubra.nbt.dumps(
        Compound(
            size=List([Int(1)] * 3, Tag.INT),
            palette=List([], Tag.COMPOUND),
            blocks=List([], Tag.COMPOUND),
            DataVersion=Int(3465),
        )
    )
    for key in ("MOJANG", "AUTO"):
        with qubra.open(java, format=key) as reader:
            with pytest.raises(ValueError, match="^layer 1: MOJANG files hold one layer"):
                reader.read_dense(layer=1)
            grid, _ = reader.read_dense(layer=0)
            assert grid.shape == (1, 1, 1)
