import numpy as np
import pytest
import qubra
from conftest import PYPY
from writers import Qbr, gz

FILE = gz(
    Qbr().header((1, 64, -3), (1, 64, -2)).define("minecraft:stone").define("minecraft:oak_stairs[facing=north,half=top]")
    .single(2).single(4).bytes()
)


@pytest.fixture
def blocks():
    with qubra.open(FILE) as reader:
        return reader.read_full()


def test_block_and_state_forms(blocks):
    stone, stairs = blocks
    assert str(stone) == repr(stone) == "Block at (1, 64, -3) with state minecraft:stone[]"
    assert str(stairs.state()) == "minecraft:oak_stairs[facing=north, half=top]"
    assert stairs.state().properties() == [("facing", "north"), ("half", "top")]
    assert stone.state().properties() == []
    assert stairs.state().id() == stairs.state().name() == "minecraft:oak_stairs"
    position = stairs.position()
    assert (position.x(), position.y(), position.z()) == (1, 64, -2)
    assert str(position) == repr(position) == "(1, 64, -2)"


def test_fresh_objects_and_identity_equality(blocks):
    stone = blocks[0]
    first, second = stone.position(), stone.position()
    assert first is not second and first != second
    assert stone.state() is not stone.state()
    assert hash(first) != hash(second)


def test_value_classes_are_closed(blocks):
    stone = blocks[0]
    for value in (stone, stone.state(), stone.position()):
        with pytest.raises(TypeError):
            type(value)()
        if not PYPY:  # PyPy's C API emulation gives every object an attribute dictionary
            with pytest.raises(AttributeError):
                value.extra = 1
        if PYPY and value is stone:
            continue  # PyPy lets any type made from a C description be subclassed
        with pytest.raises(TypeError):

            class Sub(type(value)):
                pass


def test_boundary():
    boundary_type = qubra.open(FILE).__enter__().boundary().__class__
    zero = boundary_type(0, 0, 0, 0, 0, 0)
    assert str(zero.max()) == "(-1, -1, -1)"
    box = boundary_type(min_x=1, min_y=2, min_z=3, d_x=4, d_y=5, d_z=6)
    assert str(box) == repr(box) == "Boundary(min=(1, 2, 3), size=(4, 5, 6))"
    assert box.size() == (4, 5, 6)
    assert (box.min_x(), box.d_z()) == (1, 6)
    array = box.to_numpy()
    assert array.dtype == np.float64 and array.shape == (6,)
    assert array.tolist() == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]
    assert array.base is not None
    array[0] = 99
    assert box.min_x() == 1
    assert boundary_type(-5, 0, 0, 1, 1, 1).to_numpy()[0] == -5.0
    huge = boundary_type(-(2**31), 0, 0, 2**32 - 1, 0, 0)
    assert str(huge) == "Boundary(min=(-2147483648, 0, 0), size=(4294967295, 0, 0))"
    assert huge.max().x() == 2**31 - 2 + 1 - 1


@pytest.mark.parametrize(
    "args, error",
    [
        ((0, 0, 0, -1, 0, 0), OverflowError),
        ((2**31, 0, 0, 0, 0, 0), OverflowError),
        ((0, 0, 0, 2**32, 0, 0), OverflowError),
        ((0, 0, 0, 0, 0), TypeError),
        ((0, 0, 0, 0, 0, 0, 0), TypeError),
        (("0", 0, 0, 0, 0, 0), TypeError),
        ((0.5, 0, 0, 0, 0, 0), TypeError),
    ],
)
def test_boundary_arguments(args, error):
    with qubra.open(FILE) as reader:
        boundary_type = type(reader.boundary())
    with pytest.raises(error):
        boundary_type(*args)


def test_blocks_keep_their_states_past_readers_and_other_reads():
    """Blocks refer to their states through slots shared by every reader: a slot let go by one
    read and taken by the next must never change what a kept block says."""

    def qbr(*names):
        writer = Qbr().header((0, 0, 0), (len(names) - 1, 0, 0))
        for name in names:
            writer.define(name)
        for index in range(len(names)):
            writer.single(2 * (index + 1))
        return gz(writer.bytes())

    with qubra.open(qbr("minecraft:a", "minecraft:b", "minecraft:c")) as reader:
        first = reader.read_full()
    kept = first[1]
    del first, reader
    with qubra.open(qbr("minecraft:x", "minecraft:y")) as reader:
        bulks = [list(bulk) for bulk in reader.iter_bulks()]
        later = [block for bulk in bulks for block in bulk]
    assert str(kept) == "Block at (1, 0, 0) with state minecraft:b[]"
    assert [str(block.state()) for block in later] == ["minecraft:x[]", "minecraft:y[]"]
    del later, bulks
    with qubra.open(qbr("minecraft:z")) as reader:
        assert [str(block) for block in reader.read_full()] == ["Block at (0, 0, 0) with state minecraft:z[]"]
    assert kept.state().name() == "minecraft:b"
