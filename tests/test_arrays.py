"""read_dense and read_sparse against the block API, across formats, orders and dtypes."""

import io
import pathlib
import threading

import numpy as np
import pytest
import qubra
from conftest import PYPY
from test_corpus import EXPECTED_FAILURES
from writers import Nbt, Qbr, gz, sponge, structure

ORDERS = ["xyz", "xzy", "yxz", "yzx", "zxy", "zyx"]
LARGE = 2_000_000  # positions; larger corpus boxes are checked in one order only
# PyPy calls each value's methods through its C API emulation, microseconds a call: above
# this many positions it checks the two array forms against each other, not block by block.
BLOCK_BY_BLOCK = 200_000 if PYPY else None


class Named(io.BytesIO):
    def __init__(self, data, type_name):
        super().__init__(data)
        self.type = type_name


def reference(source):
    """Box, positions and state texts of every block, from the block API."""
    with qubra.open(source) as reader:
        box = reader.boundary()
        blocks = reader.read_full()
    positions = np.array([(b.position().x(), b.position().y(), b.position().z()) for b in blocks], np.int64)
    return box, positions.reshape(-1, 3), [str(b.state()) for b in blocks]


def check_palette(palette, texts):
    names = [str(state) for state in palette]
    assert names[0] == "minecraft:air[]"
    assert names[1:] == sorted(set(texts))
    return {name: index for index, name in enumerate(names)}


def check_against_reference(open_source, orders):
    box, positions, texts = reference(open_source())
    index_of = None
    with qubra.open(open_source()) as reader:
        sparse_positions, indices, palette = reader.read_sparse()
    index_of = check_palette(palette, texts)
    expected_indices = np.array([index_of[text] for text in texts], dtype=np.int64)
    assert sparse_positions.dtype == np.int32 and sparse_positions.shape == (len(texts), 3)
    assert np.array_equal(sparse_positions, positions)
    assert np.array_equal(indices, expected_indices)
    minimum = np.array([box.min_x(), box.min_y(), box.min_z()])
    size = box.size()
    for order in orders:
        with qubra.open(open_source()) as reader:
            grid, dense_palette = reader.read_dense(order=order)
        assert [str(s) for s in dense_palette] == [str(s) for s in palette]
        axes = ["xyz".index(axis) for axis in order]
        assert grid.shape == tuple(size[axis] for axis in axes) and grid.flags.c_contiguous
        offsets = (positions - minimum)[:, axes]
        assert np.array_equal(grid[tuple(offsets.T)], expected_indices), order
        assert np.count_nonzero(grid) == len(texts), order


def corpus_files(corpus):
    for folder in ("sponge", "structure"):
        for path in sorted((corpus / folder).iterdir()):
            if f"{folder}/{path.name}" not in EXPECTED_FAILURES:
                yield path


def check_arrays_agree(open_source):
    """read_sparse placed into read_dense's grid, without an object per block."""
    with qubra.open(open_source()) as reader:
        box = reader.boundary()
        positions, indices, palette = reader.read_sparse()
    with qubra.open(open_source()) as reader:
        grid, dense_palette = reader.read_dense()
    assert [str(s) for s in dense_palette] == [str(s) for s in palette]
    offsets = positions - np.array([box.min_x(), box.min_y(), box.min_z()], np.int32)
    assert np.array_equal(grid[tuple(offsets.T)], indices)
    assert np.count_nonzero(grid) == len(indices)


def test_every_corpus_file_agrees_with_the_block_api(corpus):
    for path in corpus_files(corpus):
        with qubra.open(str(path)) as reader:
            volume = np.prod(reader.boundary().size(), dtype=np.int64)
        if BLOCK_BY_BLOCK is not None and volume > BLOCK_BY_BLOCK:
            check_arrays_agree(lambda: str(path))
            continue
        orders = ORDERS if volume <= LARGE else ["xyz"]
        check_against_reference(lambda: str(path), orders)


def scattered_build(size, states, seed):
    """A deterministic build: (x, y, z) -> state text, about half the box filled."""
    rng = np.random.default_rng(seed)
    build = {}
    for x in range(size[0]):
        for y in range(size[1]):
            for z in range(size[2]):
                if rng.random() < 0.5:
                    build[(x, y, z)] = states[rng.integers(len(states))]
    return build


STATES = ["minecraft:stone", "minecraft:oak_log[axis=y]", "minecraft:oak_log[axis=x]", "minecraft:air",
          "minecraft:cave_air", "minecraft:chest[facing=north,type=single]", "minecraft:a_first"]
SIZE = (5, 3, 4)


def as_sponge(build):
    palette = {"minecraft:air": 0}
    for text in STATES:
        palette.setdefault(text, len(palette))
    ids = [palette[build.get((x, y, z), "minecraft:air")]
           for y in range(SIZE[1]) for z in range(SIZE[2]) for x in range(SIZE[0])]
    return gz(sponge(*SIZE, palette, ids))


def parse(text):
    name, _, rest = text.partition("[")
    return name, dict(pair.split("=") for pair in rest.rstrip("]").split(",") if pair)


def as_structure(build):
    palette = [parse(text) for text in STATES]
    entries = [(pos, STATES.index(text)) for pos, text in sorted(build.items(), reverse=True)]
    return gz(structure(SIZE, palette, entries))


def as_qbr(build):
    qbr = Qbr().header((0, 0, 0), tuple(s - 1 for s in SIZE))
    for text in ["minecraft:air", *STATES]:
        qbr.define(text)
    ids = {text: 2 * (i + 1) for i, text in enumerate(["minecraft:air", *STATES])}
    for x in range(SIZE[0]):
        for y in range(SIZE[1]):
            for z in range(SIZE[2]):
                qbr.single(ids[build.get((x, y, z), "minecraft:air")])
    return gz(qbr.bytes())


@pytest.mark.parametrize("seed", [1, 2])
def test_the_same_build_gives_the_same_arrays_in_every_format(seed):
    build = scattered_build(SIZE, STATES, seed)
    results = {}
    for name, data in (("SPONGE", as_sponge(build)), ("MOJANG", as_structure(build)), ("QBR", as_qbr(build))):
        check_against_reference(lambda: data, ORDERS)
        with qubra.open(Named(data, name)) as reader:
            grid, palette = reader.read_dense(order="yzx")
        results[name] = (grid.tolist(), [str(s) for s in palette])
    assert results["SPONGE"] == results["MOJANG"] == results["QBR"]


def many_states(count):
    """A Sponge file whose first `count` positions each hold their own state."""
    width = 256
    length = -(-count // width)
    palette = {"minecraft:air": 0, **{f"minecraft:s{i:05d}": i + 1 for i in range(count)}}
    ids = [i + 1 for i in range(count)] + [0] * (width * length - count)
    return gz(sponge(width, 1, length, palette, ids))


@pytest.mark.parametrize("count, dtype", [(255, np.uint8), (256, np.uint16), (65535, np.uint16), (65536, np.uint32)])
def test_the_smallest_dtype_that_holds_every_index(count, dtype):
    data = many_states(count)
    with qubra.open(data) as reader:
        grid, palette = reader.read_dense()
    assert grid.dtype == dtype and len(palette) == count + 1
    assert grid.max() == count
    with qubra.open(data) as reader:
        _, indices, _ = reader.read_sparse()
    assert indices.dtype == dtype


@pytest.mark.parametrize("dtype", [np.int8, "uint8", np.dtype("u1")])
def test_explicit_dtypes_too_small(dtype):
    with qubra.open(many_states(256)) as reader:
        with pytest.raises(ValueError, match="cannot hold the palette indices: 257 states need indices up to 256"):
            reader.read_dense(dtype=dtype)
    with qubra.open(many_states(256)) as reader:
        with pytest.raises(ValueError, match="cannot hold"):
            reader.read_sparse(dtype=dtype)


@pytest.mark.parametrize("dtype", [np.int16, np.int64, np.uint64, "int32"])
def test_explicit_dtypes_that_fit(dtype):
    with qubra.open(many_states(256)) as reader:
        grid, _ = reader.read_dense(dtype=dtype)
    assert grid.dtype == np.dtype(dtype) and grid.max() == 256


SMALL = gz(sponge(2, 2, 2, {"minecraft:air": 0, "minecraft:stone": 1}, [1, 0, 0, 1, 1, 1, 0, 0]))


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"order": "xyy"}, ValueError, "order must be one of 'xyz', 'xzy', 'yxz', 'yzx', 'zxy', 'zyx', not 'xyy'"),
        ({"order": 3}, ValueError, "order must be one of"),
        ({"dtype": np.float32}, TypeError, "dtype must be an integer type, not float32"),
        ({"dtype": ">u2"}, ValueError, "dtype must be in the machine's byte order"),
        ({"out": [[[0]]]}, TypeError, "out must be a numpy.ndarray, not list"),
        ({"out": np.zeros((2, 2, 2), np.float64)}, TypeError, "dtype must be an integer type, not float64"),
        ({"out": np.zeros((2, 2, 3), np.uint8)}, ValueError, r"out has shape \(2, 2, 3\), the grid needs \(2, 2, 2\)"),
        ({"out": np.zeros((2, 4, 2), np.uint8)[:, ::2]}, ValueError, "out must be C-contiguous"),
        ({"out": np.zeros((2, 2, 2), np.uint8), "dtype": np.uint16}, ValueError, "out has dtype uint8, not the requested uint16"),
        ({"max_bytes": -1}, ValueError, "max_bytes must be a non-negative int or None"),
        ({"max_bytes": 7}, MemoryError, r"A grid of 2 x 2 x 2 positions needs 8 bytes as uint8, more than max_bytes=7; "
                                        r"pass a larger max_bytes, or max_bytes=None to allow any size"),
    ],
)
def test_bad_requests_are_refused_before_the_blocks_are_read(kwargs, error, message):
    with qubra.open(SMALL) as reader:
        with pytest.raises(error, match=message):
            reader.read_dense(**kwargs)
        grid, _ = reader.read_dense()  # nothing was consumed
        assert np.count_nonzero(grid) == 4


def test_out_arrays_are_filled_in_place(tmp_path):
    with qubra.open(SMALL) as reader:
        expected, _ = reader.read_dense(order="zyx")
    grid = np.memmap(tmp_path / "grid.u16", dtype=np.uint16, mode="w+", shape=(2, 2, 2))
    grid[:] = 7
    with qubra.open(SMALL) as reader:
        result, palette = reader.read_dense(out=grid, order="zyx")
    assert result is grid
    assert grid.tolist() == expected.tolist() and len(palette) == 2
    read_only = np.zeros((2, 2, 2), np.uint8)
    read_only.flags.writeable = False
    with qubra.open(SMALL) as reader:
        with pytest.raises(ValueError, match="out must be writeable"):
            reader.read_dense(out=read_only)


def test_all_air_and_empty_boxes():
    all_air = gz(sponge(3, 1, 1, {"minecraft:air": 0, "minecraft:cave_air": 1}, [0, 1, 0]))
    with qubra.open(all_air) as reader:
        grid, palette = reader.read_dense()
    assert grid.tolist() == [[[0]], [[0]], [[0]]] and [str(s) for s in palette] == ["minecraft:air[]"]
    with qubra.open(all_air) as reader:
        positions, indices, palette = reader.read_sparse()
    assert positions.shape == (0, 3) and indices.shape == (0,) and len(palette) == 1


def test_negative_minimum_corner():
    data = gz(Qbr().header((-3, -2, -1), (-2, -2, 0), order=3).define("minecraft:stone").run(2, 4).bytes())
    check_against_reference(lambda: data, ORDERS)
    with qubra.open(data) as reader:
        positions, _, _ = reader.read_sparse()
    assert positions.min(axis=0).tolist() == [-3, -2, -1]


def test_a_huge_box_holding_one_block():
    # Sizes are unsigned Shorts: -1 stands for 65535.
    huge = gz(sponge(-1, -1, 1, {"minecraft:air": 0, "minecraft:stone": 1}, [1]))
    with qubra.open(huge) as reader:
        positions, indices, _ = reader.read_sparse()
    assert positions.tolist() == [[0, 0, 0]] and indices.tolist() == [1]
    with qubra.open(huge) as reader:
        with pytest.raises(MemoryError, match="A grid of 65535 x 65535 x 1 positions needs 4294836225 bytes as uint8"):
            reader.read_dense()
    roomy = gz(sponge(3000, 1, 3000, {"minecraft:air": 0, "minecraft:stone": 1}, [1]))
    with qubra.open(roomy) as reader:
        with pytest.raises(MemoryError):
            reader.read_dense(max_bytes=1_000_000)
        grid, _ = reader.read_dense(max_bytes=None)
    assert grid.shape == (3000, 1, 3000) and int(grid.sum()) == 1


@pytest.mark.parametrize("method", ["read_dense", "read_sparse"])
def test_stream_errors_are_final(method):
    broken = gz(Qbr().header((0, 0, 0), (3, 0, 0)).define("minecraft:stone").single(4).bytes())
    with qubra.open(Named(broken, "QBR")) as reader:
        for _ in range(2):
            with pytest.raises(RuntimeError, match="^QBR: Unknown Palette ID 4$"):
                getattr(reader, method)()
        with pytest.raises(RuntimeError, match="^QBR: Unknown Palette ID 4$"):
            reader.read_full()


@pytest.mark.parametrize("state", [-1, -2, 1])
@pytest.mark.parametrize("method", ["read_full", "read_dense", "read_sparse"])
def test_structure_states_the_palette_lacks_are_refused_by_every_read(state, method):
    data = gz(structure((1, 1, 2), [("minecraft:stone", {})], [((0, 0, 0), 0), ((0, 0, 1), state)]))
    with qubra.open(Named(data, "MOJANG")) as reader:
        with pytest.raises(RuntimeError, match="^Temporary ID not found in actual palette$"):
            getattr(reader, method)()


def test_arrays_consume_the_stream():
    with qubra.open(SMALL) as reader:
        reader.read_sparse()
        assert reader.read_full() == []
        # Not an all-air grid that would pass for an empty build.
        with pytest.raises(RuntimeError, match="^Cannot read arrays: the blocks were already read$"):
            reader.read_dense()


def test_palette_holds_the_shared_states():
    with qubra.open(SMALL) as reader:
        _, palette = reader.read_dense()
    assert [(s.name(), s.properties()) for s in palette] == [("minecraft:air", []), ("minecraft:stone", [])]


def test_two_threads_read_two_files():
    files = [as_sponge(scattered_build(SIZE, STATES, seed)) for seed in (3, 4)]
    expected = []
    for data in files:
        with qubra.open(data) as reader:
            expected.append(reader.read_dense()[0])
    results = [None, None]

    def work(slot):
        for _ in range(50):
            with qubra.open(files[slot]) as reader:
                results[slot] = reader.read_dense()[0]

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(np.array_equal(result, want) for result, want in zip(results, expected))
