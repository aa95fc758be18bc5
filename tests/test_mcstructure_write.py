"""Writing Bedrock's .mcstructure files: every corpus structure converted and compared entry by
entry through nbtlib, structures written from arrays, and the refusal to cross editions."""

import nbtlib
import numpy as np
import pytest
import qubra


def load(path):
    return nbtlib.load(str(path), byteorder="little")


def resolved_layers(document):
    """Each layer with every index replaced by the palette entry it names as SNBT (tag types
    and version kept), "-1" for no block: what the file says, whatever its palette's order."""
    structure = document["structure"]
    palette = [entry.snbt() for entry in structure["palette"]["default"]["block_palette"]]
    layers = [[palette[i] if i >= 0 else "-1" for i in layer] for layer in structure["block_indices"]]
    if len(layers) == 1:
        layers.append(["-1"] * len(layers[0]))
    return layers


def contents(path):
    """What qubra reads beside the blocks: block entities and entities with their data, the
    metadata."""
    with qubra.open(path) as reader:
        return (
            sorted((entry.position, entry.id, repr(entry.data)) for entry in reader.block_entities()),
            sorted((entry.position, entry.id, repr(entry.data)) for entry in reader.entities()),
            reader.metadata(),
            reader.read_sparse(layer=1)[0].tolist(),
        )


def corpus_structures(corpus):
    return sorted((corpus / "bedrock").glob("*.mcstructure"))


def test_every_corpus_structure_converts_to_itself(corpus, tmp_path):
    converted = 0
    for source in corpus_structures(corpus):
        dest = tmp_path / source.name
        try:
            losses = qubra.convert(source, dest)
        except ValueError:
            with pytest.raises(ValueError):  # a file qubra does not read
                with qubra.open(source) as reader:
                    reader.read_sparse()
            continue
        assert losses == [], source.name
        assert resolved_layers(load(dest)) == resolved_layers(load(source)), source.name
        assert contents(dest) == contents(source), source.name
        converted += 1
    assert converted > 40


def test_the_written_document_has_the_games_tag_types(corpus, tmp_path):
    source = corpus / "bedrock" / "structura__flowers.mcstructure"  # waterlogged blocks
    dest = tmp_path / "flowers.mcstructure"
    qubra.convert(source, dest)
    document = load(dest)
    assert isinstance(document["format_version"], nbtlib.Int)
    assert document["size"].subtype is nbtlib.Int and [int(v) for v in document["size"]] == [8, 3, 14]
    assert document["structure_world_origin"].subtype is nbtlib.Int
    layers = document["structure"]["block_indices"]
    assert len(layers) == 2 and all(layer.subtype is nbtlib.Int for layer in layers)
    assert all(len(layer) == 8 * 3 * 14 for layer in layers)
    assert any(int(i) >= 0 for i in layers[1]), "the second layer is written"
    for entry in document["structure"]["palette"]["default"]["block_palette"]:
        assert isinstance(entry["name"], nbtlib.String)
        assert isinstance(entry["states"], nbtlib.Compound)
        assert isinstance(entry["version"], nbtlib.Int)
    kinds = {type(value) for entry in document["structure"]["palette"]["default"]["block_palette"]
             for value in entry["states"].values()}
    assert {nbtlib.Byte, nbtlib.Int, nbtlib.String} <= kinds


def test_arrays_write_a_structure_with_typed_states(tmp_path):
    palette = [
        "minecraft:air",
        "minecraft:stone",
        "minecraft:wool[color=red]",
        "minecraft:oak_stairs[upside_down_bit=true,weirdo_direction=3]",
    ]
    grid = np.arange(2 * 3 * 4).reshape(2, 3, 4) % len(palette)  # grid[x, y, z], no two axes alike
    dest = tmp_path / "arrays.mcstructure"
    chest = {"position": (11, 22, 33), "id": "Chest", "data": {"CustomName": "Box"}}
    losses = qubra.write(dest, grid, palette, origin=(10, 20, 30), block_entities=[chest])
    assert losses == []

    document = load(dest)
    assert [int(v) for v in document["size"]] == [2, 3, 4]
    own = document["structure"]["palette"]["default"]
    entries = [(str(entry["name"]), dict(entry["states"])) for entry in own["block_palette"]]
    first = document["structure"]["block_indices"][0]
    for x, y, z in np.ndindex(2, 3, 4):
        name = entries[int(first[(x * 3 + y) * 4 + z])][0]
        assert name == palette[grid[x, y, z]].split("[")[0]
    assert all(int(i) == -1 for i in document["structure"]["block_indices"][1])
    stairs = dict(entries)["minecraft:oak_stairs"]
    assert stairs == {"upside_down_bit": nbtlib.Byte(1), "weirdo_direction": nbtlib.Int(3)}
    assert type(stairs["upside_down_bit"]) is nbtlib.Byte and type(stairs["weirdo_direction"]) is nbtlib.Int
    assert type(dict(entries)["minecraft:wool"]["color"]) is nbtlib.String
    data = own["block_position_data"][str((1 * 3 + 2) * 4 + 3)]["block_entity_data"]
    assert [int(data[axis]) for axis in "xyz"] == [1, 2, 3]  # in the world: the origin is 0, 0, 0

    with qubra.open(dest) as reader:
        positions, indices, states = reader.read_sparse()
        assert reader.format() == "MCSTRUCTURE"
        read = {tuple(p): str(states[i]) for p, i in zip(positions.tolist(), indices.tolist())}
        assert [entry.position for entry in reader.block_entities()] == [(1, 2, 3)]
    expected = {(x, y, z): grid[x, y, z] for x, y, z in np.ndindex(2, 3, 4) if grid[x, y, z] != 0}
    assert {position: read[position].split("[")[0] for position in read} == {
        position: palette[index].split("[")[0] for position, index in expected.items()
    }


def test_arrays_write_a_second_layer(tmp_path):
    palette = ["minecraft:air", "minecraft:seagrass", "minecraft:water[liquid_depth=0]"]
    grid = np.zeros((3, 2, 4), dtype=np.uint8)  # grid[z, y, x] with order="zyx"
    grid[1, 0, 2] = 1
    layer1 = np.zeros_like(grid)
    layer1[1, 0, 2] = 2
    dest = tmp_path / "layers.mcstructure"
    assert qubra.write(dest, grid, palette, order="zyx", layer1=layer1) == []

    layers = load(dest)["structure"]["block_indices"]
    stored = (2 * 2 + 0) * 3 + 1  # x 2, y 0, z 1 in a box of 4 x 2 x 3
    assert [i for i, index in enumerate(layers[1]) if int(index) >= 0] == [stored]
    with qubra.open(dest) as reader:
        positions, indices, states = reader.read_sparse(layer=1)
        assert positions.tolist() == [[2, 0, 1]] and str(states[indices[0]]) == palette[2]


@pytest.mark.parametrize(
    "dest, layer1, message",
    [
        ("out.schem", np.zeros((2, 2, 2), dtype=np.uint8), "layer1 is for MCSTRUCTURE alone"),
        ("out.mcstructure", np.zeros((2, 2, 3), dtype=np.uint8), "layer1 has the shape"),
        ("out.mcstructure", np.full((2, 2, 2), 5), "layer1 holds the index 5"),
    ],
)
def test_a_second_layer_that_does_not_fit_writes_nothing(tmp_path, dest, layer1, message):
    with pytest.raises(ValueError, match=message):
        qubra.write(tmp_path / dest, np.zeros((2, 2, 2), dtype=np.uint8), ["minecraft:stone"], layer1=layer1)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "source, suffix, message",
    [
        ("sponge/casual__wool-farm-single--casual_v1.0.schem", ".mcstructure",
         "MCSTRUCTURE: converting from SPONGE needs a translation of Java block states to Bedrock's, "
         "which qubra does not have"),
        ("structure/mc112__carpet_north.nbt", ".mcstructure",
         "MCSTRUCTURE: converting from MOJANG needs a translation of Java block states to Bedrock's"),
        ("bedrock/structura__flowers.mcstructure", ".schem",
         "SPONGE: converting from MCSTRUCTURE needs a translation of Bedrock block states to Java's"),
        ("bedrock/structura__flowers.mcstructure", ".litematic",
         "LITEMATICA: converting from MCSTRUCTURE needs a translation of Bedrock block states to Java's"),
    ],
)
def test_converting_between_editions_is_refused(corpus, tmp_path, source, suffix, message):
    dest = tmp_path / ("out" + suffix)
    with pytest.raises(ValueError, match=message.replace("'", ".")):
        qubra.convert(corpus / source, dest)
    assert list(tmp_path.iterdir()) == []
