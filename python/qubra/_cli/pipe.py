"""Standard output whose reader went away (``qubra count ... | head``)."""

from __future__ import annotations

import os
import sys


def detach_stdout() -> None:
    """Points standard output at the null device, so the writes still buffered (and the flush at
    exit) go nowhere instead of raising BrokenPipeError again."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, sys.stdout.fileno())
    finally:
        os.close(devnull)
