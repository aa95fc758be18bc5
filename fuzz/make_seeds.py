"""Writes seed inputs for every fuzz target into FOLDER/<target>/.

Seeds come from the test writers and from the small files of ../shared/corpus (decompressed
for the readers that take decompressed bytes), read in place.
"""

import gzip
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests"))
from writers import Qbr, gz, litematic, mcedit, mcstructure, sponge, structure  # noqa: E402

MAX_SEED = 64 * 1024


def write(folder, name, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    out = pathlib.Path(sys.argv[1])
    qbr = [
        Qbr().header((0, 0, 0), (1, 0, 0)).define("minecraft:stone").run(2, 2).bytes(),
        Qbr().header((-3, 0, 5), (4, 2, 9), 3).define("minecraft:oak_log[axis=y]").define("minecraft:air")
        .single(2).run(4, 7).run(2, 30).bytes(),
    ]
    qbr[1] += bytes([1]) + bytes([2]) + bytes([7]) + b"+axis=x" + bytes([6])
    nbt_sponge = [sponge(3, 2, 2, {"minecraft:air": 0, "minecraft:stone": 1, "minecraft:dirt[snowy=false]": 300},
                         [0, 1, 300, 1, 1, 0, 300, 300, 1, 0, 1, 1], nested)
                  for nested in (False, True)]
    structure_palette = [("minecraft:stone", {}), ("minecraft:stairs", {"half": "top"})]
    structure_entries = [((0, 0, 0), 0), ((1, 1, 1), 1), ((1, 0, 1), 0)]
    nbt_structure = [
        structure((2, 2, 2), structure_palette, structure_entries),
        structure((2, 2, 2), structure_palette, structure_entries,
                  [[("minecraft:dirt", {}), ("minecraft:oak_stairs", {"half": "bottom"})], []]),
    ]
    air_stone = [("minecraft:air", {}), ("minecraft:stone", {})]
    many = [("minecraft:air", {})] + [(f"minecraft:b{i}", {"n": str(i)}) for i in range(1, 17)]
    nbt_litematica = [
        litematic([("a", (0, 0, 0), (3, 2, 2), many, [i % 17 for i in range(12)]),
                   ("b", (3, 1, 2), (-3, -2, -2), air_stone, [i % 2 for i in range(12)])]),
        litematic([("w", (-5, 0, 0), (1, 1, 1), air_stone, [1]), ("e", (90, 0, 0), (1, 1, 1), air_stone, [1])], 4),
    ]
    nbt_mcedit = [
        mcedit((3, 2, 2), {(0, 0, 0): (64, 4), (0, 1, 0): (64, 11), (1, 0, 1): (53, 3), (2, 0, 1): (53, 1),
                           (1, 1, 1): (85, 0), (2, 1, 1): (85, 0), (2, 0, 0): (2344, 5)},
               [{"x": 1, "y": 0, "z": 0, "id": "Skull", "SkullType": 4, "Rot": 3}],
               mapping={"minecraft:wool": 2000, "ic2:te": 2344}),
        mcedit((2, 1, 2), {(0, 0, 0): (140, 0), (1, 0, 0): (26, 8), (0, 0, 1): (55, 0), (1, 0, 1): (55, 0)},
               [{"x": 0, "y": 0, "z": 0, "Item": "minecraft:red_flower", "Data": 2},
                {"x": 1, "y": 0, "z": 0, "color": 11}], block_ids={140: "minecraft:flower_pot"}),
    ]
    bedrock_palette = [("minecraft:air", {}), ("minecraft:stone", {"stone_type": "granite"}),
                       ("minecraft:oak_stairs", {"upside_down_bit": True, "weirdo_direction": 2}),
                       ("minecraft:water", {"liquid_depth": 0})]
    nbt_mcstructure = [
        mcstructure((2, 3, 4), [[(i * 7) % 4 - 1 for i in range(24)], [-1] * 23 + [3]], bedrock_palette,
                    [(5, "Chest"), (23, "Sign")]),
        mcstructure((1, 1, 2), [[1, 2]], bedrock_palette[:3]),
    ]
    corpus = ROOT.parent / "shared" / "corpus"
    small = []
    if corpus.exists():
        for path in sorted(corpus.glob("*/*")):
            if path.suffix in (".md", ".tsv") or path.stat().st_size > MAX_SEED:
                continue
            raw = path.read_bytes()
            if path.suffix == ".mcstructure":  # plain, as the game writes them
                small.append((path.parent.name, path.name, raw, raw))
                continue
            try:
                decompressed = gzip.decompress(raw)
            except OSError:
                continue
            if len(decompressed) <= MAX_SEED:
                small.append((path.parent.name, path.name, raw, decompressed))
    seeds = {
        "fuzz_qbr": [(f"qbr{i}", data) for i, data in enumerate(qbr)],
        "fuzz_sponge": [(f"sponge{i}", data) for i, data in enumerate(nbt_sponge)]
        + [(name, data) for kind, name, _, data in small if kind == "sponge"],
        "fuzz_structure": [(f"structure{i}", data) for i, data in enumerate(nbt_structure)]
        + [(name, data) for kind, name, _, data in small if kind == "structure"],
        "fuzz_litematica": [(f"litematica{i}", data) for i, data in enumerate(nbt_litematica)]
        + [(name, data) for kind, name, _, data in small if kind == "litematica"],
        "fuzz_mcedit": [(f"mcedit{i}", data) for i, data in enumerate(nbt_mcedit)]
        + [(name, data) for kind, name, _, data in small if kind == "mcedit"],
        "fuzz_mcstructure": [(f"mcstructure{i}", data) for i, data in enumerate(nbt_mcstructure)]
        + [(name, data) for kind, name, _, data in small if kind == "bedrock"],
        "fuzz_gzip": [(f"qbr{i}.gz", gz(data)) for i, data in enumerate(qbr)],
        "fuzz_block_state": [("oak", b"minecraft:oak_log[axis=y]+axis=x-waterlogged"), ("air", b" minecraft:air +a=1")],
    }
    seeds["fuzz_detecting_stream"] = seeds["fuzz_qbr"] + seeds["fuzz_sponge"][:4]
    seeds["fuzz_detecting_stream"] += seeds["fuzz_structure"][:4] + seeds["fuzz_mcedit"][:4]
    seeds["fuzz_detecting_stream"] += seeds["fuzz_mcstructure"][:4]
    seeds["fuzz_round_trip"] = seeds["fuzz_detecting_stream"] + seeds["fuzz_litematica"][:4]
    seeds["fuzz_round_trip"] += [(f"{name}.gz", raw) for kind, name, raw, _ in small if kind == "sponge"][:2]
    seeds["fuzz_nbt_tree"] = seeds["fuzz_sponge"] + seeds["fuzz_structure"]
    seeds["fuzz_nbt_events"] = seeds["fuzz_nbt_tree"]
    for target, files in seeds.items():
        for name, data in files:
            write(out / target, name, data)


if __name__ == "__main__":
    main()
