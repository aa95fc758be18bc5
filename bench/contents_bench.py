"""What a file holds beside its blocks: metadata() against boundary(), and block_entities()
against the pure-Python route with nbtlib, on corpus files.

Usage: python bench/contents_bench.py [CORPUS] [RUNS]

Every figure is the best of RUNS, each run from the path on disk through a freshly opened
reader; the routes compared with each other run interleaved in one process, so that load from
elsewhere on the machine hits them alike. Only ratios are printed.
- metadata: `with qubra.open(path) as r: r.metadata()` over the same with `r.boundary()`,
  on the largest file (by decompressed size) of each corpus format.
- block entities: `r.block_entities()` against nbtlib on the corpus file with the most block
  entities: `nbtlib.load(path)`, the file's block entity lists walked, and a list of
  (position, id, data) tuples built, positions in the same coordinates as qubra's; beside it
  the whole document, `qubra.nbt.load` against `nbtlib.load`.
"""

import pathlib
import sys
import time
import zlib

import qubra
import qubra.nbt

ROOT = pathlib.Path(__file__).resolve().parents[1]
CORPUS = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "shared" / "corpus"
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5

FOLDERS = {"sponge": "SPONGE", "structure": "MOJANG", "litematica": "LITEMATICA",
           "mcedit": "MCEDIT"}


def decompressed_size(path):
    data = path.read_bytes()
    return len(zlib.decompressobj(wbits=31).decompress(data)) if data[:2] == b"\x1f\x8b" else len(data)


def largest(folder):
    files = [p for p in (CORPUS / folder).iterdir() if p.is_file()]
    return max(files, key=decompressed_size)


def best_of(routes):
    """The best seconds of each route, the routes taking turns RUNS times."""
    best = [float("inf")] * len(routes)
    for _ in range(RUNS):
        for i, route in enumerate(routes):
            start = time.perf_counter()
            route()
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def on_fresh_reader(path, key, call):
    def route():
        with qubra.open(path, format=key) as reader:
            getattr(reader, call)()

    return route


def metadata_table():
    print("### metadata() against boundary()")
    print()
    print("Each call on a freshly opened reader, from the path; the largest corpus file of each")
    print("format by decompressed size; target at most 1.2x.")
    print()
    print("| file | decompressed MB | metadata / boundary |")
    print("|---|---:|---:|")
    for folder, key in FOLDERS.items():
        path = largest(folder)
        boundary, metadata = best_of([on_fresh_reader(path, key, "boundary"),
                                      on_fresh_reader(path, key, "metadata")])
        mb = decompressed_size(path) / 1e6
        print(f"| {folder}/{path.name} | {mb:.1f} | {metadata / boundary:.2f}x |")
    print()


def litematica_block_entities(root):
    """(position, id, data) of every tile entity, placed as qubra places them: at the region's
    minimum corner plus the entity's x, y, z."""
    result = []
    for region in root["Regions"].values():
        position, size = region["Position"], region["Size"]
        corner = [int(position[axis]) + (int(size[axis]) + 1 if int(size[axis]) < 0 else 0)
                  for axis in "xyz"]
        for entry in region.get("TileEntities", []):
            at = tuple(corner[i] + int(entry[axis]) for i, axis in enumerate("xyz"))
            data = {name: value for name, value in entry.items() if name not in ("x", "y", "z", "id")}
            result.append((at, str(entry.get("id", "")), data))
    return result


def most_block_entities():
    """The Litematica corpus file with the most block entities (they hold the most)."""
    def count(path):
        root = qubra.nbt.load(path)
        return sum(len(region.get("TileEntities", [])) for region in root["Regions"].values())

    return max((p for p in (CORPUS / "litematica").iterdir() if p.is_file()), key=count)


def block_entities_table():
    import nbtlib

    path = most_block_entities()

    def peer():
        return litematica_block_entities(nbtlib.load(path))

    with qubra.open(path) as reader:
        ours = reader.block_entities()
    theirs = peer()
    assert sorted((e.position, e.id) for e in ours) == sorted((p, i) for p, i, _ in theirs)
    qubra_seconds, nbtlib_seconds, load_seconds, nbtlib_load_seconds = best_of([
        on_fresh_reader(path, "LITEMATICA", "block_entities"),
        peer,
        lambda: qubra.nbt.load(path),
        lambda: nbtlib.load(path),
    ])
    print("### block_entities() against nbtlib")
    print()
    print("From the path to a list of (position, id, data) for every block entity; target at")
    print("least 20x.")
    print()
    print("| file | block entities | decompressed MB | nbtlib / qubra |")
    print("|---|---:|---:|---:|")
    mb = decompressed_size(path) / 1e6
    print(f"| litematica/{path.name} | {len(ours)} | {mb:.1f} | "
          f"{nbtlib_seconds / qubra_seconds:.1f}x |")
    print()
    print("The whole document read into Python values, nbtlib.load over qubra.nbt.load: "
          f"{nbtlib_load_seconds / load_seconds:.1f}x.")
    print("block_entities() goes through the reader: its block decode and its own tree of the")
    print("lists it keeps, which qubra.nbt.load, building from the bytes, does without.")
    print()


def main():
    print(f"Best of {RUNS}; routes interleaved in one process.")
    print()
    metadata_table()
    block_entities_table()


if __name__ == "__main__":
    main()
