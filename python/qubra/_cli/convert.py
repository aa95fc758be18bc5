"""``qubra convert``: every input to a ``.npz`` (or, with ``--to``, a schematic of another format) in the
output folder, with ``index.jsonl`` beside them."""

from __future__ import annotations

import os
import sys
from typing import Any

import numpy as np

from . import dask_runner, local_pool
from .convert_job import TARGETS, Options, Task, failure
from .index_file import Index
from .progress import Progress
from .walker import inputs


def is_current(source: str, output: str) -> bool:
    try:
        return os.stat(output).st_mtime_ns > os.stat(source).st_mtime_ns
    except OSError:
        return False


def record_from_npz(task: Task) -> dict[str, Any]:
    """The index line of an output kept from an earlier run whose line was lost."""
    with np.load(task.output) as npz:
        stored = npz["indices"] if "indices" in npz else npz["grid"]
        return {
            "source": task.source,
            "output": task.relative,
            "format": str(npz["format"]) or None,
            "box": {"min": npz["box_min"].tolist(), "size": npz["box_size"].tolist()},
            "blocks": int(np.count_nonzero(stored)),
            "states": len(npz["palette"]) - 1,
            "layout": "sparse" if "indices" in npz else "dense",
        }


def kept_record(task: Task, previous: dict[str, Any] | None) -> dict[str, Any] | None:
    """The index line of an output newer than its source, or None when the input is to be read."""
    if not is_current(task.source, task.output):
        return None
    if previous is not None and previous.get("output") == task.relative:
        if task.options.to == "npz" or "losses" in previous:
            return previous
    if task.options.to != "npz":
        return None  # what a conversion lost is known only by doing it again
    try:
        return record_from_npz(task)
    except Exception:  # an unreadable output is simply made again
        return None


def plan(sources: list[str], outdir: str, options: Options) -> tuple[list[Task], list[dict[str, Any]]]:
    """The tasks to run, and the index lines of inputs that need no reading (clashing outputs)."""
    tasks: list[Task] = []
    clashes: list[dict[str, Any]] = []
    writer_of: dict[str, str] = {}
    target = TARGETS[options.to]
    for source, relative in inputs(sources, target.suffix, replace=options.to != "npz"):
        task = Task(source, os.path.abspath(os.path.join(outdir, relative)), relative, options)
        first = writer_of.setdefault(task.output, source)
        if first != source:
            clashes.append(failure(task, f"its output {relative} is already written for {first}"))
            continue
        if _is_source(task):
            clashes.append(failure(task, f"its output {relative} would replace the source itself"))
            continue
        tasks.append(task)
    return tasks, clashes


def _is_source(task: Task) -> bool:
    try:
        return os.path.samefile(task.source, task.output)
    except OSError:  # either is missing: no output can be its source
        return False


def _size(task: Task) -> int:
    try:
        return os.path.getsize(task.source)
    except OSError:
        return 0


def run(sources: list[str], outdir: str, options: Options, *, jobs: int, dask: str | None, force: bool,
        quiet: bool = False) -> int:
    tasks, clashes = plan(sources, outdir, options)
    order = [task.source for task in tasks] + [record["source"] for record in clashes]
    failed = skipped = converted = lossy = 0
    index = Index(outdir)
    with Progress(len(order), quiet=quiet) as progress:

        def on_result(record: dict[str, Any]) -> None:
            nonlocal failed, converted, lossy
            index.add(record)
            if "error" in record:
                failed += 1
                progress.note(f"qubra convert: {record['source']}: {record['error']}")
                progress.advance(f"{record['source']}: failed")
                return
            converted += 1
            lossy += bool(record.get("losses"))
            progress.advance(f"{record['source']}: {record['blocks']:,} blocks", record["blocks"])

        for record in clashes:
            on_result(record)
        todo = []
        for task in tasks:
            kept = None if force else kept_record(task, index.previous(task.source))
            if kept is None:
                todo.append(task)
                continue
            skipped += 1
            index.add(kept)
            progress.advance(f"{task.source}: up to date")
        # Largest first, so no long file starts last while the other workers sit idle.
        sizes = [_size(task) for task in todo]
        largest_first = sorted(range(len(todo)), key=sizes.__getitem__, reverse=True)
        todo, sizes = [todo[i] for i in largest_first], [sizes[i] for i in largest_first]
        try:
            if dask is None:
                local_pool.run(todo, jobs, on_result)
            else:
                dask_runner.run(todo, sizes, dask, jobs, on_result)
        finally:
            index.close(order)
        files_per_second, blocks_per_second = progress.rates()
        done = f"{converted} converted" if options.to == "npz" else f"{converted} files converted, {lossy} with losses"
        summary = (f"{done}, {skipped} up to date, {failed} failed in {progress.seconds():.2f} s "
                   f"({files_per_second:.1f} files/s, {blocks_per_second:,.0f} blocks/s); index: {index.path}")
    if not quiet:
        print(summary, file=sys.stderr)
    return 1 if failed else 0
