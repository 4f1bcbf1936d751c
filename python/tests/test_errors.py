"""Every refusal is one of the package's exceptions, naming the argument and
how to mend the call: nothing of nanobind, numpy or sqlite3 gets through."""
from __future__ import annotations

import sqlite3
import threading

import numpy as np
import pytest

import vorn_text

FP = vorn_text.fingerprint("the words of a text that is in the index")
SIG64 = FP.signature.view(np.int64)


@pytest.fixture
def index(tmp_path):
    with vorn_text.Index(tmp_path / "e.idx", create=True) as index:
        index.add("in", FP)
        yield index


def _damaged(index):
    # Chunks of band keys cut short: removing a document reads its chunks whole.
    with sqlite3.connect(index.path) as db:
        db.execute("UPDATE key_chunks SET entries = substr(entries, 1, 7)")
    db.close()
    index.remove("in")


def _stray_key(index):
    # A band key naming no document: only the whole-file check sees it.
    with sqlite3.connect(index.path) as db:
        db.execute("INSERT INTO runs VALUES(99, 1)")
        # One 13-byte entry: key 1, row 99.
        db.execute("INSERT INTO key_chunks(run, band, first, entries) "
                   "VALUES(99, 0, 1, x'0100000000000000' || x'6300000000')")
    db.close()
    index.stats(check=True)


def _from_another_thread(index):
    caught = []

    def run():
        try:
            len(index)
        except BaseException as e:
            caught.append(e)
    t = threading.Thread(target=run)
    t.start()
    t.join()
    raise caught[0]


def _closed(index):
    index.close()
    index.query(FP)


@pytest.mark.parametrize("call,error,message", [
    (lambda ix: vorn_text.fingerprint(None), vorn_text.ArgumentTypeError,
     r"text must be str or bytes, not NoneType \(a missing text"),
    (lambda ix: vorn_text.Fingerprint(bytearray(b"abc")), vorn_text.ArgumentTypeError, r"pass bytes\(value\)"),
    (lambda ix: vorn_text.Fingerprint.from_blob("abc"), vorn_text.ArgumentTypeError, "blob must be bytes"),
    (lambda ix: vorn_text.signatures(np.stack([SIG64, SIG64])), vorn_text.ArgumentTypeError,
     "an array of int64 values holds no texts"),
    (lambda ix: vorn_text.signatures(["ok", None]), vorn_text.ArgumentTypeError, "text 1 must be str or bytes"),
    (lambda ix: vorn_text.dedup(np.stack([SIG64, SIG64])), vorn_text.ArgumentTypeError,
     r"^a signature array must be of uint64 values, .*arr\.view\(np\.uint64\)"),
    (lambda ix: vorn_text.dedup(["a"], threshold="0.8"), vorn_text.ArgumentTypeError, "write 0.8 rather than '0.8'"),
    (lambda ix: vorn_text.dedup(["a"], banding=(20, 5)), vorn_text.ArgumentTypeError, r"Banding\(bands, rows\)"),
    (lambda ix: vorn_text.similarity([[1], [1, 2]], FP), vorn_text.ArgumentTypeError, "numpy makes no array"),
    (lambda ix: vorn_text.similarity(SIG64, FP), vorn_text.ArgumentTypeError, "signatures stored signed"),
    (lambda ix: vorn_text.Banding(2.0, 5), vorn_text.ArgumentTypeError, "write 2 rather than 2.0"),
    (lambda ix: vorn_text.LSHIndex().insert(["unhashable"], FP), vorn_text.ArgumentTypeError, "key must be hashable"),
    (lambda ix: ix.query(FP, min_similarity="0.5"), vorn_text.ArgumentTypeError,
     "min_similarity must be a number from 0 to 1, not str"),
    (lambda ix: ix.query(FP, min_similarity=float("nan")), vorn_text.UsageError, "from 0 to 1, not nan"),
    (lambda ix: ix.query(FP, top=-1), vorn_text.UsageError, "top must be from 1 to 1000000, not -1"),
    (lambda ix: ix.query(FP, top=0), vorn_text.UsageError, "top must be from 1 to 1000000, not 0"),
    (lambda ix: ix.query(FP, top=True), vorn_text.ArgumentTypeError, "top must be an int"),
    (lambda ix: ix.query(SIG64), vorn_text.ArgumentTypeError, "signature must be a Fingerprint or a uint64 array"),
    (lambda ix: ix.signature("out"), vorn_text.UnknownIdError, "no document 'out' in the index"),
    (lambda ix: ix.signature(["in"]), vorn_text.ArgumentTypeError, "id must be a str, not list"),
    (lambda ix: ix.add("x\ud800", FP), vorn_text.UsageError, "unpaired surrogate"),
    (lambda ix: ix.add_many(["a", "b"], [FP]), vorn_text.UsageError, "2 ids but 1 signatures"),
    (_damaged, vorn_text.IndexFileError, "damaged index: a chunk of band keys does not decode"),
    (_stray_key, vorn_text.IndexFileError, "damaged index: 15 band keys for 1 documents of 14 bands"),
    (_from_another_thread, vorn_text.UsageError, "open an Index in each thread"),
    (_closed, vorn_text.UsageError, "the index is closed"),
    (lambda ix: vorn_text.Index(None), vorn_text.ArgumentTypeError, "path must be a str or os.PathLike"),
    (lambda ix: vorn_text.Index(ix.path, threshold=0.9), vorn_text.IndexFileError,
     r"built with threshold 0\.8, 14 bands of 9 rows, not the asked threshold 0\.9 \("),
], ids=lambda v: v if isinstance(v, str) else None)
def test_refusals_are_the_packages_own(index, call, error, message):
    with pytest.raises(error, match=message) as caught:
        call(index)
    assert type(caught.value) is error and isinstance(caught.value, vorn_text.VornTextError)
    # Code written against the builtin exceptions keeps working.
    if issubclass(error, vorn_text.ArgumentTypeError):
        assert isinstance(caught.value, TypeError)
    if issubclass(error, vorn_text.UnknownIdError):
        assert isinstance(caught.value, KeyError)
