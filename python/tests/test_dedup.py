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
    assert result.pairs.tolist() == [(1, 3, 1.0)]
    assert result.kept_for.tolist() == [-1, 1, -1, 1, 4]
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


def cli_records(cli, folder, *options):
    out = subprocess.run([cli, "dedup", "-q", *options, str(folder)],
                         capture_output=True, check=True).stdout.decode()
    return [json.loads(line) for line in out.splitlines()]


@pytest.mark.parametrize("options, kwargs", [
    ((), {}),
    (("-t", "0.5"), {"threshold": 0.5}),
    (("--keep", "longest"), {"keep": "longest"}),
    (("--linear",), {"linear": True}),
    (("--exhaustive", "-t", "0.7"), {"exhaustive": True, "threshold": 0.7}),
    (("--verify", "exact", "-t", "0.7"), {"verify": "exact", "threshold": 0.7}),
])
def test_pairs_clusters_and_removals_as_the_program_gives_them(cli, tmp_path, options, kwargs):
    sys.path.insert(0, str(REPO / "tests" / "cli"))
    try:
        import collection
    finally:
        sys.path.pop(0)
    collection.generate(str(tmp_path), 1500, seed=9)
    names, texts = read_folder(tmp_path)
    records = cli_records(cli, tmp_path, *options)
    short = lambda path: path.rsplit("/", 1)[-1]
    result = vorn_text.dedup(texts, **kwargs)
    assert [(names[a], names[b], s) for a, b, s in result.pairs.tolist()] == [
        (short(r["a"]), short(r["b"]), r["similarity"]) for r in records if r["type"] == "pair"]
    assert named(result, names) == [[short(d) for d in r["documents"]]
                                    for r in records if r["type"] == "cluster"]
    gone = np.flatnonzero(~result.keep)
    assert [(names[i], names[result.kept_for[i]], result.similarity[i]) for i in gone] == [
        (short(r["document"]), short(r["kept"]), r["similarity"])
        for r in records if r["type"] == "removed"]
    assert gone.size > 0


def test_batches_and_survivor_keys():
    texts = ["alpha beta gamma delta epsilon zeta eta %d" % (i % 7) for i in range(300)]
    texts += ["other words entirely, row %d of them all" % i for i in range(50)]
    whole = vorn_text.dedup(texts, 0.5)
    batches = (texts[k:k + 64] for k in range(0, len(texts), 64))
    again = vorn_text.dedup(batches, 0.5)
    for field in ("keep", "kept_for", "similarity", "cluster"):
        assert np.array_equal(getattr(whole, field), getattr(again, field), equal_nan=True)
    assert np.array_equal(whole.pairs, again.pairs)
    signature_batches = [vorn_text.signatures(texts[:100]), vorn_text.signatures(texts[100:])]
    assert np.array_equal(vorn_text.dedup(signature_batches, 0.5).keep, whole.keep)
    # The largest key stays; its near-duplicates go for it, never below the threshold.
    key = np.arange(len(texts)) % 11
    by_key = vorn_text.dedup(texts, 0.5, keep="max", key=key)
    for row in np.flatnonzero(~by_key.keep):
        kept = by_key.kept_for[row]
        assert by_key.keep[kept] and by_key.similarity[row] >= 0.5
        assert key[kept] >= key[row] or by_key.similarity[row] < 1.0
    assert "removed" in repr(by_key) and len(repr(by_key)) < 200
    with pytest.raises(ValueError, match="key"):
        vorn_text.dedup(texts, keep="max")
    with pytest.raises(ValueError, match="exact"):
        vorn_text.dedup(iter([texts]), verify="exact")


def test_copies_cost_what_one_document_costs():
    # Linear in copies: 20,000 copies of one text are one kept row and
    # 19,999 removals, with no pair list unless asked for.
    result = vorn_text.dedup(["the same text over and over again"] * 20000, pairs=False)
    assert result.keep.sum() == 1 and result.counts["copies"] == 19999
    assert len(result.pairs) == 0 and (result.similarity == 1.0).all()


def test_docstring_examples():
    import doctest
    from vorn_text import _dedup
    assert doctest.testmod(_dedup).failed == 0


def test_survivor_keys_as_the_program_takes_them(cli, tmp_path):
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
             "incididunt ut labore et dolore magna aliqua").split()
    texts, ranks = [], []
    for i in range(200):
        w = list(words)
        w[i % len(w)] = "v%d" % (i % 9)
        w[(i * 7) % len(w)] = "u%d" % (i % 5)
        texts.append(" ".join(w))
        ranks.append(float((i * 37) % 13) if i % 17 else float("nan"))
    path = tmp_path / "in.jsonl"
    path.write_text("".join(json.dumps({"id": str(i), "text": t, **({} if r != r else {"rank": r})}) + "\n"
                            for i, (t, r) in enumerate(zip(texts, ranks))))
    for rule in ("max", "min"):
        out = subprocess.run([cli, "dedup", "-q", "-t", "0.6", "--jsonl", "--id-field", "id",
                              "--keep", f"{rule}:rank", "--show", "removed", str(path)],
                             capture_output=True, check=True).stdout.decode()
        expected = [(int(r["document"]), int(r["kept"]), r["similarity"])
                    for r in map(json.loads, out.splitlines())]
        result = vorn_text.dedup(texts, 0.6, keep=rule, key=ranks)
        gone = np.flatnonzero(~result.keep)
        assert [(int(i), int(result.kept_for[i]), float(result.similarity[i])) for i in gone] == expected
        assert expected


def test_short_repr_and_notebook_view():
    texts = ["<b>one two three four five</b>"] * 3 + ["other words, other text %d" % i for i in range(2000)]
    result = vorn_text.dedup(texts)
    assert len(repr(result)) < 120 and "2 removed" in repr(result)
    page = result._repr_html_()
    assert "<b>one" not in page and "cluster 0: 3 rows" in page and len(page) < 4000
