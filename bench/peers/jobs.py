"""One job per tool: from the file on disk to every non-air block in Python, as a position
plus the tool's own block-state value (which carries the name and the properties).

Usage: python jobs.py TOOL FILE  ->  prints "blocks seconds peak_rss_mb"
The dense jobs instead end at a NumPy grid of palette indices over the box, and count its positions.
Each tool's loop follows its own documentation; tools without a schematic reader for the
format (nbtlib, amulet-nbt) decode the NBT the straightforward way.
"""

import pathlib
import resource
import sys
import time

AIR = {"minecraft:air", "minecraft:cave_air", "minecraft:void_air"}


def sponge_layout(schematic):
    """(width, height, length, palette compound, block data) of a flat or nested Sponge file."""
    blocks = schematic["Blocks"] if "Blocks" in schematic else None
    palette = blocks["Palette"] if blocks is not None else schematic["Palette"]
    data = blocks["Data"] if blocks is not None else schematic["BlockData"]
    return schematic["Width"], schematic["Height"], schematic["Length"], palette, data


def decode_sponge(width, length, names, data):
    """VarInt block data in YZX order to (x, y, z, name) for the non-air blocks."""
    out = []
    value = shift = index = 0
    plane = width * length
    for byte in data:
        value |= (byte & 0x7F) << shift
        if byte & 0x80:
            shift += 7
            continue
        name = names[value]
        if name not in AIR:
            out.append((index % width, index // plane, index // width % length, name))
        index += 1
        value = shift = 0
    return out


def qubra_job(path):
    import qubra

    with qubra.open(str(path)) as reader:
        return reader.read_full()


def qubra_bulks_job(path):
    import qubra

    out = []
    with qubra.open(str(path)) as reader:
        for bulk in reader.iter_bulks():
            out.extend(bulk)
    return out


def schempy_job(path):
    from schempy import Schematic

    schematic = Schematic.from_file(pathlib.Path(path))
    out = []
    for x, y, z in schematic.iter_block_positions():
        block = schematic.get_block(x, y, z)
        if block.id not in AIR:
            out.append((x, y, z, block))
    return out


def mcschematic_job(path):
    import mcschematic

    structure = mcschematic.MCSchematic(str(path)).getStructure()
    return [(position, state) for position, state in structure.blockStateIterator()
            if state.split("[")[0] not in AIR]


def litemapy_sponge_job(path):
    import nbtlib
    from litemapy import Region

    root = nbtlib.load(path)
    region, _ = Region.from_sponge_nbt(root.get("Schematic", root))
    return [(position, region[position]) for position in region.block_positions()
            if region[position].id not in AIR]


def litemapy_structure_job(path):
    import nbtlib
    from litemapy import Region

    region, _ = Region.from_structure_nbt(nbtlib.load(path))
    return [(position, region[position]) for position in region.block_positions()
            if region[position].id not in AIR]


def litemapy_litematic_load_job(path):
    from litemapy import Schematic

    schematic = Schematic.load(str(path))
    return [None] * sum(region.volume() for region in schematic.regions.values())


def litematic_enclosure(regions):
    """(lowest corner, shape) of the box enclosing every region, in schematic coordinates."""
    low = [min(r.min_schem_x() for r in regions), min(r.min_schem_y() for r in regions),
           min(r.min_schem_z() for r in regions)]
    high = [max(r.max_schem_x() for r in regions), max(r.max_schem_y() for r in regions),
            max(r.max_schem_z() for r in regions)]
    return low, tuple(h - lo + 1 for lo, h in zip(low, high))


def litemapy_litematic_dense_job(path):
    """litemapy's documented loop (region[x, y, z] over block_positions()) into one grid over the
    enclosing box, later regions' blocks over earlier ones, air left as 0."""
    import numpy as np
    from litemapy import Schematic

    regions = list(Schematic.load(str(path)).regions.values())
    (low_x, low_y, low_z), shape = litematic_enclosure(regions)
    grid = np.zeros(shape, dtype=np.uint32)
    indices = {}
    for region in regions:
        for x, y, z in region.block_positions():
            state = region[x, y, z]
            if state.id in AIR:
                continue
            index = indices.setdefault(state, len(indices) + 1)
            grid[region.x + x - low_x, region.y + y - low_y, region.z + z - low_z] = index
    return grid


def nbtlib_sponge_job(path):
    import nbtlib

    root = nbtlib.load(path)
    width, _, length, palette, data = sponge_layout(root.get("Schematic", root))
    names = {int(number): name for name, number in palette.items()}
    return decode_sponge(int(width), int(length), names, data.tobytes())


def amulet_sponge_job(path):
    import amulet_nbt

    root = amulet_nbt.load(str(path)).compound
    schematic = root["Schematic"] if "Schematic" in root else root
    width, _, length, palette, data = sponge_layout(schematic)
    names = {number.py_int: name for name, number in palette.items()}
    return decode_sponge(width.py_int, length.py_int, names, data.np_array.tobytes())


def nbtlib_structure_job(path):
    import nbtlib

    root = nbtlib.load(path)
    palette = [(str(entry["Name"]), dict(entry.get("Properties", {}))) for entry in root["palette"]]
    out = []
    for block in root["blocks"]:
        state = palette[int(block["state"])]
        if state[0] not in AIR:
            x, y, z = (int(v) for v in block["pos"])
            out.append((x, y, z, state))
    return out


def amulet_structure_job(path):
    import amulet_nbt

    root = amulet_nbt.load(str(path)).compound
    palette = []
    for entry in root["palette"]:
        properties = entry["Properties"] if "Properties" in entry else {}
        palette.append((entry["Name"].py_str, {k: v.py_str for k, v in properties.items()}))
    out = []
    for block in root["blocks"]:
        state = palette[block["state"].py_int]
        if state[0] not in AIR:
            x, y, z = (v.py_int for v in block["pos"])
            out.append((x, y, z, state))
    return out


def nbt_structure_utils_job(path):
    from nbt_structure_utils import NBTStructure

    structure = NBTStructure(str(path))
    out = []
    for position, block in structure.blocks.items():
        state = structure.palette[block.state]
        if state.name not in AIR:
            out.append((position, state))
    return out


def qubra_dense_job(path):
    import qubra

    with qubra.open(str(path)) as reader:
        grid, _ = reader.read_dense()
    return grid


def sponge_grid(values, width, height, length):
    """Sponge's Y, Z, X index order to a C-contiguous X, Y, Z grid like read_dense's, in the
    smallest unsigned type that holds every index (as read_dense picks)."""
    import numpy as np

    values = values.astype(np.min_scalar_type(int(values.max())), copy=False)
    return np.ascontiguousarray(values.reshape(height, length, width).transpose(2, 0, 1))


def decode_varints(data):
    """Every VarInt of a uint8 array, a whole pass at a time: a byte below 128 ends a value, so
    the ends give every value's first byte; then the second bytes of the values that have one,
    and so on, each adding its low seven bits seven places higher."""
    import numpy as np

    ends = np.flatnonzero(data < 0x80)
    if len(ends) == len(data):  # palettes of up to 128 states: one byte per value
        return data
    starts = np.empty_like(ends)
    starts[0] = 0
    starts[1:] = ends[:-1] + 1
    values = (data[starts] & 0x7F).astype(np.uint32)
    longer = np.flatnonzero(ends > starts)
    place = 1
    while len(longer):
        at = starts[longer] + place
        values[longer] |= (data[at] & 0x7F).astype(np.uint32) << np.uint32(7 * place)
        longer = longer[ends[longer] > at]
        place += 1
    return values


def schempy_dense_job(path):
    from schempy import Schematic

    # from_file decodes the block data into an int64 array in Y, Z, X order (in Python);
    # get_raw_block_data is its public way to that array.
    schematic = Schematic.from_file(pathlib.Path(path))
    return sponge_grid(schematic.get_raw_block_data(), schematic.width, schematic.height, schematic.length)


def nbtlib_dense_job(path):
    import nbtlib
    import numpy as np

    root = nbtlib.load(path)
    width, height, length, _, data = sponge_layout(root.get("Schematic", root))
    values = decode_varints(np.asarray(data).view(np.uint8))  # nbtlib's ByteArray is an int8 ndarray
    return sponge_grid(values, int(width), int(height), int(length))


def amulet_dense_job(path):
    import amulet_nbt

    root = amulet_nbt.load(str(path)).compound
    schematic = root["Schematic"] if "Schematic" in root else root
    width, height, length, _, data = sponge_layout(schematic)
    values = decode_varints(data.np_array.view("uint8"))
    return sponge_grid(values, width.py_int, height.py_int, length.py_int)


def gunzip_floor(path):
    import zlib

    return zlib.decompress(pathlib.Path(path).read_bytes(), 31)


JOBS = {
    "qubra read_full": qubra_job,
    "qubra iter_bulks": qubra_bulks_job,
    "qubra read_dense": qubra_dense_job,
    "schempy (raw block data)": schempy_dense_job,
    "nbtlib (dense)": nbtlib_dense_job,
    "amulet-nbt (dense)": amulet_dense_job,
    "schempy": schempy_job,
    "mcschematic": mcschematic_job,
    "litemapy (sponge)": litemapy_sponge_job,
    "litemapy (structure)": litemapy_structure_job,
    "litemapy load (litematic)": litemapy_litematic_load_job,
    "litemapy block loop (litematic, dense)": litemapy_litematic_dense_job,
    "nbtlib (sponge)": nbtlib_sponge_job,
    "amulet-nbt (sponge)": amulet_sponge_job,
    "nbtlib (structure)": nbtlib_structure_job,
    "amulet-nbt (structure)": amulet_structure_job,
    "nbt-structure-utils": nbt_structure_utils_job,
}


def import_libraries():
    """Imports every library up front, so that no tool's time includes an import."""
    import importlib

    for name in ("qubra", "nbtlib", "amulet_nbt", "schempy", "mcschematic", "litemapy", "nbt_structure_utils"):
        try:
            importlib.import_module(name)
        except ImportError:
            pass


def main():
    tool, path = sys.argv[1], sys.argv[2]
    import_libraries()
    if tool == "gunzip floor":
        start = time.perf_counter()
        count = len(gunzip_floor(path))
    elif tool == "object floor":
        import numpy

        count = int(sys.argv[3])
        start = time.perf_counter()
        # The fastest way Python makes N objects: a C loop making floats into a list.
        objects = numpy.ones(count).tolist()
        del objects
    else:
        start = time.perf_counter()
        blocks = JOBS[tool](path)
        count = blocks.size if hasattr(blocks, "shape") else len(blocks)  # a grid counts its positions
        del blocks
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{count} {seconds} {peak}")


if __name__ == "__main__":
    main()
