"""Arrow string columns read in place: every layout and producer gives the
signatures and the dedup answers of the same texts as Python strings."""
from __future__ import annotations

import subprocess
import sys

import numpy as np
import pytest

import vorn_text
from conftest import python_command

pa = pytest.importorskip("pyarrow")

TEXTS = ["short", "", "a text of more than twelve bytes, kept out of line in a view",
         "Ünïcödé wörds hére, ΣΊΣΥΦΟΣ", "short", "  spaces   and\ttabs  ",
         "the quick brown fox jumps over the lazy dog " * 40]


def columns():
    yield "string", pa.array(TEXTS, pa.string())
    yield "large_string", pa.array(TEXTS, pa.large_string())
    yield "string_view", pa.array(TEXTS, pa.string_view())
    yield "binary", pa.array([t.encode() for t in TEXTS], pa.binary())
    yield "chunked", pa.chunked_array([TEXTS[:2], TEXTS[2:5], [], TEXTS[5:]])
    # A slice starts at an offset into its parent's buffers.
    yield "sliced", pa.array(["before", "and before"] + TEXTS)[2:]
    yield "view sliced", pa.array(["x" * 40] + TEXTS, pa.string_view())[1:]
    pl = pytest.importorskip("polars")
    yield "polars", pl.Series(TEXTS)
    pd = pytest.importorskip("pandas")
    yield "pandas", pd.Series(TEXTS, dtype="string[pyarrow]")


@pytest.mark.parametrize("name, column", list(columns()), ids=lambda v: v if isinstance(v, str) else "")
def test_every_layout_gives_the_signatures_of_the_texts(name, column):
    expected = vorn_text.signatures(TEXTS)
    assert np.array_equal(vorn_text.signatures(column, threads=2), expected), name
    assert np.array_equal(vorn_text.dedup(column, 0.5).kept_for, vorn_text.dedup(TEXTS, 0.5).kept_for)


def test_nulls_bad_bytes_and_other_columns():
    column = pa.array(["one two three", None, "four five six"])
    with pytest.raises(vorn_text.VornTextError, match="text 1 is null") as e:
        vorn_text.signatures(column)
    assert e.value.index == 1
    sigs, problems = vorn_text.signatures(column, errors="report")
    assert [p.index for p in problems] == [1] and not sigs[1].any() and sigs[0].any()
    with pytest.raises(vorn_text.VornTextError, match="null"):
        vorn_text.dedup(column)
    bad = pa.array([b"fine", b"\xff\xfe not UTF-8"], pa.binary())
    with pytest.raises(vorn_text.InvalidUtf8Error) as e:
        vorn_text.signatures(bad)
    assert e.value.index == 1
    with pytest.raises(TypeError, match="column of strings"):
        vorn_text.signatures(pa.array([1, 2, 3]))


# From 1,024 rows on, a chunk is fingerprinted on threads of the call, not
# on the calling thread.
@pytest.mark.parametrize("threads, times", [(1, 1), (2, 1), (1, 103), (3, 103)])
def test_repeated_rows_get_the_results_of_rows_read_alone(threads, times):
    # A repeat takes its first row's results; rows alike at both ends and in
    # length but not in the middle must not.
    head, tail = "w " * 40, " z" * 40
    rows = [f"{head}one two{tail}".encode(), f"{head}two one{tail}".encode(), b"\xff not UTF-8",
            None, f"{head}one two{tail}".encode(), b"\xff not UTF-8", None, b"", b"", b"x y z"]
    column = pa.array(rows * times, pa.binary())
    sigs, failed, hashes = vorn_text._core.arrow_signatures(column, threads, True)
    for i, row in enumerate(rows):
        alone, alone_failed, alone_hash = vorn_text._core.arrow_signatures(pa.array([row], pa.binary()), 1, True)
        for k in range(i, len(column), len(rows)):
            assert np.array_equal(sigs[k], alone[0]) and hashes[k] == alone_hash[0], k
            assert [s for r, s in failed if r == k] == [s for _, s in alone_failed], k
    assert not np.array_equal(sigs[0], sigs[1])
    assert [r for r, _ in failed] == [k for k in range(len(column)) if k % len(rows) in (2, 3, 5, 6)]


def test_batches_of_columns_are_one_collection():
    texts = ["page %d of a long and repeated document body text" % (i % 40) for i in range(500)]
    table = pa.table({"text": texts, "id": list(range(500))})
    batches = (b.column("text") for b in table.to_batches(max_chunksize=64))
    assert np.array_equal(vorn_text.dedup(batches).kept_for, vorn_text.dedup(texts).kept_for)


def test_the_package_works_without_pyarrow():
    code = ("import sys; sys.modules['pyarrow'] = None\n"
            "import vorn_text, pandas as pd\n"
            "s = pd.Series(['one two three four', 'one two three four', 'other'])\n"
            "assert vorn_text.dedup(s).keep.tolist() == [True, False, True]\n"
            "assert vorn_text.signatures(['a b c']).shape == (1, 128)\n")
    subprocess.run([*python_command(), "-c", code], check=True)


def test_a_null_in_a_later_batch_is_named_by_its_row():
    batches = [pa.array(["one two three four"] * 3), pa.array(["five six seven", None])]
    with pytest.raises(vorn_text.VornTextError, match="text 4 is null") as e:
        vorn_text.dedup(iter(batches))
    assert e.value.index == 4
