"""The near-duplicate index file of ``vorn-text index`` (docs/index.md), read
and written with the standard library's sqlite3 module."""
from __future__ import annotations

import contextlib
import functools
import os
import re
import sqlite3
import stat
import urllib.parse
import uuid
from typing import FrozenSet, Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._banding import Banding, checked_banding
from ._errors import (IndexFileError, UnknownIdError, UsageError, checked_count, checked_number,
                      wrong_type)
from ._fingerprint import SIGNATURE_LEN, Fingerprint, as_array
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


# The most matches a query reports, as `vorn-text index query --top` allows.
_TOP_MAX = 1_000_000
_HEADER_BYTES = 100
# SQLite's primary result codes (the low byte of an extended code).
_BUSY, _LOCKED, _NOMEM, _READONLY, _IOERR, _FULL, _CANTOPEN = 5, 6, 7, 8, 10, 13, 14


@functools.lru_cache(maxsize=1)
def _expected_schema() -> FrozenSet[Tuple[object, ...]]:
    """The rows of sqlite_master in every index: its three tables and the
    index of the unique id, as SQLite records them."""
    db = sqlite3.connect(":memory:")
    try:
        db.executescript(_SCHEMA)
        return frozenset(db.execute("SELECT type, name, tbl_name, sql FROM sqlite_master"))
    finally:
        db.close()


def _checked_path(path: object) -> str:
    if isinstance(path, (str, bytes, os.PathLike)):
        name = os.fspath(path)
        text = os.fsdecode(name)
        if "\0" not in text:
            return text
        raise UsageError(f"{text!r}: a path cannot hold a NUL character")
    raise wrong_type("path", "a str or os.PathLike", path)


def _check_header(path: str) -> None:
    """Refuses anything but a regular file that starts with the SQLite
    header and carries the index's application id, reading only those 100
    bytes: SQLite never sees another file. A file shorter than the header is
    refused unread, so that a kernel file reporting no size (/proc/kmsg) is
    never read, and the header is read without blocking, so that a FIFO put
    in its place cannot hang the caller."""
    try:
        st = os.stat(path)
    except (FileNotFoundError, NotADirectoryError):
        raise IndexFileError(f"{path}: no such index (make one with Index(path, create=True))") from None
    except OSError as e:
        raise IndexFileError(f"{path}: cannot read: {e.strerror}") from None
    if not stat.S_ISREG(st.st_mode):
        raise IndexFileError(f"{path}: not a file")
    if st.st_size < _HEADER_BYTES:
        raise IndexFileError(f"{path}: not a vorn-text index (too short to be an SQLite database)")
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    except OSError as e:
        raise IndexFileError(f"{path}: cannot read: {e.strerror}") from None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise IndexFileError(f"{path}: not a file")
        header = os.pread(fd, _HEADER_BYTES, 0)
    except OSError as e:
        raise IndexFileError(f"{path}: cannot read: {e.strerror}") from None
    finally:
        os.close(fd)
    if len(header) < _HEADER_BYTES:
        raise IndexFileError(f"{path}: not a vorn-text index (too short to be an SQLite database)")
    if header[:16] != b"SQLite format 3\0":
        raise IndexFileError(f"{path}: not a vorn-text index (not an SQLite database)")
    if int.from_bytes(header[68:72], "big") != APPLICATION_ID:
        raise IndexFileError(f"{path}: an SQLite database, but not a vorn-text index")


def _uri(path: str, query: str) -> str:
    """The file name as an SQLite URI: every character that could end the
    path or start a parameter escaped, so a name such as "file:x?mode=memory"
    is that file and no other."""
    return "file:" + urllib.parse.quote(os.path.abspath(path)) + "?" + query


def _why_not_writable(path: str) -> Optional[str]:
    """Why this process cannot write the file or make SQLite's log files
    beside it, or None when it can."""
    effective = os.access in os.supports_effective_ids
    if not os.access(path, os.W_OK, effective_ids=effective):
        return "the file is read-only"
    folder = os.path.dirname(os.path.realpath(path))
    if not os.access(folder, os.W_OK | os.X_OK, effective_ids=effective):
        return "its folder is read-only"
    return None


def _connect(uri: str, query_only: bool) -> sqlite3.Connection:
    db = sqlite3.connect(uri, uri=True, isolation_level=None, timeout=10.0)
    try:
        # The file is outside input: none of its schema may run code of its
        # own. Reads go through read(), not a memory map, so that a file cut
        # short while it is read gives an error rather than SIGBUS; a page
        # cache as large as the tool's keeps most of them from the system.
        db.execute("PRAGMA trusted_schema = 0")
        db.execute("PRAGMA mmap_size = 0")
        db.execute("PRAGMA cache_size = -65536")
        if query_only:
            db.execute("PRAGMA query_only = 1")
        else:
            db.execute("PRAGMA synchronous = NORMAL")
    except BaseException:
        db.close()
        raise
    return db


def _result_code(e: sqlite3.Error) -> Optional[int]:
    code = getattr(e, "sqlite_errorcode", None)  # Python 3.11 and later
    if isinstance(code, int):
        return code & 0xFF
    text = str(e)
    for needle, c in (("locked", _BUSY), ("readonly", _READONLY), ("disk is full", _FULL),
                      ("disk I/O", _IOERR), ("unable to open", _CANTOPEN), ("out of memory", _NOMEM)):
        if needle in text:
            return c
    return None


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


def _describe(threshold: Optional[float], banding: Optional[Banding]) -> str:
    parts = [] if threshold is None else [f"threshold {threshold:g}"]
    if banding is not None:
        parts.append(f"{banding.bands} bands of {banding.rows} rows")
    return ", ".join(parts)


def _checked_id(id: object, name: str = "id") -> str:
    if not isinstance(id, str):
        raise wrong_type(name, "a str", id, "ids are the names documents were added under")
    try:
        id.encode("utf-8")
    except UnicodeEncodeError as e:
        raise UsageError(f"{name} {id!r} holds an unpaired surrogate at index {e.start}, which has no"
                         " UTF-8 form (an index stores ids as UTF-8)") from None
    return id


class Index:
    """A ``vorn-text index`` file: signatures kept on disk under string ids,
    found again by similarity. The command line and this class read and
    write the same file, with the same answers.

    ``Index(path)`` opens an index for reading and writing
    (``readonly=True``: reading only, beside a writer). An index this
    process cannot write (a read-only file, or one in a read-only folder)
    opens for reading only, whatever ``readonly`` says, and nothing is made
    beside it. ``Index(path, create=True, threshold=0.8)`` makes a new one;
    ``banding`` overrides the banding chosen from the threshold. When
    opening, ``threshold`` and ``banding``, if given, must be those the
    index was built with.

    Signatures are uint64 arrays of 128 slots (or Fingerprints); several at
    once are an (n, 128) array. Signatures of texts without words are not
    stored and match nothing. Errors are IndexFileError for the file and
    UsageError (ArgumentTypeError for a wrong type) for the call.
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
        self._db: Optional[sqlite3.Connection] = None
        self.path = _checked_path(path)
        self.readonly = bool(readonly)
        self._read_only_why: Optional[str] = None
        asked_t = None if threshold is None else checked_number(
            "threshold", threshold, low=0.0, high=1.0, low_open=True)
        if banding is not None and not isinstance(banding, Banding):
            raise wrong_type("banding", "a Banding", banding, "write Banding(bands, rows), or leave it out")
        if create:
            if readonly:
                raise UsageError("create=True makes a file to write; readonly=True cannot (open it"
                                 " with readonly=True once it is made)")
            t = 0.8 if asked_t is None else asked_t
            self._create(t, checked_banding(banding, t))
        _check_header(self.path)
        # The first look is read-only and creates nothing beside the file
        # (immutable: no lock, no log), so that a file that turns out not to
        # be an index is left exactly as it was. Where a log is there, it
        # may hold committed documents, which only a connection that reads
        # the log sees.
        logged = os.path.lexists(os.path.realpath(self.path) + "-wal")  # SQLite's, beside the real file
        look = "mode=ro" if logged else "mode=ro&immutable=1"
        db = self._open(look, query_only=True)
        try:
            self._read_settings(db)
        finally:
            db.close()
        # Then the connection to work with. Readers too open the file for
        # writing where they may, and write nothing (query_only): only then
        # does the last connection to close remove the -wal and -shm files
        # SQLite makes beside the index. Where this process may not write,
        # the first look's way is the only one that needs nothing new.
        self._read_only_why = _why_not_writable(self.path)
        if self._read_only_why is None:
            self._db = self._open("mode=rw", query_only=self.readonly)
        else:
            self.readonly = True
            self._db = self._open(look, query_only=True)
        try:
            self._read_settings(self._db)
        except BaseException:
            self.close()
            raise
        if (asked_t is not None and asked_t != self.threshold) or (banding is not None and banding != self.banding):
            self.close()
            raise IndexFileError(
                f"{self.path}: the index was built with {_describe(self.threshold, self.banding)},"
                f" not the asked {_describe(asked_t, banding)} (leave threshold and banding out to"
                " open it with its own)")

    def _open(self, query: str, query_only: bool) -> sqlite3.Connection:
        try:
            return _connect(_uri(self.path, query), query_only)
        except sqlite3.Error as e:
            raise self._file_error(e, "cannot open") from None

    def _create(self, threshold: float, banding: Banding) -> None:
        if os.path.lexists(self.path):
            raise IndexFileError(f"{self.path}: already exists")
        folder = os.path.dirname(os.path.abspath(self.path))
        if not os.path.isdir(folder):
            raise IndexFileError(f"{self.path}: cannot create: no such folder {folder}")
        _remove_stale_temporaries(self.path)
        temp = f"{self.path}.tmp-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        try:
            db = sqlite3.connect(_uri(temp, "mode=rwc"), uri=True, isolation_level=None)
            try:
                db.executescript(_SCHEMA)
                db.executemany("INSERT INTO meta VALUES(?, ?)", [
                    ("format", FORMAT_NAME), ("format_version", FORMAT_VERSION),
                    ("bands", banding.bands), ("rows", banding.rows), ("threshold", threshold)])
                db.execute("COMMIT")
            finally:
                db.close()
            os.link(temp, self.path)
        except FileExistsError:
            raise IndexFileError(f"{self.path}: already exists") from None
        except sqlite3.Error as e:
            raise IndexFileError(f"{self.path}: cannot create: {e}") from None
        except OSError as e:
            raise IndexFileError(f"{self.path}: cannot create: {e.strerror}") from None
        finally:
            for ext in ("", "-wal", "-shm", "-journal"):
                try:
                    os.remove(temp + ext)
                except FileNotFoundError:
                    pass

    def _read_settings(self, db: sqlite3.Connection) -> None:
        """Checks the schema, then the meta table: nothing but sqlite_master
        is read from a file before its tables are known to be an index's
        (a view in their place could run without end)."""
        try:
            found = frozenset(db.execute("SELECT type, name, tbl_name, sql FROM sqlite_master"))
            if found != _expected_schema():
                if any(row[0] in ("view", "trigger") for row in found):
                    raise IndexFileError(f"{self.path}: not a vorn-text index (it holds triggers or views)")
                raise IndexFileError(f"{self.path}: not a vorn-text index (its tables are not an index's)")
            meta = dict(db.execute("SELECT name, value FROM meta"))
        except sqlite3.Error as e:
            raise self._file_error(e, "not a vorn-text index") from None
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
        self.threshold = t
        self.banding = Banding(bands, rows)

    def _file_error(self, e: sqlite3.Error, doing: str) -> Exception:
        """SQLite's error as the package's, saying what to do about it."""
        code = _result_code(e)
        if isinstance(e, (sqlite3.ProgrammingError, sqlite3.InterfaceError)):
            if "thread" in str(e):
                return UsageError(f"{self.path}: {e} (open an Index in each thread that uses one)")
            return UsageError(f"{self.path}: {doing}: {e}")
        if code in (_BUSY, _LOCKED):
            return IndexFileError(f"{self.path}: {doing}: another process kept the index locked for 10"
                                  f" seconds ({e}); try again once its writer is done")
        if code == _READONLY:
            return IndexFileError(f"{self.path}: {doing}: the file cannot be written ({e})")
        if code == _FULL:
            return IndexFileError(f"{self.path}: {doing}: the disk is full ({e}); nothing was written")
        if code == _NOMEM:
            return IndexFileError(f"{self.path}: {doing}: out of memory")
        if code in (_IOERR, _CANTOPEN):
            where = ""
            if os.path.lexists(os.path.realpath(self.path) + "-wal") and _why_not_writable(self.path):
                where = (f"; its log {self.path}-wal may hold documents, and SQLite cannot read it"
                         f" where the file cannot be written: open it once where it can be")
            return IndexFileError(f"{self.path}: {doing}: {e}{where}")
        if doing == "not a vorn-text index":
            return IndexFileError(f"{self.path}: not a vorn-text index ({e})")
        return IndexFileError(f"{self.path}: damaged index: {doing}: {e}")

    @contextlib.contextmanager
    def _sql(self, doing: str) -> Iterator[sqlite3.Connection]:
        """The connection, SQLite's errors raised as the package's."""
        db = self._conn
        try:
            yield db
        except sqlite3.Error as e:
            raise self._file_error(e, doing) from None

    # -- reading ------------------------------------------------------------

    @property
    def _conn(self) -> sqlite3.Connection:
        if self._db is None:
            raise UsageError(f"{self.path}: the index is closed (open it again with Index(path))")
        return self._db

    def _writable(self) -> None:
        if self._read_only_why is not None:
            raise IndexFileError(f"{self.path}: cannot be written: {self._read_only_why} (copy the"
                                 " index to a place this process can write to change it)")
        if self.readonly:
            raise UsageError(f"{self.path}: opened with readonly=True (open it without to add or remove)")

    def __len__(self) -> int:
        with self._sql("cannot count the documents") as db:
            return int(db.execute("SELECT count(*) FROM documents").fetchone()[0])

    def __contains__(self, id: object) -> bool:
        try:
            ident = _checked_id(id)
        except UsageError:
            return False  # no id of the index is of another type, or has no UTF-8 form
        with self._sql("cannot look up an id") as db:
            return db.execute("SELECT 1 FROM documents WHERE id = ?", (ident,)).fetchone() is not None

    def __iter__(self) -> Iterator[str]:
        """The ids, in the order they were added."""
        with self._sql("cannot list the ids") as db:
            for (ident,) in db.execute("SELECT id FROM documents ORDER BY doc"):
                yield ident

    def signature(self, id: str) -> npt.NDArray[np.uint64]:
        """The signature stored under ``id``; UnknownIdError (a KeyError) if
        there is none."""
        ident = _checked_id(id)
        with self._sql("cannot read a signature") as db:
            row = db.execute("SELECT signature FROM documents WHERE id = ?", (ident,)).fetchone()
        if row is None:
            raise UnknownIdError(f"{self.path}: no document {ident!r} in the index")
        return self._decode(row[0])

    def _decode(self, blob: object) -> npt.NDArray[np.uint64]:
        if not isinstance(blob, bytes) or len(blob) != 8 * SIGNATURE_LEN:
            raise IndexFileError(f"{self.path}: damaged index: a signature is not 1024 bytes")
        return np.frombuffer(blob, dtype="<u8").astype(np.uint64)

    def query(
        self, signature: Signature, *, min_similarity: Optional[float] = None, top: Optional[int] = None
    ) -> List[Tuple[str, float]]:
        """``(id, similarity)`` of the indexed documents sharing a band with
        ``signature``: those at or above the threshold (or ``min_similarity``,
        from 0 to 1), or the ``top`` best (1 to 1,000,000) whatever their
        estimate; best first, then in the order they were added. As
        ``vorn-text index query`` answers."""
        sig = _checked(signature)
        if min_similarity is not None:
            min_similarity = checked_number("min_similarity", min_similarity, low=0.0, high=1.0, low_open=False)
        if top is not None:
            top = checked_count("top", top, low=1, high=_TOP_MAX)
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
        with self._sql("cannot query") as db:
            rows = db.execute(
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

    def query_many(
        self, signatures: npt.ArrayLike, *, min_similarity: Optional[float] = None, top: Optional[int] = None
    ) -> List[List[Tuple[str, float]]]:
        """``query`` for each row of an (n, 128) uint64 array."""
        arr = as_array(signatures, "signatures")
        if arr.ndim != 2:
            raise UsageError(f"signatures must have shape (n, 128), not {arr.shape}"
                             + (" (query() takes one signature)" if arr.ndim == 1 else ""))
        return [self.query(row, min_similarity=min_similarity, top=top) for row in arr]

    def signatures(self, ids: Sequence[str]) -> npt.NDArray[np.uint64]:
        """The stored signatures of ``ids`` as an (n, 128) array."""
        if isinstance(ids, str):
            raise wrong_type("ids", "a sequence of str", ids, "wrap one id in a list: [id]")
        try:
            wanted = list(ids)
        except TypeError:
            raise wrong_type("ids", "a sequence of str", ids) from None
        out = np.empty((len(wanted), SIGNATURE_LEN), dtype=np.uint64)
        for i, ident in enumerate(wanted):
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
            raise wrong_type("ids", "a sequence of str", ids, "wrap one id in a list: [id]")
        try:
            idents = [_checked_id(ident, f"id {i}") for i, ident in enumerate(ids)]
        except TypeError as e:
            if isinstance(e, UsageError):
                raise
            raise wrong_type("ids", "a sequence of str", ids) from None
        if isinstance(signatures, np.ndarray) and signatures.ndim == 2:
            sigs = [_checked(row) for row in signatures]
            counts = [(0, 0)] * len(sigs)
        else:
            try:
                given = list(signatures)  # type: ignore[arg-type]
            except TypeError:
                raise wrong_type("signatures", "a sequence of signatures or an (n, 128) uint64 array",
                                 signatures) from None
            sigs = [_checked(s) for s in given]
            counts = [(s.words & 0xFFFFFFFF, s.shingles & 0xFFFFFFFF) if isinstance(s, Fingerprint)
                      else (0, 0) for s in given]
        if len(sigs) != len(idents):
            raise UsageError(f"{len(idents)} ids but {len(sigs)} signatures (one signature for each id)")
        self._writable()
        added = 0
        with self._sql("cannot add") as db:
            db.execute("BEGIN IMMEDIATE")
            try:
                for ident, sig, (words, shingles) in zip(idents, sigs, counts):
                    if without_words(sig):
                        continue
                    if db.execute("SELECT 1 FROM documents WHERE id = ?", (ident,)).fetchone():
                        if not replace:
                            continue
                        self._remove(db, ident)
                    cur = db.execute(
                        "INSERT INTO documents(id, words, shingles, signature) VALUES(?, ?, ?, ?)",
                        (ident, words, shingles, sig.astype("<u8").tobytes()))
                    doc = cur.lastrowid
                    db.executemany("INSERT INTO band_keys VALUES(?, ?, ?)",
                                   [(b, k, doc) for b, k in enumerate(_signed(self.banding.band_keys(sig)))])
                    added += 1
                db.execute("COMMIT")
            except BaseException:
                if db.in_transaction:
                    db.execute("ROLLBACK")
                raise
        return added

    def _remove(self, db: sqlite3.Connection, id: str) -> bool:
        row = db.execute("SELECT doc, signature FROM documents WHERE id = ?", (id,)).fetchone()
        if row is None:
            return False
        doc, blob = row
        keys = _signed(self.banding.band_keys(self._decode(blob)))
        db.executemany("DELETE FROM band_keys WHERE band = ? AND key = ? AND doc = ?",
                       [(b, k, doc) for b, k in enumerate(keys)])
        db.execute("DELETE FROM documents WHERE doc = ?", (doc,))
        return True

    def remove(self, id: str) -> bool:
        """Removes one document; False when ``id`` is not indexed."""
        ident = _checked_id(id)
        self._writable()
        with self._sql("cannot remove") as db:
            db.execute("BEGIN IMMEDIATE")
            try:
                removed = self._remove(db, ident)
                db.execute("COMMIT")
            except BaseException:
                if db.in_transaction:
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
