import io
import threading

import pytest
import qubra
from writers import Qbr, gz, sponge

# 3000 stone blocks, so that iteration takes several bulks.
FILE = gz(Qbr().header((0, 0, 0), (2999, 0, 0)).define("minecraft:stone").run(2, 3000).bytes())

E1 = "Cannot enter context multiple times"
E2 = "Reader is already closed"
E3 = "Cannot enter context again after iterating"
E4 = "Cannot exit context without entering"
E5 = "Reader is closed"
E6 = "Iterator already called"
E7 = "Cannot iterate without entering context"
E8 = "Iterator not initialized, call iter_bulks() first"
E9 = "Cannot read without entering context"
E10 = "Cannot read full after iterating"
E11 = "Cannot get boundary without entering context"
E12 = "Cannot read arrays after iterating"
E13 = "Cannot read arrays: the blocks were already read"
OK = None

SETUP = {
    "S1 opened": [],
    "S2 entered": ["__enter__"],
    "S3 iterating": ["__enter__", "iter_bulks"],
    "S4 iterated before entering": ["iter_bulks"],
    "S5 closed, never entered": ["close"],
    "S6 closed after entering": ["__enter__", "close"],
    "S7 blocks read whole": ["__enter__", "read_full"],
    "S8 blocks read as a grid": ["__enter__", "read_dense"],
    "S9 blocks read as a list": ["__enter__", "read_sparse"],
}
OPERATIONS = ["__enter__", "__exit__", "close", "iter_bulks", "__next__", "read_full", "boundary", "read_dense",
              "read_sparse"]
TABLE = {
    "S1 opened": [OK, E4, OK, OK, E7, E9, E11, E9, E9],
    "S2 entered": [E1, OK, OK, OK, E8, OK, OK, OK, OK],
    "S3 iterating": [E1, OK, OK, E6, OK, E10, OK, E12, E12],
    "S4 iterated before entering": [E3, E4, OK, E6, E7, E9, E11, E9, E9],
    "S5 closed, never entered": [E2, E4, OK, E5, E7, E9, E11, E9, E9],
    "S6 closed after entering": [E1, E2, OK, E5, E5, E5, E5, E5, E5],
    # read_full goes on with the remaining blocks, none; arrays would pass for an empty build.
    "S7 blocks read whole": [E1, OK, OK, OK, E8, OK, OK, E13, E13],
    "S8 blocks read as a grid": [E1, OK, OK, OK, E8, OK, OK, E13, E13],
    "S9 blocks read as a list": [E1, OK, OK, OK, E8, OK, OK, E13, E13],
}


def call(reader, operation):
    if operation == "__exit__":
        return reader.__exit__(None, None, None)
    return getattr(reader, operation)()


@pytest.mark.parametrize("state", list(TABLE))
@pytest.mark.parametrize("index", range(len(OPERATIONS)))
def test_state_table(state, index):
    reader = qubra.open(FILE)
    for step in SETUP[state]:
        call(reader, step)
    operation, expected = OPERATIONS[index], TABLE[state][index]
    if expected is None:
        result = call(reader, operation)
        if operation in ("__enter__", "iter_bulks"):
            assert result is reader
        if operation in ("__next__", "read_full"):
            assert isinstance(result, list)
        if operation in ("read_dense", "read_sparse"):
            assert isinstance(result, tuple)
        if operation in ("__exit__", "close"):
            assert result is None
        return
    with pytest.raises(RuntimeError) as error:
        call(reader, operation)
    assert str(error.value) == expected
    # A refused call changes nothing: the same call fails the same way again.
    with pytest.raises(RuntimeError) as again:
        call(reader, operation)
    assert str(again.value) == expected


def test_typical_use():
    with qubra.open(FILE) as reader:
        assert str(reader.boundary()) == "Boundary(min=(0, 0, 0), size=(3000, 1, 1))"
        sizes = [len(bulk) for bulk in reader.iter_bulks()]
        assert sizes == [1024, 1024, 952]
        with pytest.raises(StopIteration, match="End of stream"):
            next(reader)
        assert reader.boundary().d_x() == 3000


def test_read_full_twice_then_iterate():
    with qubra.open(FILE) as reader:
        assert len(reader.read_full()) == 3000
        assert reader.read_full() == []
        assert list(reader.iter_bulks()) == []


def test_for_loop_without_iter_bulks():
    with qubra.open(FILE) as reader:
        with pytest.raises(RuntimeError, match="^Iterator not initialized, call iter_bulks\\(\\) first$"):
            for _ in reader:
                pass


def test_close_inside_with_and_exception_context():
    with pytest.raises(RuntimeError, match="^Reader is already closed$") as error:
        with qubra.open(FILE) as reader:
            reader.close()
            raise KeyError("inner")
    assert isinstance(error.value.__context__, KeyError)


def test_str_and_class_rules():
    reader = qubra.open(FILE)
    assert str(reader) == "qubra.read() block"
    reader.close()
    assert str(reader) == "qubra.read() block"
    assert qubra.QubraReader.BULK_SIZE == 1024
    with pytest.raises(TypeError):
        qubra.QubraReader()
    with pytest.raises(TypeError):

        class Sub(qubra.QubraReader):
            pass

    with pytest.raises(TypeError):
        qubra.QubraReader.boundary(object())
    with qubra.open(FILE) as entered:
        with pytest.raises(TypeError):
            entered.__exit__(None, None)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((None, None, None), {}),
        ((), {"_exc_type": None, "_exc_val": None, "_exc_tb": None}),
        ((None,), {"_exc_tb": None, "_exc_val": None}),
    ],
)
def test_exit_takes_its_arguments_by_position_or_keyword(args, kwargs):
    reader = qubra.open(FILE)
    reader.__enter__()
    assert reader.__exit__(*args, **kwargs) is None
    with pytest.raises(RuntimeError, match="^Reader is already closed$"):
        reader.__exit__(None, None, None)


# 300 states: more than uint8 holds, found only once the blocks are in hand.
WIDE_PALETTE = gz(sponge(300, 1, 1, {"minecraft:air": 0, **{f"minecraft:b{i:03}": i + 1 for i in range(300)}},
                         list(range(1, 301))))


@pytest.mark.parametrize("refused", ["read_dense", "read_sparse"])
def test_arrays_refused_for_their_dtype_hand_nothing_out(refused):
    with qubra.open(WIDE_PALETTE) as reader:
        with pytest.raises(ValueError, match="cannot hold the palette indices"):
            getattr(reader, refused)(dtype="uint8")
        with pytest.raises(RuntimeError, match="^Cannot read blocks: they were taken for arrays"):
            reader.read_full()
        positions, indices, palette = reader.read_sparse(dtype="uint16")
        assert len(positions) == 300 and len(palette) == 301 and sorted(indices.tolist()) == list(range(1, 301))
        with pytest.raises(RuntimeError, match=f"^{E13}$"):
            reader.read_dense()
        assert reader.read_full() == []


def test_stream_errors_keep_the_reader_usable():
    class Named(io.BytesIO):
        type = "QBR"

    broken = gz(Qbr().header((0, 0, 0), (3, 0, 0)).define("minecraft:stone").single(4).bytes())
    with qubra.open(Named(broken)) as reader:
        for _ in range(2):
            with pytest.raises(RuntimeError, match="^QBR: Unknown Palette ID 4$"):
                reader.read_full()
        # The reader stays open and entered; the stream's error is final.
        with pytest.raises(RuntimeError, match="^QBR: Unknown Palette ID 4$"):
            reader.boundary()


def internal_error(callable_):
    outcome = {}

    def run():
        try:
            callable_()
        except BaseException as error:  # noqa: BLE001 - the class under test derives from it
            # Only class and text: the exception's traceback would keep the reader alive.
            outcome["error"] = (type(error), str(error))

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return outcome.get("error")


def test_calls_from_another_thread_are_refused():
    reader = qubra.open(FILE)
    reader.__enter__()
    for method in (reader.boundary, reader.read_full, reader.close, lambda: str(reader)):
        error_type, message = internal_error(method)
        assert issubclass(error_type, BaseException) and not issubclass(error_type, Exception)
        assert "sent to another thread" in message
    assert iter(reader) is reader
    assert len(reader.read_full()) == 3000


def test_reentrant_calls_from_read_are_refused():
    seen = []

    class Reentrant:
        """Hands out ten bytes per call and, once, calls back into the reader."""

        type = "qbr"

        def __init__(self):
            self.data = FILE
            self.reader = None

        def read(self, size):
            if self.reader is not None:
                reader, self.reader = self.reader, None
                for method in (reader.boundary, reader.read_full, reader.close, lambda: str(reader)):
                    try:
                        method()
                    except RuntimeError as error:
                        seen.append(str(error))
                for method in (reader.__enter__, reader.iter_bulks):
                    try:
                        method()
                    except BaseException as error:  # noqa: BLE001 - the internal error is no Exception
                        seen.append((str(error), isinstance(error, Exception)))
            chunk, self.data = self.data[:10], self.data[10:]
            return chunk

    source = Reentrant()
    reader = qubra.open(source)
    source.reader = reader
    with reader:
        assert len(reader.read_full()) == 3000
    assert seen == ["Already borrowed", "Already borrowed", "Already borrowed", "Already mutably borrowed",
                    ("Already borrowed", False), ("Already borrowed", False)]
