"""Banding and band keys against the table every implementation shares."""
from __future__ import annotations

import numpy as np
import pytest

import vorn_text
from conftest import DATA

MASK = (1 << 64) - 1
SIGNATURES = {
    "ramp": np.array([(i * 0x9E3779B97F4A7C15) & MASK for i in range(128)], dtype=np.uint64),
    "empty": np.full(128, MASK, dtype=np.uint64),
}


def rows(kind):
    for line in (DATA / "banding_vectors.txt").read_text().splitlines():
        fields = line.split()
        if fields and fields[0] == kind:
            yield pytest.param(*fields[1:], id=" ".join(fields[1:]))


@pytest.mark.parametrize("threshold,bands,rows", list(rows("choice")))
def test_choice_for_threshold(threshold, bands, rows):
    assert vorn_text.Banding.for_threshold(float(threshold)) == vorn_text.Banding(int(bands), int(rows))


@pytest.mark.parametrize("bands,rows,signature,band,key", list(rows("key")))
def test_band_key(bands, rows, signature, band, key):
    banding = vorn_text.Banding(int(bands), int(rows))
    keys = banding.band_keys(SIGNATURES[signature])
    assert keys.dtype == np.uint64 and keys.shape == (int(bands),)
    assert int(keys[int(band)]) == int(key, 16)


def test_keys_of_many_signatures_are_each_ones_keys():
    sigs = vorn_text.signatures([f"text number {i} with a few words" for i in range(20)])
    banding = vorn_text.Banding.for_threshold(0.8)
    keys = banding.band_keys(sigs)
    assert keys.shape == (20, 14)
    for sig, row in zip(sigs, keys):
        assert np.array_equal(banding.band_keys(sig), row)
    fp = vorn_text.fingerprint("text number 3 with a few words")
    assert np.array_equal(banding.band_keys(fp), keys[3])


@pytest.mark.parametrize("call,error", [
    (lambda: vorn_text.Banding(0, 1), ValueError),
    (lambda: vorn_text.Banding(13, 10), ValueError),
    (lambda: vorn_text.Banding(2.0, 1), TypeError),
    (lambda: vorn_text.Banding.for_threshold(1.5), ValueError),
    (lambda: vorn_text.Banding.for_threshold(float("nan")), ValueError),
    (lambda: vorn_text.Banding.for_threshold("0.8"), TypeError),
    (lambda: vorn_text.Banding(14, 9).band_keys(np.zeros(127, dtype=np.uint64)), ValueError),
    (lambda: vorn_text.Banding(14, 9).band_keys(np.zeros(128, dtype=np.int64)), TypeError),
])
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()
