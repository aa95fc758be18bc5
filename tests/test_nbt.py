"""qubra.nbt: NBT values in Python, whole documents read and written."""

import gzip
import io
import json
import math
import os
import platform
import struct
import zlib

import numpy as np
import pytest

import qubra.nbt as nbt
from conftest import CORPUS, PYPY
from qubra.nbt import Byte, Compound, Double, Float, Int, List, Long, Short, Tag

try:
    import nbtlib
except ImportError:  # not installed under PyPy
    nbtlib = None


def plain_bytes(data):
    """The document's bytes: a gzip file's first member (some files carry bytes after it)."""
    return zlib.decompressobj(wbits=31).decompress(data) if data[:2] == b"\x1f\x8b" else data


def corpus_files():
    if not CORPUS.exists():
        return []
    skipped = {".tsv", ".md"}
    return sorted(p for p in CORPUS.rglob("*") if p.is_file() and p.suffix not in skipped)


def tags(value):
    """The value with its tag kept beside each number and container, for exact comparison."""
    if isinstance(value, dict):
        return (type(value).__name__, {k: tags(v) for k, v in value.items()})
    if isinstance(value, list):
        return (type(value).__name__, getattr(value, "element_tag", None), [tags(v) for v in value])
    if isinstance(value, np.ndarray):
        return ("ndarray", value.dtype.str, value.tolist())
    return (type(value).__name__, value)


def round_trip(value, **options):
    return nbt.loads(nbt.dumps(value, **options), little_endian=options.get("little_endian", False))


# --- Every corpus document reads and writes back to the same bytes ---------------------------


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: p.name)
def test_corpus_writes_back_byte_for_byte(path):
    data = path.read_bytes()
    little = path.suffix == ".mcstructure"
    root = nbt.loads(data, little_endian=little)
    assert isinstance(root, Compound)
    written = nbt.dumps(root, compress=False, little_endian=little)
    assert written == plain_bytes(data)


def test_corpus_is_there(corpus):
    assert len(corpus_files()) > 400


# --- Hand-built values: the tag each one is written as ---------------------------------------


@pytest.mark.parametrize(
    "value, expected",
    [
        (Byte(-128), ("Byte", -128)),
        (Short(32767), ("Short", 32767)),
        (Int(-(2**31)), ("Int", -(2**31))),
        (Long(2**63 - 1), ("Long", 2**63 - 1)),
        (Float(1.5), ("Float", 1.5)),
        (Double(-0.1), ("Double", -0.1)),
        ("text", ("str", "text")),
        (True, ("Byte", 1)),
        (False, ("Byte", 0)),
        (0, ("Int", 0)),
        (2**31 - 1, ("Int", 2**31 - 1)),
        (2**31, ("Long", 2**31)),
        (-(2**31), ("Int", -(2**31))),
        (-(2**31) - 1, ("Long", -(2**31) - 1)),
        (-(2**63), ("Long", -(2**63))),
        (0.25, ("Double", 0.25)),
        ({}, ("Compound", {})),
        ({"a": {"b": 1}}, ("Compound", {"a": ("Compound", {"b": ("Int", 1)})})),
        ([], ("List", Tag.END, [])),
        ([1, 2], ("List", Tag.INT, [("Int", 1), ("Int", 2)])),
        ([1, 2**40], ("List", Tag.LONG, [("Long", 1), ("Long", 2**40)])),
        ([Short(1), 2], ("List", Tag.SHORT, [("Short", 1), ("Short", 2)])),
        ([1.5, Float(2)], ("List", Tag.FLOAT, [("Float", 1.5), ("Float", 2.0)])),
        ([True, Byte(3)], ("List", Tag.BYTE, [("Byte", 1), ("Byte", 3)])),
        (
            [[1], ["a"], []],
            (
                "List",
                Tag.LIST,
                [("List", Tag.INT, [("Int", 1)]), ("List", Tag.STRING, [("str", "a")]), ("List", Tag.END, [])],
            ),
        ),
        (List([1], element_tag=Tag.LONG), ("List", Tag.LONG, [("Long", 1)])),
        (np.array([1, -1], np.int8), ("ndarray", "|i1", [1, -1])),
        (np.array([255], np.uint8), ("ndarray", "|i1", [-1])),
        (np.array([2**31 - 1], np.int32), ("ndarray", "<i4", [2**31 - 1])),
        (np.array([-(2**63)], np.int64), ("ndarray", "<i8", [-(2**63)])),
        (np.array([7, 8], ">i4"), ("ndarray", "<i4", [7, 8])),
        (np.arange(6, dtype=np.int64)[::2], ("ndarray", "<i8", [0, 2, 4])),
        (np.array([], np.int32), ("ndarray", "<i4", [])),
    ],
    ids=repr,
)
@pytest.mark.parametrize("little_endian", [False, True])
def test_values_are_written_with_their_tag(value, expected, little_endian):
    root = round_trip({"v": value}, little_endian=little_endian)
    assert tags(root["v"]) == expected


# Around the shared small ints (-128 to 1023 are made once) and CPython's 30-bit digits,
# where an int built from its parts changes its layout.
EDGES = [0, -1, 256, 257, -5, -6, -128, -129, 1023, 1024, 2**30 - 1, 2**30, -(2**30),
         -(2**30) - 1, 2**31 - 1, -(2**31), 2**60 - 1, 2**60, -(2**60), 2**63 - 1, -(2**63)]


@pytest.mark.parametrize(
    "tag, low, high",
    [(Byte, -(2**7), 2**7), (Short, -(2**15), 2**15), (Int, -(2**31), 2**31),
     (Long, -(2**63), 2**63)],
    ids=["Byte", "Short", "Int", "Long"],
)
def test_integers_read_back_as_the_plain_ints(tag, low, high):
    values = [v for v in EDGES if low <= v < high]
    root = round_trip({"one": [tag(v) for v in values][-1], "list": List(map(tag, values))})
    for read, value in zip([*root["list"], root["one"]], [*values, values[-1]]):
        assert type(read) is tag and read == value
        assert (hash(read), str(read), read + 1, -read, read >> 1) == (
            hash(value), str(value), value + 1, -value, value >> 1)


@pytest.mark.parametrize("enabled", [True, False])
def test_loading_leaves_the_collector_as_it_was(enabled):
    import gc

    was = gc.isenabled()
    try:
        (gc.enable if enabled else gc.disable)()
        data = nbt.dumps({"a": [{"b": 1}]}, compress=False)
        assert nbt.loads(data) == {"a": [{"b": 1}]}
        with pytest.raises(ValueError):
            nbt.loads(data[:-3])
        assert gc.isenabled() == enabled
    finally:
        (gc.enable if was else gc.disable)()


@pytest.mark.parametrize("element", list(Tag))
def test_empty_lists_keep_their_element_tag(element):
    root = round_trip({"v": List(element_tag=element)})
    assert root["v"] == [] and root["v"].element_tag is element


@pytest.mark.parametrize(
    "text, encoded",
    [
        ("", b""),
        ("plain", b"plain"),
        ("\0", b"\xc0\x80"),
        ("a\0b", b"a\xc0\x80b"),
        ("é€", "é€".encode()),
        ("\uffff", b"\xef\xbf\xbf"),
        ("😀", b"\xed\xa0\xbd\xed\xb8\x80"),
        ("x" * 65535, b"x" * 65535),
    ],
    ids=lambda v: repr(v)[:20],
)
def test_strings_are_modified_utf8(text, encoded):
    data = nbt.dumps({"s": text}, compress=False)
    assert data == b"\x0a\x00\x00\x08\x00\x01s" + struct.pack(">H", len(encoded)) + encoded + b"\x00"
    assert nbt.loads(data)["s"] == text


@pytest.mark.parametrize(
    "value, error, text",
    [
        ([1, "a"], TypeError, "mixes Int and String"),
        ([Int(1), Short(2)], TypeError, "mixes Int and Short"),
        ([1, 1.5], TypeError, "mixes Int and Double"),
        ([{}, []], TypeError, "mixes Compound and List"),
        ([Byte(1), 2.5], TypeError, "mixes Byte and Double"),
        (List(["a"], element_tag=Tag.INT), TypeError, "mixes Int and String"),
        (np.zeros(2, np.float64), TypeError, "dtype('float64')"),
        (np.zeros(2, np.uint32), TypeError, "dtype('uint32')"),
        (np.zeros(2, np.int16), TypeError, "dtype('int16')"),
        (np.zeros(2, bool), TypeError, "dtype('bool')"),
        (np.zeros((2, 2), np.int32), TypeError, "one-dimensional"),
        ((1, 2), TypeError, "type tuple"),
        (None, TypeError, "type NoneType"),
        (b"ab", TypeError, "type bytes"),
        ({1: 2}, TypeError, "keys must be str"),
        (2**63, ValueError, "does not fit in a Long"),
        (Byte(128), ValueError, "out of range for a Byte (-128 to 127)"),
        (Short(-32769), ValueError, "out of range for a Short"),
        (List([300], element_tag=Tag.BYTE), ValueError, "out of range for a Byte"),
        ("x" * 65536, ValueError, "longer than 65535"),
        ("\ud800", UnicodeEncodeError, "surrogate"),
    ],
    ids=repr,
)
def test_values_nbt_cannot_hold_are_refused(value, error, text):
    with pytest.raises(error, match=None) as caught:
        nbt.dumps({"v": value})
    assert text in str(caught.value)


def test_refusals_of_the_root():
    with pytest.raises(TypeError, match="must be a dict"):
        nbt.dumps([1])  # type: ignore[arg-type]
    looped: dict = {}
    looped["self"] = looped
    with pytest.raises(ValueError, match="nesting deeper than 512"):
        nbt.dumps(looped)
    with pytest.raises(ValueError, match="compresslevel"):
        nbt.dumps({}, compresslevel=11)


def test_root_name_is_read_and_written():
    root = nbt.loads(nbt.dumps({"a": 1}, root_name="Schematic"))
    assert root.root_name == "Schematic"
    assert nbt.loads(nbt.dumps(root)).root_name == "Schematic"
    assert nbt.loads(nbt.dumps(root, root_name="")).root_name == ""
    assert nbt.loads(nbt.dumps({})).root_name == ""


def test_compression_and_byte_order_are_told_apart():
    value = {"i": Int(1)}
    assert nbt.dumps(value)[:2] == b"\x1f\x8b"
    plain = nbt.dumps(value, compress=False)
    assert plain == b"\x0a\x00\x00\x03\x00\x01i\x00\x00\x00\x01\x00"
    little = nbt.dumps(value, compress=False, little_endian=True)
    assert little == b"\x0a\x00\x00\x03\x01\x00i\x01\x00\x00\x00\x00"
    assert gzip.decompress(nbt.dumps(value, compresslevel=0)) == plain
    assert nbt.loads(gzip.compress(little), little_endian=True) == value


# --- The values behave as the plain ones ---------------------------------------------------


def test_tagged_values_behave_as_plain_ones():
    root = nbt.loads(
        nbt.dumps({"b": Byte(5), "l": Long(2**40), "f": Float(0.5), "d": 2.5, "s": "x", "n": [1, 2], "c": {"k": 3}})
    )
    assert root == {"b": 5, "l": 2**40, "f": 0.5, "d": 2.5, "s": "x", "n": [1, 2], "c": {"k": 3}}
    assert repr(root) == "{'b': 5, 'l': 1099511627776, 'f': 0.5, 'd': 2.5, 's': 'x', 'n': [1, 2], 'c': {'k': 3}}"
    assert json.dumps(root) == json.dumps(
        {"b": 5, "l": 2**40, "f": 0.5, "d": 2.5, "s": "x", "n": [1, 2], "c": {"k": 3}}
    )
    assert hash(root["b"]) == hash(5) and hash(root["f"]) == hash(0.5)
    assert {root["b"]: "five"}[5] == "five"
    assert type(root["s"]) is str
    assert isinstance(root["n"], list) and isinstance(root["c"], dict)
    assert list(root) == ["b", "l", "f", "d", "s", "n", "c"]
    assert str(Short(3)) == "3" and math.isnan(Double(float("nan")))


# --- Hostile input: a clear ValueError, bounded memory ---------------------------------------

SAMPLE = nbt.dumps(
    {"a": [1, 2], "s": "text", "c": {"x": Byte(1)}, "ia": np.arange(4, dtype=np.int32)},
    compress=False,
)


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


@pytest.mark.parametrize("cut", range(len(SAMPLE)))
def test_truncated_input_is_a_value_error(cut):
    with pytest.raises(ValueError, match=r"^NBT: "):
        nbt.loads(SAMPLE[:cut])


def nested(depth):
    # A root compound, then lists of lists down to `depth`.
    return b"\x0a\x00\x00" + b"\x09\x00\x00" + b"\x09\x00\x00\x00\x01" * (depth - 1) + b"\x01\x00\x00\x00\x00\x00"


@pytest.mark.parametrize(
    "data, text",
    [
        (nested(600), "nesting deeper than 512"),
        (b"\x0a\x00\x00\x07\x00\x01a\x7f\xff\xff\xff\x01", "unexpected end of input"),
        (b"\x0a\x00\x00\x0c\x00\x01a\x7f\xff\xff\xff", "unexpected end of input"),
        (b"\x0a\x00\x00\x09\x00\x01a\x04\x00\x98\x96\x80", "unexpected end of input"),
        (b"\x0a\x00\x00\x09\x00\x01a\x04\x7f\xff\xff\xff", "exceeds the limit"),
        (b"\x0a\x00\x00\x08\x00\x01a\xff\xff", "unexpected end of input"),
        (b"\x0a\x00\x00\x0b\x00\x01a\xff\xff\xff\xfe", "negative length -2"),
        (b"\x0a\x00\x00\x0d\x00\x00", "unknown tag type 13"),
        (b"\x0a\x00\x00\x09\x00\x01a\x00\x00\x00\x00\x02", "list of End elements"),
        (b"\x0a\x00\x00\x08\x00\x01a\x00\x01\xff\x00", "invalid modified UTF-8"),
        (b"\x0a\x00\x00\x00\x00", "data after the end of the document at byte 4"),
        (b"\x09\x00\x00\x01\x00\x00\x00\x00", "the root is a List, not a Compound"),
        (b"\x00", "document starts with an End tag"),
        (b"", "unexpected end of input at byte 0"),
        (gzip.compress(SAMPLE)[:-4] + b"\0\0\0\0", "gzip"),
        (gzip.compress(SAMPLE)[:-9], ""),
    ],
    ids=repr,
)
def test_hostile_input_is_a_clear_value_error(data, text):
    before = resident_bytes()
    with pytest.raises(ValueError) as caught:
        nbt.loads(data)
    assert text.lower() in str(caught.value).lower()
    assert resident_bytes() - before < 64 << 20


def test_deepest_nesting_allowed_reads():
    assert nbt.loads(nested(511))


def test_wrong_input_types():
    with pytest.raises(TypeError, match="loads"):
        nbt.loads("x.nbt")  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="loads"):
        nbt.load(b"\x0a\x00\x00\x00")  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="binary mode"):
        nbt.load(io.StringIO("text"))  # type: ignore[arg-type]


# --- Files: paths and file objects ---------------------------------------------------------


def test_load_and_dump_paths_and_file_objects(tmp_path):
    value = {"name": "hut", "size": [Short(3), Short(4)]}
    path = tmp_path / "hut.nbt"
    nbt.dump(value, path, root_name="R")
    assert nbt.load(path) == value and nbt.load(str(path)).root_name == "R"
    with open(path, "rb") as file:
        assert nbt.load(file) == value
    buffer = io.BytesIO()
    nbt.dump(value, buffer, compress=False, little_endian=True)
    buffer.seek(0)
    assert nbt.load(buffer, little_endian=True) == value
    with pytest.raises(OSError):
        nbt.load(tmp_path / "missing.nbt")


def test_a_failed_dump_leaves_the_file_as_it_was(tmp_path):
    path = tmp_path / "kept.nbt"
    nbt.dump({"a": 1}, path)
    before = path.read_bytes()
    with pytest.raises(TypeError):
        nbt.dump({"a": object()}, path)
    assert path.read_bytes() == before
    assert os.listdir(tmp_path) == ["kept.nbt"]


# --- The same values as nbtlib reads ---------------------------------------------------------


class Array:
    """An array compared by element width and values in NumPy: as lists, a 71-million-element
    array takes gigabytes."""

    def __init__(self, values):
        self.values = np.asarray(values)

    def __eq__(self, other):
        return (
            isinstance(other, Array)
            and self.values.dtype.itemsize == other.values.dtype.itemsize
            and np.array_equal(self.values, other.values)
        )

    def __repr__(self):
        return f"Array({self.values!r})"


def plain(value):
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, np.ndarray):
        return Array(value)
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, float):
        return float(value)
    if isinstance(value, int):
        return int(value)
    return str(value)


@pytest.mark.skipif(nbtlib is None, reason="nbtlib is not installed")
@pytest.mark.parametrize(
    "name",
    [
        "sponge/fawe__sponge2.schem",
        "sponge/hcmapmaker__big-schem-test.schem",
        "structure/fawe__minecraft_structure.nbt",
        "litematica/st2arch__LS007_Universal_Cooper_MS_V5.litematic",
        "bedrock/mssamples__campfire.mcstructure",
    ],
)
def test_values_equal_nbtlibs(corpus, name):
    path = corpus / name
    little = path.suffix == ".mcstructure"
    ours = nbt.load(path, little_endian=little)
    theirs = nbtlib.load(path, byteorder="little" if little else "big")
    assert plain(ours) == plain(theirs)
    assert ours.root_name == theirs.root_name
