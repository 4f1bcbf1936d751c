"""dedup() past its memory budget: the same answer as in memory, through
the engine's temporary files, none of them left behind."""
from __future__ import annotations

import os
import sys

import numpy as np
import pytest

import vorn_text
from conftest import REPO


def generated(tmp_path, n):
    sys.path.insert(0, str(REPO / "tests" / "cli"))
    try:
        import collection
    finally:
        sys.path.pop(0)
    folder = tmp_path / "docs"
    folder.mkdir()
    collection.generate(str(folder), n, seed=9, planted=0.4, max_rate=0.06)
    texts = [p.read_bytes() for p in sorted(folder.iterdir())]
    return texts + texts[:30:3]  # exact copies as well


@pytest.mark.parametrize("kwargs", [{}, {"keep": "max", "pairs": False}, {"threshold": 0.6}])
def test_same_answer_whatever_the_budget(tmp_path, kwargs):
    texts = generated(tmp_path, 800)
    if "keep" in kwargs:
        kwargs = {**kwargs, "key": np.arange(len(texts)) % 7}
    temp = tmp_path / "temp"
    temp.mkdir()
    want = vorn_text.dedup(texts, **kwargs)
    assert (~want.keep).sum() > 50
    # Before the first text, part way through, and in batches (signature
    # arrays) that cross the budget.
    for memory, feed in [("1K", texts), (300 * 1024, texts),
                         ("1K", [vorn_text.signatures(texts[k:k + 100]) for k in range(0, len(texts), 100)])]:
        got = vorn_text.dedup(feed, memory=memory, temp_dir=temp, **kwargs)
        for field in ("keep", "kept_for", "similarity", "cluster"):
            assert np.array_equal(getattr(got, field), getattr(want, field), equal_nan=True), field
        assert np.array_equal(got.pairs, want.pairs)
        assert os.listdir(temp) == []


def test_bad_budgets_and_folders(tmp_path):
    texts = ["alpha beta gamma delta %d" % (i % 5) for i in range(40)]
    for memory in ["0", "12X", "1.5G", -1, 0, True, 1.5]:
        with pytest.raises(vorn_text.UsageError, match="memory"):
            vorn_text.dedup(texts, memory=memory)  # type: ignore[arg-type]
    missing = tmp_path / "not-there"
    with pytest.raises(OSError, match="not-there"):
        vorn_text.dedup(texts, memory="1K", temp_dir=missing)
    # Modes that read pairs the bands do not give run in memory.
    linear = vorn_text.dedup(texts, memory="1K", temp_dir=missing, linear=True)
    assert linear.keep.sum() == 5
