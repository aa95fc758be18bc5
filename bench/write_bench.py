"""Writing: qubra.write against gzip.compress of what it wrote, qubra.convert against the
fastest Python route through the peers, and the peak memory of convert against read_dense.

Usage: python write_bench.py INPUT_FOLDER [RUNS]   (run with the peers' virtual environment)
INPUT_FOLDER holds the output of generate_inputs; the MCEdit input is generated into it as
mcedit_bench.py generates it. Prints the Markdown tables. Every conversion and every memory
case runs in a fresh process that imports its libraries before the clock starts; the cases
compared take turns, run after run, and each quotes the best of its runs, so that load from
elsewhere on the shared cores hits both alike.
"""

import gzip
import io
import os
import pathlib
import platform
import resource
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE.parents[1] / "shared" / "corpus"
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE / "peers"))

WRITE_TIME_TARGET = 1.2  # qubra.write over gzip.compress of the written payload
WRITE_SIZE_TARGET = 1.1  # written size over zlib level 6 of the same payload
CONVERT_TARGET = 30.0  # peer route over qubra.convert
MEMORY_TARGET = 1.5  # convert's peak over read_dense's, both above the import baseline

FORMATS = [("SPONGE", ".schem"), ("MOJANG", ".nbt"), ("LITEMATICA", ".litematic"), ("QBR", ".qbr")]
AIR = {"minecraft:air", "minecraft:cave_air", "minecraft:void_air"}


# The peers' route: amulet-nbt parses, NumPy decodes and encodes every array a whole pass at a
# time, amulet-nbt writes the documents (the structure's block list as one NumPy record array
# spliced into amulet-nbt's document, since 16 million tag objects take minutes and gigabytes),
# and gzip at level 6 compresses as the peers' own save() does.


def state_text(name, properties):
    if not properties:
        return name
    return name + "[" + ",".join(f"{key}={value}" for key, value in properties.items()) + "]"


def parse_state(text):
    name, _, rest = text.partition("[")
    properties = dict(part.split("=", 1) for part in rest.rstrip("]").split(",")) if rest else {}
    return name, properties


def read_sponge(path):
    """(yzx grid of indices, state texts) of a Sponge file."""
    import amulet_nbt
    from jobs import decode_varints, sponge_layout

    root = amulet_nbt.load(str(path)).compound
    schematic = root["Schematic"] if "Schematic" in root else root
    width, height, length, palette, data = sponge_layout(schematic)
    names = [""] * len(palette)
    for name, number in palette.items():
        names[number.py_int] = name
    values = decode_varints(data.np_array.view("uint8"))
    return values.reshape(height.py_int, length.py_int, width.py_int), names


def unpack_bits(longs, bits, count):
    """Litematica's indices: `bits` bits each, the first in the lowest bits of the first long,
    spanning longs."""
    import numpy as np

    stream = np.unpackbits(longs.astype("<i8").view(np.uint8), bitorder="little")[: count * bits]
    columns = np.pad(stream.reshape(count, bits), ((0, 0), (0, 32 - bits)))
    return np.packbits(columns, axis=1, bitorder="little").view("<u4").reshape(-1)


def pack_bits(values, bits):
    """The inverse of unpack_bits: a big-endian long array of the packed indices."""
    import numpy as np

    little = np.ascontiguousarray(values.astype("<u4")).view(np.uint8).reshape(-1, 4)
    stream = np.unpackbits(little, axis=1, bitorder="little")[:, :bits].reshape(-1)
    stream = np.pad(stream, (0, -len(stream) % 64))
    return np.packbits(stream, bitorder="little").view("<i8").astype(">i8")


def read_litematica(path):
    """Every region in one yzx grid over the box enclosing them, later regions' blocks over
    earlier ones' (as litemapy's loop leaves them); the state texts of all the palettes."""
    import amulet_nbt
    import numpy as np

    root = amulet_nbt.load(str(path)).compound
    regions = []
    for region in root["Regions"].values():
        size = [region["Size"][axis].py_int for axis in "xyz"]
        low = [region["Position"][axis].py_int + min(extent + 1, 0) for axis, extent in zip("xyz", size)]
        names = [state_text(entry["Name"].py_str,
                            {k: v.py_str for k, v in entry["Properties"].items()} if "Properties" in entry else {})
                 for entry in region["BlockStatePalette"]]
        shape = [abs(extent) for extent in size]
        bits = max(2, (len(names) - 1).bit_length())
        values = unpack_bits(region["BlockStates"].np_array, bits, shape[0] * shape[1] * shape[2])
        regions.append((low, shape, names, values.reshape(shape[1], shape[2], shape[0])))
    low = [min(r[0][axis] for r in regions) for axis in range(3)]
    high = [max(r[0][axis] + r[1][axis] for r in regions) for axis in range(3)]
    grid = np.zeros((high[1] - low[1], high[2] - low[2], high[0] - low[0]), np.uint32)
    all_names = ["minecraft:air"]
    for (x, y, z), (sx, sy, sz), names, values in regions:
        offset = len(all_names)
        all_names += names
        window = grid[y - low[1]:y - low[1] + sy, z - low[2]:z - low[2] + sz, x - low[0]:x - low[0] + sx]
        solid = ~np.isin(np.array(names, object), list(AIR))[values]
        window[solid] = values[solid] + offset
    return grid, all_names


def read_structure(path):
    """The structure's block list, one tag after another (no NumPy route through a list of
    compounds), into a yzx grid; positions without a block are air."""
    import amulet_nbt
    import numpy as np

    root = amulet_nbt.load(str(path)).compound
    sx, sy, sz = (v.py_int for v in root["size"])
    names = [state_text(entry["Name"].py_str,
                        {k: v.py_str for k, v in entry["Properties"].items()} if "Properties" in entry else {})
             for entry in root["palette"]]
    names.append("minecraft:air")
    grid = np.full((sy, sz, sx), len(names) - 1, np.uint32)
    for block in root["blocks"]:
        x, y, z = (v.py_int for v in block["pos"])
        grid[y, z, x] = block["state"].py_int
    return grid, names


def read_mcedit(path):
    """Blocks and Data looked up in the pinned minecraft-data table once per id:data pair."""
    import amulet_nbt
    import numpy as np
    from mcedit_bench import legacy_table

    table = legacy_table()
    root = amulet_nbt.load(str(path)).compound
    width, height, length = (root[key].py_int for key in ("Width", "Height", "Length"))
    blocks = root["Blocks"].np_array.view(np.uint8).astype(np.uint32)
    data = root["Data"].np_array.view(np.uint8).astype(np.uint32) & 15
    if "AddBlocks" in root:
        add = root["AddBlocks"].np_array.view(np.uint8).astype(np.uint32)
        high = np.empty(len(add) * 2, np.uint32)
        high[0::2], high[1::2] = add >> 4, add & 15
        blocks |= high[: len(blocks)] << 8
    keys, inverse = np.unique(blocks << 4 | data, return_inverse=True)
    names = [table.get(f"{k >> 4}:{k & 15}") or table.get(f"{k >> 4}:0") or "minecraft:air" for k in keys.tolist()]
    return inverse.astype(np.uint32).reshape(height, length, width), names


def encode_varints(values):
    """Sponge's VarInts of every value, a whole pass per byte place."""
    import numpy as np

    values = values.reshape(-1).astype(np.uint32)
    if values.size == 0 or int(values.max()) < 0x80:
        return values.astype(np.uint8)
    lengths = np.ones(len(values), np.int64)
    for shift in (7, 14, 21, 28):
        lengths += values >= np.uint32(1 << shift)
    at = np.zeros(len(values), np.int64)
    np.cumsum(lengths[:-1], out=at[1:])
    out = np.empty(int(at[-1] + lengths[-1]), np.uint8)
    rest = values
    while len(rest):
        more = rest >= 0x80
        out[at] = (rest & 0x7F).astype(np.uint8) | (more.astype(np.uint8) << 7)
        keep = np.flatnonzero(more)
        rest, at = rest[keep] >> 7, at[keep] + 1
    return out


def used_palette(grid, names, air_first=False):
    """The grid renumbered over the states it uses (air first when asked), and their texts."""
    import numpy as np

    used = np.flatnonzero(np.bincount(grid.reshape(-1), minlength=len(names)))
    keep = [names[i] for i in used.tolist()]
    if air_first:
        keep = ["minecraft:air"] + [name for name in keep if name not in AIR]
    number = {name: i for i, name in enumerate(keep)}
    mapping = np.zeros(len(names), np.uint32)
    for i in used.tolist():
        mapping[i] = number["minecraft:air" if air_first and names[i] in AIR else names[i]]
    return mapping[grid], keep


def state_compound(text):
    import amulet_nbt as nbt

    name, properties = parse_state(text)
    entry = nbt.CompoundTag({"Name": nbt.StringTag(name)})
    if properties:
        entry["Properties"] = nbt.CompoundTag({k: nbt.StringTag(v) for k, v in properties.items()})
    return entry


def write_sponge(path, grid, names):
    import amulet_nbt as nbt

    grid, names = used_palette(grid, names)
    height, length, width = grid.shape
    blocks = nbt.CompoundTag({
        "Palette": nbt.CompoundTag({name: nbt.IntTag(i) for i, name in enumerate(names)}),
        "Data": nbt.ByteArrayTag(encode_varints(grid).view("int8")),
        "BlockEntities": nbt.ListTag([], 10),
    })
    schematic = nbt.CompoundTag({
        "Version": nbt.IntTag(3), "DataVersion": nbt.IntTag(3700), "Width": nbt.ShortTag(width),
        "Height": nbt.ShortTag(height), "Length": nbt.ShortTag(length), "Blocks": blocks,
    })
    payload = nbt.CompoundTag({"Schematic": schematic}).to_nbt(compressed=False, little_endian=False)
    pathlib.Path(path).write_bytes(gzip.compress(payload, 6))


def write_structure(path, grid, names):
    """Every position as a block, as qubra writes it; the list's compounds laid out by NumPy."""
    import amulet_nbt as nbt
    import numpy as np

    grid, names = used_palette(grid, names)
    height, length, width = grid.shape
    root = nbt.CompoundTag({
        "DataVersion": nbt.IntTag(3700),
        "size": nbt.ListTag([nbt.IntTag(width), nbt.IntTag(height), nbt.IntTag(length)]),
        "palette": nbt.ListTag([state_compound(name) for name in names], 10),
        "entities": nbt.ListTag([], 10),
    })
    head = root.to_nbt(compressed=False, little_endian=False)[:-1]  # without the root's End
    entry = np.dtype([("pos_tag", "u1"), ("pos_name", "S5"), ("pos_kind", "u1"), ("pos_count", ">i4"),
                      ("x", ">i4"), ("y", ">i4"), ("z", ">i4"), ("state_tag", "u1"), ("state_name", "S7"),
                      ("state", ">i4"), ("end", "u1")])
    records = np.zeros(grid.size, entry)
    records["pos_tag"], records["pos_name"], records["pos_kind"], records["pos_count"] = 9, b"\x00\x03pos", 3, 3
    records["state_tag"], records["state_name"] = 3, b"\x00\x05state"
    ys, zs, xs = np.indices(grid.shape, dtype=np.int32).reshape(3, -1)
    records["x"], records["y"], records["z"], records["state"] = xs, ys, zs, grid.reshape(-1)
    list_head = b"\x09\x00\x06blocks\x0a" + int(grid.size).to_bytes(4, "big")
    payload = b"".join((head, list_head, records.tobytes(), b"\x00"))
    pathlib.Path(path).write_bytes(gzip.compress(payload, 6))


def write_litematica(path, grid, names):
    import amulet_nbt as nbt

    grid, names = used_palette(grid, names, air_first=True)
    height, length, width = grid.shape
    bits = max(2, (len(names) - 1).bit_length())
    triple = lambda x, y, z: nbt.CompoundTag({"x": nbt.IntTag(x), "y": nbt.IntTag(y), "z": nbt.IntTag(z)})
    region = nbt.CompoundTag({
        "Position": triple(0, 0, 0), "Size": triple(width, height, length),
        "BlockStatePalette": nbt.ListTag([state_compound(name) for name in names], 10),
        "BlockStates": nbt.LongArrayTag(pack_bits(grid.reshape(-1), bits)),
        "TileEntities": nbt.ListTag([], 10), "Entities": nbt.ListTag([], 10),
        "PendingBlockTicks": nbt.ListTag([], 10), "PendingFluidTicks": nbt.ListTag([], 10),
    })
    now = int(time.time() * 1000)
    metadata = nbt.CompoundTag({
        "Name": nbt.StringTag(pathlib.Path(path).stem), "Author": nbt.StringTag(""), "Description": nbt.StringTag(""),
        "EnclosingSize": triple(width, height, length), "RegionCount": nbt.IntTag(1),
        "TimeCreated": nbt.LongTag(now), "TimeModified": nbt.LongTag(now),
        "TotalBlocks": nbt.IntTag(int((grid != 0).sum())), "TotalVolume": nbt.IntTag(grid.size),
    })
    root = nbt.CompoundTag({"Version": nbt.IntTag(6), "MinecraftDataVersion": nbt.IntTag(3700),
                            "Metadata": metadata, "Regions": nbt.CompoundTag({"Main": region})})
    pathlib.Path(path).write_bytes(gzip.compress(root.to_nbt(compressed=False, little_endian=False), 6))


PEER_READ = {"SPONGE": read_sponge, "LITEMATICA": read_litematica, "MOJANG": read_structure,
             "MCEDIT": read_mcedit}
PEER_WRITE = {"SPONGE": write_sponge, "MOJANG": write_structure, "LITEMATICA": write_litematica}
SUFFIX = dict(FORMATS)


# One measurement in a fresh process: prints "seconds peak_rss_bytes".


def peak_rss():
    """This process's peak resident memory in bytes. VmHWM, not getrusage's ru_maxrss: that
    one keeps the peak of the process that started this one across exec, and the tables'
    process holds whole payloads."""
    for line in pathlib.Path("/proc/self/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def case_main(kind, source, dest, source_key, target_key):
    import numpy  # noqa: F401  (every case imports both before the clock)

    import qubra

    if kind == "peer":
        import amulet_nbt  # noqa: F401
    start = time.perf_counter()
    if kind == "convert":
        qubra.convert(source, dest, format=target_key)
    elif kind == "peer":
        grid, names = PEER_READ[source_key](source)
        PEER_WRITE[target_key](dest, grid, names)
    elif kind == "dense":
        with qubra.open(source) as reader:
            reader.read_dense()
    seconds = time.perf_counter() - start
    print(f"{seconds} {peak_rss()}")


def measure(kind, source="", dest="", source_key="", target_key=""):
    done = subprocess.run([sys.executable, __file__, "--case", kind, str(source), str(dest), source_key, target_key],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{kind} {source} -> {target_key}: {done.stderr.strip().splitlines()[-1:]}")
    seconds, peak = done.stdout.split()
    return float(seconds), int(peak)


def interleaved(cases, runs):
    """{name: [(seconds, peak), ...]}, the cases taking turns, run after run; a case slower
    than a minute runs once."""
    results = {name: [] for name in cases}
    for _ in range(runs):
        for name, arguments in cases.items():
            if results[name] and results[name][0][0] > 60:
                continue
            results[name].append(measure(*arguments))
    return results


def best(samples):
    return min(sample[0] for sample in samples)


def mark(met):
    return "yes" if met else "**no**"


def best_of(runs, work):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return min(times)


# The tables.


def write_table(folder, runs, scratch):
    import numpy as np

    import qubra

    source = folder / "sponge.schem"
    with qubra.open(str(source)) as reader:
        grid, palette = reader.read_dense()
    print("### qubra.write against gzip.compress\n")
    print(f"`qubra.write` of `{source.name}`'s `read_dense()` grid ({grid.shape[0]}x{grid.shape[1]}x{grid.shape[2]}, "
          f"{grid.dtype}, {len(palette)} states) to each format, into a file object (`io.BytesIO`) and to a")
    print("path (a new file beside it, flushed to disk and renamed), against `gzip.compress(payload, 6)`")
    print("(zlib level 6, as Python ships it) of the same file's decompressed payload, in the same process.")
    print(f"Best of {runs} runs, the three taking turns. Targets: write within {WRITE_TIME_TARGET}x of gzip.compress;")
    print(f"the written size within {WRITE_SIZE_TARGET}x of zlib level 6's.\n")
    print("| format | payload MB | written MB | zlib-6 MB | size / zlib-6 | target met | gzip.compress s "
          "| write (BytesIO) / gzip | target met | write (path) / gzip | target met |")
    print("|---|---:|---:|---:|---:|---|---:|---:|---|---:|---|")
    for key, suffix in FORMATS:
        path = scratch / f"written{suffix}"
        memory = io.BytesIO()
        qubra.write(memory, grid, palette, format=key)
        written = memory.getvalue()
        payload = gzip.decompress(written)
        reference = len(gzip.compress(payload, 6))
        times = {"gzip": [], "memory": [], "path": []}
        work = {"gzip": lambda: gzip.compress(payload, 6),
                "memory": lambda: qubra.write(io.BytesIO(), grid, palette, format=key),
                "path": lambda: qubra.write(path, grid, palette, format=key)}
        for _ in range(runs):
            for name in times:
                times[name].append(best_of(1, work[name]))
        floor = min(times["gzip"])
        memory_ratio, path_ratio = min(times["memory"]) / floor, min(times["path"]) / floor
        size_ratio = len(written) / reference
        print(f"| {key} | {len(payload) / 1e6:.1f} | {len(written) / 1e6:.2f} | {reference / 1e6:.2f} "
              f"| {size_ratio:.3f} | {mark(size_ratio <= WRITE_SIZE_TARGET)} | {floor:.3f} "
              f"| {memory_ratio:.2f}x | {mark(memory_ratio <= WRITE_TIME_TARGET)} "
              f"| {path_ratio:.2f}x | {mark(path_ratio <= WRITE_TIME_TARGET)} |")
        path.unlink()
        del payload, written
    del grid
    np.zeros(1)
    print()


def conversions(folder):
    generated = [
        (folder / "sponge.schem", "SPONGE", "MOJANG"),
        (folder / "sponge.schem", "SPONGE", "LITEMATICA"),
        (folder / "regions.litematic", "LITEMATICA", "SPONGE"),
        (folder / "structure.nbt", "MOJANG", "SPONGE"),
        (folder / "mcedit.schematic", "MCEDIT", "SPONGE"),
    ]
    corpus = [
        (CORPUS / "sponge/ryuzu__lobby.schem", "SPONGE", "MOJANG"),
        (CORPUS / "sponge/hcmapmaker__big-schem-test.schem", "SPONGE", "LITEMATICA"),
        (CORPUS / "litematica/st2arch__LS007_Universal_Cooper_MS_V5.litematic", "LITEMATICA", "SPONGE"),
        (CORPUS / "structure/anadv__city_center_1.nbt", "MOJANG", "SPONGE"),
        (CORPUS / "mcedit/worldpainter__Tree_Template_Grid.schematic", "MCEDIT", "SPONGE"),
    ]
    return [(path, "generated", s, t) for path, s, t in generated] + \
        [(path, "corpus", s, t) for path, s, t in corpus if path.exists()]


def output_floor(path, scratch, target_key):
    """gzip.compress(payload, 6) of what convert writes, in this process: the compression every
    route pays for the same output."""
    import qubra

    memory = io.BytesIO()
    qubra.convert(str(path), memory, format=target_key)
    payload = gzip.decompress(memory.getvalue())
    return best_of(2, lambda: gzip.compress(payload, 6)), len(payload)


def convert_table(folder, runs, scratch):
    print("### qubra.convert against the peers' route\n")
    print("From the path to the written file, each run a fresh process: `qubra.convert(source, dest)`")
    print("against the fastest route the peers give: amulet-nbt parses, NumPy decodes and encodes the")
    print("arrays a whole pass at a time (VarInts, Litematica's packed longs, MCEdit's id:data through the")
    print("pinned minecraft-data table; a structure's block list is read tag by tag, and written as one NumPy")
    print("record array inside amulet-nbt's document), and `gzip.compress(..., 6)` writes the file, as the")
    print("peers' save() does. 'gzip floor' is `gzip.compress(payload, 6)` alone of the payload convert")
    print(f"writes: both routes pay it. Best of {runs} interleaved runs (one run past a minute). Target: the peer route at least"
          f" {CONVERT_TARGET:.0f}x slower than convert.\n")
    print("| source | input | target | payload MB | gzip floor s | convert s | peer s | peer / convert | target met "
          "| convert / gzip floor |")
    print("|---|---|---|---:|---:|---:|---:|---:|---|---:|")
    for path, origin, source_key, target_key in conversions(folder):
        dest = scratch / f"converted{SUFFIX[target_key]}"
        peer_dest = scratch / f"peer{SUFFIX[target_key]}"
        floor, payload = output_floor(path, scratch, target_key)
        results = interleaved({"convert": ("convert", path, dest, source_key, target_key),
                               "peer": ("peer", path, peer_dest, source_key, target_key)}, runs)
        convert, peer = best(results["convert"]), best(results["peer"])
        ratio = peer / convert
        print(f"| `{path.name}` | {origin} | {target_key} | {payload / 1e6:.1f} | {floor:.3f} | {convert:.3f} "
              f"| {peer:.3f} | {ratio:.1f}x | {mark(ratio >= CONVERT_TARGET)} | {convert / floor:.2f}x |")
        for written in (dest, peer_dest):
            written.unlink(missing_ok=True)
    print()


def memory_table(folder, runs, scratch):
    source = folder / "sponge.schem"
    baseline = min(measure("baseline")[1] for _ in range(runs))
    dense = min(sample[1] for sample in interleaved({"dense": ("dense", source)}, runs)["dense"]) - baseline
    print("### Peak memory of qubra.convert\n")
    print(f"Peak RSS (VmHWM) of a fresh process converting `{source.name}` to each format, against that of a fresh")
    print("process doing `read_dense()` of the same file; each minus the peak of a process that only imports")
    print(f"qubra and numpy ({baseline / 1e6:.0f} MB). Smallest of {runs} runs. read_dense: {dense / 1e6:.1f} MB.")
    print(f"Target: convert within {MEMORY_TARGET}x of read_dense.\n")
    print("| target | written MB | convert peak - baseline MB | / read_dense | target met |")
    print("|---|---:|---:|---:|---|")
    for key, suffix in FORMATS:
        dest = scratch / f"memory{suffix}"
        peak = min(sample[1] for sample in interleaved({"c": ("convert", source, dest, "SPONGE", key)}, runs)["c"])
        extra = peak - baseline
        print(f"| {key} | {dest.stat().st_size / 1e6:.2f} | {extra / 1e6:.1f} | {extra / dense:.2f} "
              f"| {mark(extra / dense <= MEMORY_TARGET)} |")
        dest.unlink()
    print()


def main():
    folder = pathlib.Path(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    only = sys.argv[3].split(",") if len(sys.argv) > 3 else ["write", "convert", "memory"]
    mcedit = folder / "mcedit.schematic"
    if not mcedit.exists():
        from mcedit_bench import generate

        generate(mcedit, 256)
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                            cwd=HERE).stdout.strip()
    print("## Writing\n")
    print(f"Commit {commit}, {os.cpu_count()} cores, Python {platform.python_version()}; generated inputs of the side "
          f"given to run.sh. Load average before: {' '.join(f'{v:.1f}' for v in os.getloadavg())}.\n")
    with tempfile.TemporaryDirectory(dir=folder) as scratch:
        scratch = pathlib.Path(scratch)
        if "write" in only:
            write_table(folder, runs, scratch)
        if "convert" in only:
            convert_table(folder, runs, scratch)
        if "memory" in only:
            memory_table(folder, runs, scratch)
    print(f"Load average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}.\n")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--case":
        case_main(*sys.argv[2:7])
    else:
        main()
