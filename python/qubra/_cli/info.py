"""``qubra info``: what is in each file."""

from __future__ import annotations

import sys
import time
from typing import Any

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
    return record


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
