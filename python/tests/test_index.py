"""Index: the file "vorn-text index" keeps, read and written from Python
with the same answers as the program."""
from __future__ import annotations

import ctypes
import gzip
import hashlib
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys

import numpy as np
import pytest

import vorn_text
from conftest import DATA, python_command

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


def test_texts_are_fingerprinted_as_the_program_does(tmp_path):
    paths, fps = corpus()
    texts = [open(p, "rb").read() for p in paths]
    by_text = vorn_text.Index(tmp_path / "t.idx", create=True)
    by_fp = vorn_text.Index(tmp_path / "f.idx", create=True)
    # bytes and str, one at a time and many at once, as their Fingerprints.
    assert by_text.add(paths[0], texts[0]) and by_text.add(paths[1], texts[1].decode())
    assert by_text.add_many(paths[2:], texts[2:]) == len(paths) - 2
    by_fp.add_many(paths, fps)
    np.testing.assert_array_equal(by_text.signatures(paths), by_fp.signatures(paths))
    assert by_text.stats()["documents"] == by_fp.stats()["documents"]
    for text, fp in zip(texts[:5], fps[:5]):
        assert by_text.query(text) == by_fp.query(fp) == by_fp.query(text.decode())
        assert by_text.query(text, top=3) == by_fp.query(fp.signature, top=3)
    assert by_text.query_many([t.decode() for t in texts]) == by_fp.query_many(
        np.stack([f.signature for f in fps])) == by_fp.query_many(fps)


def test_top_answers_whatever_the_bands(tmp_path):
    # Three unrelated texts share no band with the query: --top still ranks them.
    texts = {f"t{k}": " ".join(f"w{k}x{i}" for i in range(40)) for k in range(3)}
    with vorn_text.Index(tmp_path / "top.idx", create=True) as index:
        index.add_many(list(texts), list(texts.values()))
        query = " ".join(f"w0x{i}" for i in range(30)) + " " + " ".join(f"q{i}" for i in range(10))
        assert index.query(query) == []
        found = index.query(query, top=3)
        assert found == index.query(query, top=3, exhaustive=True)
        assert [i for i, _ in found][0] == "t0" and len(found) == 3
        assert index.query(query, top=3, min_similarity=0.99) == []


@pytest.mark.parametrize("call, error, says", [
    (lambda ix: ix.query(123), vorn_text.ArgumentTypeError, "a text (str, or bytes of UTF-8)"),
    (lambda ix: ix.query(bytearray(b"abc")), vorn_text.ArgumentTypeError, "pass bytes(value)"),
    (lambda ix: ix.query(None), vorn_text.ArgumentTypeError, "a missing text"),
    (lambda ix: ix.query(np.zeros(128, np.int64)), vorn_text.ArgumentTypeError,
     "arr.view(np.uint64)"),
    (lambda ix: ix.query(b"\xff\xfe"), vorn_text.InvalidUtf8Error, ""),
    (lambda ix: ix.query_many("one text"), vorn_text.ArgumentTypeError, "query() takes one text"),
    (lambda ix: ix.add("id", 1.5), vorn_text.ArgumentTypeError, "signature"),
    (lambda ix: ix.add_many(["a", "b"], ["text", 7]), vorn_text.ArgumentTypeError, "signatures[1]"),
])
def test_what_is_no_document_is_refused_with_the_fix(tmp_path, call, error, says):
    with vorn_text.Index(tmp_path / "e.idx", create=True) as index:
        with pytest.raises(error) as raised:
            call(index)
        assert says in str(raised.value)
        assert len(index) == 0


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


def test_dedup_and_stats_as_the_program(cli, tmp_path):
    paths, fps = corpus()
    path = str(tmp_path / "d.idx")
    half = len(paths) // 2
    with vorn_text.Index(path, create=True) as index:
        index.add_many(paths[:half], fps[:half])
    # Later documents go for the index, or for an earlier one of the run.
    out = subprocess.run([cli, "index", "dedup", path, *paths[half:], *paths], check=True,
                         capture_output=True).stdout.decode()
    run = paths[half:] + paths
    lines = [json.loads(line) for line in out.splitlines()]
    assert [r["id"] for r in lines] == run  # every document has words
    expected = [None if r["status"] == "new" else
                (r["of"] if r["indexed"] else run.index(r["of"]), r["similarity"]) for r in lines]
    assert any(e is not None and isinstance(e[0], int) for e in expected)
    stats = json.loads(subprocess.run([cli, "index", "stats", "--check", path], check=True,
                                      capture_output=True).stdout)
    texts = [open(p, "rb").read() for p in run]
    with vorn_text.Index(path, readonly=True) as index:
        assert index.dedup(texts) == expected
        assert index.dedup(np.stack([f.signature for f in fps[half:] + fps])) == expected
        assert index.stats(check=True) == stats
        assert len(index) == half  # dedup indexes nothing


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
        db.execute("UPDATE meta SET value = 3 WHERE name = 'format_version'")
    db.close()
    (tmp_path / "text.idx").write_bytes(b"plain text, not a database\n" * 10)
    (tmp_path / "empty.idx").write_bytes(b"")
    cases = [(foreign, "not a vorn-text index"), (ours, "format version 3 is newer"),
             (tmp_path / "text.idx", "not an SQLite database"), (tmp_path / "empty.idx", "too short"),
             (tmp_path / "missing.idx", "no such index"), (tmp_path, "not a file")]
    listing = sorted(os.listdir(tmp_path))
    for path, why in cases:
        before = digest(path) if path.is_file() else None
        with pytest.raises(vorn_text.IndexFileError, match=why):
            vorn_text.Index(path)
        if before:
            assert digest(path) == before
    assert sorted(os.listdir(tmp_path)) == listing  # no -wal or -shm left beside a refused file


def _without_root_powers():
    """In a child of root: drops the capabilities that let root write
    where permissions say no, so that it meets read-only places as any
    other user does."""
    libc = ctypes.CDLL(None, use_errno=True)
    for cap in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
        if libc.prctl(24, cap, 0, 0, 0) != 0:  # PR_CAPBSET_DROP
            raise OSError(ctypes.get_errno(), "prctl(PR_CAPBSET_DROP)")


def _in_child(script, *args, timeout=20):
    """Runs ``script`` in another interpreter, bound by file permissions
    even under root: an open that hangs, or that meets a read-only place,
    is seen from outside. Returns its exit status and its output."""
    try:
        done = subprocess.run([*python_command(), "-c", script, *map(str, args)], capture_output=True,
                              text=True, timeout=timeout,
                              preexec_fn=_without_root_powers if os.geteuid() == 0 else None)
    except subprocess.TimeoutExpired:
        pytest.fail(f"still running after {timeout} seconds")
    return done.returncode, done.stdout + done.stderr


OPEN = """
import sys, vorn_text
try:
    vorn_text.Index(sys.argv[1])
except vorn_text.VornTextError as e:
    print(type(e).__name__, e)
"""


def _hostile(sql):
    def make(path):
        vorn_text.Index(path, create=True).close()
        db = sqlite3.connect(path)
        db.executescript(sql)
        db.close()
        for ext in ("-wal", "-shm"):
            assert not os.path.exists(str(path) + ext)
    return make


def _fifo(path):
    os.mkfifo(path)


_FOREIGN_TABLE = "IndexFileError .*not a vorn-text index \\(its (table|index) \\w+ is not one docs/index.md defines"


# Files that look like an index from outside but are not one are refused
# before anything but the header and sqlite_master is read, each with
# nothing made beside it and the file left as it was.
@pytest.mark.parametrize("make,why", [
    (_hostile("DROP TABLE meta; CREATE VIEW meta(name, value) AS WITH RECURSIVE c(x) AS"
              " (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT 'format', x FROM c;"),
     "IndexFileError .*not a vorn-text index \\(it holds triggers or views\\)"),
    (_hostile("CREATE TRIGGER t AFTER INSERT ON documents BEGIN DELETE FROM band_keys; END;"),
     "IndexFileError .*it holds triggers or views"),
    (_hostile("CREATE VIEW v AS SELECT 1;"), "IndexFileError .*it holds triggers or views"),
    (_hostile("CREATE TABLE extra(x);"), _FOREIGN_TABLE),
    (_hostile("DROP TABLE key_chunks; CREATE TABLE key_chunks(run, band, first, entries);"),
     _FOREIGN_TABLE),
    (_hostile("CREATE INDEX by_words ON documents(words);"), _FOREIGN_TABLE),
    (_fifo, "IndexFileError .*not a file"),
    (None, "IndexFileError .*too short"),
], ids=["meta an endless view", "trigger", "view", "extra table", "other columns", "extra index", "FIFO",
        "kernel log"])
def test_hostile_files_are_refused_unread(tmp_path, make, why):
    if make is None:
        path = "/proc/kmsg"
        if not os.access(path, os.R_OK):
            pytest.skip("no readable /proc/kmsg here")
    else:
        path = tmp_path / "h.idx"
        make(path)
    before = sorted(os.listdir(tmp_path)), digest(path) if os.path.isfile(path) and make else None
    status, out = _in_child(OPEN, path)
    assert status == 0 and re.match(why, out), out
    assert (sorted(os.listdir(tmp_path)), digest(path) if os.path.isfile(path) and make else None) == before


READ = """
import json, os, sys, vorn_text
path, queries = sys.argv[1], json.load(open(sys.argv[2]))
out = {}
for readonly in (False, True):
    with vorn_text.Index(path, readonly=readonly) as index:
        out[str(readonly)] = [len(index), index.readonly,
                              [index.query(vorn_text.Fingerprint.from_blob(bytes.fromhex(q))) for q in queries]]
        try:
            index.add("new", vorn_text.fingerprint("some words never indexed before today"))
            out["add"] = "added"
        except vorn_text.VornTextError as e:
            out["add"] = f"{type(e).__name__}: {e}"
print(json.dumps(out))
"""


# An index this process cannot write (in a read-only folder, or a read-only
# file) is opened for reading, answers as anywhere else and gets nothing
# beside it; a log left by a writer is read, not ignored.
@pytest.mark.parametrize("place,with_log", [
    ("folder", False), ("file", False), ("folder and file", False), ("folder", True),
])
def test_read_only_places(tmp_path, place, with_log):
    paths, fps = corpus()
    folder = tmp_path / "ro"
    folder.mkdir()
    path = str(folder / "r.idx")
    writer = vorn_text.Index(path, create=True)
    writer.add_many(paths[:-3], fps[:-3])
    if with_log:
        # Documents committed to the log only, as a writer killed before
        # its last checkpoint leaves them.
        writer.add_many(paths[-3:], fps[-3:])
        assert os.path.getsize(path + "-wal") > 0
        for ext in ("", "-wal", "-shm"):
            shutil.copy(path + ext, str(tmp_path / "r.idx") + ext)
        writer.close()
        for ext in ("", "-wal", "-shm"):
            shutil.copy(str(tmp_path / "r.idx") + ext, path + ext)
    else:
        writer.close()
    queries = tmp_path / "queries.json"
    queries.write_text(json.dumps([fp.blob.hex() for fp in fps]))
    expected = {"False": [len(paths) - 3, []], "True": [len(paths) - 3, []]}
    if not with_log:
        with vorn_text.Index(path) as index:
            found = [[list(m) for m in index.query(fp)] for fp in fps]
        expected = {"False": [len(paths) - 3, found], "True": [len(paths) - 3, found]}
    if "file" in place:
        os.chmod(path, 0o444)
    if "folder" in place:
        os.chmod(folder, 0o555)
    # Readers take their place in a log's shared memory (-shm) by writing
    # to it; every other file stays as it was, and none is added.
    def files():
        return [(f, None if f.endswith("-shm") else digest(folder / f)) for f in sorted(os.listdir(folder))]
    before = files()
    try:
        status, out = _in_child(READ, path, queries)
        after = files()
    finally:
        os.chmod(folder, 0o755)
    assert status == 0, out
    answers = json.loads(out)
    if with_log:
        assert answers["True"][0] == len(paths)
        assert all([p, 1.0] in found for p, found in zip(paths, answers["True"][2]))
    else:
        assert {k: [answers[k][0], answers[k][2]] for k in ("False", "True")} == expected
    assert answers["False"][1] is True
    assert answers["add"].startswith("IndexFileError") and "cannot write" in answers["add"]
    assert after == before


# The name is the file's, whatever it holds: SQLite is given an escaped URI,
# so "file:", "?" or "#" in a name do not make another file of it.
@pytest.mark.parametrize("name", ["file:u.idx", "q?mode=memory.idx", "h#x.idx", "p%41.idx"])
def test_names_sqlite_would_read_as_uris(tmp_path, monkeypatch, name):
    monkeypatch.chdir(tmp_path)
    paths, fps = corpus()
    with vorn_text.Index(name, create=True) as index:
        index.add_many(paths, fps)
    with vorn_text.Index(name, readonly=True) as index:
        assert len(index) == len(paths) and index.query(fps[0])[0] == (paths[0], 1.0)
    assert os.listdir(tmp_path) == [name]


def test_format_1_answers_the_same_before_and_after_upgrade(tmp_path):
    # Written by vorn-text 1.0: see FORMAT_1 in tests/cli/index_test.py.
    fixture = DATA / "index" / "format1.idx.gz"
    path = tmp_path / "old.idx"
    path.write_bytes(gzip.decompress(fixture.read_bytes()))
    rng = np.random.default_rng(5)
    with vorn_text.Index(path) as index:
        assert index.stats(check=True)["format_version"] == 1
        sigs = index.signatures(list(index))
        near = sigs.copy()
        near[:, :10] = rng.integers(0, 2**63, size=(len(sigs), 10), dtype=np.uint64)
        queries = np.concatenate([sigs, near])
        before = (index.query_many(queries), index.query_many(queries, top=3, min_similarity=0.5),
                  index.dedup(queries))
        assert index.upgrade() is True
        assert index.upgrade() is False
        stats = index.stats(check=True)
        assert (stats["format_version"], stats["runs"]) == (2, 1)
        assert (index.query_many(queries), index.query_many(queries, top=3, min_similarity=0.5),
                index.dedup(queries)) == before
