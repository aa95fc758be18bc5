"""The text an input's failure is recorded with."""

from __future__ import annotations


def error_text(error: BaseException) -> str:
    """The message, with the notes the reader adds (why each format refused a detected input)."""
    # The readers' own messages say what is wrong; other exceptions keep their type for context.
    message = str(error)
    if not isinstance(error, (RuntimeError, ValueError, OSError)) or not message:
        message = f"{type(error).__name__}: {message}" if message else type(error).__name__
    notes = [str(note) for note in getattr(error, "__notes__", None) or ()]
    return "; ".join([message, *notes])
