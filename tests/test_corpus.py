"""Every Sponge and structure file of the shared corpus, read through every kind of input."""

import gzip
import pathlib

import numpy as np
import pytest
import qubra
from conftest import PYPY


def expected_failures():
    """The files the readers refuse, with the exact message (shared with the C++ suite)."""
    table = pathlib.Path(__file__).with_name("corpus_failures.tsv")
    rows = (line.split("\t", 1) for line in table.read_text(encoding="utf-8").splitlines())
    return {row[0]: row[1] for row in rows if len(row) == 2 and not row[0].startswith("#")}


EXPECTED_FAILURES = expected_failures()
# Positions; larger boxes are read once, by path, to keep the suite quick. PyPy calls each
# value's methods through its C API emulation, microseconds a call, so it compares fewer.
LARGE = 200_000 if PYPY else 2_000_000


class Typed:
    def __init__(self, handle, type_name):
        self.handle, self.type = handle, type_name

    def read(self, size):
        return self.handle.read(size)


def summary(reader):
    with reader:
        box = str(reader.boundary())
        return box, [(str(b.position()), str(b.state())) for b in reader.read_full()]


def corpus_files(corpus):
    return sorted(p for folder in ("sponge", "structure") for p in (corpus / folder).iterdir())


def test_every_file(corpus):
    files = corpus_files(corpus)
    assert len(files) > 50
    for path in files:
        name = f"{path.parent.name}/{path.name}"
        format_name = "SPONGE" if path.parent.name == "sponge" else "MOJANG"
        if name in EXPECTED_FAILURES:
            with qubra.open(Typed(open(path, "rb"), format_name)) as reader:
                with pytest.raises(RuntimeError) as error:
                    reader.boundary()
            assert str(error.value) == EXPECTED_FAILURES[name]
            with qubra.open(str(path)) as reader:
                with pytest.raises(RuntimeError, match=r"^No matching format found(\n|$)"):
                    reader.read_full()
            continue
        with qubra.open(str(path)) as reader:
            box = reader.boundary()
            volume = box.d_x() * box.d_y() * box.d_z()
            if volume > LARGE:
                count = sum(len(bulk) for bulk in reader.iter_bulks())
                assert count <= volume, name
                continue
        expected = summary(qubra.open(str(path)))
        assert summary(qubra.open(path.read_bytes())) == expected, name
        with open(path, "rb") as handle:
            assert summary(qubra.open(Typed(handle, format_name.lower()))) == expected, name
        with qubra.open(str(path)) as reader:
            bulks = [bulk for bulk in reader.iter_bulks()]
        assert all(len(bulk) <= 1024 for bulk in bulks)
        assert sum(len(bulk) for bulk in bulks) == len(expected[1]), name


def arrays(source, key):
    """The box, the grid and the palette's text, or the error's text."""
    try:
        with qubra.open(source, format=key) as reader:
            box = str(reader.boundary())
            grid, palette = reader.read_dense(max_bytes=None)
            return box, grid, [str(state) for state in palette]
    except RuntimeError as error:
        return str(error)


def same_arrays(a, b):
    if isinstance(a, str) or isinstance(b, str):
        return a == b
    return a[0] == b[0] and np.array_equal(a[1], b[1]) and a[2] == b[2]


def test_plain_documents_read_as_their_gzip(corpus):
    """Every file decompressed reads as the file does, with its key and detected."""
    files = corpus_files(corpus)
    for path in files:
        name = f"{path.parent.name}/{path.name}"
        key = "SPONGE" if path.parent.name == "sponge" else "MOJANG"
        compressed = path.read_bytes()
        plain = gzip.decompress(compressed)
        expected = arrays(compressed, key)
        assert same_arrays(arrays(plain, key), expected), name
        if isinstance(expected, str) or expected[1].size <= LARGE:
            assert same_arrays(arrays(plain, "AUTO"), arrays(compressed, "AUTO")), name
    # The game shipped these uncompressed.
    shipped = sorted((corpus / "other").glob("mc112__*.nbt"))
    assert len(shipped) == 3
    for path in shipped:
        plain = path.read_bytes()
        expected = arrays(gzip.compress(plain), "MOJANG")
        assert not isinstance(expected, str)
        for key in ("MOJANG", "AUTO"):
            assert same_arrays(arrays(plain, key), expected), path.name
