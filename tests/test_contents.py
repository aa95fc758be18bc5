"""metadata(), block_entities() and entities(): hand-built files of every format, the order
of calls against block reads, and the corpus against an independent decode."""

import datetime

import numpy as np
import pytest

import qubra
from qubra.nbt import Byte, Compound, Double, Int, List, Long, Short, Tag, load
from writers import Qbr, gz, nbt_file

UTC = datetime.timezone.utc
CREATED = datetime.datetime(2024, 5, 6, 7, 8, 9, 123000, tzinfo=UTC)
MODIFIED = datetime.datetime(2025, 1, 2, 3, 4, 5, 678000, tzinfo=UTC)


def millis(moment):
    return Long(round(moment.timestamp() * 1000))


def items():
    return List([Compound(Slot=Byte(0), id="minecraft:stone", Count=Byte(5))], Tag.COMPOUND)


def doubles(*values):
    return List([Double(v) for v in values], Tag.DOUBLE)


def ints(*values):
    return List([Int(v) for v in values], Tag.INT)


def int_array(*values):
    return np.array(values, dtype=np.int32)


def sponge2():
    # 2 x 1 x 1: air at x=0, a chest at x=1.
    return nbt_file(
        Compound(
            Version=Int(2),
            DataVersion=Int(3465),
            Width=Short(2),
            Height=Short(1),
            Length=Short(1),
            Offset=int_array(10, 20, 30),
            Metadata=Compound(Name="hut", Author="ann", Date=millis(CREATED), Tool="we"),
            Palette=Compound({"minecraft:air": Int(0), "minecraft:chest": Int(1)}),
            BlockData=np.array([0, 1], dtype=np.int8),
            BlockEntities=List(
                [Compound(Pos=int_array(1, 0, 0), Id="minecraft:chest", Items=items())],
                Tag.COMPOUND,
            ),
            Entities=List(
                [Compound(Pos=doubles(0.5, 1.0, 0.25), Id="minecraft:pig", Health=Short(10))],
                Tag.COMPOUND,
            ),
            Note="kept",
        ),
        root_name="Schematic",
    )


def sponge3():
    blocks = Compound(
        Palette=Compound({"minecraft:air": Int(0), "minecraft:chest": Int(1)}),
        Data=np.array([0, 1], dtype=np.int8),
        BlockEntities=List(
            [Compound(Pos=int_array(1, 0, 0), Id="minecraft:chest", Data=Compound(Items=items()))],
            Tag.COMPOUND,
        ),
    )
    schematic = Compound(
        Version=Int(3),
        DataVersion=Int(3700),
        Width=Short(2),
        Height=Short(1),
        Length=Short(1),
        Offset=int_array(-1, -2, -3),
        Metadata=Compound(
            Name="hut",
            Author="ann",
            Date=millis(CREATED),
            WorldEdit=Compound(Origin=int_array(10, 20, 30)),
        ),
        Blocks=blocks,
        Entities=List(
            [
                Compound(
                    Pos=doubles(0.5, 1.0, 0.25),
                    Id="minecraft:pig",
                    Data=Compound(Health=Short(10)),
                )
            ],
            Tag.COMPOUND,
        ),
    )
    return nbt_file(Compound(Schematic=schematic))


def palette_entry(name):
    return Compound(Name=name)


def structure(variants=False):
    palette = List([palette_entry("minecraft:air"), palette_entry("minecraft:chest")], Tag.COMPOUND)
    root = Compound(
        size=ints(2, 1, 1),
        blocks=List(
            [
                Compound(pos=ints(0, 0, 0), state=Int(0)),
                Compound(
                    pos=ints(1, 0, 0),
                    state=Int(1),
                    nbt=Compound(id="minecraft:chest", Items=items()),
                ),
            ],
            Tag.COMPOUND,
        ),
        entities=List(
            [
                Compound(
                    pos=doubles(0.5, 1.0, 0.25),
                    blockPos=ints(0, 1, 0),
                    nbt=Compound(id="minecraft:pig", Health=Short(10)),
                )
            ],
            Tag.COMPOUND,
        ),
        DataVersion=Int(3465),
        author="ann",
    )
    if variants:
        root["palettes"] = List([palette, palette, palette], Tag.LIST)
    else:
        root["palette"] = palette
    return nbt_file(root)


def litematic():
    # One region of 2 x 1 x 1 at (5, 6, 7): air, then a chest; 2 bits an index.
    region = Compound(
        Position=Compound(x=Int(5), y=Int(6), z=Int(7)),
        Size=Compound(x=Int(2), y=Int(1), z=Int(1)),
        BlockStatePalette=List(
            [palette_entry("minecraft:air"), palette_entry("minecraft:chest")], Tag.COMPOUND
        ),
        BlockStates=np.array([0b0100], dtype=np.int64),
        TileEntities=List(
            [Compound(x=Int(1), y=Int(0), z=Int(0), id="minecraft:chest", Items=items())],
            Tag.COMPOUND,
        ),
        Entities=List(
            [Compound(Pos=doubles(0.5, 1.0, 0.25), id="minecraft:pig", Health=Short(10))],
            Tag.COMPOUND,
        ),
    )
    metadata = Compound(
        Name="hut",
        Author="ann",
        Description="a hut",
        TimeCreated=millis(CREATED),
        TimeModified=millis(MODIFIED),
        RegionCount=Int(1),
    )
    return nbt_file(
        Compound(
            MinecraftDataVersion=Int(3465),
            Version=Int(6),
            SubVersion=Int(1),
            Metadata=metadata,
            Regions=Compound(main=region),
        )
    )


def mcedit():
    # Block 54 is a chest.
    return nbt_file(
        Compound(
            Width=Short(2),
            Height=Short(1),
            Length=Short(1),
            Materials="Alpha",
            Blocks=np.array([0, 54], dtype=np.int8),
            Data=np.array([0, 2], dtype=np.int8),
            TileEntities=List(
                [Compound(x=Int(1), y=Int(0), z=Int(0), id="Chest", Items=items())],
                Tag.COMPOUND,
            ),
            Entities=List(
                [Compound(Pos=doubles(0.5, 1.0, 0.25), id="Pig", Health=Short(10))],
                Tag.COMPOUND,
            ),
            WEOriginX=Int(10),
            WEOriginY=Int(20),
            WEOriginZ=Int(30),
            WEOffsetX=Int(-1),
        ),
        root_name="Schematic",
    )


NONE_METADATA = dict.fromkeys(
    ["version", "data_version", "name", "author", "description", "created", "modified",
     "offset", "regions", "palettes"]
)

# (name, file, format key, metadata fields that differ from None, extra's entries,
#  block entity id, its data, entity id, its data, entity position in the blocks' coordinates)
CASES = [
    (
        "sponge2", sponge2, "SPONGE",
        dict(version=2, data_version=3465, name="hut", author="ann", created=CREATED,
             offset=(10, 20, 30)),
        {"Width": 2, "Height": 1, "Length": 1, "Note": "kept", "Metadata": {"Tool": "we"}},
        "minecraft:chest", {"Items": items()}, "minecraft:pig", {"Health": 10},
        # Version 2 entities are stored in the world's coordinates: less the Offset.
        (-9.5, -19.0, -29.75),
    ),
    (
        "sponge3", sponge3, "SPONGE",
        dict(version=3, data_version=3700, name="hut", author="ann", created=CREATED,
             offset=(9, 18, 27)),
        None,  # the player-relative Offset and WorldEdit stay; checked below
        "minecraft:chest", {"Items": items()}, "minecraft:pig", {"Health": 10},
        (0.5, 1.0, 0.25),
    ),
    (
        "structure", structure, "MOJANG",
        dict(data_version=3465, author="ann"),
        {"size": [2, 1, 1]},
        "minecraft:chest", {"Items": items()}, "minecraft:pig", {"Health": 10},
        (0.5, 1.0, 0.25),
    ),
    (
        "litematica", litematic, "LITEMATICA",
        dict(version=6, data_version=3465, name="hut", author="ann", description="a hut",
             created=CREATED, modified=MODIFIED, offset=(5, 6, 7),
             regions=[{"name": "main", "position": (5, 6, 7), "size": (2, 1, 1)}]),
        {"SubVersion": 1, "Metadata": {"RegionCount": 1}},
        "minecraft:chest", {"Items": items()}, "minecraft:pig", {"Health": 10},
        # Relative to the region, which lies at (5, 6, 7).
        (5.5, 7.0, 7.25),
    ),
    (
        "mcedit", mcedit, "MCEDIT",
        dict(offset=(10, 20, 30)),
        {"WEOffsetX": -1},
        "Chest", {"Items": items()}, "Pig", {"Health": 10},
        (0.5, 1.0, 0.25),
    ),
]


def read_everything(data, format=None):
    with qubra.open(data, format=format) as reader:
        return reader.metadata(), reader.block_entities(), reader.entities(), reader.read_full()


def block_text(block):
    position = block.position()
    return (position.x(), position.y(), position.z()), block.state().name()


@pytest.mark.parametrize(
    "make, key, fields, extra, be_id, be_data, entity_id, entity_data, entity_position",
    [case[1:] for case in CASES],
    ids=[case[0] for case in CASES],
)
def test_contents_of_each_format(
    make, key, fields, extra, be_id, be_data, entity_id, entity_data, entity_position
):
    metadata, block_entities, entities, blocks = read_everything(make(), key)
    assert list(metadata) == ["format", *NONE_METADATA, "extra"]
    assert metadata["format"] == key
    for name, expected in {**NONE_METADATA, **fields}.items():
        assert metadata[name] == expected, name
    assert isinstance(metadata["extra"], Compound)
    if extra is not None:
        assert metadata["extra"] == extra
    for moment in ("created", "modified"):
        if metadata[moment] is not None:
            assert metadata[moment].tzinfo == UTC

    [chest] = [at for at, name in map(block_text, blocks) if name == "minecraft:chest"]
    [block_entity] = block_entities
    assert isinstance(block_entity, qubra.BlockEntity)
    assert (block_entity.id, block_entity.position, block_entity.data) == (be_id, chest, be_data)
    assert all(type(v) is int for v in block_entity.position)
    assert isinstance(block_entity.data, Compound)
    assert block_entity.data["Items"][0]["Count"] == 5
    assert type(block_entity.data["Items"][0]["Count"]) is Byte
    assert block_entity.data["Items"].element_tag == Tag.COMPOUND

    [entity] = entities
    assert isinstance(entity, qubra.Entity)
    assert (entity.id, entity.data, entity.position) == (entity_id, entity_data, entity_position)
    assert type(entity.data["Health"]) is Short
    assert all(type(v) is float for v in entity.position)


def test_sponge3_extra_keeps_the_player_relative_offset():
    metadata, *_ = read_everything(sponge3(), "SPONGE")
    assert metadata["extra"]["Offset"].tolist() == [-1, -2, -3]
    assert metadata["extra"]["Metadata"]["WorldEdit"]["Origin"].tolist() == [10, 20, 30]


def sponge_placed(version, offset=None, origin=None, we_offset=None):
    """A one-block Sponge file of `version` with the entries that place it in the world."""
    fields = dict(Version=Int(version), Width=Short(1), Height=Short(1), Length=Short(1))
    if offset is not None:
        fields["Offset"] = int_array(*offset)
    metadata = Compound()
    if we_offset is not None:
        metadata.update(WEOffsetX=Int(we_offset[0]), WEOffsetY=Int(we_offset[1]),
                        WEOffsetZ=Int(we_offset[2]))
    if origin is not None:
        metadata["WorldEdit"] = Compound(Origin=int_array(*origin))
    if metadata:
        fields["Metadata"] = metadata
    palette = Compound({"minecraft:stone": Int(0)})
    data = np.array([0], dtype=np.int8)
    if version < 3:
        return nbt_file(Compound(fields, Palette=palette, BlockData=data), root_name="Schematic")
    fields["Blocks"] = Compound(Palette=palette, Data=data)
    return nbt_file(Compound(Schematic=Compound(fields)))


# WorldEdit's rule: versions 1 and 2 store the minimum corner as Offset (WEOffset places the
# copy origin from it); version 3 stores the origin as WorldEdit.Origin and the corner's
# distance from it as Offset (zero when absent); without the origin it says nothing.
@pytest.mark.parametrize(
    "version, offset, origin, we_offset, expected",
    [
        (1, (5, -6, 7), None, None, (5, -6, 7)),
        (2, (-101, 74, 73), None, (-1, -1, 0), (-101, 74, 73)),
        (2, None, None, (-1, -1, 0), None),
        (3, (-1, -1, 0), (-100, 75, 73), None, (-101, 74, 73)),
        (3, (-1, -1, 0), None, None, None),
        (3, None, (-100, 75, 73), None, (-100, 75, 73)),
        (3, None, None, None, None),
    ],
)
def test_sponge_offset_is_the_minimum_corner_in_the_world(
    version, offset, origin, we_offset, expected
):
    data = sponge_placed(version, offset, origin, we_offset)
    with qubra.open(data, format="SPONGE") as reader:
        assert reader.metadata()["offset"] == expected


def test_sponge_offset_out_of_range_is_refused():
    data = sponge_placed(3, (2**31 - 1, 0, 0), (1, 0, 0))
    with qubra.open(data, format="SPONGE") as reader:
        with pytest.raises(RuntimeError, match="^Sponge: 'Offset' plus 'Origin' is out of range"):
            reader.metadata()


@pytest.mark.parametrize(
    "name, expected",
    [
        # The same build saved by FAWE as version 2 and as version 3.
        ("fawe__sponge2.schem", (-101, 74, 73)),
        ("fawe__sponge3.schem", (-101, 74, 73)),
        # Version 3: Offset (-184, -11, -57) from the origin (86, 33, -4).
        ("paintball__arenatowers.schem", (-98, 22, -61)),
        ("ryuzu__lobby.schem", (-128, 48, -128)),
    ],
)
def test_sponge_offset_of_corpus_files(corpus, name, expected):
    with qubra.open(corpus / "sponge" / name) as reader:
        assert reader.metadata()["offset"] == expected


def test_structure_palettes_counted():
    metadata, block_entities, _, _ = read_everything(structure(variants=True), "MOJANG")
    assert metadata["palettes"] == 3
    assert [entry.id for entry in block_entities] == ["minecraft:chest"]


def test_qbr_answers_empty():
    data = Qbr().header((0, 0, 0), (1, 0, 0)).define("minecraft:stone").run(2, 2).bytes()
    metadata, block_entities, entities, blocks = read_everything(gz(data), "QBR")
    assert metadata == {"format": "QBR", **NONE_METADATA, "extra": {}}
    assert (block_entities, entities) == ([], [])
    assert len(blocks) == 2


@pytest.mark.parametrize("make", [case[1] for case in CASES], ids=[case[0] for case in CASES])
def test_auto_equals_named(make):
    named = read_everything(make(), CASES[[c[1] for c in CASES].index(make)][2])
    detected = read_everything(make(), "AUTO")
    assert plain(detected[:3]) == plain(named[:3])
    assert list(map(block_text, detected[3])) == list(map(block_text, named[3]))


def plain(value):
    """NBT values comparable with ==: arrays as (dtype, list), the objects as tuples."""
    if isinstance(value, np.ndarray):
        return str(value.dtype), value.tolist()
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if isinstance(value, (qubra.BlockEntity, qubra.Entity)):
        return type(value).__name__, value.position, value.id, plain(value.data)
    return value


def contents(reader):
    return plain((reader.metadata(), reader.block_entities(), reader.entities()))


@pytest.mark.parametrize("make", [case[1] for case in CASES], ids=[case[0] for case in CASES])
@pytest.mark.parametrize("source", ["bytes", "path"])
def test_calls_change_nothing_the_block_reads_return(make, source, tmp_path):
    data = make()
    if source == "path":
        (tmp_path / "file").write_bytes(data)
        data = tmp_path / "file"
    with qubra.open(data) as reader:
        plain = list(map(block_text, reader.read_full()))
    with qubra.open(data) as reader:
        before = contents(reader)
        bulks = reader.iter_bulks()
        first = next(bulks)
        between = contents(reader)
        rest = [block for bulk in bulks for block in bulk]
        after = contents(reader)
    assert before == between == after
    assert list(map(block_text, first + rest)) == plain
    with qubra.open(data) as reader:
        grid, palette = reader.read_dense()
        assert contents(reader) == before
    with qubra.open(data) as reader:
        assert contents(reader) == before
        assert reader.read_dense()[0].tolist() == grid.tolist()


@pytest.mark.parametrize("call", ["metadata", "block_entities", "entities"])
def test_outside_the_with_block(call):
    reader = qubra.open(sponge2())
    with pytest.raises(RuntimeError, match="without entering context"):
        getattr(reader, call)()
    with reader:
        pass
    with pytest.raises(RuntimeError, match="closed"):
        getattr(reader, call)()


def test_malformed_part_raises_the_formats_error():
    data = nbt_file(
        Compound(Version=Int(2), Width=Short(1), Height=Short(1), Length=Short(1),
                 Palette=Compound({"minecraft:stone": Int(0)}),
                 BlockData=np.array([0], dtype=np.int8), Metadata="not a compound"),
        root_name="Schematic",
    )
    with qubra.open(data, format="SPONGE") as reader:
        with pytest.raises(RuntimeError, match="^Sponge: 'Metadata' tag is not a Compound"):
            reader.metadata()
        assert len(reader.read_full()) == 1


def test_values_are_immutable_with_value_equality():
    [entry] = read_everything(sponge2())[1]
    with pytest.raises(AttributeError):
        entry.id = "other"
    with pytest.raises(AttributeError):
        entry.position = (0, 0, 0)
    assert entry == qubra.BlockEntity((1, 0, 0), "minecraft:chest", Compound(Items=items()))
    assert entry != qubra.BlockEntity((1, 0, 0), "minecraft:barrel", Compound(Items=items()))
    assert entry != qubra.Entity((1, 0, 0), "minecraft:chest", Compound(Items=items()))
    assert repr(entry) == "BlockEntity(id='minecraft:chest', position=(1, 0, 0))"
    import pickle

    assert pickle.loads(pickle.dumps(entry)) == entry


def test_arrays_and_times_convert():
    data = nbt_file(
        Compound(
            Version=Int(2), Width=Short(1), Height=Short(1), Length=Short(1),
            Palette=Compound({"minecraft:stone": Int(0)}),
            BlockData=np.array([0], dtype=np.int8),
            Metadata=Compound(Date=Long(0)),
            Longs=np.array([-(2**63), 2**63 - 1], dtype=np.int64),
            Ints=int_array(-5, 7),
            Bytes=np.array([-1, 2], dtype=np.int8),
        ),
        root_name="Schematic",
    )
    metadata = read_everything(data)[0]
    assert metadata["created"] == datetime.datetime(1970, 1, 1, tzinfo=UTC)
    for name, dtype, values in (
        ("Longs", np.int64, [-(2**63), 2**63 - 1]),
        ("Ints", np.int32, [-5, 7]),
        ("Bytes", np.int8, [-1, 2]),
    ):
        assert metadata["extra"][name].dtype == dtype
        assert metadata["extra"][name].tolist() == values


CORPUS_FORMATS = {"sponge": "SPONGE", "structure": "MOJANG", "litematica": "LITEMATICA",
                  "mcedit": "MCEDIT"}


def corpus_files(corpus, folder):
    failing = set(expected_failures())
    return [path for path in sorted((corpus / folder).iterdir())
            if f"{folder}/{path.name}" not in failing]


def expected_failures():
    import pathlib

    table = pathlib.Path(__file__).with_name("corpus_failures.tsv")
    rows = (line.split("\t", 1) for line in table.read_text(encoding="utf-8").splitlines())
    return [row[0] for row in rows if len(row) == 2 and not row[0].startswith("#")]


def triple(values, less=(0, 0, 0)):
    return tuple(type(v)(v - d) for v, d in zip(values, less))


def independent_contents(root, key):
    """The block entities and entities as (id, position) straight from the NBT; the position
    is None where working it out would repeat the reader's own rules."""
    if key == "MOJANG":
        block_entities = [(entry["nbt"].get("id", ""), triple(entry["pos"]))
                          for entry in root["blocks"] if "nbt" in entry]
        entities = [(entry["nbt"]["id"], triple(entry["pos"]))
                    for entry in root.get("entities", [])]
        return block_entities, entities
    if key == "SPONGE":
        nested = isinstance(root.get("Schematic"), dict)
        holder = root["Schematic"] if nested else root
        container = holder["Blocks"] if nested else holder
        listed = container.get("BlockEntities", container.get("TileEntities", []))
        block_entities = [(entry["Id"], triple(entry["Pos"].tolist())) for entry in listed]
        # Version 2 entities stand in the world, version 3 ones in the box.
        less = (0, 0, 0) if nested else holder.get("Offset", np.zeros(3)).tolist()
        entities = [(entry["Id"], triple(entry["Pos"], less)) for entry in holder.get("Entities", [])]
        return block_entities, entities
    if key == "LITEMATICA":
        regions = list(root["Regions"].values())
        return (
            [(entry.get("id", ""), None) for region in regions
             for entry in region.get("TileEntities", [])],
            [(entry["id"], None) for region in regions for entry in region.get("Entities", [])],
        )
    return (
        [(entry["id"], None) for entry in root.get("TileEntities", [])],
        [(entry["id"], None) for entry in root.get("Entities", [])],
    )


def as_decoded(entries, with_positions):
    return sorted((entry.id, entry.position if with_positions else None) for entry in entries)


@pytest.mark.parametrize("folder", sorted(CORPUS_FORMATS))
def test_corpus_against_an_independent_decode(corpus, folder):
    key = CORPUS_FORMATS[folder]
    holding = 0
    for path in corpus_files(corpus, folder):
        with qubra.open(path, format=key) as reader:
            metadata = reader.metadata()
            block_entities, entities = reader.block_entities(), reader.entities()
        assert metadata["format"] == key
        expected_block_entities, expected_entities = independent_contents(load(path), key)
        for got, expected in ((block_entities, expected_block_entities),
                              (entities, expected_entities)):
            with_positions = all(position is not None for _, position in expected)
            assert as_decoded(got, with_positions) == sorted(expected), path
        holding += bool(expected_block_entities or expected_entities)
    assert holding > 0


@pytest.mark.parametrize("make", [case[1] for case in CASES], ids=[case[0] for case in CASES])
def test_cli_info_shows_the_contents(make, tmp_path, capsys):
    import json

    from qubra._cli.main import main

    path = tmp_path / "file"
    path.write_bytes(make())
    with qubra.open(path) as reader:
        metadata, block_entities, entities = reader.metadata(), reader.block_entities(), reader.entities()
    assert main(["info", "--json", str(path)]) == 0
    [record] = json.loads(capsys.readouterr().out)
    assert record["block_entities"] == {block_entities[0].id: 1}
    assert record["entities"] == {entities[0].id: 1}
    shown = record["metadata"]
    assert set(shown) == set(metadata)
    for name in ("format", "version", "data_version", "name", "author", "palettes"):
        assert shown[name] == metadata[name]
    for name in ("created", "modified"):
        moment = metadata[name]
        assert shown[name] == (None if moment is None else moment.isoformat())
    assert shown["offset"] == (None if metadata["offset"] is None else list(metadata["offset"]))
    assert list(shown["extra"]) == list(metadata["extra"])

    assert main(["info", str(path)]) == 0
    lines = capsys.readouterr().out.splitlines()
    names = [line.split()[0] for line in lines[1:]]
    assert names[:7] == ["format", "box", "blocks", "states", "compressed", "decompressed", "time"]
    assert lines[-2].split() == ["block", "entities", "1:", block_entities[0].id, "1"]
    assert lines[-1].split() == ["entities", "1:", entities[0].id, "1"]
    if metadata["author"]:
        assert f"  author        {metadata['author']}" in lines
