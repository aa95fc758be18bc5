"""Error texts reach Python whole: NUL characters included, bytes that are not UTF-8 shown."""

import io

import pytest
import qubra
from writers import Qbr, gz, sponge


class Typed(io.BytesIO):
    def __init__(self, data, type_value):
        super().__init__(data)
        self.type = type_value


class Raising:
    """A file-like object whose every read raises `error`."""

    type = "QBR"

    def __init__(self, error):
        self.error = error

    def read(self, size):
        raise self.error


def read_full(source):
    with qubra.open(source) as reader:
        reader.read_full()


def boundary(source):
    with qubra.open(source) as reader:
        reader.boundary()


def qbr(build):
    return Typed(gz(build(Qbr().header((0, 0, 0), (0, 0, 0))).single(4).bytes()), "QBR")


def sponge_palette(name):
    return Typed(gz(sponge(1, 1, 1, {"minecraft:air": 0, name: 1}, [1])), "SPONGE")


PALETTE_KEY = (
    "Sponge: Failed to process palette: Malformed BlockState string: illegal character in path 'a\0b'"
)


@pytest.mark.parametrize(
    "call, source, kind, message",
    [
        (
            read_full,
            qbr(lambda q: q.define("minecraft:a\0b[x=y]")),
            RuntimeError,
            "QBR: Parse error: Malformed BlockState string: illegal character in path 'a\0b'",
        ),
        (
            read_full,
            qbr(lambda q: q.define("minecraft:stone").diff(2, "+a\0=b")),
            RuntimeError,
            "QBR: Diff error: Malformed difference string: illegal character in '+a\0=b'",
        ),
        (read_full, sponge_palette("minecraft:a\0b[x=y]"), RuntimeError, PALETTE_KEY),
        (boundary, sponge_palette("minecraft:a\0b[x=y]"), RuntimeError, PALETTE_KEY),
        (read_full, Raising(ValueError("a\0b")), RuntimeError, "ValueError: a\0b"),
        # A surrogate standing for an undecodable byte (as os.fsdecode makes) is that byte
        # again, which shows escaped; other lone surrogates leave the type name alone.
        (read_full, Raising(OSError("gone \udcff")), RuntimeError, "OSError: gone \\xff"),
        (read_full, Raising(OSError("gone \ud800")), RuntimeError, "OSError: "),
        (qubra.open, Typed(b"", "MOJANG\0"), ValueError, "Unknown type: MOJANG\0"),
    ],
    ids=[
        "qbr definition",
        "qbr difference",
        "sponge palette key",
        "sponge palette key, boundary",
        "file object error",
        "undecodable byte",
        "lone surrogate",
        "unknown type",
    ],
)
def test_error_text_is_whole(call, source, kind, message):
    with pytest.raises(kind) as error:
        call(source)
    assert type(error.value) is kind
    assert str(error.value) == message
    assert error.value.args == (message,)
