"""Bedrock .mcstructure files: qubra's read_dense against qubra.nbt reading the same document
alone, and against the pure-Python routes to the same grid (nbtlib, and the mcstructure package
from PyPI), each then mapping the palette with NumPy.

Usage: python mcstructure_bench.py INPUT_FOLDER [RUNS]   (run with the peers' virtual environment)
Writes a generated 64 x 256 x 64 structure into INPUT_FOLDER and prints the Markdown table.
Every case runs in a fresh process that imports its libraries before the clock starts, every
time includes reading the file, and the cases take turns, run after run.
"""

import pathlib
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE.parents[1] / "shared" / "corpus"
LARGEST = "bedrock/structura__trainleft.mcstructure"
DENSE_OVER_NBT = 2.0  # read_dense within this of the document alone
PEER_OVER_DENSE = 50.0  # the pure-Python routes at least this much slower
SIZE = (64, 256, 64)


def generate(path):
    """A deterministic build: a palette of 200 states with properties, about half air and
    void, runs of equal blocks, and water beside a tenth of the blocks in the second layer."""
    import numpy as np

    sys.path.insert(0, str(HERE.parent / "tests"))
    from writers import mcstructure

    rng = np.random.default_rng(11)
    volume = SIZE[0] * SIZE[1] * SIZE[2]
    runs = rng.integers(1, 48, volume // 8)
    first = np.repeat(rng.integers(-1, 200, len(runs)), runs)[:volume]
    first = np.pad(first, (0, volume - len(first)), constant_values=-1)
    first[first > 100] = 0  # air
    second = np.where((first > 0) & (rng.random(volume) < 0.1), 200, -1)
    palette = [("minecraft:air", {})]
    palette += [(f"minecraft:block_{i}", {"facing_direction": i % 6, "open_bit": i % 2 == 0,
                                          "color": ("red", "blue")[i % 2]}) for i in range(1, 200)]
    palette += [("minecraft:water", {"liquid_depth": 0})]
    path.write_bytes(mcstructure(SIZE, [first.tolist(), second.tolist()], palette))


def state_text(name, states):
    """A palette entry as qubra writes a state: numbers in decimal (booleans as 0 and 1)."""
    values = (f"{key}={int(value) if isinstance(value, int) else str(value)}" for key, value in states)
    return f"{name}[{', '.join(values)}]"


def grid_of(indices, size, texts):
    """read_dense's grid from the file's indices: air and the void 0, the other states that
    occur by their sorted text."""
    import numpy as np

    indices = np.asarray(indices, np.int64)
    occurring = {texts[i] for i in np.unique(indices).tolist() if i >= 0}
    order = sorted(text for text in occurring if not text.startswith("minecraft:air["))
    number = {text: i + 1 for i, text in enumerate(order)}
    lookup = np.array([number.get(text, 0) for text in texts] + [0], np.uint32)  # [-1]: the void
    return lookup[indices].reshape(size)


def qubra_grid(path):
    import qubra

    with qubra.open(str(path)) as reader:
        grid, _ = reader.read_dense()
    return grid


def qubra_document(path):
    import qubra.nbt

    return qubra.nbt.load(str(path), little_endian=True)


def nbtlib_grid(path):
    import nbtlib

    root = nbtlib.load(str(path), byteorder="little")
    size = tuple(int(v) for v in root["size"])
    entries = root["structure"]["palette"]["default"]["block_palette"]
    texts = [state_text(str(e["name"]), e["states"].items()) for e in entries]
    return grid_of(root["structure"]["block_indices"][0], size, texts)


def package_grid(path):
    from mcstructure import Structure

    with open(path, "rb") as handle:
        structure = Structure.load(handle)
    texts = [state_text(block.identifier, block.states.items()) for block in structure.palette]
    return grid_of(structure.structure.reshape(-1), structure.size, texts)


CASES = {"qubra.nbt": qubra_document, "read_dense": qubra_grid, "nbtlib": nbtlib_grid,
         "mcstructure": package_grid}


def case_main(kind, path):
    import numpy  # noqa: F401

    if kind in ("read_dense", "qubra.nbt"):
        import qubra.nbt  # noqa: F401
    elif kind == "nbtlib":
        import nbtlib  # noqa: F401
    else:
        import mcstructure  # noqa: F401
    start = time.perf_counter()
    made = CASES[kind](path)
    del made  # dropping what was made is part of the job
    print(time.perf_counter() - start)


def measure(kind, path):
    done = subprocess.run([sys.executable, __file__, "--case", kind, str(path)], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    return float(done.stdout.split()[0])


def differing_routes(path):
    """The routes whose grid is not read_dense's: their times would not compare the same work.
    Releases of the `mcstructure` package differ here (0.0.1b5 reads some indices of
    structura__trainleft as 0, where nbtlib and qubra agree)."""
    import numpy as np

    grid = qubra_grid(path)
    differing = set()
    for kind, route in (("nbtlib", nbtlib_grid), ("mcstructure", package_grid)):
        try:
            if not np.array_equal(route(path), grid):
                differing.add(kind)
        except ImportError:
            pass
    return differing


def main():
    folder = pathlib.Path(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    folder.mkdir(parents=True, exist_ok=True)
    generated = folder / "generated.mcstructure"
    generate(generated)
    inputs = [(generated, "generated")]
    if (CORPUS / LARGEST).exists():
        inputs.insert(0, (CORPUS / LARGEST, "corpus"))
    print("### Bedrock structures: read_dense against the document alone and the pure-Python routes\n")
    print("From the path to a grid of palette indices (`read_dense()`) beside `qubra.nbt.load` of the")
    print("same little-endian document alone, and the pure-Python routes to the same grid: nbtlib,")
    print("and the `mcstructure` package, each with the palette mapped by NumPy. Median of "
          f"{runs} runs,")
    print(f"interleaved. Targets: read_dense within {DENSE_OVER_NBT:.0f}x of qubra.nbt, the routes at "
          f"least {PEER_OVER_DENSE:.0f}x")
    print("slower. Ratios of the medians only: the seconds depend on the machine and its load.")
    print(f"nbtlib {_version('nbtlib')}, mcstructure {_version('mcstructure')}; a route whose grid is "
          "not read_dense's says 'differs' and is not timed.\n")
    print("| input | positions | MB | read_dense / qubra.nbt | nbtlib / read_dense "
          "| mcstructure / read_dense | targets met |")
    print("|---|---:|---:|---:|---:|---:|---|")
    for path, origin in inputs:
        differing = differing_routes(path)
        times = {kind: [] for kind in CASES if kind not in differing}
        for _ in range(runs):
            for kind in times:
                times[kind].append(measure(kind, path))
        median = {kind: statistics.median(t) if None not in t else None for kind, t in times.items()}
        for kind in differing:
            median[kind] = None
        dense = median["read_dense"]
        over_nbt = dense / median["qubra.nbt"]
        peers = [median[kind] / dense if median[kind] is not None else None
                 for kind in ("nbtlib", "mcstructure")]
        met = over_nbt <= DENSE_OVER_NBT and all(p is None or p >= PEER_OVER_DENSE for p in peers)
        peer_text = " | ".join(f"{p:.0f}x" if p is not None else
                               "differs" if kind in differing else "failed"
                               for kind, p in zip(("nbtlib", "mcstructure"), peers))
        print(f"| `{path.name}` ({origin}) | {_positions(path):,} | {path.stat().st_size / 1e6:.2f} "
              f"| {over_nbt:.2f}x | {peer_text} | {'yes' if met else '**no**'} |")
    print()


def _version(package):
    from importlib.metadata import PackageNotFoundError, version

    try:
        return version(package)
    except PackageNotFoundError:
        return "not installed"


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
