"""Litematica files from disk to blocks: qubra against gunzip and against litemapy, the one
Python reader of the format.

Usage: python litematica_bench.py INPUT_FOLDER [RUNS]   (run with the peers' virtual environment)
Inputs: the largest corpus .litematic and the generated regions.litematic of INPUT_FOLDER. Every
tool runs in a fresh process through bench/peers/jobs.py; the times include reading the file.
"""

import os
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE / "peers"))
import compare  # noqa: E402  (the peers' runner: fresh processes with memory and time limits)

CORPUS = HERE.parents[1] / "shared" / "corpus" / "litematica"
DENSE_TARGET = 2.0  # read_dense over gunzip
PEERS_TARGET = 50.0  # litemapy's route to the grid over read_dense
TOOLS = ["gunzip floor", "qubra read_full", "qubra read_dense", "litemapy load (litematic)",
         "litemapy block loop (litematic, dense)"]


def inputs(folder):
    found = [("generated", folder / "regions.litematic")]
    if CORPUS.exists():
        largest = max(CORPUS.glob("*.litematic"), key=lambda path: path.stat().st_size)
        found.insert(0, ("corpus", largest))
    return found


def main():
    folder = pathlib.Path(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print("## Litematica\n")
    print("From the file on disk: `gzip.decompress` of it (the floor), qubra's `read_full` (every block")
    print("as an object) and `read_dense` (the grid over the enclosing box), litemapy's `Schematic.load`")
    print("and its documented block loop (`region[x, y, z]` over `block_positions()`) filling the same")
    print(f"grid. Median of {runs} runs (one past a minute). Targets: read_dense within {DENSE_TARGET:.0f}x of")
    print(f"the floor; litemapy's route to the grid at least {PEERS_TARGET:.0f}x slower than read_dense.")
    print(f"Load average before: {' '.join(f'{v:.1f}' for v in os.getloadavg())}.\n")
    print("| input | tool | median s | positions or blocks | peak RSS MB | / floor | / read_dense |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for origin, path in inputs(folder):
        measured = {}
        for tool in TOOLS:
            result, error = compare.run(tool, path, runs)
            if result is None:
                print(f"| `{path.name}` ({origin}) | {tool} | n/a | | | {error} | |")
                continue
            measured[tool] = result
            seconds, count, peak = result
            floor = measured["gunzip floor"][0]
            dense = measured.get("qubra read_dense", (None,))[0]
            versus_dense = f"{seconds / dense:.1f}x" if dense else ""
            print(f"| `{path.name}` ({origin}) | {tool} | {seconds:.3f} | {count} | {peak:.0f} "
                  f"| {seconds / floor:.2f}x | {versus_dense} |")
    print(f"\nLoad average after: {' '.join(f'{v:.1f}' for v in os.getloadavg())}.\n")


if __name__ == "__main__":
    main()
