"""``qubra info``: what is in each file."""

from __future__ import annotations

import collections
import datetime
import sys
import time
from typing import Any

import qubra

from .arrays import read_arrays
from .errors import error_text
from .file_sizes import file_sizes
from .json_lines import write_list
from .pipe import detach_stdout
from .progress import Progress
from .walker import files


def describe(path: str) -> dict[str, Any]:
    """Format, box, blocks, states, sizes and read time of one file, or the error that stopped it."""
    record: dict[str, Any] = {"source": path}
    start = time.perf_counter()
    try:
        compressed, decompressed = file_sizes(path)
        # Sparse: the memory follows the blocks, not the box.
        arrays = read_arrays(path, sparse=True)
    except Exception as error:  # a bad file is reported, the others go on
        record["error"] = error_text(error)
        return record
    record.update(
        format=arrays.format,
        box={"min": list(arrays.box_min), "size": list(arrays.box_size)},
        blocks=arrays.blocks(),
        states=len(arrays.palette) - 1,
        compressed_bytes=compressed,
        decompressed_bytes=decompressed,
        seconds=round(time.perf_counter() - start, 6),
    )
    try:
        record.update(contents(path))
    except Exception as error:  # the blocks were read; what else the file holds is not
        record["error"] = error_text(error)
    return record


def contents(path: str) -> dict[str, Any]:
    """The metadata (JSON-able) and the counts of block entities and entities by id."""
    with qubra.open(path) as reader:
        metadata = reader.metadata()
        block_entities = reader.block_entities()
        entities = reader.entities()
    return {
        "metadata": json_able(metadata),
        "block_entities": by_id(entry.id for entry in block_entities),
        "entities": by_id(entry.id for entry in entities),
    }


def by_id(ids: Any) -> dict[str, int]:
    counts = collections.Counter(ids)
    return dict(sorted(counts.items(), key=lambda item: (-item[1], item[0])))


def json_able(value: Any) -> Any:
    """NBT values and metadata as JSON takes them: arrays and tuples as lists, times as ISO text."""
    if isinstance(value, dict):
        return {str(key): json_able(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [json_able(item) for item in value]
    if isinstance(value, datetime.datetime):
        return value.isoformat()
    if hasattr(value, "tolist"):  # a NumPy array
        return value.tolist()
    return value


def content_rows(record: dict[str, Any]) -> list[tuple[str, str]]:
    """The metadata's non-empty fields, extra as its keys, then the counts by id."""
    rows: list[tuple[str, str]] = []
    for name, value in record.get("metadata", {}).items():
        if name == "format" or value in (None, "", [], {}):
            continue
        if name == "extra":
            value = ", ".join(value)
        elif name == "offset":
            value = f"({', '.join(map(str, value))})"
        elif name == "regions":
            value = ", ".join(region["name"] for region in value)
        rows.append((name, str(value)))
    for name in ("block_entities", "entities"):
        counts = record.get(name, {})
        listed = ", ".join(f"{key or '(no id)'} {count:,}" for key, count in counts.items())
        rows.append((name.replace("_", " "), f"{sum(counts.values()):,}" + (f": {listed}" if listed else "")))
    return rows


def as_text(record: dict[str, Any]) -> str:
    box = record["box"]
    decompressed = record["decompressed_bytes"]
    rows = [
        ("format", record["format"] or "unknown"),
        ("box", f"min ({', '.join(map(str, box['min']))}), size {' x '.join(map(str, box['size']))}"),
        ("blocks", f"{record['blocks']:,}"),
        ("states", f"{record['states']:,}"),
        ("compressed", f"{record['compressed_bytes']:,} bytes"),
        ("decompressed", "unknown" if decompressed is None else f"{decompressed:,} bytes"),
        ("time", f"{record['seconds']:.3f} s"),
        *content_rows(record),
    ]
    return "\n".join([record["source"], *(f"  {name:<13} {value}" for name, value in rows)])


def run(sources: list[str], as_json: bool, quiet: bool = False) -> int:
    paths = files(sources)
    records: list[dict[str, Any]] = []
    try:
        with Progress(len(paths), bar=None if len(paths) > 1 else False, quiet=quiet) as progress:
            for path in paths:
                record = describe(path)
                records.append(record)
                if len(paths) > 1:
                    progress.advance(path, record.get("blocks", 0))
                if "error" in record:
                    progress.note(f"qubra info: {path}: {record['error']}")
                elif not as_json:
                    progress.write(as_text(record))
        if as_json:
            write_list(records, sys.stdout)
        sys.stdout.flush()
    except BrokenPipeError:  # the reader stopped early (head): the files it did not take are not read
        detach_stdout()
    return 1 if any("error" in record for record in records) else 0
