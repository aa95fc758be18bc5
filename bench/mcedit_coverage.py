"""How the MCEdit files of the corpus map: the share of positions whose id:data the game's table
lists (exact), lists only with data 0 (fallback), that the file's name table gives a mod's
name (named), or that nothing knows (unknown); and for each neighbour or tile entity rule, the
share of positions whose state it changed, found by comparing qubra's states with the table's.

Usage: python mcedit_coverage.py   (with qubra and minecraft-data installed)
"""

import collections
import pathlib
import sys

import numpy as np
import qubra

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE.parents[1] / "shared" / "corpus"
sys.path.insert(0, str(HERE.parent / "scripts"))
sys.path.insert(0, str(HERE.parent / "tests"))
import generate_legacy_table as table  # noqa: E402
from nbt_tree import read_root  # noqa: E402


def game_table():
    """id:data -> (state text with the generator's corrections, rule kind)."""
    import json

    pc = table.data_dir() / "pc"
    legacy = json.loads((pc / "common" / "legacy.json").read_text())["blocks"]
    blocks = {b["name"]: b for b in json.loads((pc / "1.13.2" / "blocks.json").read_text())}
    old = {b["name"]: b["id"] for b in json.loads((pc / "1.12" / "blocks.json").read_text())}
    out = {}
    for key_text, text in legacy.items():
        block, data = (int(p) for p in key_text.split(":"))
        name, props = table.parse_state(text)
        props = table.corrected(name, props, blocks[name])
        inner = ", ".join(f"{k}={v}" for k, v in props.items())
        out[(block, data)] = (f"minecraft:{name}[{inner}]", table.kind_of(block * 16 + data, name))
    return out, old


def file_ids(root, old):
    """Per position the game's id (or None for a mod's or unknown id), the file id and data."""
    blocks = np.frombuffer(root["Blocks"], np.uint8).astype(np.int64)
    if "AddBlocks" in root:
        add = np.frombuffer(root["AddBlocks"], np.uint8).astype(np.int64)
        high = np.empty(len(add) * 2, np.int64)
        high[0::2], high[1::2] = add >> 4, add & 15
        blocks = blocks | high[: len(blocks)] << 8
    names = {}
    for name, block in root.get("SchematicaMapping", {}).items():
        names[block] = name
    for block, name in root.get("BlockIDs", {}).items():
        names[int(block)] = name
    game = {}
    for block in np.unique(blocks).tolist():
        name = names.get(block)
        if name is None:
            game[block] = block if block < 256 else None
        elif name.startswith("minecraft:") and name[10:] in old:
            game[block] = old[name[10:]]
        else:
            game[block] = "named"
    return blocks, np.frombuffer(root["Data"], np.uint8).astype(np.int64) & 15, game


def main():
    states, old = game_table()
    mapped = collections.Counter()
    changed = collections.Counter()
    ruled = collections.Counter()
    total = 0
    files = sorted(p for p in (CORPUS / "mcedit").iterdir())
    files += sorted((CORPUS / "other").glob("*.schematic")) + [CORPUS / "other" / "momangos__SpawnTwo.schem"]
    for path in files:
        root = read_root(path)
        if len(root["Blocks"]) != root["Width"] * root["Height"] * root["Length"]:
            continue
        blocks, data, game = file_ids(root, old)
        with qubra.open(str(path)) as reader:
            grid, palette = reader.read_dense(order="yzx")
        texts = [str(s) for s in palette]
        flat = grid.reshape(-1)
        for i in np.flatnonzero(blocks).tolist():
            total += 1
            g = game[blocks[i]]
            if g == "named":
                mapped["named"] += 1
                continue
            if g is None or (g, 0) not in states and (g, data[i]) not in states:
                mapped["unknown"] += 1
                continue
            exact = (g, data[i]) in states
            mapped["exact" if exact else "fallback"] += 1
            text, kind = states[(g, data[i]) if exact else (g, 0)]
            if kind != "none":
                ruled[kind] += 1
                if texts[flat[i]] != text:
                    changed[kind] += 1
    print(f"{len(files)} files, {total:,} non-air positions\n")
    print("| mapped | positions | share |\n|---|---:|---:|")
    for how in ("exact", "fallback", "named", "unknown"):
        print(f"| {how} | {mapped[how]:,} | {100 * mapped[how] / total:.3f}% |")
    print("\n| rule (kind of block) | positions of the kind | changed | share of all positions |")
    print("|---|---:|---:|---:|")
    for kind, count in sorted(ruled.items(), key=lambda item: -changed[item[0]]):
        print(f"| {kind} | {count:,} | {changed[kind]:,} | {100 * changed[kind] / total:.3f}% |")


if __name__ == "__main__":
    main()
