"""MCEdit / Schematica files through qubra.open: the corpus in place against the files' own
contents, a hand-built file through every read, and the errors as Python sees them."""

import collections
import json
import pathlib

import numpy as np
import pytest
import qubra
from nbt_tree import read_root
from test_arrays import LARGE, ORDERS, Named, check_against_reference
from test_corpus import EXPECTED_FAILURES
from writers import gz, mcedit

# Ids whose name a tile entity or the half below decides: an independent decode by the table
# alone cannot count them.
RULE_NAMED_IDS = {26, 140, 144, 175, 176, 177}


def mcedit_files(corpus):
    """Every MCEdit file of the corpus, by the manifest's format column."""
    rows = (line.split("\t") for line in (corpus / "MANIFEST.tsv").read_text(encoding="utf-8").splitlines()[1:])
    return sorted(corpus / row[0] for row in rows if len(row) > 6 and row[6] == "mcedit")


def summary(source):
    with qubra.open(source) as reader:
        return str(reader.boundary()), [(str(b.position()), str(b.state())) for b in reader.read_full()]


def test_every_corpus_file(corpus):
    files = mcedit_files(corpus)
    assert len(files) == 77
    for path in files:
        name = f"{path.parent.name}/{path.name}"
        if name in EXPECTED_FAILURES:
            with qubra.open(Named(path.read_bytes(), "MCEDIT")) as reader:
                with pytest.raises(RuntimeError, match=f"^{EXPECTED_FAILURES[name]}$"):
                    reader.boundary()
            continue
        root = read_root(path)
        with qubra.open(Named(path.read_bytes(), "MCEDIT")) as reader:
            box = reader.boundary()
            blocks = reader.read_full()
        assert (box.min_x(), box.min_y(), box.min_z()) == (0, 0, 0), name
        assert box.size() == (root["Width"], root["Height"], root["Length"]), name
        assert all(not b.state().id().startswith("minecraft:air") for b in blocks), name
        volume = int(np.prod(box.size(), dtype=np.int64))
        orders = ORDERS if volume <= LARGE else ["yzx"]
        check_against_reference(lambda: Named(path.read_bytes(), "MCEDIT"), orders)
        assert summary(str(path)) == summary(Named(path.read_bytes(), "MCEDIT")), name


@pytest.fixture(scope="module")
def legacy_names():
    """id:data -> block name, straight from the pinned data package."""
    data = pytest.importorskip("minecraft_data")
    found = sorted(pathlib.Path(data.__file__).parent.rglob("pc/common/legacy.json"))
    table = json.loads(found[0].read_text())["blocks"]
    return {key: text.partition("[")[0] for key, text in table.items()}


def independent_counts(root, legacy_names):
    """Count per block name of a file without a name table, by the table alone."""
    counts = collections.Counter()
    pairs = collections.Counter(zip(root["Blocks"], root["Data"]))
    for (block, data), count in pairs.items():
        if block == 0 or block in RULE_NAMED_IDS:
            continue
        name = legacy_names.get(f"{block}:{data & 15}") or legacy_names.get(f"{block}:0")
        counts[name or "minecraft:legacy_block"] += count
    return counts


@pytest.mark.parametrize(
    "name",
    [
        "mcedit/worldpainter__AFR2S_-_African_Baobab.schematic",
        "mcedit/worldpainter__Tree_Template_Grid.schematic",
        "mcedit/uskyblock__skySMP.schematic",
        "mcedit/mceditu__Villager_Spawner.schematic",
        "other/parthenon__medieval-island.schematic",
    ],
)
def test_counts_per_name_against_an_independent_decode(corpus, legacy_names, name):
    root = read_root(corpus / name)
    assert "SchematicaMapping" not in root and "BlockIDs" not in root
    expected = independent_counts(root, legacy_names)
    with qubra.open(Named((corpus / name).read_bytes(), "MCEDIT")) as reader:
        grid, palette = reader.read_dense(order="yzx")
    names = [state.id() for state in palette]
    ids = np.frombuffer(root["Blocks"], np.uint8).reshape(grid.shape)
    counted = collections.Counter()
    for index, count in zip(*np.unique(grid[~np.isin(ids, list(RULE_NAMED_IDS))], return_counts=True)):
        if index != 0:
            counted[names[index]] += int(count)
    assert counted == expected
    assert sum(expected.values()) > 0


def test_the_even_position_takes_the_high_nibble(corpus):
    """Checked against the name tables of the Schematica files: with the high nibble for the
    even position every id of 28 of the 29 files has a name; the other way round many do not."""
    unnamed = {}
    for path in sorted((corpus / "mcedit").glob("e2ee__*")):
        root = read_root(path)
        if "AddBlocks" not in root:
            continue
        named = set(root["SchematicaMapping"].values())
        add = np.frombuffer(root["AddBlocks"], np.uint8)
        high = np.empty(len(add) * 2, np.uint16)
        high[0::2], high[1::2] = add >> 4, add & 15
        ids = (high[: len(root["Blocks"])] << 8) | np.frombuffer(root["Blocks"], np.uint8)
        unnamed[path.name] = sum(1 for i in ids.tolist() if i and i not in named)
    assert len(unnamed) == 29
    assert sorted(unnamed.values())[:28] == [0] * 28
    assert unnamed["e2ee__600MeV_Proton_Synchrotron.schematic"] == 1
    # The reader gives that one block the form that keeps its id.
    with qubra.open(str(corpus / "mcedit" / "e2ee__600MeV_Proton_Synchrotron.schematic")) as reader:
        texts = [str(b.state()) for b in reader.read_full()]
    assert [t for t in texts if t.startswith("minecraft:legacy_block[")] == [
        "minecraft:legacy_block[data=2, id=2344]"
    ]


def test_stray_bytes_after_the_gzip_member(corpus):
    for name in ("mceditu__arrowspawner.schematic", "mceditu__mobspawner.schematic"):
        with qubra.open(str(corpus / "mcedit" / name)) as reader:
            assert reader.boundary().size() == (1, 1, 1)
            assert [b.state().id() for b in reader.read_full()] == ["minecraft:spawner"]


HAND_BUILT = mcedit(
    (3, 2, 2),
    {(0, 0, 0): (64, 4), (0, 1, 0): (64, 11), (1, 0, 1): (35, 14), (2, 0, 1): (2001, 3),
     (1, 1, 1): (85, 0), (2, 1, 1): (85, 0), (2, 0, 0): (26, 8)},
    [{"x": 2, "y": 0, "z": 0, "id": "Bed", "color": 11}],
    mapping={"ic2:te": 2001},
)


@pytest.mark.parametrize("type_name", ["MCEDIT", "AUTO"])
def test_hand_built_file_through_every_read(type_name):
    data = gz(HAND_BUILT)
    with qubra.open(Named(data, type_name)) as reader:
        read = reader.read_full()
    blocks = {(b.position().x(), b.position().y(), b.position().z()): str(b.state()) for b in read}
    assert blocks == {
        (0, 0, 0): "minecraft:oak_door[facing=east, half=lower, hinge=right, open=true, powered=true]",
        (0, 1, 0): "minecraft:oak_door[facing=east, half=upper, hinge=right, open=true, powered=true]",
        (1, 0, 1): "minecraft:red_wool[]",
        (2, 0, 1): "ic2:te[data=3]",
        (1, 1, 1): "minecraft:oak_fence[east=true, north=false, south=false, waterlogged=false, west=false]",
        (2, 1, 1): "minecraft:oak_fence[east=false, north=false, south=false, waterlogged=false, west=true]",
        (2, 0, 0): "minecraft:blue_bed[facing=south, occupied=false, part=head]",
    }
    check_against_reference(lambda: Named(data, type_name), ORDERS)


@pytest.mark.parametrize(
    "document, message",
    [
        (mcedit((1, 1, 1), {(0, 0, 0): (1, 0)}, materials="Pocket"),
         "MCEdit: Materials 'Pocket' are not read (only 'Alpha')"),
        (mcedit((2, 1, 1), {}, block_ids={70000: "minecraft:stone"}),
         "MCEdit: Name table id 70000 of 'minecraft:stone' is outside 0 to 65535"),
    ],
)
def test_errors(document, message):
    with qubra.open(Named(gz(document), "MCEDIT")) as reader:
        with pytest.raises(RuntimeError) as error:
            reader.read_dense()
    assert str(error.value) == message
