"""End-to-end rate of qubra from Python: file on disk to a list of PyBlock objects.

Usage: python3 bench/python_bench.py FOLDER   (FOLDER holds the output of generate_inputs)
Each case runs in a fresh process so that its peak RSS is its own.
"""

import pathlib
import subprocess
import sys

CASE = r"""
import resource, sys, time, qubra
path, mode, kind = sys.argv[1], sys.argv[2], sys.argv[3]

class Named:
    def __init__(self, path, kind):
        self.handle, self.type = open(path, "rb"), kind
    def read(self, size):
        return self.handle.read(size)

source = path if kind == "AUTO" else Named(path, kind)
start = time.perf_counter()
with qubra.open(source) as reader:
    if mode == "read_full":
        count = len(reader.read_full())
    else:
        count = 0
        for bulk in reader.iter_bulks():
            count += len(bulk)
elapsed = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"{count} {elapsed} {peak}")
"""

FILES = [("sponge.schem", "SPONGE"), ("structure.nbt", "MOJANG"), ("blocks.qbr", "QBR")]


def run(path, mode, kind):
    output = subprocess.run([sys.executable, "-c", CASE, str(path), mode, kind], check=True, capture_output=True,
                            text=True).stdout.split()
    return int(output[0]), float(output[1]), float(output[2])


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    print(f"{'file':15} {'type':7} {'operation':11} {'blocks':>10} {'seconds':>8} {'M blocks/s':>11} {'peak RSS MB':>12}")
    for name, kind in FILES:
        for type_name in (kind, "AUTO"):
            for mode in ("read_full", "iter_bulks"):
                count, seconds, peak = run(folder / name, mode, type_name)
                print(f"{name:15} {type_name:7} {mode:11} {count:10} {seconds:8.2f} {count / seconds / 1e6:11.2f} {peak:12.0f}")


if __name__ == "__main__":
    main()
