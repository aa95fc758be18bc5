"""The compiled module behind qubra; import from qubra itself."""

import os
import types
from typing import Any, ClassVar, Literal, Protocol, final, type_check_only

import numpy as np
import numpy.typing as npt

from qubra.contents import BlockEntity, Entity, Metadata

__all__ = ["open", "QubraReader"]

@type_check_only
class _Readable(Protocol):
    def read(self, size: int, /) -> bytes: ...

_Input = str | bytes | bytearray | memoryview | os.PathLike[str] | os.PathLike[bytes] | _Readable
_Order = Literal["xyz", "xzy", "yxz", "yzx", "zxy", "zyx", "XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"]

_Format = Literal["QBR", "SPONGE", "MOJANG", "LITEMATICA", "MCEDIT", "MCSTRUCTURE", "AUTO"]
_Layer = Literal[0, 1]

def open(input: _Input, *, format: _Format | str | None = None) -> QubraReader:
    """Opens a schematic and returns a QubraReader.

    ``input`` is a path (str or os.PathLike), the file's bytes (bytes, bytearray or
    memoryview), or a binary file object, gzip-compressed or, for the NBT formats, a plain
    NBT document. ``format`` names the format: "QBR", "SPONGE", "MOJANG", "LITEMATICA",
    "MCEDIT", "MCSTRUCTURE" or "AUTO", in any case. Without it, the input's ``type``
    attribute names it when there is one (a str, or an enum member whose name is one); else
    the format is detected. A str starting with http:// or https:// raises
    NotImplementedError: URLs are not read.
    """

def inflate_library() -> str:
    """The library this build inflates gzip input with and its version, e.g. ``"ISA-L 2.30.0"``."""

# What qubra.nbt is built on; use qubra.nbt instead.
def _nbt_hand_over(classes: tuple[type, ...], tags: tuple[int, ...], numpy: types.ModuleType) -> None: ...
def _nbt_load(source: object, little_endian: bool) -> Any: ...
def _nbt_dumps(value: object, root_name: str, little_endian: bool, compresslevel: int | None) -> bytes: ...

# What qubra.convert and qubra.write are built on; use those instead.
def _writable_formats() -> list[tuple[str, str]]: ...
def _format_for_suffix(suffix: str) -> str | None: ...
def _convert(
    reader: QubraReader,
    key: str,
    version: int | None,
    compresslevel: int,
    data_version: int | None,
    keep_regions: bool,
) -> tuple[bytes, list[str], int, int]: ...
def _write(
    grid: npt.NDArray[np.unsignedinteger],
    palette: list[Any],
    origin: tuple[int, int, int],
    block_entities: list[tuple[tuple[int, int, int], str, dict[str, Any]]],
    entities: list[tuple[tuple[float, float, float], str, dict[str, Any]]],
    biomes: tuple[npt.NDArray[np.uint32], list[str]] | None,
    layer1: npt.NDArray[np.unsignedinteger] | None,
    metadata: dict[str, Any],
    key: str,
    version: int | None,
    compresslevel: int,
    data_version: int | None,
    keep_regions: bool,
) -> tuple[bytes, list[str]]: ...

# The value classes below are what the reader hands out; they are not module members.

@final
@type_check_only
class PyBlockPosition:
    def x(self) -> int: ...
    def y(self) -> int: ...
    def z(self) -> int: ...

@final
@type_check_only
class PyBlockState:
    def id(self) -> str: ...
    def name(self) -> str: ...
    def properties(self) -> list[tuple[str, str]]: ...

@final
@type_check_only
class PyBlock:
    def position(self) -> PyBlockPosition: ...
    def state(self) -> PyBlockState: ...

@final
@type_check_only
class PyBoundary:
    def __init__(self, min_x: int, min_y: int, min_z: int, d_x: int, d_y: int, d_z: int) -> None: ...
    def min_x(self) -> int: ...
    def min_y(self) -> int: ...
    def min_z(self) -> int: ...
    def d_x(self) -> int: ...
    def d_y(self) -> int: ...
    def d_z(self) -> int: ...
    def min(self) -> PyBlockPosition: ...
    def max(self) -> PyBlockPosition: ...
    def size(self) -> tuple[int, int, int]: ...
    def to_numpy(self) -> npt.NDArray[np.float64]: ...

@final
class QubraReader:
    """A schematic being read; made by qubra.open()."""

    BULK_SIZE: ClassVar[int]
    def __enter__(self) -> QubraReader: ...
    def __exit__(self, _exc_type: object, _exc_val: object, _exc_tb: object) -> None: ...
    def boundary(self) -> PyBoundary:
        """The box the blocks lie in."""
    def format(self) -> str | None:
        """The key of the format being read, or None while detection has not decided."""
    def metadata(self) -> Metadata:
        """The file's metadata: the same keys for every format, None where it does not say.

        ``offset`` is where the box's minimum corner lies in the world, as WorldEdit places it.
        """
    def block_entities(self) -> list[BlockEntity]:
        """The block entities, positioned as the blocks are; consumes no blocks."""
    def entities(self) -> list[Entity]:
        """The entities, positioned as the blocks are (NaN or infinite coordinates as
        stored); consumes no blocks."""
    def iter_bulks(self) -> QubraReader:
        """Starts bulk iteration: lists of at most BULK_SIZE blocks."""
    def __iter__(self) -> QubraReader: ...
    def __next__(self) -> list[PyBlock]: ...
    def read_full(self) -> list[PyBlock]:
        """Every remaining block at once."""
    def read_dense(
        self,
        *,
        order: _Order | str = "xyz",
        dtype: npt.DTypeLike | None = None,
        out: npt.NDArray[np.integer] | None = None,
        max_bytes: int | None = 2147483648,
        layer: _Layer = 0,
    ) -> tuple[npt.NDArray[np.integer], list[PyBlockState]]:
        """Every block as a grid of palette indices over the box, axes in ``order``.

        ``palette[0]`` is air (also every position without a block); the other states are
        those that occur, sorted by their text. ``dtype=None`` picks the smallest of uint8,
        uint16 and uint32; ``out`` is filled in place; a grid over ``max_bytes`` (2 GiB by
        default) raises MemoryError before anything is allocated (``None`` lifts the guard).
        ``layer=1`` gives the second layer of an MCSTRUCTURE file (the water of waterlogged
        blocks) instead; it is taken on its own, once, and is a ValueError for the formats
        with one layer.
        """
    def read_sparse(
        self, *, dtype: npt.DTypeLike | None = None, layer: _Layer = 0
    ) -> tuple[npt.NDArray[np.int32], npt.NDArray[np.integer], list[PyBlockState]]:
        """Every block as ``(positions, indices, palette)``: x, y, z per row, in the order
        ``read_full()`` hands the blocks out, with the palette of ``read_dense``.
        ``layer=1`` gives the second layer, as ``read_dense`` does."""
    def read_biomes(
        self, order: _Order | str = "xyz"
    ) -> tuple[npt.NDArray[np.unsignedinteger], list[str]]:
        """The biomes as a grid of palette indices over the box, axes in ``order``.

        ``palette`` holds the biome names that occur, sorted; the grid is the smallest of
        uint8, uint16 and uint32 that holds the indices. A file without biomes gives a
        (0, 0, 0) grid and an empty palette. Reads no blocks: it may be called at any time
        inside the with block.
        """
    def close(self) -> None:
        """Releases the input; the reader cannot read after it."""
