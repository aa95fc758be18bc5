"""``qubra count``: the material list of one or more files, largest count first."""

from __future__ import annotations

import collections
import csv
import sys

from .arrays import Arrays, read_arrays
from .errors import error_text
from .json_lines import write_list
from .pipe import detach_stdout
from .progress import Progress
from .walker import files


def _key(text: str, by: str) -> str:
    # A state without properties reads "minecraft:stone[]"; the list shows it as the block name.
    if by == "name":
        return text.partition("[")[0]
    return text.removesuffix("[]")


def add_counts(totals: collections.Counter[str], arrays: Arrays, by: str) -> None:
    for text, count in zip(arrays.palette, arrays.counts().tolist()):
        if count:
            totals[_key(text, by)] += count


def ordered(totals: collections.Counter[str]) -> list[tuple[str, int]]:
    return sorted(totals.items(), key=lambda item: (-item[1], item[0]))


def write(materials: list[tuple[str, int]], by: str, style: str) -> None:
    column = "block" if by == "name" else "state"
    if style == "csv":
        writer = csv.writer(sys.stdout, lineterminator="\n")
        writer.writerow([column, "count"])
        writer.writerows(materials)
        return
    if style == "json":
        write_list([{column: key, "count": count} for key, count in materials], sys.stdout)
        return
    width = max([len(f"{count:,}") for _, count in materials] + [len("count")])
    print(f"{'count':>{width}}  {column}")
    for key, count in materials:
        print(f"{count:>{width},}  {key}")
    total = sum(count for _, count in materials)
    print(f"{total:>{width},}  in all, {len(materials):,} kinds")


def run(sources: list[str], by: str, style: str, quiet: bool = False) -> int:
    paths = files(sources)
    totals: collections.Counter[str] = collections.Counter()
    failed = 0
    with Progress(len(paths), bar=None if len(paths) > 1 else False, quiet=quiet) as progress:
        for path in paths:
            try:
                # Sparse: the memory follows the blocks, not the box.
                arrays = read_arrays(path, sparse=True)
            except Exception as error:  # a bad file is reported, the others still count
                failed += 1
                progress.note(f"qubra count: {path}: {error_text(error)}")
                if len(paths) > 1:
                    progress.advance(path)
                continue
            add_counts(totals, arrays, by)
            if len(paths) > 1:
                progress.advance(path, arrays.blocks())
    try:
        write(ordered(totals), by, style)
        sys.stdout.flush()
    except BrokenPipeError:  # the reader of the list stopped early (head): not a failure of ours
        detach_stdout()
    return 1 if failed else 0
