"""Converting one input to one ``.npz`` or schematic: the unit of work a process pool or a Dask worker runs."""

from __future__ import annotations

import dataclasses
import os
import time
import zipfile
from typing import Any

import numpy as np

import qubra
from qubra._writing import replace_file

from .arrays import Arrays, read_arrays
from .errors import error_text


@dataclasses.dataclass(frozen=True)
class Target:
    """What ``--to`` names: a format the core writes (key and version) and the outputs' suffix."""

    key: str | None  # None for .npz arrays
    version: int | None
    suffix: str


TARGETS = {
    "npz": Target(None, None, ".npz"),
    "schem": Target("SPONGE", 3, ".schem"),
    "schem2": Target("SPONGE", 2, ".schem"),
    "nbt": Target("MOJANG", None, ".nbt"),
    "litematic": Target("LITEMATICA", None, ".litematic"),
    "qbr": Target("QBR", None, ".qbr"),
    "mcstructure": Target("MCSTRUCTURE", None, ".mcstructure"),
}


@dataclasses.dataclass(frozen=True)
class Options:
    order: str = "xyz"
    dtype: str | None = None  # None picks the smallest that holds the palette
    sparse: bool = False
    to: str = "npz"  # a key of TARGETS


@dataclasses.dataclass(frozen=True)
class Task:
    source: str
    output: str  # absolute path of the .npz
    relative: str  # the same, relative to the output folder, as the index records it
    options: Options


def box_record(arrays: Arrays) -> dict[str, list[int]]:
    return {"min": list(arrays.box_min), "size": list(arrays.box_size)}


def npz_members(arrays: Arrays) -> dict[str, Any]:
    members: dict[str, Any] = {
        "palette": np.array(arrays.palette, dtype=np.str_),
        "box_min": np.array(arrays.box_min, dtype=np.int64),
        "box_size": np.array(arrays.box_size, dtype=np.int64),
        "format": np.array(arrays.format or "", dtype=np.str_),
    }
    if arrays.sparse:
        return {**members, "positions": arrays.positions, "indices": arrays.indices}
    return {**members, "grid": arrays.grid, "order": np.array(arrays.order, dtype=np.str_)}


def write_npz(path: str, members: dict[str, Any]) -> None:
    """What ``np.savez_compressed`` writes, at deflate level 1: grids are mostly air, which the
    fastest level packs nearly as small, in half the time of the default."""
    # Written aside and renamed, so an interrupted run never leaves a partial file that looks done.
    os.makedirs(os.path.dirname(path), exist_ok=True)
    partial = f"{path}.{os.getpid()}.partial"
    try:
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            for name, array in members.items():
                with archive.open(f"{name}.npy", "w", force_zip64=True) as member:
                    np.lib.format.write_array(member, np.asanyarray(array), allow_pickle=False)
        os.replace(partial, path)
    except BaseException:
        if os.path.exists(partial):
            os.remove(partial)
        raise


def failure(task: Task, error: BaseException | str, seconds: float = 0.0) -> dict[str, Any]:
    text = error if isinstance(error, str) else error_text(error)
    return {"source": task.source, "output": None, "seconds": round(seconds, 6), "error": text}


def convert(task: Task) -> dict[str, Any]:
    """Reads ``task.source`` and writes its output; the index line of the input, never an exception."""
    if task.options.to != "npz":
        return convert_to_format(task)
    start = time.perf_counter()
    options = task.options
    try:
        arrays = read_arrays(task.source, order=options.order, dtype=options.dtype, sparse=options.sparse)
        write_npz(task.output, npz_members(arrays))
    except Exception as error:  # a bad file is recorded, the batch goes on
        return failure(task, error, time.perf_counter() - start)
    record = {
        "source": task.source,
        "output": task.relative,
        "format": arrays.format,
        "box": box_record(arrays),
        "blocks": arrays.blocks(),
        "states": len(arrays.palette) - 1,
        "layout": "sparse" if arrays.sparse else "dense",
        "seconds": round(time.perf_counter() - start, 6),
    }
    if arrays.note:
        record["note"] = arrays.note
    return record


def convert_to_format(task: Task) -> dict[str, Any]:
    """Converts ``task.source`` to the target format in the core; the index line of the input,
    with what the target could not carry in ``losses``."""
    start = time.perf_counter()
    target = TARGETS[task.options.to]
    assert target.key is not None  # npz is not converted here
    try:
        with qubra.open(task.source) as reader:
            data, losses, blocks, states = qubra._core._convert(reader, target.key, target.version, 6, None, False)
            box = reader.boundary()
            source_format = reader.format()
        os.makedirs(os.path.dirname(task.output), exist_ok=True)
        replace_file(task.output, data)
    except Exception as error:  # a bad file is recorded, the batch goes on
        return failure(task, error, time.perf_counter() - start)
    minimum = box.min()
    return {
        "source": task.source,
        "output": task.relative,
        "format": source_format,
        "box": {"min": [minimum.x(), minimum.y(), minimum.z()], "size": list(box.size())},
        "blocks": blocks,
        "states": states,
        "losses": losses,
        "seconds": round(time.perf_counter() - start, 6),
    }


def convert_each(tasks: list[Task]) -> list[dict[str, Any]]:
    """Converts a batch of inputs in one call, for schedulers whose cost per call is a few milliseconds."""
    return [convert(task) for task in tasks]
