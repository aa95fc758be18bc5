"""MCEdit files: qubra's read_dense (the id table and the neighbour pass included) against the
gunzip floor and against a peer's route to the same grid (nbtlib, then the id:data pairs looked
up in the pinned minecraft-data table with NumPy).

Usage: python mcedit_bench.py INPUT_FOLDER [RUNS] [SIDE]   (run with the peers' virtual environment)
Writes a generated SIDE^3 file (default 256) into INPUT_FOLDER and prints the Markdown table.
Every case runs in a fresh process that imports its libraries before the clock starts, every
time includes reading the file, and the cases take turns, run after run.
"""

import gzip
import json
import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE.parents[1] / "shared" / "corpus"
LARGEST = "mcedit/worldpainter__Tree_Template_Grid.schematic"
TARGET = 2.0  # read_dense over the floor


def generate(path, side):
    """A deterministic build: half air, runs of stone, wool and planks with their data values,
    and stairs, fences, panes and walls for the neighbour pass."""
    import numpy as np

    rng = np.random.default_rng(7)
    volume = side**3
    kinds = np.array([1, 35, 5, 53, 85, 102, 139, 2, 17, 98], np.uint8)
    runs = rng.integers(1, 64, volume // 16)
    values = np.repeat(rng.integers(0, 2 * len(kinds), len(runs)), runs)[:volume]
    values = np.pad(values, (0, volume - len(values)))
    blocks = np.where(values < len(kinds), kinds[np.minimum(values, len(kinds) - 1)], 0).astype(np.uint8)
    data = (rng.integers(0, 16, volume) & np.where(np.isin(blocks, [35, 5, 53, 17, 98]), 15, 0)).astype(np.uint8)
    sys.path.insert(0, str(HERE.parent / "tests"))
    from writers import Nbt

    doc = Nbt().compound("Schematic").short("Width", side).short("Height", side).short("Length", side)
    doc.string("Materials", "Alpha").byte_array("Blocks", blocks.tobytes()).byte_array("Data", data.tobytes())
    doc.list("Entities", 10, 0).end().list("TileEntities", 10, 0).end()
    path.write_bytes(gzip.compress(doc.end().bytes(), 6))


def legacy_table():
    import minecraft_data

    found = sorted(pathlib.Path(minecraft_data.__file__).parent.rglob("pc/common/legacy.json"))
    return json.loads(found[0].read_text())["blocks"]


def floor(path):
    with open(path, "rb") as handle:
        return len(gzip.decompress(handle.read()))


def qubra_dense(path):
    import qubra

    with qubra.open(str(path)) as reader:
        grid, _ = reader.read_dense()
    return grid.size


def nbtlib_dense(path, table):
    """The peer's route: the document through nbtlib, each distinct id:data pair looked up once
    (data 0 where the table lacks the value), a grid of indices by NumPy."""
    import nbtlib
    import numpy as np

    root = nbtlib.load(str(path))
    width, height, length = int(root["Width"]), int(root["Height"]), int(root["Length"])
    blocks = np.asarray(root["Blocks"]).astype(np.uint8).astype(np.uint32)
    data = np.asarray(root["Data"]).astype(np.uint8).astype(np.uint32) & 15
    if "AddBlocks" in root:
        add = np.asarray(root["AddBlocks"]).astype(np.uint8).astype(np.uint32)
        high = np.empty(len(add) * 2, np.uint32)
        high[0::2], high[1::2] = add >> 4, add & 15
        blocks |= high[: len(blocks)] << 8
    keys, inverse = np.unique(blocks << 4 | data, return_inverse=True)
    names = [table.get(f"{k >> 4}:{k & 15}") or table.get(f"{k >> 4}:0") or "minecraft:air" for k in keys.tolist()]
    palette = sorted(set(names))
    index = np.array([palette.index(name) for name in names], np.uint32)
    grid = index[inverse].reshape(height, length, width).transpose(2, 0, 1)
    return np.ascontiguousarray(grid).size


def case_main(kind, path):
    import numpy  # noqa: F401

    if kind == "qubra":
        import qubra  # noqa: F401
    table = legacy_table() if kind == "nbtlib" else None
    if kind == "nbtlib":
        import nbtlib  # noqa: F401
    start = time.perf_counter()
    size = {"floor": floor, "qubra": qubra_dense}.get(kind, lambda p: nbtlib_dense(p, table))(path)
    print(f"{time.perf_counter() - start} {size}")


def measure(kind, path):
    done = subprocess.run([sys.executable, __file__, "--case", kind, str(path)], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    return float(done.stdout.split()[0])


def main():
    folder = pathlib.Path(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 256
    generated = folder / "mcedit.schematic"
    generate(generated, side)
    inputs = [(generated, "generated")]
    if (CORPUS / LARGEST).exists():
        inputs.insert(0, (CORPUS / LARGEST, "corpus"))
    print("### MCEdit: read_dense against gunzip and a peer\n")
    print("From the path to a grid of palette indices (`read_dense()`, id table and neighbour pass")
    print("included) beside `gzip.decompress(open(path, 'rb').read())`, and the peer's route: nbtlib,")
    print("then each id:data pair looked up in the pinned minecraft-data table, the grid by NumPy")
    print(f"(no neighbour pass). Median of {runs} runs, interleaved. Target: read_dense within {TARGET}x of")
    print("the floor.\n")
    print("| input | positions | MB on disk | floor s | read_dense s | dense / floor | target met "
          "| nbtlib + table s | peer / read_dense |")
    print("|---|---:|---:|---:|---:|---:|---|---:|---:|")
    for path, origin in inputs:
        times = {kind: [] for kind in ("floor", "qubra", "nbtlib")}
        for _ in range(runs):
            for kind in times:
                times[kind].append(measure(kind, path))
        median = {kind: statistics.median(t) if None not in t else None for kind, t in times.items()}
        ratio = median["qubra"] / median["floor"]
        peer = median["nbtlib"]
        peer_text = f"{peer:.3f} | {peer / median['qubra']:.1f}x" if peer is not None else "failed | "
        positions = _positions(path)
        print(f"| `{path.name}` ({origin}) | {positions:,} | {path.stat().st_size / 1e6:.2f} | {median['floor']:.3f} "
              f"| {median['qubra']:.3f} | {ratio:.2f}x | {'yes' if ratio <= TARGET else '**no**'} | {peer_text} |")
    print()


def _positions(path):
    import qubra

    with qubra.open(str(path)) as reader:
        width, height, length = reader.boundary().size()
    return width * height * length


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[1] == "--case":
        case_main(sys.argv[2], sys.argv[3])
    else:
        main()
