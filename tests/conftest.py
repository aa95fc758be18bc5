import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))

CORPUS = pathlib.Path(__file__).resolve().parents[1].parent / "shared" / "corpus"


@pytest.fixture
def corpus():
    if not CORPUS.exists():
        pytest.skip("no corpus beside the checkout")
    return CORPUS
