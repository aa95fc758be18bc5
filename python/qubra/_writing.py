"""Writing schematics: ``qubra.convert`` from any input qubra reads, ``qubra.write`` from arrays.

The core builds the whole file; this module checks the arguments, lays the arrays out as the
core takes them and puts the bytes in place.
"""

from __future__ import annotations

import datetime
import errno
import io
import operator
import os
import secrets
from typing import (
    IO,
    TYPE_CHECKING,
    Any,
    Iterable,
    List,
    Literal,
    Mapping,
    Optional,
    Sequence,
    Tuple,
    Union,
)

from . import _core
from .contents import BlockEntity, Entity

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt

    from ._core import PyBlockState, _Input

__all__ = ["convert", "write"]

_Path = Union[str, "os.PathLike[str]"]
_Dest = Union[_Path, IO[bytes]]
_ORDERS = ("xyz", "xzy", "yxz", "yzx", "zxy", "zyx")
_METADATA_KEYS = (
    "format",
    "version",
    "data_version",
    "name",
    "author",
    "description",
    "created",
    "modified",
    "offset",
    "regions",
    "palettes",
    "extra",
)
_REGIONS = ("one", "source")
_EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
_INT32 = (-(2**31), 2**31 - 1)


def convert(
    source: Union[_Input, _core.QubraReader],
    dest: _Dest,
    *,
    format: Optional[str] = None,
    version: Optional[int] = None,
    compresslevel: int = 6,
    data_version: Optional[int] = None,
    regions: Literal["one", "source"] = "one",
) -> List[str]:
    """Converts a schematic to another format and returns what the target could not carry.

    ``source`` is anything ``qubra.open`` takes (a path, bytes, a binary file object), or a
    reader inside its ``with`` block that has handed out no blocks yet (its blocks count as
    handed out afterwards). ``dest`` is a path or a binary file object. ``format`` names
    the target ("SPONGE", "MOJANG", "LITEMATICA", "QBR" or "MCSTRUCTURE", any case);
    without it the suffix of ``dest`` tells (.schem, .nbt, .litematic, .qbr, .mcstructure).
    ``version`` is the target's own version (Sponge 2 or 3, ...; the writer's default
    without it), ``compresslevel`` gzip's 0 to 9, ``data_version`` the game's DataVersion
    for a source that names none. ``regions`` is for a Litematica target: "one" (the default)
    writes one region over the whole box; "source" writes the regions of a Litematica source
    (their names, corners and sizes as stored), each with the blocks, block entities and
    entities inside it. Where regions overlap each gets the block the merged source holds
    there; a source without regions is written as one region; and when blocks or block
    entities lie outside every region, the file gets one region and a loss says so.

    qubra does not translate block states between the Java and Bedrock editions: converting
    a Java format's file to MCSTRUCTURE, or a Bedrock structure to a Java format, raises
    ValueError before anything is written. MCSTRUCTURE to MCSTRUCTURE keeps both block
    layers, the palette entries as stored and the positions that held no block.

    The whole conversion runs in the core, without a Python object per block. A path is
    written to a temporary file beside it, which replaces it only once complete: a failure
    leaves an existing file as it was. A file object gets the bytes by one ``write()``
    (which cannot be undone if it fails). Returns the list of losses, e.g. ``["biomes: the
    structure format has none"]``; empty when nothing was lost.
    """
    key = _target_key(format, dest)
    options = _options(key, version, compresslevel, data_version, regions)
    put = _destination(dest)
    if isinstance(source, _core.QubraReader):
        data, losses = _core._convert(source, key, *options)[:2]
    else:
        with _core.open(source) as reader:
            data, losses = _core._convert(reader, key, *options)[:2]
    put(data)
    return list(losses)


def write(
    dest: _Dest,
    grid: npt.ArrayLike,
    palette: Sequence[Union[str, PyBlockState]],
    *,
    format: Optional[str] = None,
    order: str = "xyz",
    origin: Tuple[int, int, int] = (0, 0, 0),
    block_entities: Iterable[Union[BlockEntity, Mapping[str, Any]]] = (),
    entities: Iterable[Union[Entity, Mapping[str, Any]]] = (),
    biomes: Optional[Tuple[npt.ArrayLike, Sequence[str]]] = None,
    metadata: Optional[Mapping[str, Any]] = None,
    version: Optional[int] = None,
    compresslevel: int = 6,
    data_version: Optional[int] = None,
    regions: Literal["one", "source"] = "one",
    layer1: Optional[npt.ArrayLike] = None,
) -> List[str]:
    """Writes a schematic from a grid of palette indices and returns what the format lost.

    ``grid`` is a three-dimensional NumPy array of any integer type, its axes named by
    ``order`` as ``read_dense`` names them ("xyz": ``grid[x, y, z]``). ``palette`` holds
    the states the indices stand for: texts such as
    ``"minecraft:oak_stairs[facing=east,half=top]"`` or the states a reader hands out.
    Index 0 need not be air; air anywhere is no block. ``origin`` is the box's minimum
    corner: the block at ``grid[i, j, k]`` ("xyz") lies at ``origin + (i, j, k)``, and the
    positions of ``block_entities`` and ``entities`` are given in those coordinates.

    ``block_entities`` and ``entities`` take ``qubra.BlockEntity`` and ``qubra.Entity``
    objects or dicts of ``position``, ``id`` and ``data`` (an NBT compound, optional).
    ``biomes`` is ``(grid, names)`` as ``read_biomes(order)`` returns it, with the block
    grid's shape. ``metadata`` is a dict with any of the keys ``reader.metadata()`` returns
    (its "format" is ignored). ``dest``, ``format`` and the options are those of
    ``convert``; ``regions="source"`` writes the regions of ``metadata["regions"]``, which
    must lie inside the box.

    For MCSTRUCTURE the palette names Bedrock's states ("minecraft:wool[color=red]"); a
    property's text becomes a Byte for "true" and "false", an Int for a decimal integer and
    a String otherwise, and air is stored as air. ``layer1``, for MCSTRUCTURE alone, is a
    grid of the second block layer (water beside a waterlogged block) of the grid's shape
    and order, indexing the same palette, air where there is none; without it the second
    layer holds no block.

    An index outside the palette, a malformed state text or a position of a block entity
    outside the box raises ValueError before anything is written.
    """
    key = _target_key(format, dest)
    options = _options(key, version, compresslevel, data_version, regions)
    put = _destination(dest)
    import numpy as np  # only writing from arrays needs it

    axes = _order(order)
    states = list(palette)
    array = _index_array(np, grid, "grid")
    yzx = _laid_out(np, array, axes, "yzx", len(states), "grid")
    second = None
    if layer1 is not None:
        if key != "MCSTRUCTURE":
            raise ValueError(f"layer1 is for MCSTRUCTURE alone: {key} holds one layer of blocks")
        layer = _index_array(np, layer1, "layer1")
        if layer.shape != array.shape:
            raise ValueError(f"layer1 has the shape {layer.shape}, the grid {array.shape}")
        second = _laid_out(np, layer, axes, "yzx", len(states), "layer1")
    low = _origin(origin)
    high = tuple(low[i] + array.shape[axes.index(axis)] - 1 for i, axis in enumerate("xyz"))
    if max(high) > _INT32[1]:
        raise ValueError(f"The box reaches {high}, outside 32-bit coordinates")
    data, losses = _core._write(
        yzx,
        states,
        low,
        [_block_entity(entry, i, (low, high)) for i, entry in enumerate(block_entities)],
        [_entity(entry, i) for i, entry in enumerate(entities)],
        _biomes(np, biomes, array.shape, axes),
        second,
        _metadata(metadata),
        key,
        *options,
    )
    put(data)
    return list(losses)


# The target format and the options.


def _formats_text() -> str:
    return ", ".join(f"{key} ({suffix})" for key, suffix in _core._writable_formats())


def _target_key(format: Optional[str], dest: object) -> str:
    """The key of the format to write: ``format`` when given, else the one of dest's suffix."""
    keys = [key for key, _ in _core._writable_formats()]
    if format is not None:
        if not isinstance(format, str):
            raise TypeError(f"format must be a str or None, not {type(format).__name__}")
        if format.upper() not in keys:
            raise ValueError(f"qubra does not write {format!r}; it writes {_formats_text()}")
        return format.upper()
    if not isinstance(dest, (str, os.PathLike)):
        raise ValueError(f"A file object destination needs format=: one of {_formats_text()}")
    suffix = os.path.splitext(os.fspath(dest))[1]
    key: Optional[str] = _core._format_for_suffix(suffix)
    if key is None:
        raise ValueError(
            f"The suffix {suffix!r} of {os.fspath(dest)!r} names no format qubra writes: use one of "
            f"{_formats_text()}, or name the format with format="
        )
    return key


def _options(
    key: str, version: Optional[int], compresslevel: int, data_version: Optional[int], regions: object
) -> Tuple[Optional[int], int, Optional[int], bool]:
    level = _integer(compresslevel, "compresslevel")
    if not 0 <= level <= 9:
        raise ValueError(f"compresslevel must be 0 to 9, not {level}")
    return (
        None if version is None else _integer(version, "version"),
        level,
        None if data_version is None else _integer(data_version, "data_version"),
        _keeps_regions(regions, key),
    )


def _keeps_regions(regions: object, key: str) -> bool:
    if not isinstance(regions, str) or regions not in _REGIONS:
        raise ValueError(f"regions must be one of {', '.join(map(repr, _REGIONS))}, not {regions!r}")
    if regions == "source" and key != "LITEMATICA":
        raise ValueError(f"regions='source' is for LITEMATICA; {key} has no regions")
    return regions == "source"


def _integer(value: object, what: str, bits: int = 64) -> int:
    """A signed integer of ``bits`` bits; bool, float and the like are refused."""
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an int, not bool")
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be an int, not {type(value).__name__}") from None
    if not -(2 ** (bits - 1)) <= number < 2 ** (bits - 1):
        raise ValueError(f"{what} must be a {bits}-bit integer, not {number}")
    return number


# Where the bytes go.


def _destination(dest: object) -> Any:
    """A function that puts the finished bytes at ``dest``; it checks dest before any work."""
    if isinstance(dest, (str, os.PathLike)):
        path = os.fspath(dest)
        if not isinstance(path, str):
            raise TypeError("dest must be a str path, an os.PathLike of str or a binary file object")
        folder = os.path.dirname(os.path.abspath(path))
        if not os.path.isdir(folder):
            raise FileNotFoundError(errno.ENOENT, "The destination's folder does not exist", folder)
        return lambda data: replace_file(path, data)
    if isinstance(dest, io.TextIOBase):
        raise TypeError("dest is a text file; open it in binary mode ('wb')")
    if not callable(getattr(dest, "write", None)):
        raise TypeError(f"dest must be a path or a binary file object, not {type(dest).__name__}")
    return lambda data: _write_all(dest, data)


def _write_all(file: Any, data: bytes) -> None:
    # Raw files may take fewer bytes than offered; what they did not take is offered again.
    while data:
        written = file.write(data)
        if not isinstance(written, int) or written >= len(data):
            return
        if written <= 0:
            raise OSError(f"The file object's write() took {written} of {len(data)} bytes")
        data = data[written:]


def replace_file(path: str, data: bytes) -> None:
    """Writes ``data`` to a new file beside ``path`` and renames it over ``path`` once it is
    complete and on disk; on any failure the new file is removed and ``path`` left as it was."""
    folder = os.path.dirname(os.path.abspath(path))
    temporary, handle = _new_file_beside(folder, os.path.basename(path))
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise
    _sync_folder(folder)


def _new_file_beside(folder: str, name: str) -> Tuple[str, int]:
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0) | getattr(os, "O_BINARY", 0)
    for _ in range(100):
        path = os.path.join(folder, f".{name}.{secrets.token_hex(4)}.tmp")
        try:
            # 0o666 as open() would: the umask decides, not mkstemp's private 0o600.
            return path, os.open(path, flags, 0o666)
        except FileExistsError:
            continue
    raise FileExistsError(errno.EEXIST, "No free temporary name", folder)


def _sync_folder(folder: str) -> None:
    # The rename itself reaches the disk with the folder's entry; not every system allows it.
    try:
        handle = os.open(folder, os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(handle)
    except OSError:
        pass
    finally:
        os.close(handle)


# The arrays, laid out as the core takes them.


def _order(order: object) -> str:
    if not isinstance(order, str) or order.lower() not in _ORDERS:
        raise ValueError(f"order must be one of {', '.join(map(repr, _ORDERS))}, not {order!r}")
    return order.lower()


def _index_array(np: Any, values: object, what: str) -> Any:
    array = np.asarray(values)
    if array.dtype.kind not in "iu":
        raise TypeError(f"{what} must be an array of integers, not of {array.dtype}")
    if array.ndim != 3:
        raise ValueError(f"{what} must be three-dimensional, not {array.ndim}-dimensional")
    return array


def _laid_out(np: Any, array: Any, order: str, layout: str, states: int, what: str) -> Any:
    """``array`` (axes in ``order``) as an array with axes in ``layout``, of the narrowest
    unsigned type that holds indices below ``states``; checks every index first. The result may
    be a transposed view: the core lays it out as it copies it."""
    if array.size:
        low, high = int(array.min()), int(array.max())
        if low < 0 or high >= states:
            bad = low if low < 0 else high
            raise ValueError(f"{what} holds the index {bad}, outside its palette of {states} entries")
    dtype = np.uint8 if states <= 1 << 8 else np.uint16 if states <= 1 << 16 else np.uint32
    view = array.transpose(tuple(order.index(axis) for axis in layout))
    return view if view.dtype == dtype else view.astype(dtype)


def _origin(origin: object) -> Tuple[int, int, int]:
    corner: Tuple[int, int, int] = _triple(origin, "origin", _int32)
    return corner


def _triple(value: object, what: str, number: Any) -> Any:
    try:
        items = list(value)  # type: ignore[call-overload]
    except TypeError:
        raise TypeError(f"{what} must be a sequence of three numbers, not {type(value).__name__}") from None
    if len(items) != 3:
        raise ValueError(f"{what} must hold three numbers, not {len(items)}")
    return tuple(number(item, what) for item in items)


def _int32(value: object, what: str) -> int:
    return _integer(value, what, 32)


def _real(value: object, what: str) -> float:
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{what} must hold numbers, not {type(value).__name__}")
    try:
        return float(value)  # type: ignore[arg-type]
    except (TypeError, ValueError):
        raise TypeError(f"{what} must hold numbers, not {type(value).__name__}") from None


def _contents_fields(entry: object, kind: type, where: str) -> Tuple[object, object, object]:
    """(position, id, data) of a BlockEntity or Entity, or of a dict with those keys."""
    if isinstance(entry, kind):
        return entry.position, entry.id, entry.data  # type: ignore[attr-defined]
    if not isinstance(entry, Mapping):
        raise TypeError(f"{where} must be a qubra.{kind.__name__} or a dict, not {type(entry).__name__}")
    unknown = sorted(set(entry) - {"position", "id", "data"}, key=str)
    if unknown:
        raise ValueError(f"{where} has unknown keys {unknown}; it takes position, id and data")
    for required in ("position", "id"):
        if required not in entry:
            raise ValueError(f"{where} has no {required!r}")
    data = entry.get("data")
    return entry["position"], entry["id"], {} if data is None else data


def _checked_id_and_data(identifier: object, data: object, where: str) -> Tuple[str, dict[str, Any]]:
    if not isinstance(identifier, str):
        raise TypeError(f"{where}: id must be a str, not {type(identifier).__name__}")
    if not isinstance(data, Mapping):
        raise TypeError(f"{where}: data must be a dict, not {type(data).__name__}")
    return identifier, data if isinstance(data, dict) else dict(data)


def _block_entity(entry: object, index: int, box: Any) -> Tuple[Any, str, dict[str, Any]]:
    where = f"block_entities[{index}]"
    position, identifier, data = _contents_fields(entry, BlockEntity, where)
    at = _triple(position, f"{where}: position", _int32)
    low, high = box
    if not all(low[i] <= at[i] <= high[i] for i in range(3)):
        raise ValueError(f"{where}: the position {at} lies outside the box from {low} to {high}")
    return (at, *_checked_id_and_data(identifier, data, where))


def _entity(entry: object, index: int) -> Tuple[Any, str, dict[str, Any]]:
    where = f"entities[{index}]"
    position, identifier, data = _contents_fields(entry, Entity, where)
    at = _triple(position, f"{where}: position", _real)
    return (at, *_checked_id_and_data(identifier, data, where))


def _biomes(np: Any, biomes: object, shape: Tuple[int, ...], order: str) -> Any:
    """None, or (indices in x, y, z order with x slowest as a flat uint32 array, names)."""
    if biomes is None:
        return None
    pair: Any = biomes
    try:
        grid, names = pair
    except (TypeError, ValueError):
        raise TypeError("biomes must be None or a (grid, names) pair") from None
    names = list(names)
    if not all(isinstance(name, str) for name in names):
        raise TypeError("the biome names must be str")
    array = _index_array(np, grid, "the biome grid")
    if array.size == 0 and not names:
        return None  # what read_biomes gives for a file without biomes
    if array.shape != shape:
        raise ValueError(f"the biome grid's shape {array.shape} is not the grid's {shape}")
    xyz = _laid_out(np, array, order, "xyz", len(names), "the biome grid")
    return np.ascontiguousarray(xyz, dtype=np.uint32).reshape(-1), names


def _metadata(metadata: Optional[Mapping[str, Any]]) -> dict[str, Any]:
    given = dict(metadata or {})
    unknown = sorted(set(given) - set(_METADATA_KEYS), key=str)
    if unknown:
        raise ValueError(f"metadata has unknown keys {unknown}; it takes {', '.join(_METADATA_KEYS)}")

    def optional(key: str, convert: Any) -> Any:
        value = given.get(key)
        return None if value is None else convert(value, f"metadata[{key!r}]")

    extra = given.get("extra")
    if extra is not None and not isinstance(extra, Mapping):
        raise TypeError(f"metadata['extra'] must be a dict, not {type(extra).__name__}")
    return {
        "version": optional("version", _integer),
        "data_version": optional("data_version", _integer),
        "name": optional("name", _text),
        "author": optional("author", _text),
        "description": optional("description", _text),
        "created": optional("created", _milliseconds),
        "modified": optional("modified", _milliseconds),
        "offset": optional("offset", lambda value, what: _triple(value, what, _int32)),
        "regions": [_region(region, i) for i, region in enumerate(given.get("regions") or ())],
        "palettes": optional("palettes", _integer),
        "extra": dict(extra or {}),
    }


def _text(value: object, what: str) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    return value


def _milliseconds(value: object, what: str) -> int:
    """Milliseconds since the Unix epoch; a datetime without a time zone is taken as UTC."""
    if not isinstance(value, datetime.datetime):
        raise TypeError(f"{what} must be a datetime, not {type(value).__name__}")
    if value.tzinfo is None:
        value = value.replace(tzinfo=datetime.timezone.utc)
    return (value - _EPOCH) // datetime.timedelta(milliseconds=1)


def _region(region: object, index: int) -> Tuple[str, Any, Any]:
    where = f"metadata['regions'][{index}]"
    if not isinstance(region, Mapping) or not {"name", "position", "size"} <= set(region):
        raise TypeError(f"{where} must be a dict of name, position and size")
    return (
        _text(region["name"], f"{where}['name']"),
        _triple(region["position"], f"{where}['position']", _int32),
        _triple(region["size"], f"{where}['size']", _int32),
    )
