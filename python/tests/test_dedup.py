"""dedup() against the vorn-text program on the same collections."""
from __future__ import annotations

import json
import subprocess
import sys

import numpy as np
import pytest

import vorn_text
from conftest import DATA, REPO

CORPUS = DATA / "corpus" / "docs"


def cli_clusters(cli, folder, *options):
    out = subprocess.run([cli, "dedup", "-q", *options, str(folder)],
                         capture_output=True, check=True).stdout.decode()
    return [[name.rsplit("/", 1)[-1] for name in r["documents"]]
            for r in map(json.loads, out.splitlines()) if r["type"] == "cluster"]


def read_folder(folder):
    # The program's order: file names sorted as bytes.
    paths = sorted(folder.iterdir(), key=lambda p: p.name.encode())
    return [p.name for p in paths], [p.read_bytes() for p in paths]


def named(result, names):
    return [[names[i] for i in c] for c in result.clusters]


def test_sample_collection_gives_the_expected_groups():
    names, texts = read_folder(CORPUS)
    result = vorn_text.dedup(texts)
    expected = [line.split() for line in (DATA / "corpus" / "EXPECTED").read_text().splitlines()
                if line and not line.startswith("#")]
    assert sorted(named(result, names)) == sorted(expected)
    kept = {n for n, k in zip(names, result.keep) if k}
    assert kept == set(names) - {n for group in expected for n in group[1:]}


def test_sample_collection_as_the_program_finds_it(cli):
    names, texts = read_folder(CORPUS)
    as_str = [t.decode() for t in texts]
    for threshold in ("0.8", "0.5", "0.95"):
        expected = cli_clusters(cli, CORPUS, "-t", threshold)
        assert named(vorn_text.dedup(as_str, float(threshold), threads=2), names) == expected


def test_generated_collection_as_the_program_finds_it(cli, tmp_path):
    sys.path.insert(0, str(REPO / "tests" / "cli"))
    try:
        import collection
    finally:
        sys.path.pop(0)
    collection.generate(str(tmp_path), 3000, seed=5)
    names, texts = read_folder(tmp_path)
    result = vorn_text.dedup(texts)
    expected = cli_clusters(cli, tmp_path)
    assert len(expected) > 100
    assert named(result, names) == expected
    flat = {i for c in result.clusters for i in c[1:]}
    assert result.keep.tolist() == [i not in flat for i in range(len(texts))]
    for a, b, s in result.pairs:
        assert s == vorn_text.similarity(vorn_text.fingerprint(texts[a]), vorn_text.fingerprint(texts[b])) >= 0.8


def test_signature_input_and_texts_without_words():
    texts = ["", "one two three four five six", "  \n", "one two three four five six", "other words entirely here"]
    result = vorn_text.dedup(texts)
    assert result.clusters == [[1, 3]]  # the two empty texts are not duplicates
    assert result.keep.tolist() == [True, True, True, False, True]
    assert result.pairs == [(1, 3, 1.0)]
    for same in (vorn_text.signatures(texts), np.array(texts)):
        again = vorn_text.dedup(same)
        assert again.clusters == result.clusters and np.array_equal(again.keep, result.keep)
    with pytest.raises(ValueError):
        vorn_text.dedup(vorn_text.signatures(texts)[:, :64])


@pytest.mark.parametrize("kwargs,error", [
    ({"threshold": 0}, ValueError), ({"threshold": 1.2}, ValueError), ({"threshold": "x"}, TypeError),
])
def test_bad_thresholds(kwargs, error):
    with pytest.raises(error):
        vorn_text.dedup(["a"], **kwargs)
