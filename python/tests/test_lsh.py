"""LSHIndex: finds what dedup pairs, forgets what is removed."""
from __future__ import annotations

import numpy as np
import pytest

import vorn_text

BASE = " ".join(f"word{i}" for i in range(200))


def near(i):
    # One changed word in two hundred: similarity well above 0.8.
    return BASE.replace(f"word{i * 10} ", f"other{i} ")


def test_insert_query_remove():
    index = vorn_text.LSHIndex(0.8)
    sigs = vorn_text.signatures([near(1), near(2), "an unrelated text about something else entirely", ""])
    for key, sig in zip("abcd", sigs):
        index.insert(key, sig)
    assert len(index) == 4 and "d" in index
    probe = vorn_text.fingerprint(near(3))
    assert index.query(probe) == ["a", "b"]
    assert index.query(sigs[2]) == ["c"]
    assert index.query(sigs[3]) == []  # a text without words matches nothing, not even itself
    index.remove("a")
    assert index.query(probe) == ["b"] and len(index) == 3
    with pytest.raises(KeyError):
        index.remove("a")
    with pytest.raises(ValueError):
        index.insert("b", sigs[0])


def test_query_confirms_candidates_with_the_threshold():
    # Shares band 0 (slots 0..8) with the probe and nothing else: a candidate,
    # but 9 equal slots of 128 are far below the threshold.
    probe = vorn_text.fingerprint(BASE).signature
    other = probe.copy()
    other[9:] ^= np.uint64(1)
    index = vorn_text.LSHIndex(0.8)
    index.insert(1, other)
    assert index.candidates(probe) == [1]
    assert index.query(probe) == []


@pytest.mark.parametrize("sig,error", [
    (np.zeros(64, dtype=np.uint64), ValueError),
    (np.zeros(128, dtype=np.int64), TypeError),
    ("text", TypeError),
])
def test_bad_signatures(sig, error):
    with pytest.raises(error):
        vorn_text.LSHIndex().insert("k", sig)
