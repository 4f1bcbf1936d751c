"""Parquet datasets read in record batches: the same answers as vorn-text
dedup on the same rows as JSON lines, kept rows written with every column and
row group, inputs in a fixed order, and output folders replaced only whole."""
from __future__ import annotations

import json
import os
import random
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import vorn_text
from conftest import python_command

pa = pytest.importorskip("pyarrow")
pq = pytest.importorskip("pyarrow.parquet")

WORDS = ("river stone light garden paper window morning table voice letter green quiet"
         " number music bridge winter market silver forest answer").split()


def corpus(n, seed=7):
    """Texts with exact copies, one-word variants and distinct rows."""
    rng = random.Random(seed)
    pages = [" ".join(rng.choices(WORDS, k=rng.randint(12, 40))) for _ in range(n // 6 + 1)]
    texts = []
    for _ in range(n):
        page = rng.choice(pages).split()
        kind = rng.random()
        if kind < 0.3:
            page[rng.randrange(len(page))] = rng.choice(WORDS)
        elif kind < 0.5:
            page = rng.choices(WORDS, k=len(page))
        texts.append(" ".join(page))
    return texts


def table(texts, start=0):
    n = len(texts)
    return pa.table({
        "id": [f"doc-{start + i}" for i in range(n)],
        "text": texts,
        "score": [float((start + i) * 7919 % 97) if i % 11 else None for i in range(n)],
        "tags": [[f"t{i % 3}", "x"] for i in range(n)],
        "meta": [{"n": i, "flag": i % 2 == 0} for i in range(n)],
        "kind": pa.array([["a", "b", "c"][i % 3] for i in range(n)]).dictionary_encode(),
    })


def run_command(*args, cwd=None):
    return subprocess.run([*python_command(), "-m", "vorn_text", "dedup", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True)


@pytest.fixture(scope="module")
def dataset(tmp_path_factory):
    """Two files of several row groups in a folder, and the same rows as JSON lines."""
    root = tmp_path_factory.mktemp("dataset")
    texts = corpus(600)
    folder = root / "data"
    folder.mkdir()
    pq.write_table(table(texts[:350]), folder / "part-0.parquet", row_group_size=100)
    pq.write_table(table(texts[350:], 350), folder / "part-1.parquet", row_group_size=64)
    lines = root / "rows.jsonl"
    whole = pa.concat_tables([pq.read_table(folder / f) for f in ("part-0.parquet", "part-1.parquet")])
    with open(lines, "w", encoding="utf-8") as f:
        for row in whole.select(["id", "text", "score"]).to_pylist():
            f.write(json.dumps(row) + "\n")
    return folder, lines, whole


@pytest.mark.parametrize("options", [
    [],
    ["--keep", "longest", "-t", "0.6"],
    ["--keep", "max:score", "--linear"],
    ["--keep", "min:score", "--bands", "16", "--rows", "4", "--format", "csv"],
    ["--exhaustive", "-t", "0.7", "--show", "removed"],
], ids=lambda o: " ".join(o) or "defaults")
def test_the_command_answers_as_the_tool(cli, dataset, tmp_path, options):
    folder, lines, whole = dataset
    kept_records = tmp_path / "kept.jsonl"
    tool = subprocess.run([cli, "dedup", "--jsonl", "--id-field", "id", "-q", "--write-kept", kept_records,
                           *options, lines],
                          capture_output=True, text=True)
    assert tool.returncode == 0, tool.stderr
    mine = run_command(folder, "--id-column", "id", "--output", tmp_path / "kept", "-q", *options)
    assert mine.returncode == 0, mine.stderr
    assert mine.stdout == tool.stdout
    assert "removed" in tool.stdout  # the collection has duplicates to find
    kept = pq.read_table(tmp_path / "kept")
    assert kept.column("id").to_pylist() == [json.loads(x)["id"] for x in kept_records.read_text().splitlines()]


# A group is read back in slices; slices smaller than a group show that each
# slice gets its own part of the mask and that the group stays one.
@pytest.mark.parametrize("slice_rows", [None, 7])
def test_kept_rows_keep_every_column_and_row_group(dataset, tmp_path, monkeypatch, slice_rows):
    if slice_rows is not None:
        monkeypatch.setattr(vorn_text._parquet, "_WRITE_SLICE", slice_rows)
    folder, _, whole = dataset
    r = vorn_text.dedup_parquet(folder, id="id", output=tmp_path / "out")
    assert r.ids.to_pylist() == whole.column("id").to_pylist()
    assert np.array_equal(r.keep, vorn_text.dedup(whole.column("text").to_pylist()).keep)
    start = 0
    for name in ("part-0.parquet", "part-1.parquet"):
        source, written = pq.ParquetFile(folder / name), pq.ParquetFile(tmp_path / "out" / name)
        assert written.schema_arrow == source.schema_arrow
        assert written.schema_arrow.metadata == source.schema_arrow.metadata
        groups = [source.metadata.row_group(g).num_rows for g in range(source.num_row_groups)]
        expected_sizes = []
        for n in groups:
            k = int(r.keep[start:start + n].sum())
            if k:
                expected_sizes.append(k)
            start += n
        got = [written.metadata.row_group(g).num_rows for g in range(written.num_row_groups)]
        assert got == expected_sizes
        offset = start - sum(groups)
        assert written.read().equals(source.read().filter(pa.array(r.keep[offset:start])))
    assert r.output == str(tmp_path / "out")
    assert os.listdir(tmp_path) == ["out"]  # no staging folder left


def test_files_are_read_in_name_order_once(tmp_path):
    texts = corpus(40, seed=3)
    (tmp_path / "d" / "sub").mkdir(parents=True)
    files = {"d/b.parquet": texts[:10], "d/a.parquet": texts[10:20], "d/sub/c.parquet": texts[20:30],
             "z.parquet": texts[30:]}
    for name, part in files.items():
        pq.write_table(pa.table({"text": part}), tmp_path / name)
    for marker in ("d/_SUCCESS", "d/.part.crc", "d/notes.txt"):
        (tmp_path / marker).write_text("not data")
    cases = [
        (tmp_path / "d", ["d/a.parquet", "d/b.parquet", "d/sub/c.parquet"]),
        (str(tmp_path / "*.parquet"), ["z.parquet"]),
        (str(tmp_path / "**" / "*.parquet"), ["d/a.parquet", "d/b.parquet", "d/sub/c.parquet", "z.parquet"]),
        ([tmp_path / "z.parquet", tmp_path / "d", tmp_path / "d" / "a.parquet"],
         ["z.parquet", "d/a.parquet", "d/b.parquet", "d/sub/c.parquet"]),
    ]
    for source, order in cases:
        r = vorn_text.dedup_parquet(source)
        assert [os.path.relpath(p, tmp_path) for p, _ in r.files] == order, source
        expected = [t for name in order for t in files[name]]
        assert np.array_equal(r.kept_for, vorn_text.dedup(expected).kept_for)
    vorn_text.dedup_parquet(tmp_path / "d", output=tmp_path / "out")
    assert sorted(str(p.relative_to(tmp_path / "out")) for p in (tmp_path / "out").rglob("*")) == \
        ["a.parquet", "b.parquet", "sub", "sub/c.parquet"]
    # Two files given by name go under their own names, which must differ.
    pq.write_table(pa.table({"text": texts[:5]}), tmp_path / "d" / "sub" / "a.parquet")
    with pytest.raises(vorn_text.UsageError, match="both be written as a.parquet"):
        vorn_text.dedup_parquet([tmp_path / "d" / "a.parquet", tmp_path / "d" / "sub" / "a.parquet"],
                                output=tmp_path / "o2")


def test_null_and_oversized_texts(tmp_path):
    texts = ["one two three four five six", None, "one two three four five six", "x " * 600, "seven eight"]
    pq.write_table(pa.table({"text": texts[:2]}), tmp_path / "a.parquet")
    pq.write_table(pa.table({"text": texts[2:]}), tmp_path / "b.parquet")
    with pytest.raises(vorn_text.DatasetError, match=r"a\.parquet: row 1: the text is null") as e:
        vorn_text.dedup_parquet(tmp_path)
    assert e.value.index == 1
    r = vorn_text.dedup_parquet(tmp_path, errors="report", max_size=1000, batch_size=1, output=tmp_path / "out")
    assert [(f.index, "the text is null" in str(f)) for f in r.failures] == [(1, True), (3, False)]
    assert "b.parquet: row 1: text larger than 1000 bytes" in str(r.failures[1])
    # Rows left out take no part and are kept: the null does not pair with
    # the other left-out row.
    assert r.kept_for.tolist() == [0, -1, 0, -1, 4] and r.keep.tolist() == [True, True, False, True, True]
    assert pq.read_table(tmp_path / "out").column("text").to_pylist() == [texts[0], None, texts[3], texts[4]]
    run = run_command(tmp_path / "a.parquet", tmp_path / "b.parquet", "--max-size", "1K", "--show", "removed")
    assert run.returncode == 1
    assert run.stdout == (f'{{"type":"removed","document":"{tmp_path}/b.parquet:0",'
                          f'"kept":"{tmp_path}/a.parquet:0","similarity":1,"cluster":0}}\n')
    assert "a.parquet: row 1: the text is null" in run.stderr and "larger than 1024 bytes" in run.stderr


def test_exit_statuses(tmp_path):
    pq.write_table(pa.table({"text": ["alpha beta gamma", "alpha beta gamma"], "n": [1, 2]}), tmp_path / "ok.parquet")
    (tmp_path / "bad.parquet").write_bytes(b"PAR1 this is not parquet")
    (tmp_path / "kept").mkdir()
    (tmp_path / "kept" / "ok.parquet").write_text("precious")
    ok = tmp_path / "ok.parquet"
    cases = [
        (0, [ok]),
        (0, [ok, "--output", tmp_path / "kept", "--overwrite"]),
        (1, [tmp_path / "missing.parquet"]),
        (1, [tmp_path / "bad.parquet"]),
        (1, [ok, "--text-column", "body"]),
        (1, [ok, "--text-column", "n"]),
        (1, [ok, "--keep", "max:text"]),
        (1, [str(tmp_path / "nothing*.parquet")]),
        (2, [ok, "-t", "0"]),
        (2, [ok, "-t", "x"]),
        (2, [ok, "--bands", "4"]),
        (2, [ok, "--keep", "biggest"]),
        (2, [ok, "--verify", "exact"]),
        (2, [ok, "--unknown"]),
        (2, []),
        (2, [ok, "-j", "0"]),
    ]
    for status, args in cases:
        run = run_command(*args, "-q")
        assert run.returncode == status, (args, run.stderr)
        assert (run.stderr != "") == (status != 0), (args, run.stderr)
    (tmp_path / "kept" / "ok.parquet").write_text("precious")
    run = run_command(ok, "--output", tmp_path / "kept")
    assert run.returncode == 2 and "overwrite" in run.stderr
    assert (tmp_path / "kept" / "ok.parquet").read_text() == "precious"
    help = run_command("--help")
    assert help.returncode == 0 and "--text-column" in help.stdout and "Exit status" in help.stdout


def test_output_is_never_half_written(tmp_path, monkeypatch):
    for name in ("a", "b"):
        pq.write_table(pa.table({"text": corpus(50, seed=ord(name))}), tmp_path / f"{name}.parquet")
    dest = tmp_path / "out"
    calls = []
    real = pq.ParquetWriter.write_table

    def failing(self, *args, **kwargs):
        calls.append(1)
        if len(calls) == 2:  # the second file
            raise OSError(28, "No space left on device")
        return real(self, *args, **kwargs)

    monkeypatch.setattr(pq.ParquetWriter, "write_table", failing)
    with pytest.raises(vorn_text.DatasetError, match="No space left"):
        vorn_text.dedup_parquet(str(tmp_path / "*.parquet"), output=dest)
    assert sorted(os.listdir(tmp_path)) == ["a.parquet", "b.parquet"]
    dest.mkdir()
    (dest / "a.parquet").write_text("earlier run")
    calls.clear()
    with pytest.raises(vorn_text.DatasetError):
        vorn_text.dedup_parquet(str(tmp_path / "*.parquet"), output=dest, overwrite=True)
    assert os.listdir(dest) == ["a.parquet"] and (dest / "a.parquet").read_text() == "earlier run"
    assert sorted(os.listdir(tmp_path)) == ["a.parquet", "b.parquet", "out"]
    monkeypatch.undo()
    r = vorn_text.dedup_parquet(str(tmp_path / "*.parquet"), output=dest, overwrite=True)
    assert pq.read_table(dest / "a.parquet").num_rows == r.keep[:50].sum()
    assert sorted(os.listdir(dest)) == ["a.parquet", "b.parquet"]


def test_dedup_reads_paths_with_a_text_column(tmp_path):
    texts = corpus(30)
    pq.write_table(pa.table({"body": texts, "key": list(range(30))}), tmp_path / "x.parquet")
    r = vorn_text.dedup(tmp_path / "x.parquet", text="body", id="key", keep="max", key="key")
    assert isinstance(r, vorn_text.ParquetDedupResult) and r.ids.to_pylist() == list(range(30))
    assert np.array_equal(r.kept_for, vorn_text.dedup(texts, keep="max", key=list(range(30))).kept_for)
    assert r.location(29) == (str(tmp_path / "x.parquet"), 29)
    with pytest.raises(vorn_text.UsageError, match="Parquet"):
        vorn_text.dedup(pa.array(["a text"]), text="body")
    with pytest.raises(vorn_text.UsageError, match="verify"):
        vorn_text.dedup(str(tmp_path / "x.parquet"), text="body", verify="exact")


def test_signature_column_round_trips_through_parquet(tmp_path):
    texts = corpus(20)
    sigs = vorn_text.signatures(texts)
    column = vorn_text.signature_column(sigs)
    assert column.type == pa.list_(pa.uint64(), 128)
    pq.write_table(pa.table({"text": texts, "signature": column}), tmp_path / "s.parquet", row_group_size=7)
    back = pq.read_table(tmp_path / "s.parquet").column("signature")
    assert back.type == column.type and back.num_chunks == 3
    assert np.array_equal(vorn_text.signature_array(back), sigs)
    assert np.array_equal(vorn_text.dedup(vorn_text.signature_array(back)).kept_for,
                          vorn_text.dedup(texts).kept_for)
    with pytest.raises(TypeError, match="fixed-size lists of 128 uint64"):
        vorn_text.signature_array(pa.array([1, 2]))
    with pytest.raises(vorn_text.UsageError, match="128 values"):
        vorn_text.signature_array(pa.array([[1, 2]], pa.list_(pa.uint64())))


def test_parquet_needs_pyarrow_only_when_used(tmp_path):
    code = ("import sys\n"
            "import vorn_text\n"
            "assert 'pyarrow' not in sys.modules, 'imported with the package'\n"
            "sys.modules['pyarrow'] = None\n"
            "try:\n"
            "    vorn_text.dedup_parquet('x.parquet')\n"
            "except ImportError as e:\n"
            "    assert 'pip install pyarrow' in str(e), e\n"
            "else:\n"
            "    raise AssertionError('no error')\n")
    subprocess.run([*python_command(), "-c", code], check=True, cwd=tmp_path)


def test_the_command_marks_texts_at_similarity_one_that_are_not_copies(cli, tmp_path):
    # The same three-word shingles make the same signature: the estimate says
    # 1 for a text and its repetition, which the tool reports as no copy; a
    # change of case only is a copy.
    texts = ["river stone light river stone light", "River Stone light river stone light",
             "river stone light river stone light river stone light", "green quiet number music"]
    ids = [f"doc-{i}" for i in range(len(texts))]
    pq.write_table(pa.table({"id": ids, "text": texts}), tmp_path / "rows.parquet")
    lines = tmp_path / "rows.jsonl"
    lines.write_text("".join(json.dumps({"id": i, "text": t}) + "\n" for i, t in zip(ids, texts)))
    for show in ("all", "removed"):
        tool = subprocess.run([cli, "dedup", "--jsonl", "--id-field", "id", "-q", "--show", show, lines],
                              capture_output=True, text=True)
        mine = run_command(tmp_path / "rows.parquet", "--id-column", "id", "-q", "--show", show)
        assert (mine.returncode, mine.stdout) == (tool.returncode, tool.stdout), mine.stderr
        assert mine.stdout.count('"copy":false') == (2 if show == "all" else 1)
