"""Index: the file "vorn-text index" keeps, read and written from Python
with the same answers as the program."""
from __future__ import annotations

import hashlib
import json
import os
import sqlite3
import subprocess

import numpy as np
import pytest

import vorn_text
from conftest import DATA

DOCS = DATA / "corpus" / "docs"


def corpus():
    paths = sorted(str(p) for p in DOCS.iterdir())
    return paths, [vorn_text.fingerprint(open(p, "rb").read()) for p in paths]


def program_query(cli, index, *args):
    out = subprocess.run([cli, "index", "query", index, *args], check=True,
                         capture_output=True).stdout.decode()
    return {r["id"]: [(m["id"], m["similarity"]) for m in r["matches"]]
            for r in map(json.loads, out.splitlines())}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def test_add_query_remove(tmp_path):
    paths, fps = corpus()
    with vorn_text.Index(tmp_path / "a.idx", create=True) as index:
        assert index.add_many(paths, fps) == len(paths)
        assert index.add(paths[0], fps[0]) is False and len(index) == len(paths)
        assert list(index) == paths
        np.testing.assert_array_equal(index.signatures(paths[:3]), np.stack([f.signature for f in fps[:3]]))
        for path, fp in zip(paths, fps):
            found = index.query(fp)
            assert (path, 1.0) in found
            assert all(s >= 0.8 for _, s in found)
            assert [s for _, s in found] == sorted((s for _, s in found), reverse=True)
        assert index.query(fps[-1], top=1) == index.query(fps[-1])[:1]
        assert index.remove(paths[0]) and not index.remove(paths[0])
        assert paths[0] not in index and paths[0] not in [i for i, _ in index.query(fps[0])]
        # Replacing keeps one row under the id, with the new signature.
        assert index.add(paths[1], fps[2], replace=True)
        np.testing.assert_array_equal(index.signature(paths[1]), fps[2].signature)
        # A text without words is not stored.
        assert index.add("empty", vorn_text.fingerprint("")) is False and "empty" not in index


def test_same_file_same_answers_as_the_program(cli, tmp_path):
    paths, fps = corpus()
    # Built by the program, read here.
    by_program = str(tmp_path / "p.idx")
    subprocess.run([cli, "index", "create", by_program], check=True)
    subprocess.run([cli, "index", "add", by_program, *paths], check=True)
    expected = program_query(cli, by_program, *paths)
    with vorn_text.Index(by_program, readonly=True) as index:
        assert {p: index.query(f) for p, f in zip(paths, fps)} == expected
        np.testing.assert_array_equal(index.signatures(paths), np.stack([f.signature for f in fps]))
    # Built here from an (n, 128) array, read by the program.
    by_python = str(tmp_path / "py.idx")
    with vorn_text.Index(by_python, create=True, threshold=0.8) as index:
        index.add_many(paths, np.stack([f.signature for f in fps]))
    assert program_query(cli, by_python, *paths) == expected
    assert subprocess.run([cli, "index", "dedup", by_python, *paths], capture_output=True).returncode == 0


def test_leaves_no_files_beside_the_index(tmp_path):
    # A create killed midway left its temporaries; the next create of the
    # same file clears those of processes that are gone, and only those.
    gone = subprocess.Popen(["true"])
    gone.wait()
    stale = [f"c.idx.tmp-{gone.pid}-0123abcd{ext}" for ext in ("", "-wal", "-shm")]
    kept = [f"c.idx.tmp-{os.getpid()}-0123abcd", f"c.idx.tmp-{gone.pid}-0123abcd-other",
            "d.idx.tmp-%d-0123abcd" % gone.pid]
    for name in stale + kept:
        (tmp_path / name).write_bytes(b"")
    path = tmp_path / "c.idx"
    vorn_text.Index(path, create=True).close()
    assert sorted(os.listdir(tmp_path)) == sorted(["c.idx"] + kept)
    # Readers, alone or beside a writer, leave no -wal or -shm once closed.
    paths, fps = corpus()
    with vorn_text.Index(path) as writer:
        writer.add_many(paths, fps)
        with vorn_text.Index(path, readonly=True) as reader:
            assert reader.query(fps[0])[0] == (paths[0], 1.0)
    with vorn_text.Index(path, readonly=True) as reader:
        assert len(reader) == len(paths)
    assert sorted(os.listdir(tmp_path)) == sorted(["c.idx"] + kept)


def test_settings_must_match(tmp_path):
    path = tmp_path / "b.idx"
    vorn_text.Index(path, create=True, banding=vorn_text.Banding(20, 5)).close()
    with vorn_text.Index(path) as index:
        assert (index.threshold, index.banding) == (0.8, vorn_text.Banding(20, 5))
    with pytest.raises(vorn_text.IndexFileError, match="built with threshold 0.8, 20 bands of 5 rows"):
        vorn_text.Index(path, threshold=0.9)
    with pytest.raises(vorn_text.IndexFileError, match="already exists"):
        vorn_text.Index(path, create=True)
    with vorn_text.Index(path, readonly=True) as index, pytest.raises(ValueError, match="readonly"):
        index.add("x", vorn_text.fingerprint("some words here"))


def test_files_that_are_not_indexes(tmp_path):
    foreign = tmp_path / "foreign.db"
    with sqlite3.connect(foreign) as db:
        db.execute("CREATE TABLE documents(id TEXT)")
    ours = tmp_path / "newer.idx"
    vorn_text.Index(ours, create=True).close()
    db = sqlite3.connect(ours)
    with db:
        db.execute("UPDATE meta SET value = 2 WHERE name = 'format_version'")
    db.close()
    (tmp_path / "text.idx").write_bytes(b"plain text, not a database\n" * 10)
    (tmp_path / "empty.idx").write_bytes(b"")
    cases = [(foreign, "not a vorn-text index"), (ours, "format version 2 is newer"),
             (tmp_path / "text.idx", "not an SQLite database"), (tmp_path / "empty.idx", "too short"),
             (tmp_path / "missing.idx", "no such index"), (tmp_path, "not a file")]
    for path, why in cases:
        before = digest(path) if path.is_file() else None
        with pytest.raises(vorn_text.IndexFileError, match=why):
            vorn_text.Index(path)
        if before:
            assert digest(path) == before
