"""What a schematic holds beside its blocks: block entities, entities and metadata.

The reader makes these objects (``reader.block_entities()``, ``reader.entities()``,
``reader.metadata()``); their NBT data are ``qubra.nbt`` values.
"""

from __future__ import annotations

import datetime
from typing import TYPE_CHECKING, Any, List, Optional, Tuple, TypedDict

if TYPE_CHECKING:
    # Only for the annotations: importing qubra.nbt imports NumPy.
    from .nbt import Compound

__all__ = ["BlockEntity", "Entity", "Metadata", "Region"]


class _Contents:
    __slots__ = ("_position", "_id", "_data")
    _position: Tuple[Any, Any, Any]
    _id: str
    _data: Compound

    def __init__(self, position: Tuple[Any, Any, Any], id: str, data: Compound) -> None:
        object.__setattr__(self, "_position", tuple(position))
        object.__setattr__(self, "_id", id)
        object.__setattr__(self, "_data", data)

    @property
    def id(self) -> str:
        """The namespaced id, e.g. "minecraft:chest"; "" when the file names none."""
        return self._id

    @property
    def data(self) -> Compound:
        """Its own NBT compound, without the entries that held its position and id."""
        return self._data

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __repr__(self) -> str:
        return f"{type(self).__name__}(id={self._id!r}, position={self._position!r})"

    def __eq__(self, other: object) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        assert isinstance(other, _Contents)
        return (self._position, self._id) == (other._position, other._id) and _same(
            self._data, other._data
        )

    # The data is a mutable dict: equal objects could not keep one hash.
    __hash__ = None  # type: ignore[assignment]

    def __reduce__(self) -> tuple[Any, ...]:
        return (type(self), (self._position, self._id, self._data))


def _same(a: Any, b: Any) -> bool:
    """Equality of NBT values; NumPy arrays compare whole, not element by element."""
    if hasattr(a, "dtype") or hasattr(b, "dtype"):
        return (
            hasattr(a, "dtype")
            and hasattr(b, "dtype")
            and a.dtype == b.dtype
            and a.shape == b.shape
            and bool((a == b).all())
        )
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(_same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(_same(x, y) for x, y in zip(a, b))
    return bool(a == b)


class BlockEntity(_Contents):
    """A block entity: a chest's items, a sign's text. Immutable.

    ``position`` is the block's (x, y, z) in the coordinates the reader gives its blocks, so
    the chest's block entity sits on the chest; ``id`` its id; ``data`` its NBT compound.
    """

    __slots__ = ()
    _position: Tuple[int, int, int]

    @property
    def position(self) -> Tuple[int, int, int]:
        """The block's (x, y, z), as the reader's blocks are positioned."""
        return self._position


class Entity(_Contents):
    """An entity: an armour stand, an item frame, a mob. Immutable.

    ``position`` is its (x, y, z) in floats, in the coordinates of the reader's blocks (a
    NaN or infinite coordinate in the file stays NaN or infinite); ``id`` its id; ``data``
    its NBT compound.
    """

    __slots__ = ()
    _position: Tuple[float, float, float]

    @property
    def position(self) -> Tuple[float, float, float]:
        """Its (x, y, z) in the blocks' coordinates."""
        return self._position


class Region(TypedDict):
    """A Litematica region as stored: its size may be negative on any axis."""

    name: str
    position: Tuple[int, int, int]
    size: Tuple[int, int, int]


class Metadata(TypedDict):
    """What ``reader.metadata()`` returns: the same keys for every format."""

    format: Optional[str]
    version: Optional[int]
    data_version: Optional[int]
    name: Optional[str]
    author: Optional[str]
    description: Optional[str]
    created: Optional[datetime.datetime]
    modified: Optional[datetime.datetime]
    # Where the box's minimum corner lies in the world, as WorldEdit places it.
    offset: Optional[Tuple[int, int, int]]
    regions: Optional[List[Region]]
    palettes: Optional[int]
    extra: Compound
