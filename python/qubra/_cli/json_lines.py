"""A JSON list written one item a line: valid JSON that still reads, and greps, like a table."""

from __future__ import annotations

import json
from typing import Any, TextIO


def write_list(items: list[Any], stream: TextIO) -> None:
    stream.write("[\n" + ",\n".join(json.dumps(item) for item in items) + "\n]\n")
