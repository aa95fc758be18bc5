"""``index.jsonl`` of an output folder: one line per input, kept across runs.

Lines are appended to a journal as results arrive, so an interrupted run loses none of them;
closing writes the whole index at once: the lines of sources this run left alone, then this
run's inputs in their walk order.
"""

from __future__ import annotations

import json
import os
from typing import Any

NAME = "index.jsonl"
JOURNAL = "index.jsonl.journal"


def _read_lines(path: str) -> list[dict[str, Any]]:
    if not os.path.exists(path):
        return []
    records = []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            try:
                records.append(json.loads(line))
            except json.JSONDecodeError:
                continue  # the last line of a journal cut short by a crash
    return records


class Index:
    def __init__(self, folder: str) -> None:
        self.path = os.path.join(folder, NAME)
        self.journal_path = os.path.join(folder, JOURNAL)
        os.makedirs(folder, exist_ok=True)
        self.records: dict[str, dict[str, Any]] = {}
        for record in _read_lines(self.path) + _read_lines(self.journal_path):
            if isinstance(record, dict) and "source" in record:
                self.records[record["source"]] = record
        self.journal = open(self.journal_path, "a", encoding="utf-8")

    def previous(self, source: str) -> dict[str, Any] | None:
        return self.records.get(source)

    def add(self, record: dict[str, Any]) -> None:
        self.records[record["source"]] = record
        self.journal.write(json.dumps(record) + "\n")
        self.journal.flush()

    def close(self, sources: list[str]) -> None:
        """Writes the index; ``sources`` are this run's inputs, in the order their lines go."""
        self.journal.close()
        this_run = set(sources)
        kept = [record for source, record in self.records.items() if source not in this_run]
        ordered = kept + [self.records[source] for source in sources if source in self.records]
        partial = self.path + ".partial"
        with open(partial, "w", encoding="utf-8") as handle:
            for record in ordered:
                handle.write(json.dumps(record) + "\n")
        os.replace(partial, self.path)
        os.remove(self.journal_path)
