"""qubra's array export measured against gunzip, against itself on two threads, and against
the peers' fastest routes to the same dense grid.

Usage: python arrays_bench.py INPUT_FOLDER [RUNS] [threads]   (run with the peers' virtual environment)
With "threads" it prints only the two-threads table (qubra and numpy are all it needs).
Writes the Markdown tables to stdout. Every case runs in a fresh process that imports only
qubra and numpy before the clock starts, and every time includes reading the file from disk.
Cases that are compared are run interleaved, so that load from elsewhere hits both alike.
"""

import gzip
import os
import pathlib
import platform
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE.parents[1] / "shared" / "corpus"
SPONGE_CORPUS = ("sponge/hcmapmaker__big-schem-test.schem", "sponge/ryuzu__lobby.schem")
THREAD_REPEATS = 5
# Targets the tables quote: read time over the gunzip floor, and two threads over one.
DENSE_TARGET = {"Sponge": 1.2, "QBR": 1.2, "structure": 2.0}
SPARSE_TARGET = 2.0
THREADS_TARGET = 1.7
PEERS_TARGET = 50.0


def peak_rss():
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024  # bytes


def read_dense(path):
    import qubra

    with qubra.open(str(path)) as reader:
        grid, _ = reader.read_dense()
    return grid.nbytes


def read_sparse(path):
    import qubra

    with qubra.open(str(path)) as reader:
        positions, indices, _ = reader.read_sparse()
    return positions.nbytes + indices.nbytes


def gunzip(path):
    with open(path, "rb") as handle:
        return len(gzip.decompress(handle.read()))


WORK = {"dense": read_dense, "sparse": read_sparse, "floor": gunzip}


def in_threads(work, paths):
    """Total of work(path), one thread per path."""
    sizes = [0] * len(paths)

    def run(slot):
        sizes[slot] = work(paths[slot])

    threads = [threading.Thread(target=run, args=(slot,)) for slot in range(len(paths))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return sum(sizes)


def case_main(kind, paths):
    """One measurement in this fresh process; prints "seconds peak_rss_bytes size_bytes".
    kind: "baseline", or dense, sparse or floor, alone or prefixed with "sequential-" or
    "threads-" for several paths."""
    import numpy  # noqa: F401  (imported before the clock, like qubra)
    import qubra  # noqa: F401

    mode, _, name = kind.rpartition("-")
    start = time.perf_counter()
    if kind == "baseline":
        size = 0
    elif mode == "threads":
        size = in_threads(WORK[name], paths)
    else:
        size = sum(WORK[name](path) for path in paths)
    seconds = time.perf_counter() - start
    print(f"{seconds} {peak_rss()} {size}")


def measure(kind, *paths):
    done = subprocess.run([sys.executable, __file__, "--case", kind, *map(str, paths)], capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{kind} {paths}: {done.stderr.strip().splitlines()[-1:]}")
    seconds, peak, size = done.stdout.split()
    return float(seconds), int(peak), int(size)


def interleaved(cases, runs):
    """{name: [(seconds, peak, size), ...]} with the cases taking turns, run after run."""
    results = {name: [] for name in cases}
    for _ in range(runs):
        for name, arguments in cases.items():
            results[name].append(measure(*arguments))
    return results


def median_seconds(samples):
    return statistics.median(sample[0] for sample in samples)


def mark(ratio, target, higher_is_better=False):
    met = ratio >= target if higher_is_better else ratio <= target
    return "yes" if met else "**no**"


def inputs(folder):
    named = [("Sponge", "generated", folder / "sponge.schem"), ("structure", "generated", folder / "structure.nbt"),
             ("QBR", "generated", folder / "blocks.qbr")]
    if CORPUS.exists():
        named += [("Sponge", "corpus", CORPUS / name) for name in SPONGE_CORPUS]
    return named


def against_floor(folder, runs):
    print("### read_dense and read_sparse against gunzip\n")
    print("From the path to the arrays (`read_dense()`: order \"xyz\", automatic dtype), beside")
    print("`gzip.decompress(open(path, 'rb').read())`; all three times include reading the file.")
    print(f"Median of {runs} runs, interleaved. Target: read_dense within "
          f"{DENSE_TARGET['Sponge']}x of the floor for Sponge and QBR, {DENSE_TARGET['structure']}x for structure; "
          f"read_sparse within {SPARSE_TARGET}x.\n")
    print("| input | format | MB on disk | MB inflated | floor s | read_dense s | read_sparse s "
          "| dense / floor | target met | sparse / floor | target met |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---|---:|---|")
    memory = []
    for kind, origin, path in inputs(folder):
        results = interleaved({"floor": ("floor", path), "dense": ("dense", path), "sparse": ("sparse", path)}, runs)
        floor, dense, sparse = (median_seconds(results[name]) for name in ("floor", "dense", "sparse"))
        inflated = results["floor"][0][2]
        print(f"| `{path.name}` ({origin}) | {kind} | {path.stat().st_size / 1e6:.1f} | {inflated / 1e6:.1f} "
              f"| {floor:.3f} | {dense:.3f} | {sparse:.3f} "
              f"| {dense / floor:.2f}x | {mark(dense / floor, DENSE_TARGET[kind])} "
              f"| {sparse / floor:.2f}x | {mark(sparse / floor, SPARSE_TARGET)} |")
        memory.append((kind, origin, path, inflated, results["dense"]))
    print()
    return memory


def peak_memory(memory, runs):
    baseline = statistics.median(measure("baseline")[1] for _ in range(runs))
    print("### Peak memory of read_dense\n")
    print("Peak RSS of the fresh read_dense process (the largest of the runs above) minus that of a")
    print(f"process that only imports qubra and numpy ({baseline / 1e6:.0f} MB), against the grid's size;")
    print("for Sponge also against the grid plus twice the inflated document.\n")
    print("| input | format | grid MB | peak RSS - baseline MB | / grid | grid + 2 x inflated MB | / (grid + 2 x inflated) |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for kind, origin, path, inflated, samples in memory:
        grid = samples[0][2]
        extra = max(sample[1] for sample in samples) - baseline
        line = f"| `{path.name}` ({origin}) | {kind} | {grid / 1e6:.1f} | {extra / 1e6:.1f} | {extra / grid:.2f} |"
        if kind == "Sponge":
            bound = grid + 2 * inflated
            line += f" {bound / 1e6:.1f} | {extra / bound:.2f} |"
        else:
            line += " | |"
        print(line)
    print()


def two_threads(folder, runs):
    print("### Two threads\n")
    print("Two files (a generated file and a copy of it under another path): one thread reading them")
    print("one after the other, against two threads reading one each. Throughput ratio = sequential")
    print(f"time / threaded time, median of {runs} interleaved rounds of fresh processes. Each round")
    print("also runs gzip.decompress of the same two files both ways (zlib lets go of the GIL too):")
    print("its ratio is how much of the two cores the machine gave at that moment, and read_dense's")
    print(f"ratio over it is how well read_dense used them. Target for read_dense: >= {THREADS_TARGET}x on 2 cores.\n")
    print("| files | sequential s | two threads s | read_dense ratio | gzip.decompress ratio "
          "| read_dense / gzip.decompress | target met |")
    print("|---|---:|---:|---:|---:|---:|---|")
    for name in ("sponge.schem", "blocks.qbr", "structure.nbt"):
        original = folder / name
        copy = folder / f"copy-of-{name}"
        shutil.copyfile(original, copy)
        results = interleaved({f"{mode}-{work}": (f"{mode}-{work}", original, copy)
                               for work in ("dense", "floor") for mode in ("sequential", "threads")}, runs)
        copy.unlink()
        ratio = {work: median_seconds(results[f"sequential-{work}"]) / median_seconds(results[f"threads-{work}"])
                 for work in ("dense", "floor")}
        print(f"| `{name}` twice | {median_seconds(results['sequential-dense']):.3f} "
              f"| {median_seconds(results['threads-dense']):.3f} | {ratio['dense']:.2f}x | {ratio['floor']:.2f}x "
              f"| {ratio['dense'] / ratio['floor']:.2f} | {mark(ratio['dense'], THREADS_TARGET, True)} |")
    print()


PEER_TOOLS = ["qubra read_dense", "schempy (raw block data)", "nbtlib (dense)", "amulet-nbt (dense)"]


def peers(folder, runs):
    sys.path.insert(0, str(HERE / "peers"))
    import compare  # the peers' runner: a fresh process per run, with memory and time limits

    path = folder / "sponge.schem"
    print("### Peers to the same dense grid\n")
    print(f"`{path.name}` (generated): from the file on disk to a C-contiguous x, y, z grid of palette")
    print("indices (the peers keep the file's own palette numbering), each tool in a fresh process through")
    print(f"`bench/peers/jobs.py`, median of {runs} runs (one run past a minute). Target: qubra at least")
    print(f"{PEERS_TARGET:.0f}x faster.\n")
    print("| tool | median s | positions | peak RSS MB | time / qubra read_dense | target met |")
    print("|---|---:|---:|---:|---:|---|")
    qubra_seconds = None
    for tool in PEER_TOOLS:
        result, error = compare.run(tool, path, runs)
        if result is None:
            print(f"| {tool} | n/a | | | {error} | |")
            continue
        seconds, positions, peak = result
        qubra_seconds = qubra_seconds or seconds
        ratio = seconds / qubra_seconds
        met = "" if tool.startswith("qubra") else mark(ratio, PEERS_TARGET, True)
        print(f"| {tool} | {seconds:.3f} | {positions} | {peak:.0f} | {ratio:.1f}x | {met} |")
    print()


def machine():
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return platform.machine()


def load_average():
    return " ".join(f"{value:.1f}" for value in os.getloadavg())


def main():
    folder = pathlib.Path(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True,
                            cwd=HERE).stdout.strip()
    busy = os.getloadavg()[0] >= 0.5  # something else was running when this started
    if sys.argv[3:] == ["threads"]:
        print(f"Commit {commit}, {machine()}, {os.cpu_count()} cores, Python {platform.python_version()}. "
              f"Load average before: {load_average()}.\n")
        two_threads(folder, max(runs, THREAD_REPEATS))
        print(f"Load average after: {load_average()}.\n")
        return
    print("## Arrays\n")
    print(f"Commit {commit}, {machine()}, {os.cpu_count()} cores, Python {platform.python_version()}; "
          f"generated inputs of the side given to run.sh. Load average before: {load_average()}"
          f"{' (the machine was shared with other work)' if busy else ''}.\n")
    memory = against_floor(folder, runs)
    peak_memory(memory, runs)
    two_threads(folder, max(runs, THREAD_REPEATS))
    peers(folder, runs)
    print(f"Load average after: {load_average()}.\n")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--case":
        case_main(sys.argv[2], sys.argv[3:])
    else:
        main()
