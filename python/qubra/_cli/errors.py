"""The text an input's failure is recorded with."""

from __future__ import annotations


def error_text(error: BaseException) -> str:
    # The readers' own messages say what is wrong; other exceptions keep their type for context.
    if isinstance(error, (RuntimeError, ValueError, OSError)) and str(error):
        return str(error)
    return f"{type(error).__name__}: {error}" if str(error) else type(error).__name__
