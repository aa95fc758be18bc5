"""Progress of a run over many files: a bar on a terminal, plain lines otherwise, with files/s and blocks/s."""

from __future__ import annotations

import sys
import time
from typing import Any, TextIO


class Progress:
    def __init__(self, total: int, *, stream: TextIO | None = None, bar: bool | None = None,
                 quiet: bool = False) -> None:
        self.stream = stream or sys.stderr
        self.total = total
        self.done = 0
        self.blocks = 0
        self.start = time.perf_counter()
        self.quiet = quiet  # no bar and no line per file; notes still show
        if bar is None:
            bar = not quiet and self.stream.isatty()
        self.bar = _bar(total, self.stream) if bar and not quiet else None

    def seconds(self) -> float:
        return time.perf_counter() - self.start

    def rates(self) -> tuple[float, float]:
        seconds = max(self.seconds(), 1e-9)
        return self.done / seconds, self.blocks / seconds

    def advance(self, line: str, blocks: int = 0) -> None:
        self.done += 1
        self.blocks += blocks
        if self.quiet:
            return
        if self.bar is None:
            files_per_second, blocks_per_second = self.rates()
            print(f"[{self.done}/{self.total}] {line} ({files_per_second:.1f} files/s, "
                  f"{blocks_per_second:,.0f} blocks/s)", file=self.stream, flush=True)
            return
        self.bar.set_postfix_str(f"{self.rates()[1]:,.0f} blocks/s", refresh=False)
        self.bar.update(1)

    def note(self, line: str) -> None:
        """A line on the progress stream that stays, above the bar when there is one."""
        self.write(line, self.stream)

    def write(self, text: str, stream: TextIO | None = None) -> None:
        """Text for ``stream`` (stdout by default) that a bar on the same terminal does not garble."""
        stream = stream or sys.stdout
        if self.bar is None:
            print(text, file=stream, flush=True)
        else:
            self.bar.write(text, file=stream)

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()

    def __enter__(self) -> Progress:
        return self

    def __exit__(self, *_exc: object) -> None:
        self.close()


def _bar(total: int, stream: TextIO) -> Any:
    from tqdm import tqdm  # type: ignore[import-untyped]  # only runs that show a bar pay for the import

    tqdm.monitor_interval = 0  # no thread of its own: worker processes fork from this one
    return tqdm(total=total, unit="file", file=stream, dynamic_ncols=True, smoothing=0.1)
