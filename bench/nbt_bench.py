"""qubra.nbt.loads against the NBT packages on PyPI, on the largest corpus documents.

Usage: python bench/nbt_bench.py [CORPUS] [RUNS]

Every route gets the document's decompressed bytes in memory, so that parsing is what is
compared (inflating costs every route the same). Each figure is the best of RUNS, in MB/s
of decompressed NBT; the ratios are qubra's speed over the peer's, within this one run, the
routes taking turns. "best compiled" is qubra over the fastest compiled route that hands
over Python values (amulet-nbt walked, rapidnbt, nbt2dict); amulet-nbt's tree makes none.
Routes:
- qubra: qubra.nbt.loads -> tagged Python values (dict/list/int/float/str, NumPy arrays).
- nbtlib (pure Python): nbtlib.File.parse -> tagged Python values.
- amulet-nbt (C++ via Cython): amulet_nbt.load wraps a C++ tree whose Python values are
  made on access ("tree"); "walked" also visits every value, as a user reading it all does.
- rapidnbt (C++ via pybind11): CompoundTag.from_binary_nbt then .to_dict() (Python values).
- nbt2dict (C): parse_nbt -> plain dict of plain values (no tags kept; big-endian only).
"""

import io
import pathlib
import sys
import time
import zlib

import qubra.nbt

ROOT = pathlib.Path(__file__).resolve().parents[1]
CORPUS = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "shared" / "corpus"
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5


def plain_bytes(path):
    data = path.read_bytes()
    return zlib.decompressobj(wbits=31).decompress(data) if data[:2] == b"\x1f\x8b" else data


def largest(pattern, count):
    files = [p for p in CORPUS.glob(pattern) if p.is_file()]
    return sorted(files, key=lambda p: len(plain_bytes(p)), reverse=True)[:count]


def routes():
    found = {"qubra": lambda data, little: qubra.nbt.loads(data, little_endian=little)}
    try:
        import nbtlib

        found["nbtlib"] = lambda data, little: nbtlib.File.parse(
            io.BytesIO(data), byteorder="little" if little else "big"
        )
    except ImportError:
        pass
    try:
        import amulet_nbt

        def amulet_walk(tag):
            if isinstance(tag, amulet_nbt.CompoundTag):
                return {key: amulet_walk(value) for key, value in tag.items()}
            if isinstance(tag, amulet_nbt.ListTag):
                return [amulet_walk(value) for value in tag]
            if isinstance(tag, amulet_nbt.AbstractBaseArrayTag):
                return tag.np_array
            return tag.py_data

        found["amulet-nbt tree"] = lambda data, little: amulet_nbt.load(
            data, compressed=False, little_endian=little
        )
        found["amulet-nbt walked"] = lambda data, little: amulet_walk(
            amulet_nbt.load(data, compressed=False, little_endian=little).compound
        )
    except ImportError:
        pass
    try:
        import rapidnbt

        found["rapidnbt to_dict"] = lambda data, little: rapidnbt.CompoundTag.from_binary_nbt(
            data, little_endian=little
        ).to_dict()
    except ImportError:
        pass
    try:
        import nbt2dict

        def nbt2dict_route(data, little):
            if little:
                raise NotImplementedError("big-endian only")
            return nbt2dict.parse_nbt(data)

        found["nbt2dict"] = nbt2dict_route
    except ImportError:
        pass
    return found


COMPILED = ("amulet-nbt walked", "rapidnbt to_dict", "nbt2dict")


def best_seconds(found, data, little):
    """The best seconds of each route (or the exception it raised), the routes taking turns."""
    seconds = {}
    for _ in range(RUNS):
        for name, route in found.items():
            if isinstance(seconds.get(name), Exception):
                continue
            start = time.perf_counter()
            try:
                route(data, little)
            except Exception as error:  # a peer that cannot read this file
                seconds[name] = error
                continue
            seconds[name] = min(seconds.get(name, float("inf")), time.perf_counter() - start)
    return seconds


def main():
    files = largest("sponge/*", 2) + largest("litematica/*", 1) + largest("structure/*", 1)
    files += largest("bedrock/*", 2)
    found = routes()
    names = list(found)
    print(f"NBT parsing, best of {RUNS}; MB/s of decompressed NBT (qubra's speed-up in brackets)")
    print()
    print("| file | MB | " + " | ".join(names) + " | best compiled |")
    print("|---|---:|" + "---:|" * (len(names) + 1))
    for path in files:
        data = plain_bytes(path)
        little = path.suffix == ".mcstructure"
        seconds = best_seconds(found, data, little)
        mb = len(data) / 1e6
        cells = []
        for name in names:
            taken = seconds[name]
            if isinstance(taken, Exception):
                cells.append("fails")
            elif name == "qubra":
                cells.append(f"{mb / taken:.0f}")
            else:
                cells.append(f"{mb / taken:.0f} ({taken / seconds['qubra']:.1f}x)")
        compiled = [seconds[n] for n in COMPILED if isinstance(seconds.get(n), float)]
        cells.append(f"{min(compiled) / seconds['qubra']:.1f}x" if compiled else "-")
        print(f"| {path.parent.name}/{path.name} | {mb:.1f} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
