"""``qubra convert`` over the shared corpus: one process, a pool of two, and a two-worker Dask LocalCluster.

Usage: python cli_bench.py [SOURCE_FOLDER] [RUNS]   (qubra installed with its dask extra)
Writes a Markdown table to stdout. Each run is the installed command line in a fresh process,
timed from its start to its exit (pool or cluster start-up included), into an empty output
folder; the modes run interleaved, so load from elsewhere hits each alike. Files/s counts every
input (failures included), blocks/s the blocks of the converted ones; CPU is the user and system
time of the command and of the pool's workers (not measured for Dask, whose workers are children
of a fork server the command does not wait for).
"""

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


def main():
    source = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else CORPUS
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    load_before = os.getloadavg()
    times = {mode: [] for mode in MODES}
    cpu = {mode: [] for mode in MODES}
    counts = {}
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(runs):
            for mode, arguments in MODES.items():
                seconds, cpu_seconds, *counts[mode] = convert(source, arguments, scratch)
                times[mode].append(seconds)
                cpu[mode].append(cpu_seconds)
    load_after = os.getloadavg()

    inputs, converted, blocks = counts["--jobs 1"]
    assert all(value == counts["--jobs 1"] for value in counts.values()), counts
    median = {mode: statistics.median(values) for mode, values in times.items()}
    print(f"{inputs} inputs under {source.name}/ ({converted} converted, {inputs - converted} failed), "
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
    print(f"\n`--jobs 2` over `--jobs 1`: {pool:.2f}x the throughput (target at least {POOL_TARGET}x); "
          f"`--dask local` takes {dask:.2f}x the time of `--jobs 2` (target at most {DASK_TARGET}x).")
    print("Every run's times (s): " + "; ".join(f"{mode}: {', '.join(f'{t:.2f}' for t in values)}"
                                             for mode, values in times.items()))


if __name__ == "__main__":
    main()
