"""NBT values and whole NBT documents, read and written by qubra's C++ core.

Every value read keeps its tag, so that writing it back gives the same tags::

    import qubra.nbt

    root = qubra.nbt.load("hut.schem")          # a Compound (a dict)
    print(root.root_name, root["Width"])         # "Schematic", Short(7) printed as 7
    root["Author"] = "me"                        # plain values are welcome
    qubra.nbt.dump(root, "hut-copy.schem")

Compound is a dict, List a list that knows its element tag, Byte/Short/Int/Long are ints,
Float/Double floats, a String a plain str, and the arrays NumPy arrays of int8, int32 and
int64. When writing, plain values take a tag of their own: bool a Byte, int an Int (a Long
when it does not fit), float a Double, str a String, dict a Compound, list a List of its
items' tag.
"""

from __future__ import annotations

import enum
import os
import tempfile
from typing import IO, Any, Iterable, Optional, Union

import numpy as np

from . import _core

__all__ = [
    "Tag",
    "Byte",
    "Short",
    "Int",
    "Long",
    "Float",
    "Double",
    "List",
    "Compound",
    "load",
    "loads",
    "dump",
    "dumps",
]


class Tag(enum.IntEnum):
    """The NBT tag types, numbered as in the file."""

    END = 0
    BYTE = 1
    SHORT = 2
    INT = 3
    LONG = 4
    FLOAT = 5
    DOUBLE = 6
    BYTE_ARRAY = 7
    STRING = 8
    LIST = 9
    COMPOUND = 10
    INT_ARRAY = 11
    LONG_ARRAY = 12


class Byte(int):
    """An int stored as a Byte (-128 to 127)."""

    __slots__ = ()


class Short(int):
    """An int stored as a Short (-32768 to 32767)."""

    __slots__ = ()


class Int(int):
    """An int stored as an Int (32-bit signed)."""

    __slots__ = ()


class Long(int):
    """An int stored as a Long (64-bit signed)."""

    __slots__ = ()


class Float(float):
    """A float stored as a Float (32-bit)."""

    __slots__ = ()


class Double(float):
    """A float stored as a Double (64-bit)."""

    __slots__ = ()


class List(list):  # type: ignore[type-arg]
    """A list that knows its element tag; ``element_tag`` is None when its items tell it."""

    __slots__ = ("element_tag",)
    element_tag: Optional[Tag]

    def __init__(self, items: Iterable[Any] = (), element_tag: Optional[Tag] = None) -> None:
        super().__init__(items)
        self.element_tag = None if element_tag is None else Tag(element_tag)


class Compound(dict):  # type: ignore[type-arg]
    """A dict of tags by name, in the file's order. A document's root has its name in
    ``root_name``; other compounds have ""."""

    root_name: str = ""


_core._nbt_hand_over(
    (Byte, Short, Int, Long, Float, Double, List, Compound), tuple(Tag), np
)

_Path = Union[str, "os.PathLike[str]"]


def loads(data: Union[bytes, bytearray, memoryview], *, little_endian: bool = False) -> Compound:
    """The root Compound of the NBT document in ``data``, gzip-compressed or not.

    Java files are big-endian; pass ``little_endian=True`` for Bedrock ones. Malformed
    data raises ValueError.
    """
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"loads() takes bytes, bytearray or memoryview, not {type(data).__name__}")
    root: Compound = _core._nbt_load(data, little_endian)
    return root


def load(source: Union[_Path, IO[bytes]], *, little_endian: bool = False) -> Compound:
    """The root Compound of the NBT document in a file: a path or a binary file object."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        raise TypeError("load() takes a path or a binary file object; use loads() for bytes")
    root: Compound = _core._nbt_load(source, little_endian)
    return root


def dumps(
    value: dict[str, Any],
    *,
    root_name: Optional[str] = None,
    compress: bool = True,
    compresslevel: int = 6,
    little_endian: bool = False,
) -> bytes:
    """The bytes of an NBT document whose root compound is ``value``.

    ``root_name`` defaults to the value's own ``root_name`` (or ""). The document is
    gzip-compressed at ``compresslevel`` unless ``compress`` is False (Bedrock files are
    not). Values that cannot be written raise TypeError or ValueError, naming the value.
    """
    if root_name is None:
        root_name = getattr(value, "root_name", "")
        if not isinstance(root_name, str):
            raise TypeError(f"root_name must be a str, not {type(root_name).__name__}")
    data: bytes = _core._nbt_dumps(
        value, root_name, little_endian, compresslevel if compress else None
    )
    return data


def dump(
    value: dict[str, Any],
    dest: Union[_Path, IO[bytes]],
    *,
    root_name: Optional[str] = None,
    compress: bool = True,
    compresslevel: int = 6,
    little_endian: bool = False,
) -> None:
    """Writes ``value`` as an NBT document (see dumps) to a path or a binary file object.

    A path is written to a temporary file beside it, which replaces it only once complete.
    """
    data = dumps(
        value,
        root_name=root_name,
        compress=compress,
        compresslevel=compresslevel,
        little_endian=little_endian,
    )
    if isinstance(dest, (str, os.PathLike)):
        _replace_file(os.fspath(dest), data)
        return
    dest.write(data)


def _replace_file(path: str, data: bytes) -> None:
    directory = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(
        dir=directory, prefix=".", suffix=".tmp"
    )
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
