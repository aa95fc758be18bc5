"""What detection costs from Python: each generated input read with its format named and with
AUTO, by read_full and by read_dense, through the same kind of file object.

Usage: python python_bench.py FOLDER [RUNS]   (FOLDER holds the output of generate_inputs)
Each case runs in a fresh process; named and AUTO take turns run after run, so that load from
elsewhere hits both alike. Prints a Markdown table: the median seconds and AUTO / named.
"""

import os
import pathlib
import statistics
import subprocess
import sys

CASE = r"""
import sys, time, qubra
path, mode, kind = sys.argv[1], sys.argv[2], sys.argv[3]

class Named:
    def __init__(self, path, kind):
        self.handle, self.type = open(path, "rb"), kind
    def read(self, size):
        return self.handle.read(size)

source = Named(path, kind)
start = time.perf_counter()
with qubra.open(source) as reader:
    count = len(reader.read_full()) if mode == "read_full" else reader.read_dense()[0].size
print(f"{count} {time.perf_counter() - start}")
"""

FILES = [("sponge.schem", "SPONGE"), ("structure.nbt", "MOJANG"), ("blocks.qbr", "QBR"),
         ("regions.litematic", "LITEMATICA")]
TARGET = 1.2


def run(path, mode, kind):
    done = subprocess.run([sys.executable, "-c", CASE, str(path), mode, kind], check=True, capture_output=True,
                          text=True)
    count, seconds = done.stdout.split()
    return int(count), float(seconds)


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print("## Detection from Python\n")
    print("Each generated input from a file object over its path, with its format named (the object carrying")
    print("`type`) and detected (the same file object with `type` \"AUTO\"), by `read_full` and `read_dense`. Median of")
    print(f"{runs} interleaved runs in fresh processes. Target: AUTO / named within {TARGET}x. Load average")
    print(f"before: {' '.join(f'{v:.1f}' for v in os.getloadavg())}.\n")
    print("| input | key | operation | blocks or positions | named s | AUTO s | AUTO / named | target met |")
    print("|---|---|---|---:|---:|---:|---:|---|")
    for name, kind in FILES:
        path = folder / name
        for mode in ("read_full", "read_dense"):
            times = {kind: [], "AUTO": []}
            for _ in range(runs):
                for type_name in times:
                    count, seconds = run(path, mode, type_name)
                    times[type_name].append(seconds)
            named, detected = (statistics.median(times[key]) for key in (kind, "AUTO"))
            met = "yes" if detected / named <= TARGET else "**no**"
            print(f"| `{name}` | {kind} | {mode} | {count} | {named:.3f} | {detected:.3f} "
                  f"| {detected / named:.2f}x | {met} |")
    print()


if __name__ == "__main__":
    main()
