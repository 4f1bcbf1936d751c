"""The near-duplicate index file of ``vorn-text index`` (docs/index.md), read
and written with the standard library's sqlite3 module."""
from __future__ import annotations

import os
import re
import sqlite3
import urllib.parse
import uuid
from typing import Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._banding import Banding
from ._fingerprint import SIGNATURE_LEN, Fingerprint
from ._lsh import Signature, _checked, without_words

APPLICATION_ID = 0x766F726E
FORMAT_NAME = "vorn-text index"
FORMAT_VERSION = 1

_SCHEMA = """
PRAGMA page_size = 8192;
PRAGMA application_id = 1987015278;
PRAGMA user_version = 1;
PRAGMA journal_mode = WAL;
BEGIN;
CREATE TABLE meta(name TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID;
CREATE TABLE documents(
  doc INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  words INTEGER NOT NULL,
  shingles INTEGER NOT NULL,
  signature BLOB NOT NULL);
CREATE TABLE band_keys(
  band INTEGER NOT NULL,
  key INTEGER NOT NULL,
  doc INTEGER NOT NULL,
  PRIMARY KEY(band, key, doc)) WITHOUT ROWID;
"""


class IndexFileError(ValueError):
    """The file is missing, not an index, damaged, or of other settings."""


def _check_header(path: str) -> None:
    if not os.path.exists(path):
        raise IndexFileError(f"{path}: no such index (make one with Index(path, create=True))")
    if not os.path.isfile(path):
        raise IndexFileError(f"{path}: not a file")
    with open(path, "rb") as f:
        header = f.read(100)
    if len(header) < 100:
        raise IndexFileError(f"{path}: not a vorn-text index (too short to be an SQLite database)")
    if header[:16] != b"SQLite format 3\0":
        raise IndexFileError(f"{path}: not a vorn-text index (not an SQLite database)")
    if int.from_bytes(header[68:72], "big") != APPLICATION_ID:
        raise IndexFileError(f"{path}: an SQLite database, but not a vorn-text index")


def _connect(path: str, mode: str, query_only: bool = False) -> sqlite3.Connection:
    """mode "ro" only to look at a file nothing may write to yet. A reader
    opens "rw" (read-only where the system says so) with query_only: then the
    last connection to close removes the -wal and -shm files beside the
    index, as a read-only connection cannot."""
    uri = "file:" + urllib.parse.quote(os.path.abspath(path)) + "?mode=" + mode
    db = sqlite3.connect(uri, uri=True, isolation_level=None, timeout=10.0)
    try:
        if mode == "ro" or query_only:
            db.execute("PRAGMA query_only = 1")
        else:
            db.execute("PRAGMA synchronous = NORMAL")
        db.execute("PRAGMA mmap_size = 2147418112")
        db.execute("PRAGMA trusted_schema = 0")
    except Exception:
        db.close()
        raise
    return db


_TEMPORARY = re.compile(r"\.tmp-([0-9]+)-[0-9a-f]{8}(|-wal|-shm|-journal)")


def _remove_stale_temporaries(path: str) -> None:
    """Removes the temporaries of ``path`` that a create killed midway left:
    named as ``_create`` names them, by a process that is gone."""
    folder, name = os.path.split(os.path.abspath(path))
    try:
        entries = os.listdir(folder)
    except OSError:
        return
    for entry in entries:
        if not entry.startswith(name):
            continue
        m = _TEMPORARY.fullmatch(entry, len(name))
        if m is None or int(m.group(1)) == 0:
            continue
        try:
            os.kill(int(m.group(1)), 0)
            continue  # still running
        except ProcessLookupError:
            pass
        except (OSError, OverflowError):
            continue
        try:
            os.remove(os.path.join(folder, entry))
        except OSError:
            pass


def _signed(keys: npt.NDArray[np.uint64]) -> List[int]:
    return keys.view(np.int64).tolist()


def _describe(threshold: float, banding: Banding) -> str:
    return f"threshold {threshold:g}, {banding.bands} bands of {banding.rows} rows"


class Index:
    """A ``vorn-text index`` file: signatures kept on disk under string ids,
    found again by similarity. The command line and this class read and
    write the same file, with the same answers.

    ``Index(path)`` opens an index for reading and writing
    (``readonly=True``: reading only, beside a writer). ``Index(path,
    create=True, threshold=0.8)`` makes a new one; ``banding`` overrides the
    banding chosen from the threshold. When opening, ``threshold`` and
    ``banding``, if given, must be those the index was built with.

    Signatures are uint64 arrays of 128 slots (or Fingerprints); several at
    once are an (n, 128) array. Signatures of texts without words are not
    stored and match nothing.
    """

    def __init__(
        self,
        path: Union[str, os.PathLike],
        *,
        create: bool = False,
        threshold: Optional[float] = None,
        banding: Optional[Banding] = None,
        readonly: bool = False,
    ) -> None:
        self.path = os.fspath(path)
        self._db: Optional[sqlite3.Connection] = None
        if threshold is not None:
            if isinstance(threshold, bool) or not isinstance(threshold, (int, float)):
                raise TypeError(f"threshold must be a number, not {type(threshold).__name__}")
            if not 0.0 < float(threshold) <= 1.0:
                raise ValueError(f"threshold must be greater than 0 and at most 1, not {threshold}")
        if create:
            if readonly:
                raise ValueError("create=True makes a file to write; readonly=True cannot")
            t = 0.8 if threshold is None else float(threshold)
            self._create(t, banding if banding is not None else Banding.for_threshold(t))
        _check_header(self.path)
        # A writer first looks read-only, so that a file that turns out not to
        # be an index is never written (not even a log copied back).
        db = _connect(self.path, "ro")
        try:
            self._read_settings(db)
        except sqlite3.DatabaseError as e:
            raise IndexFileError(f"{self.path}: not a vorn-text index ({e})") from None
        finally:
            db.close()
        self._db = _connect(self.path, "rw", query_only=readonly)
        self.readonly = readonly
        self._read_settings(self._db)
        asked_t = self.threshold if threshold is None else float(threshold)
        asked_b = self.banding if banding is None else banding
        if (asked_t, asked_b) != (self.threshold, self.banding):
            self.close()
            raise IndexFileError(
                f"{self.path}: the index was built with {_describe(self.threshold, self.banding)},"
                f" not the asked {_describe(asked_t, asked_b)}")

    def _create(self, threshold: float, banding: Banding) -> None:
        if os.path.lexists(self.path):
            raise IndexFileError(f"{self.path}: already exists")
        _remove_stale_temporaries(self.path)
        temp = f"{self.path}.tmp-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        try:
            db = sqlite3.connect(temp, isolation_level=None)
            try:
                db.executescript(_SCHEMA)
                db.executemany("INSERT INTO meta VALUES(?, ?)", [
                    ("format", FORMAT_NAME), ("format_version", FORMAT_VERSION),
                    ("bands", banding.bands), ("rows", banding.rows), ("threshold", threshold)])
                db.execute("COMMIT")
            finally:
                db.close()
            try:
                os.link(temp, self.path)
            except FileExistsError:
                raise IndexFileError(f"{self.path}: already exists") from None
        finally:
            for ext in ("", "-wal", "-shm", "-journal"):
                try:
                    os.remove(temp + ext)
                except FileNotFoundError:
                    pass

    def _read_settings(self, db: sqlite3.Connection) -> None:
        meta = dict(db.execute("SELECT name, value FROM meta"))
        if meta.get("format") != FORMAT_NAME or not isinstance(meta.get("format_version"), int):
            raise IndexFileError(f"{self.path}: not a vorn-text index (its meta table names no index format)")
        if meta["format_version"] > FORMAT_VERSION:
            raise IndexFileError(
                f"{self.path}: index format version {meta['format_version']} is newer than this"
                f" vorn_text reads ({FORMAT_VERSION}); use a newer vorn_text")
        bands, rows, t = meta.get("bands"), meta.get("rows"), meta.get("threshold")
        if (not isinstance(bands, int) or not isinstance(rows, int) or not isinstance(t, float)
                or bands < 1 or rows < 1 or bands * rows > SIGNATURE_LEN or not 0.0 < t <= 1.0):
            raise IndexFileError(f"{self.path}: damaged index: its meta table holds no valid bands,"
                             " rows and threshold")
        extras = db.execute(
            "SELECT count(*) FROM sqlite_schema WHERE type IN ('trigger', 'view')").fetchone()[0]
        if extras:
            raise IndexFileError(f"{self.path}: not a vorn-text index (it holds triggers or views)")
        db.execute("SELECT doc, id, words, shingles, signature FROM documents LIMIT 0")
        db.execute("SELECT band, key, doc FROM band_keys LIMIT 0")
        self.threshold = t
        self.banding = Banding(bands, rows)

    # -- reading ------------------------------------------------------------

    @property
    def _conn(self) -> sqlite3.Connection:
        if self._db is None:
            raise ValueError("the index is closed")
        return self._db

    def _writable(self) -> sqlite3.Connection:
        if self.readonly:
            raise ValueError(f"{self.path}: opened with readonly=True")
        return self._conn

    def __len__(self) -> int:
        return self._conn.execute("SELECT count(*) FROM documents").fetchone()[0]

    def __contains__(self, id: object) -> bool:
        return isinstance(id, str) and self._conn.execute(
            "SELECT 1 FROM documents WHERE id = ?", (id,)).fetchone() is not None

    def __iter__(self) -> Iterator[str]:
        """The ids, in the order they were added."""
        for (ident,) in self._conn.execute("SELECT id FROM documents ORDER BY doc"):
            yield ident

    def signature(self, id: str) -> npt.NDArray[np.uint64]:
        """The signature stored under ``id``; KeyError if there is none."""
        row = self._conn.execute("SELECT signature FROM documents WHERE id = ?", (id,)).fetchone()
        if row is None:
            raise KeyError(id)
        return self._decode(row[0])

    def _decode(self, blob: bytes) -> npt.NDArray[np.uint64]:
        if not isinstance(blob, bytes) or len(blob) != 8 * SIGNATURE_LEN:
            raise IndexFileError(f"{self.path}: damaged index: a signature is not 1024 bytes")
        return np.frombuffer(blob, dtype="<u8").astype(np.uint64)

    def query(
        self, signature: Signature, *, min_similarity: Optional[float] = None, top: Optional[int] = None
    ) -> List[Tuple[str, float]]:
        """``(id, similarity)`` of the indexed documents sharing a band with
        ``signature``: those at or above the threshold (or ``min_similarity``), or the
        ``top`` best whatever their estimate; best first, then in the order
        they were added. As ``vorn-text index query`` answers."""
        sig = _checked(signature)
        if without_words(sig):
            return []
        cut = min_similarity if min_similarity is not None else (0.0 if top is not None else self.threshold)
        keys = _signed(self.banding.band_keys(sig))
        values = ",".join("(?, ?)" for _ in keys)
        params: List[int] = []
        for band, key in enumerate(keys):
            params += [band, key]
        # One statement for every band: each (band, key) is a search of the
        # band_keys primary key (a row-value IN list would scan the table).
        rows = self._conn.execute(
            f"WITH q(band, key) AS (VALUES {values}) SELECT doc, id, signature FROM documents"
            " WHERE doc IN (SELECT k.doc FROM q JOIN band_keys k ON k.band = q.band AND k.key = q.key)"
            " ORDER BY doc", params).fetchall()
        if not rows:
            return []
        stacked = np.stack([self._decode(r[2]) for r in rows])
        sims = np.count_nonzero(stacked == sig, axis=1) / float(SIGNATURE_LEN)
        found = [(-float(s), r[0], r[1]) for r, s in zip(rows, sims) if s >= cut]
        found.sort()
        if top is not None:
            found = found[:top]
        return [(ident, -neg) for neg, _, ident in found]

    def query_many(self, signatures: npt.ArrayLike, **options: object) -> List[List[Tuple[str, float]]]:
        """``query`` for each row of an (n, 128) uint64 array."""
        arr = np.asarray(signatures)
        if arr.ndim != 2:
            raise ValueError(f"signatures must have shape (n, 128), not {arr.shape}")
        return [self.query(row, **options) for row in arr]  # type: ignore[arg-type]

    def signatures(self, ids: Sequence[str]) -> npt.NDArray[np.uint64]:
        """The stored signatures of ``ids`` as an (n, 128) array."""
        out = np.empty((len(ids), SIGNATURE_LEN), dtype=np.uint64)
        for i, ident in enumerate(ids):
            out[i] = self.signature(ident)
        return out

    # -- writing ------------------------------------------------------------

    def add(self, id: str, signature: Signature, *, replace: bool = False) -> bool:
        """Adds one document; returns False (and changes nothing) when ``id``
        is indexed already, unless ``replace``. A Fingerprint's word and
        shingle counts are kept; a bare signature's are stored as 0."""
        return self.add_many([id], [signature], replace=replace) == 1

    def add_many(
        self, ids: Sequence[str], signatures: "Sequence[Signature] | npt.ArrayLike", *,
        replace: bool = False,
    ) -> int:
        """Adds documents in one transaction (all or none); returns how many
        were added. Ids already indexed are skipped unless ``replace``."""
        if isinstance(ids, str):
            raise TypeError("ids must be a sequence of str, not one str")
        if isinstance(signatures, np.ndarray) and signatures.ndim == 2:
            sigs = [_checked(row) for row in signatures]
            counts = [(0, 0)] * len(sigs)
        else:
            sigs = [_checked(s) for s in signatures]  # type: ignore[union-attr]
            counts = [(s.words & 0xFFFFFFFF, s.shingles & 0xFFFFFFFF) if isinstance(s, Fingerprint)
                      else (0, 0) for s in signatures]  # type: ignore[union-attr]
        if len(sigs) != len(ids):
            raise ValueError(f"{len(ids)} ids but {len(sigs)} signatures")
        for ident in ids:
            if not isinstance(ident, str):
                raise TypeError(f"ids must be str, not {type(ident).__name__}")
        db = self._writable()
        added = 0
        db.execute("BEGIN IMMEDIATE")
        try:
            for ident, sig, (words, shingles) in zip(ids, sigs, counts):
                if without_words(sig):
                    continue
                if ident in self:
                    if not replace:
                        continue
                    self._remove(ident)
                cur = db.execute(
                    "INSERT INTO documents(id, words, shingles, signature) VALUES(?, ?, ?, ?)",
                    (ident, words, shingles, sig.astype("<u8").tobytes()))
                doc = cur.lastrowid
                db.executemany("INSERT INTO band_keys VALUES(?, ?, ?)",
                               [(b, k, doc) for b, k in enumerate(_signed(self.banding.band_keys(sig)))])
                added += 1
            db.execute("COMMIT")
        except BaseException:
            db.execute("ROLLBACK")
            raise
        return added

    def _remove(self, id: str) -> bool:
        row = self._conn.execute("SELECT doc, signature FROM documents WHERE id = ?", (id,)).fetchone()
        if row is None:
            return False
        doc, blob = row
        keys = _signed(self.banding.band_keys(self._decode(blob)))
        self._conn.executemany("DELETE FROM band_keys WHERE band = ? AND key = ? AND doc = ?",
                               [(b, k, doc) for b, k in enumerate(keys)])
        self._conn.execute("DELETE FROM documents WHERE doc = ?", (doc,))
        return True

    def remove(self, id: str) -> bool:
        """Removes one document; False when ``id`` is not indexed."""
        db = self._writable()
        db.execute("BEGIN IMMEDIATE")
        try:
            removed = self._remove(id)
            db.execute("COMMIT")
        except BaseException:
            db.execute("ROLLBACK")
            raise
        return removed

    # -- life ---------------------------------------------------------------

    def close(self) -> None:
        if self._db is not None:
            self._db.close()
            self._db = None

    def __enter__(self) -> "Index":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._db is None else f"documents={len(self)}"
        return f"<Index {self.path!r} threshold={self.threshold:g} {self.banding!r} {state}>"
