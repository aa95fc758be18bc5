import enum
import io
import os
import re
import sys
import traceback

import pytest
import qubra
from writers import COMPOUND, Nbt, Qbr, gz, sponge, structure

STONE_QBR = gz(Qbr().header((0, 0, 0), (1, 0, 0)).define("minecraft:stone").run(2, 2).bytes())
SPONGE = gz(sponge(2, 1, 1, {"minecraft:air": 0, "minecraft:dirt": 1}, [1, 1]))
STRUCTURE = gz(structure((1, 1, 1), [("minecraft:sand", {})], [((0, 0, 0), 0)]))


class Typed(io.BytesIO):
    def __init__(self, data, type_value):
        super().__init__(data)
        self.type = type_value


class Kind(enum.Enum):
    MOJANG = 1
    QBR = 2


def names(reader):
    with reader:
        return [block.state().name() for block in reader.read_full()]


@pytest.mark.parametrize(
    "data, type_value, expected",
    [
        (SPONGE, "sponge", ["minecraft:dirt", "minecraft:dirt"]),
        (SPONGE, "Sponge", ["minecraft:dirt", "minecraft:dirt"]),
        (SPONGE, "SPONGE", ["minecraft:dirt", "minecraft:dirt"]),
        (STRUCTURE, Kind.MOJANG, ["minecraft:sand"]),
        (STONE_QBR, Kind.QBR, ["minecraft:stone", "minecraft:stone"]),
        (STONE_QBR, 3, ["minecraft:stone", "minecraft:stone"]),  # no name: detected
        (STONE_QBR, None, ["minecraft:stone", "minecraft:stone"]),
        (STRUCTURE, "auto", ["minecraft:sand"]),
    ],
)
def test_type_selects_the_reader(data, type_value, expected):
    assert names(qubra.open(Typed(data, type_value))) == expected


@pytest.mark.parametrize(
    "source, format_name, key",
    [
        (lambda: SPONGE, "sponge", "SPONGE"),
        (lambda: STRUCTURE, "MOJANG", "MOJANG"),
        (lambda: Typed(STONE_QBR, "SPONGE"), "qbr", "QBR"),  # the keyword wins over the attribute
        (lambda: Typed(STRUCTURE, Kind.QBR), "auto", None),  # detected, so no key before reading
    ],
)
def test_format_keyword_names_the_format(source, format_name, key):
    reader = qubra.open(source(), format=format_name)
    assert reader.format() == key
    assert names(reader)


@pytest.mark.parametrize("format_name, error", [(3, TypeError), (Kind.QBR, TypeError), ("nope", ValueError)])
def test_format_keyword_refuses_what_names_no_format(format_name, error):
    with pytest.raises(error):
        qubra.open(STONE_QBR, format=format_name)


def test_named_type_reads_with_that_reader_only():
    with qubra.open(Typed(SPONGE, "QBR")) as reader:
        with pytest.raises(RuntimeError, match="^QBR: Invalid magic number"):
            reader.read_full()


@pytest.mark.parametrize(
    "type_value, message",
    [("sponge ", "Unknown type: SPONGE "), ("\u00e9qbr", "Unknown type: \u00e9QBR"), ("", "Unknown type: ")],
)
def test_unknown_type(type_value, message):
    with pytest.raises(ValueError) as error:
        qubra.open(Typed(STONE_QBR, type_value))
    assert str(error.value) == message


def test_type_lookup_failures_fall_back_to_detection():
    class Raising(io.BytesIO):
        @property
        def type(self):
            raise KeyError("nope")

    class NameRaises:
        @property
        def name(self):
            raise RuntimeError("nope")

    assert names(qubra.open(Raising(STONE_QBR))) == ["minecraft:stone"] * 2
    assert names(qubra.open(Typed(STONE_QBR, NameRaises()))) == ["minecraft:stone"] * 2


def test_inputs_of_every_kind(tmp_path):
    path = tmp_path / "stone.qbr"
    path.write_bytes(STONE_QBR)
    expected = ["minecraft:stone"] * 2
    assert names(qubra.open(str(path))) == expected
    assert names(qubra.open(STONE_QBR)) == expected
    assert names(qubra.open(input=STONE_QBR)) == expected
    assert names(qubra.open(bytearray(STONE_QBR))) == expected
    assert names(qubra.open(memoryview(STONE_QBR))) == expected
    assert names(qubra.open(memoryview(b"padding" + STONE_QBR)[7:])) == expected
    with open(path, "rb") as handle:
        assert names(qubra.open(handle)) == expected
        assert not handle.closed


@pytest.mark.parametrize("value", [7, None, object()])
def test_unusable_inputs(value):
    with pytest.raises(TypeError) as error:
        qubra.open(value)
    assert str(error.value) == ("Input must be a path (str or os.PathLike), bytes, bytearray, memoryview or a "
                                f"binary file object, not {type(value).__name__}")


class BytesPath:
    """An os.PathLike whose path is bytes, as os.fsencode gives."""

    def __init__(self, path):
        self.path = bytes(path)

    def __fspath__(self):
        return self.path


class RaisingPath:
    def __fspath__(self):
        raise KeyError("no path")


def test_path_like_objects_are_paths(tmp_path):
    path = tmp_path / "stone.qbr"
    path.write_bytes(STONE_QBR)
    assert names(qubra.open(path)) == ["minecraft:stone"] * 2
    assert names(qubra.open(BytesPath(os.fsencode(path)))) == ["minecraft:stone"] * 2
    with pytest.raises(FileNotFoundError) as error:
        qubra.open(tmp_path / "missing.schem")
    assert error.value.filename == str(tmp_path / "missing.schem")
    with pytest.raises(KeyError, match="no path"):
        qubra.open(RaisingPath())


@pytest.mark.parametrize(
    "text", ["https://example.com/a.schem", "http://example.com/a.schem", "HTTPS://example.com/a.schem", "Http://x"]
)
def test_urls_are_not_linked(text):
    with pytest.raises(NotImplementedError, match="^HTTP not linked$"):
        qubra.open(text)


@pytest.mark.parametrize("text", ["httpdocs/hut.schem", "http_cache.schem", "http", "https:/hut.schem"])
def test_paths_that_start_with_http_are_paths(text, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / text).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / text).write_bytes(STONE_QBR)
    assert names(qubra.open(text)) == ["minecraft:stone"] * 2


def test_file_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        qubra.open(str(tmp_path / "missing.schem"))
    # Linux opens a directory read-only; the first read then fails with the system's text.
    with qubra.open(str(tmp_path)) as reader:
        with pytest.raises(RuntimeError, match=r"^No matching format found(\n|$)"):
            reader.read_full()
    with pytest.raises(UnicodeEncodeError):
        qubra.open("bad\udcff")


def test_source_is_resolved_before_the_type_is_checked(tmp_path):
    class Missing(str):
        type = "nonsense"

    with pytest.raises(FileNotFoundError):
        qubra.open(Missing(str(tmp_path / "missing")))

    calls = []

    class Recording:
        type = "nonsense"

        def read(self, size):
            calls.append(size)
            return b""

    with pytest.raises(ValueError):
        qubra.open(Recording())
    assert calls and calls[0] == 8192


def test_wrong_arguments():
    with pytest.raises(TypeError):
        qubra.open()
    with pytest.raises(TypeError):
        qubra.open(STONE_QBR, "QBR")
    with pytest.raises(TypeError):
        qubra.open(data=STONE_QBR)


@pytest.mark.parametrize(
    "data, named_error",
    [
        (b"", "gzip: unexpected end of input in header"),
        (Qbr().header((0, 0, 0), (1, 0, 0)).define("minecraft:stone").run(2, 2).bytes(),
         "gzip: invalid header (not gzip data)"),
    ],
)
def test_undecodable_input_fails_on_first_read(data, named_error):
    with qubra.open(data) as reader:
        with pytest.raises(RuntimeError, match=r"^Failed to read boundary(\n|$)"):
            reader.boundary()
        with pytest.raises(RuntimeError) as error:
            reader.read_full()
        assert str(error.value) == "No matching format found"
    with qubra.open(Typed(data, "qbr")) as reader:
        with pytest.raises(RuntimeError) as error:
            reader.read_full()
        assert str(error.value) == named_error


def test_non_callable_read_is_reported_on_first_read():
    class NotCallable:
        read = 5
        type = "QBR"

    with qubra.open(NotCallable()) as reader:
        with pytest.raises(RuntimeError, match="^TypeError: .*not callable$"):
            reader.boundary()


def test_module_surface():
    assert qubra.__all__ == ["open", "QubraReader"]
    for hidden in ("PyBlock", "PyBlockState", "PyBlockPosition", "PyBoundary"):
        assert not hasattr(qubra, hidden)
    # For bug reports: the library that inflates gzip input in this build.
    assert re.fullmatch(r"(ISA-L|zlib) \d+\.\d+\S*", qubra.inflate_library())


@pytest.mark.parametrize(
    "data, type_value, key",
    [
        (SPONGE, "sponge", "SPONGE"),
        (STRUCTURE, Kind.MOJANG, "MOJANG"),
        (STONE_QBR, "qbr", "QBR"),
        (SPONGE, None, "SPONGE"),
        (STRUCTURE, "auto", "MOJANG"),
        (STONE_QBR, None, "QBR"),
    ],
)
def test_format_names_the_format_being_read(data, type_value, key):
    reader = qubra.open(Typed(data, type_value))
    detected = type_value in (None, "auto")
    assert reader.format() == (None if detected else key)
    with reader:
        reader.read_full()
        assert reader.format() == key
    assert reader.format() == key  # a closed reader still tells what it read


class FailingRead:
    def read(self, size):
        raise OSError("disk on fire")


FORMATS = {"SPONGE", "MOJANG", "QBR", "LITEMATICA", "MCEDIT", "MCSTRUCTURE"}


@pytest.mark.parametrize(
    "source, input_failure",
    [
        (lambda: b"", "input: not gzip and not NBT"),
        (lambda: b"\x0a\x00\x00", "input: not gzip and not NBT"),  # a document cut short
        (lambda: STONE_QBR[:-5], "input: gzip: unexpected end of compressed data"),
        (lambda: FailingRead(), "input: OSError: disk on fire"),
        (lambda: gz(b"\x0a\x00\x00\x00"), None),  # an empty compound: each format has its own reason
        (lambda: b"\x0a\x00\x00\x00", None),  # the same, plain
    ],
    ids=["empty", "plain and cut short", "truncated", "read raised", "no format's document",
         "no format's plain document"],
)
def test_detection_failures_carry_their_causes(source, input_failure):
    for method in ("read_full", "boundary"):
        with qubra.open(source()) as reader:
            with pytest.raises(RuntimeError) as error:
                getattr(reader, method)()
        assert str(error.value) == ("No matching format found" if method == "read_full" else "Failed to read boundary")
        notes = error.value.__notes__
        if input_failure:
            # The input's own failure is said once; a format's note only adds its own reason.
            assert notes[0] == input_failure
            failure = input_failure.removeprefix("input: ")
            notes = notes[1:]
            assert not any(failure in note for note in notes)
        keys = [note.split(": ", 1)[0] for note in notes]
        assert set(keys) <= FORMATS and len(set(keys)) == len(keys)
        assert input_failure or set(keys) == FORMATS
        if sys.version_info >= (3, 11):  # tracebacks print notes from 3.11 on
            shown = "".join(traceback.format_exception(error.value))
            assert all(note in shown for note in error.value.__notes__)


def structure_part(doc, state=0):
    """The root entries of a 1x1x1 structure holding one block of a stone palette."""
    doc.int_list("size", [1, 1, 1]).list("palette", COMPOUND, 1).compound().string("Name", "minecraft:stone").end().end()
    return doc.list("blocks", COMPOUND, 1).compound().int_list("pos", [0, 0, 0]).int("state", state).end().end()


def empty_sponge_part(doc):
    doc.short("Width", 0).short("Height", 0).short("Length", 0).compound("Palette").int("minecraft:air", 0).end()
    return doc.byte_array("BlockData", b"")


def whole(source, method):
    """The blocks a whole read gives, as sorted (x, y, z, state) with the format; or the error."""
    with qubra.open(source) as reader:
        try:
            if method == "read_full":
                blocks = [(b.position().x(), b.position().y(), b.position().z(), str(b.state())) for b in reader.read_full()]
            else:
                positions, indices, palette = reader.read_sparse() if method == "read_sparse" else sparse_of(*reader.read_dense(order="xyz"))
                blocks = [(*map(int, p), str(palette[i])) for p, i in zip(positions, indices)]
        except RuntimeError as error:
            return str(error)
        return sorted(blocks), reader.format()


def sparse_of(grid, palette):
    """A grid (XYZ) as the positions and indices of its blocks (the box starts at 0 here)."""
    positions = [position for position in zip(*(axis.tolist() for axis in grid.nonzero()))]
    return positions, [int(grid[p]) for p in positions], palette


STONE_AT_ORIGIN = ([(0, 0, 0, "minecraft:stone[]")], "MOJANG")


@pytest.mark.parametrize(
    "data, expected",
    [
        (gz(structure_part(Nbt().compound("").int("PaletteMax", 1)).end().bytes()), STONE_AT_ORIGIN),
        (gz(structure_part(empty_sponge_part(Nbt().compound(""))).end().bytes()), STONE_AT_ORIGIN),
        (gz(empty_sponge_part(structure_part(Nbt().compound(""))).end().bytes()), STONE_AT_ORIGIN),
        (gz(structure_part(Nbt().compound(""), state=5).end().bytes()), "No matching format found"),
        (gz(Qbr().header((0, 0, 0), (1, 0, 0)).define("minecraft:stone").single(8).bytes()), "No matching format found"),
        (STRUCTURE[:-12], "No matching format found"),
    ],
    ids=["Sponge mark first", "empty Sponge box first", "empty Sponge box last", "state the palette lacks",
         "QBR state never defined", "truncated gzip"],
)
def test_detection_gives_one_outcome_whatever_the_read(data, expected):
    # A marked format that fails or holds nothing leaves the others their turn; a failure is
    # detection's in every way of reading.
    for method in ("read_full", "read_dense", "read_sparse"):
        assert whole(data, method) == expected, method


def test_named_formats_need_no_notes():
    with qubra.open(Typed(b"", "SPONGE")) as reader:
        with pytest.raises(RuntimeError) as error:
            reader.read_full()
    assert str(error.value) == "Sponge: Failed to read NBT data: gzip: unexpected end of input in header"
    assert not hasattr(error.value, "__notes__")
