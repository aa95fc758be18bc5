"""qubra's read_dense against the fastest peer route to the same grid, per format, on the corpus,
and qubra's fixed cost per call.

Usage: python bench/peers/route_bench.py [CORPUS] [RUNS]   (run with the peers' virtual environment)
Prints Markdown: the compiled NBT parsers on parsing alone, then per file (the three largest and
the three median-sized on disk of every format folder) read_dense and the peer route of
grid_routes.py, each from the path, best of RUNS with the two taking turns; then
`qubra.open(path)` and `boundary()` on a small file in microseconds per call. Before timing, the
peer's grid is checked against read_dense's through the palette names.
"""

import os
import pathlib
import sys
import time
import timeit

import numpy as np
import qubra

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import grid_routes  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "corpus"
RUNS = 5
FORMATS = ("sponge", "structure", "litematica", "mcedit", "bedrock")
TARGET = 5.0  # peer route over read_dense, on every file
FIXED_TARGET_US = 50.0
AIRS = {"minecraft:air", "minecraft:cave_air", "minecraft:void_air"}


def chosen(folder):
    """The three largest files on disk, then the three around the median."""
    files = sorted((p for p in folder.iterdir() if p.is_file()), key=lambda p: (p.stat().st_size, p.name))
    middle = len(files) // 2
    return files[-3:][::-1] + files[middle - 1 : middle + 2]


def best(calls):
    """The best seconds of each call, the calls taking turns; what a call makes is dropped
    inside its time."""
    seconds = {name: float("inf") for name in calls}
    for _ in range(RUNS):
        for name, call in calls.items():
            start = time.perf_counter()
            made = call()
            del made
            seconds[name] = min(seconds[name], time.perf_counter() - start)
    return seconds


# --- parsing alone ---------------------------------------------------------------------------


def parsers(little):
    import amulet_nbt
    import nbt2dict
    import rapidnbt

    found = {
        "rapidnbt": lambda data: rapidnbt.CompoundTag.from_binary_nbt(data, little_endian=little),
        "amulet-nbt": lambda data: amulet_nbt.load(data, compressed=False, little_endian=little),
    }
    if not little:  # nbt2dict reads big-endian documents only
        found["nbt2dict"] = nbt2dict.parse_nbt
    return found


def parse_table(files):
    print(f"Parsing alone: the decompressed document in memory to the parser's tree, best of {RUNS},")
    print("milliseconds (the fastest in bold). rapidnbt and amulet-nbt build a C++ tree whose Python")
    print("values are made on access; nbt2dict makes plain dicts and lists, arrays as lists of ints.\n")
    names = ["rapidnbt", "amulet-nbt", "nbt2dict"]
    print("| file | MB | " + " | ".join(names) + " |")
    print("|---|---:|" + "---:|" * len(names))
    for path in files:
        data = grid_routes.plain_bytes(path)
        found = parsers(path.suffix == ".mcstructure")
        seconds = best({name: (lambda route=route: route(data)) for name, route in found.items()})
        fastest = min(seconds, key=seconds.get)
        cells = [
            "n/a" if name not in seconds else
            (f"**{seconds[name] * 1e3:.2f}**" if name == fastest else f"{seconds[name] * 1e3:.2f}")
            for name in names
        ]
        print(f"| {path.parent.name}/{path.name} | {len(data) / 1e6:.1f} | " + " | ".join(cells) + " |")
    print()


# --- the same grid ---------------------------------------------------------------------------


def canonical(name, properties):
    return name + "".join(f"|{k}={v}" for k, v in sorted(properties))


def canonical_text(text):
    name, _, rest = text.partition("[")
    properties = [tuple(p.split("=", 1)) for p in rest.rstrip("]").split(",") if p]
    return canonical(name, properties)


def qubra_dense(path):
    with qubra.open(str(path)) as reader:
        return reader.read_dense()


def agreement(path, route):
    """The share of positions where the peer's grid names what read_dense's names. MCEdit
    compares names without properties: the peer route has no neighbour pass."""
    grid, palette = qubra_dense(path)
    theirs, names = route(path)
    if grid.shape != theirs.shape:
        return 0.0, f"shape {theirs.shape} against {grid.shape}"
    bare = path.parent.name == "mcedit"
    ours = [p.name() if bare else canonical(p.name(), p.properties()) for p in palette]
    keys = [t.partition("[")[0] if bare else canonical_text(t) for t in names]
    keys = ["minecraft:air" if k in AIRS else k for k in keys]  # read_dense's palette[0]
    number = {}  # one number per distinct key, on both sides
    ours = np.array([number.setdefault(k, len(number)) for k in ours], np.int64)
    keys = np.array([number.setdefault(k, len(number)) for k in keys], np.int64)
    same = float(np.mean(keys[theirs] == ours[grid])) if grid.size else 1.0
    return same, ""


def route_table(files):
    print(f"From the path to the grid, best of {RUNS}, read_dense and the peer route taking turns;")
    print(f"target: the peer route at least {TARGET:.0f}x read_dense's time on every file. 'same' is the")
    print("share of positions where the two grids name the same state (cave and void air counted as")
    print("air, as read_dense does; MCEdit: the same block, the peer route having no neighbour pass).\n")
    print("| file | KB on disk | positions | qubra read_dense ms | peer route | peer ms | peer / qubra | met | same |")
    print("|---|---:|---:|---:|---|---:|---:|---|---:|")
    ratios = []
    for path in files:
        parser, route = grid_routes.ROUTES[path.parent.name]
        same, problem = agreement(path, route)
        seconds = best({"qubra": lambda: qubra_dense(path), "peer": lambda: route(path)})
        ratio = seconds["peer"] / seconds["qubra"]
        ratios.append(ratio)
        with qubra.open(str(path)) as reader:
            positions = int(np.prod(reader.boundary().size()))
        print(f"| {path.parent.name}/{path.name} | {path.stat().st_size / 1e3:.1f} | {positions:,} "
              f"| {seconds['qubra'] * 1e3:.2f} | {parser} + NumPy | {seconds['peer'] * 1e3:.2f} | {ratio:.1f}x "
              f"| {'yes' if ratio >= TARGET else '**no**'} | {problem or f'{same:.2%}'} |")
    print(f"\n{sum(r >= TARGET for r in ratios)} of {len(ratios)} files meet the target; "
          f"lowest {min(ratios):.1f}x, geometric mean {np.exp(np.mean(np.log(ratios))):.1f}x.\n")


# --- the fixed cost --------------------------------------------------------------------------


def near_1kb(folder):
    """The corpus file of a folder closest to 1 KB on disk."""
    return min((CORPUS / folder).iterdir(), key=lambda p: (abs(p.stat().st_size - 1000), p.name))


def per_call(call, clock):
    return min(timeit.repeat(call, number=1000, repeat=RUNS, timer=clock)) / 1000 * 1e6


def fixed_cost():
    """open + boundary() on small files: wall time, and the process's CPU time, which the other
    work of a shared machine inflates less."""
    smallest = min((CORPUS / "sponge").iterdir(), key=lambda p: (p.stat().st_size, p.name))
    files = [smallest] + [near_1kb(folder) for folder in FORMATS]

    def boundary(source, format=None):
        with qubra.open(source, format=format) as reader:
            return reader.boundary()

    print(f"Fixed cost per call, `with qubra.open(path) as r: r.boundary()`, detected: microseconds per")
    print(f"call, timeit, best of {RUNS} repeats of 1000 calls, wall clock and the process's CPU time;")
    print(f"target under {FIXED_TARGET_US:.0f} µs on a ~1 KB file. The first file is the smallest corpus Sponge")
    print("file (one block): what every call pays whatever the file holds. 'named, bytes' is the same")
    print("from the file's bytes with the format named: no file to open, no detection.\n")
    print("| file | bytes | decompressed | wall µs | CPU µs | named, bytes: CPU µs |")
    print("|---|---:|---:|---:|---:|---:|")
    for path in files:
        text, data = str(path), path.read_bytes()
        key = {".schem": "SPONGE", ".nbt": "MOJANG", ".litematic": "LITEMATICA",
               ".schematic": "MCEDIT", ".mcstructure": "MCSTRUCTURE"}[path.suffix]
        wall = per_call(lambda: boundary(text), time.perf_counter)
        cpu = per_call(lambda: boundary(text), time.process_time)
        named = per_call(lambda: boundary(data, key), time.process_time)
        print(f"| {path.parent.name}/{path.name} | {len(data)} | {len(grid_routes.plain_bytes(path))} "
              f"| {wall:.1f} | {cpu:.1f} | {named:.1f} |")
    print()


def main():
    global CORPUS, RUNS
    CORPUS = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else CORPUS
    RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else RUNS
    files = [p for f in FORMATS if (CORPUS / f).exists() for p in chosen(CORPUS / f)]
    print("### read_dense against the fastest peer route\n")
    print(f"Load average before: {' '.join(f'{v:.1f}' for v in os.getloadavg())}.\n")
    parse_table([chosen(CORPUS / f)[0] for f in FORMATS if (CORPUS / f).exists()])
    route_table(files)
    fixed_cost()
    print(f"Load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}.")


if __name__ == "__main__":
    main()
