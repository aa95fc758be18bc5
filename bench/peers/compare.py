"""Runs every tool on every input in fresh processes and prints one table per input.

Usage: python compare.py INPUT_FOLDER [RUNS]   (run with the peers' virtual environment)
Writes the tables to stdout as Markdown. A tool that cannot read an input shows its error.
"""

import pathlib
import resource
import statistics
import subprocess
import sys

HERE = pathlib.Path(__file__).parent
CORPUS = HERE.parents[2] / "shared" / "corpus"

SPONGE_TOOLS = ["qubra read_full", "qubra iter_bulks", "schempy", "mcschematic", "litemapy (sponge)",
                "nbtlib (sponge)", "amulet-nbt (sponge)"]
STRUCTURE_TOOLS = ["qubra read_full", "qubra iter_bulks", "litemapy (structure)", "nbtlib (structure)",
                   "amulet-nbt (structure)", "nbt-structure-utils"]
QBR_TOOLS = ["qubra read_full", "qubra iter_bulks"]


MEMORY_LIMIT = 16 << 30  # bytes; a tool that needs more is reported, not allowed to sink the machine
TIME_LIMIT = 900  # seconds per run


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def run(tool, path, runs, *extra):
    """Median seconds, block count and peak RSS of `runs` runs, or the error text."""
    results = []
    for _ in range(runs):
        try:
            done = subprocess.run([sys.executable, str(HERE / "jobs.py"), tool, str(path), *extra],
                                  capture_output=True, text=True, timeout=TIME_LIMIT, preexec_fn=limit_memory)
        except subprocess.TimeoutExpired:
            return None, f"over {TIME_LIMIT} s"
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines() or [f"exit {done.returncode}"]
            return None, lines[-1][:80]
        count, seconds, peak = done.stdout.split()
        results.append((float(seconds), int(count), float(peak)))
        if float(seconds) > 60:  # one run of a slow tool is enough to rank it
            break
    seconds = statistics.median(r[0] for r in results)
    return (seconds, results[0][1], max(r[2] for r in results)), None


def table(title, path, tools, runs):
    """One table: every tool, then the two floors; qubra's rows also over each floor."""
    print(f"### {title}\n")
    print(f"`{path.name}`, {path.stat().st_size / 1e6:.1f} MB on disk\n")
    measured = {tool: run(tool, path, runs) for tool in tools}
    full, _ = measured["qubra read_full"]
    # In the order of the columns.
    floors = {"object floor": run("object floor", path, runs, str(full[1]))[0],
              "gunzip floor": run("gunzip floor", path, runs)[0]}
    print("| tool | median s | blocks | M blocks/s | peak RSS MB | time / qubra read_full "
          "| / object floor | / gunzip floor |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for tool in tools:
        result, error = measured[tool]
        if result is None:
            print(f"| {tool} | n/a | | | | {error} | | |")
            continue
        seconds, blocks, peak = result
        over = " | "
        if tool.startswith("qubra"):
            over = " | ".join(f"{seconds / floors[name][0]:.2f}x" for name in floors)
        print(f"| {tool} | {seconds:.3f} | {blocks} | {blocks / seconds / 1e6:.2f} | {peak:.0f} "
              f"| {seconds / full[0]:.1f}x | {over} |")
    for name, (seconds, _, peak) in floors.items():
        what = ("zlib inflate of the file" if name == "gunzip floor"
                else f"numpy.ones({full[1]}).tolist()")
        print(f"| {name} ({what}) | {seconds:.3f} | | | {peak:.0f} | {seconds / full[0]:.2f}x | | |")
    print()


def main():
    folder = pathlib.Path(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    # The structure tables come last: their peers need many GiB, and the machine reclaiming
    # that memory afterwards slows whatever is measured next.
    table("Sponge schematic (generated)", folder / "sponge.schem", SPONGE_TOOLS, runs)
    table("QBR (generated)", folder / "blocks.qbr", QBR_TOOLS, runs)
    if CORPUS.exists():
        for name in ("sponge/hcmapmaker__big-schem-test.schem", "sponge/ryuzu__lobby.schem"):
            table(f"Corpus: {name}", CORPUS / name, SPONGE_TOOLS, runs)
    table("Structure file (generated)", folder / "structure.nbt", STRUCTURE_TOOLS, runs)
    if CORPUS.exists():
        largest = max((CORPUS / "structure").iterdir(), key=lambda p: p.stat().st_size)
        table(f"Corpus: structure/{largest.name}", largest, STRUCTURE_TOOLS, runs)

if __name__ == "__main__":
    main()
