import threading

import qubra
from conftest import PYPY, collect
from writers import Qbr, gz, sponge

FILES = [
    gz(Qbr().header((0, 0, 0), (99, 9, 9)).define("minecraft:stone[a=b]").run(2, 10_000).bytes()),
    gz(sponge(8, 8, 8, {"minecraft:air": 0, "minecraft:dirt": 1, "minecraft:sand": 2}, [i % 3 for i in range(512)])),
]


def read_all_files():
    for data in FILES:
        with qubra.open(data) as reader:
            reader.boundary()
            blocks = reader.read_full()
            assert blocks and blocks[0].state().name()
        with qubra.open(data) as reader:
            grid, palette = reader.read_dense()
            assert grid.any() and palette[1].name()
        with qubra.open(data) as reader:
            positions, _, palette = reader.read_sparse()
            assert len(positions) and palette[1].name()


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def traced_growth(action, warm_ups, rounds):
    """Bytes still allocated after `rounds` more calls of `action` than after the warm-ups.

    PyPy has no tracemalloc; there the process's resident memory stands in, which also
    counts the heap of the C++ core.
    """
    if PYPY:
        for _ in range(warm_ups + 1):
            action()
        collect()
        baseline = resident_bytes()
        for _ in range(rounds):
            action()
        collect()
        return resident_bytes() - baseline
    import tracemalloc

    action()
    collect()
    tracemalloc.start()
    for _ in range(warm_ups):
        action()
    collect()
    baseline = tracemalloc.get_traced_memory()[0]
    for _ in range(rounds):
        action()
    collect()
    grown = tracemalloc.get_traced_memory()[0] - baseline
    tracemalloc.stop()
    return grown


# Resident memory moves with the collector's own pages, so PyPy gets a coarser bound; a
# reader that kept what it read would still pass it within a few rounds.
TRACED_LIMIT = 8 << 20 if PYPY else 200_000


def test_repeated_reads_do_not_grow():
    grown = traced_growth(read_all_files, warm_ups=5, rounds=50)
    assert grown < TRACED_LIMIT, grown


def test_reader_dropped_on_another_thread_is_reported(monkeypatch):
    reports = []
    monkeypatch.setattr("sys.unraisablehook", lambda report: reports.append(report))
    holder = [qubra.open(FILES[0])]
    def drop():
        holder.clear()
        collect()  # PyPy reclaims the reader here, on this thread, only when asked

    thread = threading.Thread(target=drop)
    thread.start()
    thread.join()
    assert reports and isinstance(reports[0].exc_value, RuntimeError)
    assert "dropped on another thread" in str(reports[0].exc_value)


def test_nothing_is_printed_even_at_exit():
    import subprocess
    import sys

    script = (
        "import qubra\n"
        "r = qubra.open(b'')\n"
        "r.__enter__()\n"
        "try:\n    r.read_full()\nexcept RuntimeError:\n    pass\n"
        "leftover = qubra.open(b'')\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert done.stdout == "" and done.stderr == ""


def test_reading_the_corpus_again_and_again_does_not_grow(corpus):
    files = [path.read_bytes() for folder in ("sponge", "structure") for path in sorted((corpus / folder).iterdir())
             if path.stat().st_size < 200_000]

    def read_everything():
        for data in files:
            with qubra.open(data) as reader:
                try:
                    reader.boundary()
                    reader.read_full()
                except RuntimeError:
                    pass  # the files the format rules refuse

    grown = traced_growth(read_everything, warm_ups=1, rounds=3)
    assert len(files) > 50
    assert grown < (2 * TRACED_LIMIT if PYPY else 500_000), grown
