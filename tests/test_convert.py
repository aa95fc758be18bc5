"""qubra.convert: corpus files of every format qubra reads into every format it writes, read back
by qubra and by independent readers; the inputs and destinations it takes."""

import io

import nbtlib
import pytest
import qubra
from schematic_blocks import CARRIES_CONTENTS, TARGETS, independent_blocks, summary
from writers import COMPOUND, LIST, Nbt, Qbr, gz

# A few small files per format, each with something of its own.
SOURCES = {
    "sponge/uskyblock__uSkyBlockNether.schem": "SPONGE",  # version 1
    "sponge/gwerneckp__v2_block_entities_test.schem": "SPONGE",  # version 2, block entities
    "sponge/casual__wool-farm-single--casual_v1.0.schem": "SPONGE",  # version 3
    "structure/mc112__carpet_north.nbt": "MOJANG",  # 1.12 names, no DataVersion
    "structure/anadv__sword_in_the_stone.nbt": "MOJANG",  # entities
    "structure/cwgt__sideways_fronthalf_degraded.nbt": "MOJANG",  # a 'palettes' list
    "structure/anadv__grotto.nbt": "MOJANG",  # mostly air, block entities
    "litematica/ifnull__storage-facility-entrance.litematic": "LITEMATICA",  # a negative size
    "litematica/st2arch__BD002_collectionless_smart_display.litematic": "LITEMATICA",  # three regions
    "litematica/issdn__testcase0.litematic": "LITEMATICA",  # entities and block entities
    "mcedit/mceditu__mobspawner.schematic": "MCEDIT",  # a spawner's block entity
    "mcedit/worldpainter__CMDB_chest_minechest_hopper.schematic": "MCEDIT",  # chests, an entity
    "mcedit/uskyblock__skySMP.schematic": "MCEDIT",
    "built.qbr": "QBR",  # a box away from the origin
}
QBR = gz(Qbr().header((-2, 5, 1), (1, 6, 2)).define("minecraft:air").define("minecraft:stone")
         .define("minecraft:oak_log[axis=y]").run(4, 5).single(2).run(6, 10).bytes())


@pytest.fixture
def source_of(request, tmp_path):
    """The path of a SOURCES entry: the corpus file in place, or the QBR file built here."""

    def path(name):
        if name == "built.qbr":
            (tmp_path / name).write_bytes(QBR)
            return tmp_path / name
        return request.getfixturevalue("corpus") / name

    return path


def assert_same_contents(after, before, target, losses):
    assert after.size == before.size
    assert after.blocks == before.blocks
    if target in CARRIES_CONTENTS:
        assert after.block_entities == before.block_entities
        assert [entity_id for entity_id, _ in after.entities] == [entity_id for entity_id, _ in before.entities]
    elif before.block_entities or before.entities:
        assert losses, "what the target drops is reported"


@pytest.mark.parametrize("target", TARGETS)
@pytest.mark.parametrize("name", SOURCES)
def test_every_format_to_every_writable_one_and_back(source_of, tmp_path, name, target):
    source = source_of(name)
    before = summary(source)
    dest = tmp_path / ("converted" + TARGETS[target])
    losses = qubra.convert(source, dest)
    assert isinstance(losses, list) and all(isinstance(loss, str) for loss in losses)

    after = summary(dest)
    assert after.format == target
    assert_same_contents(after, before, target, losses)
    independent = independent_blocks(dest, target)
    assert independent is None or independent == before.blocks

    # Back to the source's format (Sponge for MCEdit, which qubra only reads).
    back_key = SOURCES[name] if SOURCES[name] in TARGETS else "SPONGE"
    back = tmp_path / ("back" + TARGETS[back_key])
    qubra.convert(dest, back)
    assert summary(back).blocks == before.blocks


@pytest.mark.parametrize(
    "target, version",
    [("SPONGE", 2), ("SPONGE", 3), ("LITEMATICA", 6), ("LITEMATICA", 7)],
)
def test_the_version_option_picks_the_formats_own_version(source_of, tmp_path, target, version):
    source = source_of("sponge/casual__wool-farm-single--casual_v1.0.schem")
    dest = tmp_path / ("versioned" + TARGETS[target])
    qubra.convert(source, dest, version=version, compresslevel=9)
    with qubra.open(dest) as reader:
        assert reader.metadata()["version"] == version
    root = nbtlib.load(str(dest))
    stored = root["Schematic"] if "Schematic" in root else root
    assert int(stored["Version"]) == version
    assert independent_blocks(dest, target) == summary(source).blocks


# Litematica files of several regions.
REGION_SOURCES = [
    "litematica/st2arch__BD002_collectionless_smart_display.litematic",  # three, with gaps
    "litematica/st2arch__DT002_1_Wide_Hopper_Speed_Dropper_Elevators.litematic",  # nine
    "litematica/st2arch__LS004_luckeY_Main_Storage_v2.litematic",  # fifteen, negative sizes
]


@pytest.mark.parametrize("name", REGION_SOURCES)
def test_the_regions_option_keeps_a_litematica_sources_regions(corpus, tmp_path, name):
    import litemapy

    source = corpus / name
    with qubra.open(source) as reader:
        regions = reader.metadata()["regions"]
    assert len(regions) > 1
    kept, merged = tmp_path / "kept.litematic", tmp_path / "merged.litematic"
    assert not [loss for loss in qubra.convert(source, kept, regions="source") if loss.startswith("regions")]
    assert f"regions: {len(regions)} regions merged into one" in qubra.convert(source, merged, regions="one")
    with qubra.open(kept) as reader:
        assert reader.metadata()["regions"] == regions
    with qubra.open(merged) as reader:
        assert len(reader.metadata()["regions"]) == 1
    before = summary(source)
    assert_same_contents(summary(kept), before, "LITEMATICA", [])
    assert list(litemapy.Schematic.load(str(kept)).regions) == [region["name"] for region in regions]
    assert independent_blocks(kept, "LITEMATICA") == before.blocks


def test_the_regions_option_gives_a_source_without_regions_one(source_of, tmp_path):
    source = source_of("sponge/gwerneckp__v2_block_entities_test.schem")
    dest = tmp_path / "one.litematic"
    assert qubra.convert(source, dest, regions="source") == qubra.convert(source, tmp_path / "default.litematic")
    with qubra.open(dest) as reader:
        assert len(reader.metadata()["regions"]) == 1
    assert summary(dest).blocks == summary(source).blocks


def test_the_key_overrides_the_suffix_and_any_case_names_it(source_of, tmp_path):
    source = source_of("built.qbr")
    dest = tmp_path / "named.schem"
    qubra.convert(source, dest, format="mojang")
    assert summary(dest).format == "MOJANG"
    assert summary(dest).blocks == summary(source).blocks


@pytest.mark.parametrize("kind", ["path", "str", "bytes", "file object", "open reader"])
def test_every_kind_of_source(source_of, tmp_path, kind):
    path = source_of("sponge/gwerneckp__v2_block_entities_test.schem")
    dest = tmp_path / "out.nbt"
    if kind == "open reader":
        with qubra.open(path) as reader:
            qubra.convert(reader, dest)
            with pytest.raises(RuntimeError, match="^Cannot convert: the blocks were already read$"):
                qubra.convert(reader, tmp_path / "again.nbt")
    elif kind == "file object":
        with open(path, "rb") as handle:
            qubra.convert(handle, dest)
    else:
        qubra.convert({"path": path, "str": str(path), "bytes": path.read_bytes()}[kind], dest)
    assert summary(dest).blocks == summary(path).blocks
    assert not (tmp_path / "again.nbt").exists()


def test_a_file_object_destination_gets_the_bytes_a_path_gets(source_of, tmp_path):
    source = source_of("litematica/issdn__testcase0.litematic")
    buffer = io.BytesIO()
    losses = qubra.convert(source, buffer, format="LITEMATICA")
    qubra.convert(source, tmp_path / "out.litematic")
    assert buffer.getvalue() == (tmp_path / "out.litematic").read_bytes()
    assert summary(buffer.getvalue()).blocks == summary(source).blocks
    assert losses == qubra.convert(source, io.BytesIO(), format="LITEMATICA")


@pytest.mark.parametrize(
    "spend, message",
    [
        (lambda reader: reader.read_full(), "^Cannot convert: the blocks were already read$"),
        (lambda reader: reader.read_sparse(), "^Cannot convert: the blocks were already read$"),
        (lambda reader: reader.iter_bulks(), "^Cannot convert after iterating$"),
    ],
    ids=["read_full", "read_sparse", "iter_bulks"],
)
def test_a_reader_that_handed_out_blocks_is_refused(source_of, tmp_path, spend, message):
    dest = tmp_path / "out.schem"
    dest.write_bytes(b"kept")
    with qubra.open(source_of("built.qbr")) as reader:
        spend(reader)
        with pytest.raises(RuntimeError, match=message):
            qubra.convert(reader, dest)
    assert dest.read_bytes() == b"kept"
    assert sorted(path.name for path in tmp_path.iterdir()) == ["built.qbr", "out.schem"]


def test_a_reader_outside_its_with_block_is_refused(source_of, tmp_path):
    reader = qubra.open(source_of("built.qbr"))
    with pytest.raises(RuntimeError, match="^Cannot convert without entering context$"):
        qubra.convert(reader, tmp_path / "out.schem")
    reader.close()
    assert not (tmp_path / "out.schem").exists()


def test_an_input_that_fails_to_read_writes_nothing(tmp_path):
    dest = tmp_path / "out.schem"
    dest.write_bytes(b"kept")
    with pytest.raises(RuntimeError, match="^No matching format found"):
        qubra.convert(gz(b"a shopping list, not a schematic"), dest)
    assert dest.read_bytes() == b"kept" and [path.name for path in tmp_path.iterdir()] == ["out.schem"]


def state_key(entry):
    return str(entry["Name"]), sorted((name, str(value)) for name, value in entry.get("Properties", {}).items())


def placed_variants(path):
    """Each position of a structure file with the state every palette gives it, by nbtlib."""
    root = nbtlib.load(path)
    palettes = root["palettes"]
    return {tuple(int(v) for v in block["pos"]): [state_key(palette[int(block["state"])]) for palette in palettes]
            for block in root["blocks"]}


def test_a_structures_variant_palettes_are_all_written(corpus, tmp_path):
    source = corpus / "structure/cwgt__sideways_fronthalf_degraded.nbt"
    dest = tmp_path / "ship.nbt"
    assert not any(loss.startswith("palettes") for loss in qubra.convert(source, dest))
    before, after = placed_variants(source), placed_variants(dest)
    assert len(nbtlib.load(dest)["palettes"]) == 8
    # The written file has an entry at every position: air in each variant where the source has none.
    assert {position: after[position] for position in before} == before
    assert all(name == "minecraft:air" for position in after.keys() - before.keys() for name, _ in after[position])
    with qubra.open(dest) as reader:
        assert reader.metadata()["palettes"] == 8


def test_variants_one_state_of_the_first_palette_cannot_keep_are_reported(tmp_path):
    # Entries 0 and 1 are one state in the first palette and two in the second.
    doc = Nbt().compound("").int_list("size", [2, 1, 1]).list("palettes", LIST, 2)
    for names in (["minecraft:stone", "minecraft:stone"], ["minecraft:granite", "minecraft:diorite"]):
        doc.list("", COMPOUND, 2)
        for name in names:
            doc.compound().string("Name", name).end()
        doc.end()
    doc.end().list("blocks", COMPOUND, 2)
    for x in (0, 1):
        doc.compound().int_list("pos", [x, 0, 0]).int("state", x).end()
    source = tmp_path / "split.nbt"
    source.write_bytes(gz(doc.end().end().bytes()))
    dest = tmp_path / "merged.nbt"
    assert qubra.convert(source, dest) == [
        "palettes: 1 entries whose variants differ where the first palette holds one state "
        "are written with the first entry's variants"]
    assert list(placed_variants(dest).values()) == [[("minecraft:stone", []), ("minecraft:granite", [])]] * 2
