"""``qubra convert`` over the shared corpus: one process, a pool of two, and a two-worker Dask LocalCluster.

Usage: python cli_bench.py [SOURCE_FOLDER] [RUNS] [--copies N]   (qubra installed with its dask extra)
Writes a Markdown table to stdout. Each run is the installed command line in a fresh process,
timed from its start to its exit (pool or cluster start-up included), into an empty output
folder; the modes run interleaved, so load from elsewhere hits each alike. Files/s counts every
input (failures included), blocks/s the blocks of the converted ones; CPU is the user and system
time of the command and of the pool's workers (not measured for Dask, whose workers are children
of a fork server the command does not wait for).

The shared corpus converts in about a second on two cores, little more than what starting a
Dask cluster costs; ``--copies N`` runs over N copies of SOURCE_FOLDER instead (folders of
symbolic links in a temporary folder, the files read in place), so that start-up is a small share
of the run. The cluster's start-up is also measured alone: a fresh process that has imported the
command line starts the LocalCluster the command starts, and times it to the first result of
a trivial task, then the cluster's shutdown.
"""

import argparse
import json
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE.parents[1] / "shared" / "corpus"
MODES = {
    "--jobs 1": ["--jobs", "1"],
    "--jobs 2": ["--jobs", "2"],
    "--dask local (2 workers)": ["--jobs", "2", "--dask", "local"],
}
POOL_TARGET = 1.7  # throughput of --jobs 2 over --jobs 1
DASK_TARGET = 1.3  # time of --dask local over --jobs 2
# Run in a fresh process: what the command does before and after its Dask run, on its own.
STARTUP = """
import time
import qubra._cli.convert  # noqa: F401  (what the command has imported when its run starts)
from qubra._cli import dask_runner
start = time.perf_counter()
with dask_runner._client("local", 2) as client:
    client.submit(abs, -1, pure=False).result()
    first = time.perf_counter()
print(first - start, time.perf_counter() - first)
"""


def convert(source, arguments, scratch):
    out = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    command = [sys.executable, "-m", "qubra", "convert", str(source), "-o", str(out), *arguments]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    lines = [json.loads(line) for line in (out / "index.jsonl").read_text().splitlines()]
    shutil.rmtree(out)
    done = [line for line in lines if "error" not in line]
    return seconds, cpu, len(lines), len(done), sum(line["blocks"] for line in done)


def dask_startup():
    """(start to first result, shutdown) seconds of the LocalCluster, in a fresh process."""
    done = subprocess.run([sys.executable, "-c", STARTUP], capture_output=True, text=True, check=True)
    first, close = done.stdout.split()
    return float(first), float(close)


def copies_of(source, copies, scratch):
    """A folder of ``copies`` folders, each mirroring ``source`` with symbolic links to its files."""
    root = pathlib.Path(scratch) / "inputs"
    for copy in range(copies):
        for folder, _, names in os.walk(source):
            mirror = root / f"copy-{copy:02}" / pathlib.Path(folder).relative_to(source)
            mirror.mkdir(parents=True, exist_ok=True)
            for name in names:
                (mirror / name).symlink_to(pathlib.Path(folder, name).resolve())
    return root


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", nargs="?", type=pathlib.Path, default=CORPUS)
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--copies", type=int, default=1, help="run over this many copies of SOURCE")
    options = parser.parse_args()
    source, runs = options.source, options.runs
    load_before = os.getloadavg()
    times = {mode: [] for mode in MODES}
    cpu = {mode: [] for mode in MODES}
    startup = []
    counts = {}
    with tempfile.TemporaryDirectory() as scratch:
        inputs_folder = source if options.copies == 1 else copies_of(source, options.copies, scratch)
        for _ in range(runs):
            for mode, arguments in MODES.items():
                seconds, cpu_seconds, *counts[mode] = convert(inputs_folder, arguments, scratch)
                times[mode].append(seconds)
                cpu[mode].append(cpu_seconds)
            startup.append(dask_startup())
    load_after = os.getloadavg()

    inputs, converted, blocks = counts["--jobs 1"]
    assert all(value == counts["--jobs 1"] for value in counts.values()), counts
    median = {mode: statistics.median(values) for mode, values in times.items()}
    where = f"under {source.name}/" if options.copies == 1 else f"in {options.copies} copies of {source.name}/"
    print(f"{inputs} inputs {where} ({converted} converted, {inputs - converted} failed), "
          f"{blocks:,} blocks; median of {runs} runs; load average {load_before[0]:.1f} before, "
          f"{load_after[0]:.1f} after, on {os.cpu_count()} cores.\n")
    print("| Mode | Time (s) | CPU (s) | Files/s | Blocks/s | Throughput / --jobs 1 | Time / --jobs 2 |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for mode, seconds in median.items():
        cpu_text = "n/a" if "dask" in mode else f"{statistics.median(cpu[mode]):.2f}"
        print(f"| `{mode}` | {seconds:.2f} | {cpu_text} | {inputs / seconds:.1f} "
              f"| {blocks / seconds:,.0f} "
              f"| {median['--jobs 1'] / seconds:.2f}x | {seconds / median['--jobs 2']:.2f}x |")
    pool = median["--jobs 1"] / median["--jobs 2"]
    dask = median["--dask local (2 workers)"] / median["--jobs 2"]
    first = statistics.median(sample[0] for sample in startup)
    close = statistics.median(sample[1] for sample in startup)
    print(f"\n`--jobs 2` over `--jobs 1`: {pool:.2f}x the throughput (target at least {POOL_TARGET}x); "
          f"`--dask local` takes {dask:.2f}x the time of `--jobs 2` (target at most {DASK_TARGET}x).")
    print(f"The LocalCluster alone: {first:.2f} s from its start to the first result, {close:.2f} s to shut "
          f"down ({(first + close) / median['--dask local (2 workers)']:.0%} of the `--dask local` run).")
    print("Every run's times (s): " + "; ".join(f"{mode}: {', '.join(f'{t:.2f}' for t in values)}"
                                             for mode, values in times.items()))


if __name__ == "__main__":
    main()
