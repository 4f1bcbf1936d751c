"""The examples in the package's docstrings run as written: documentation
that shows a wrong answer is a fault like any other."""
from __future__ import annotations

import doctest
import importlib

import pytest

# The errors' examples are found under "vorn_text", the module they name as
# theirs; _dedup's run in test_dedup.py.
MODULES = ["vorn_text", "vorn_text._fingerprint", "vorn_text._batch", "vorn_text._banding",
           "vorn_text._lsh", "vorn_text._index", "vorn_text._parquet"]


@pytest.mark.parametrize("name", MODULES)
def test_examples(name: str) -> None:
    if name == "vorn_text._parquet":
        pytest.importorskip("pyarrow")
    module = importlib.import_module(name)
    result = doctest.testmod(module, optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    assert result.failed == 0
    assert result.attempted > 0, f"{name} shows no example"
