import gc
import pathlib
import platform
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))

CORPUS = pathlib.Path(__file__).resolve().parents[1].parent / "shared" / "corpus"
# PyPy reaches the module through its emulation of the C API: each call of a value's method
# costs microseconds, and objects are reclaimed by its collector, not by reference counts.
PYPY = platform.python_implementation() == "PyPy"


def collect():
    """Reclaims unreachable objects; PyPy frees a C object's references in a later pass."""
    for _ in range(3 if PYPY else 1):
        gc.collect()


@pytest.fixture
def corpus():
    if not CORPUS.exists():
        pytest.skip("no corpus beside the checkout")
    return CORPUS
