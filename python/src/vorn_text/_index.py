"""The near-duplicate index file of ``vorn-text index`` (docs/index.md): the
engine's own index store, the one under the program."""
from __future__ import annotations

import os
import threading
from typing import Any, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._banding import Banding, checked_banding
from ._batch import Text, default_threads
from ._batch import signatures as text_signatures
from ._dedup import _feed, write_report
from ._errors import (ArgumentTypeError, UnknownIdError, UsageError, checked_count, checked_number,
                      type_name, wrong_type)
from ._fingerprint import SIGNATURE_LEN, Fingerprint, as_array, fingerprint
from ._lsh import Signature, _checked

# What query() and add() take for one document.
_ONE = "a text (str, or bytes of UTF-8), a Fingerprint or a uint64 signature of 128 slots"

# The most matches a query reports, as `vorn-text index query --top` allows.
_TOP_MAX = 1_000_000


def _checked_path(path: object) -> bytes:
    """The path as the bytes the system names the file by."""
    if isinstance(path, (str, bytes, os.PathLike)):
        name = os.fsencode(path)
        if b"\0" not in name:
            return name
        raise UsageError(f"{os.fsdecode(name)!r}: a path cannot hold a NUL character")
    raise wrong_type("path", "a str or os.PathLike", path)


def _checked_id(id: object, name: str = "id") -> str:
    if not isinstance(id, str):
        raise wrong_type(name, "a str", id, "ids are the names documents were added under")
    try:
        id.encode("utf-8")
    except UnicodeEncodeError as e:
        raise UsageError(f"{name} {id!r} holds an unpaired surrogate at index {e.start}, which has no"
                         " UTF-8 form (an index stores ids as UTF-8)") from None
    return id


def _document(value: object, name: str) -> "Fingerprint | npt.NDArray[np.uint64]":
    """One document as the tool takes it: a text is fingerprinted (its
    word and shingle counts kept), a Fingerprint or signature used as it is."""
    if isinstance(value, (str, bytes)):
        return fingerprint(value)
    if isinstance(value, Fingerprint):
        return value
    if isinstance(value, (bytearray, memoryview)):
        raise wrong_type(name, _ONE, value, "pass bytes(value) for a text")
    if value is None:
        raise wrong_type(name, _ONE, value, "a missing text has no fingerprint")
    try:
        return _checked(value)  # type: ignore[arg-type]
    except ArgumentTypeError as e:
        raise ArgumentTypeError(f"{name} must be {_ONE}, not {type_name(value)} ({e})") from None


def _is_texts(values: object) -> bool:
    """Whether a collection given for many documents holds texts."""
    if isinstance(values, np.ndarray):
        return values.dtype.kind in "US" or (values.dtype.kind == "O" and values.size > 0
                                             and isinstance(values.flat[0], (str, bytes)))
    return (isinstance(values, (list, tuple)) and len(values) > 0
            and all(isinstance(v, (str, bytes)) for v in values))


def _rows(signatures: "Sequence[Signature] | npt.ArrayLike", name: str = "signatures"
          ) -> Tuple[npt.NDArray[np.uint64], npt.NDArray[np.uint32], npt.NDArray[np.uint32]]:
    """An (n, 128) uint64 array of the signatures, and the word and shingle
    counts of those given as Fingerprints (0 for bare signatures)."""
    if isinstance(signatures, np.ndarray) and signatures.ndim == 2:
        sigs = [_checked(row) for row in signatures]
        counts = [(0, 0)] * len(sigs)
    else:
        try:
            given = list(signatures)  # type: ignore[arg-type]
        except TypeError:
            raise wrong_type(name, "a sequence of signatures or an (n, 128) uint64 array",
                             signatures) from None
        given = [_document(s, f"{name}[{i}]") for i, s in enumerate(given)]
        sigs = [_checked(s) for s in given]
        counts = [(s.words & 0xFFFFFFFF, s.shingles & 0xFFFFFFFF) if isinstance(s, Fingerprint)
                  else (0, 0) for s in given]
    arr = np.empty((len(sigs), SIGNATURE_LEN), dtype=np.uint64)
    for i, s in enumerate(sigs):
        arr[i] = s
    words = np.array([c[0] for c in counts], dtype=np.uint32)
    shingles = np.array([c[1] for c in counts], dtype=np.uint32)
    return arr, words, shingles


class _Rows:
    """The signatures of texts as ``_feed`` hands them over, in order."""

    def __init__(self) -> None:
        self.parts: List[npt.NDArray[np.uint64]] = []

    def add(self, sigs: npt.NDArray[np.uint64]) -> None:
        self.parts.append(sigs)

    def add_arrow(self, column: Any, threads: int) -> List[Tuple[int, int]]:
        # signatures() raises the first refused row itself.
        self.parts.append(text_signatures(column, threads=threads))
        return []

    def rows(self) -> npt.NDArray[np.uint64]:
        if not self.parts:
            return np.empty((0, SIGNATURE_LEN), dtype=np.uint64)
        return np.ascontiguousarray(np.concatenate(self.parts), dtype=np.uint64)


class IndexDedupResult(List[Optional[Tuple[Union[str, int], float]]]):
    """The answers of :meth:`Index.dedup` with ``report=True``: the same
    list, and :meth:`report`."""

    def __init__(self, answers: List[Optional[Tuple[Union[str, int], float]]], draft: Any,
                 sequence: Optional[Sequence[Text]], texts_note: str) -> None:
        super().__init__(answers)
        self._draft = draft
        self._texts = sequence
        self._texts_note = texts_note

    def report(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the run's page to ``path``, replaced only once complete."""
        write_report(self._draft, self._texts, self._texts_note, path)


class Index:
    """A ``vorn-text index`` file: signatures kept on disk under string ids,
    found again by similarity. The command line and this class share one
    implementation of the file, and give the same answers.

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
    stored and match nothing. An Index is used from the thread that opened
    it. Errors are IndexFileError for the file and UsageError
    (ArgumentTypeError for a wrong type) for the call. The file is read and
    written with the GIL released.

        >>> import os, tempfile, vorn_text
        >>> path = os.path.join(tempfile.mkdtemp(), "corpus.idx")
        >>> best = "It was the best of times, it was the worst of times, it was the age of wisdom"
        >>> with vorn_text.Index(path, create=True, threshold=0.8) as index:
        ...     index.add("dickens", best)
        True
        >>> with vorn_text.Index(path, readonly=True) as index:
        ...     index.query(best.replace("wisdom", "reason"))
        [('dickens', 0.859375)]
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
        self._store: Optional[_core.IndexStore] = None
        self._thread = threading.get_ident()
        self._asked_readonly = bool(readonly)
        name = _checked_path(path)
        self.path = os.fsdecode(name)
        asked_t = None if threshold is None else checked_number(
            "threshold", threshold, low=0.0, high=1.0, low_open=True)
        if banding is not None and not isinstance(banding, Banding):
            raise wrong_type("banding", "a Banding", banding, "write Banding(bands, rows), or leave it out")
        if create:
            if readonly:
                raise UsageError("create=True makes a file to write; readonly=True cannot (open it"
                                 " with readonly=True once it is made)")
            t = 0.8 if asked_t is None else asked_t
            b = checked_banding(banding, t)
            _core.IndexStore.create(name, t, b.bands, b.rows)
        store = _core.IndexStore(name, not readonly)
        try:
            store.require_settings(asked_t, None if banding is None else (banding.bands, banding.rows))
        except BaseException:
            store.close()
            raise
        self._store = store
        self.readonly = not store.writable()
        self.threshold: float = store.threshold()
        self.banding = Banding(*store.banding())

    # -- state --------------------------------------------------------------

    @property
    def _s(self) -> _core.IndexStore:
        if threading.get_ident() != self._thread:
            raise UsageError(f"{self.path}: used from another thread than the one that opened it"
                             " (open an Index in each thread that uses one)")
        if self._store is None:
            raise UsageError(f"{self.path}: the index is closed (open it again with Index(path))")
        return self._store

    def _writer(self) -> _core.IndexStore:
        store = self._s
        # Where the place is read-only, the engine says so itself.
        if self._asked_readonly and store.may_write():
            raise UsageError(f"{self.path}: opened with readonly=True (open it without to add or remove)")
        return store

    # -- reading ------------------------------------------------------------

    def __len__(self) -> int:
        return self._s.count()

    def __contains__(self, id: object) -> bool:
        try:
            ident = _checked_id(id)
        except UsageError:
            return False  # no id of the index is of another type, or has no UTF-8 form
        return self._s.contains(ident)

    def __iter__(self) -> Iterator[str]:
        """The ids, in the order they were added."""
        return iter(self._s.ids())

    def signature(self, id: str) -> npt.NDArray[np.uint64]:
        """The signature stored under ``id``; UnknownIdError (a KeyError) if
        there is none."""
        ident = _checked_id(id)
        sig = self._s.signature(ident)
        if sig is None:
            raise UnknownIdError(f"{self.path}: no document {ident!r} in the index")
        return sig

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

    def _query(self, rows: npt.NDArray[np.uint64], min_similarity: Optional[float], top: Optional[int],
               exhaustive: bool) -> List[List[Tuple[str, float]]]:
        if min_similarity is not None:
            min_similarity = checked_number("min_similarity", min_similarity, low=0.0, high=1.0, low_open=False)
        if top is not None:
            top = checked_count("top", top, low=1, high=_TOP_MAX)
        return self._s.query(np.ascontiguousarray(rows, dtype=np.uint64), min_similarity, top,
                             bool(exhaustive))

    def query(
        self, signature: Signature, *, min_similarity: Optional[float] = None, top: Optional[int] = None,
        exhaustive: bool = False,
    ) -> List[Tuple[str, float]]:
        """``(id, similarity)`` of the indexed documents sharing a band with
        ``signature`` (every indexed document with ``exhaustive``) at or
        above the threshold (or ``min_similarity``, from 0 to 1); best
        first, then in the order they were added. ``signature`` is a text
        (str, or bytes of UTF-8; fingerprinted), a Fingerprint or a uint64
        signature.

        ``top`` (1 to 1,000,000) asks for the ``top`` best whatever their
        estimate and whatever the bands: the candidates sharing a band
        first, and only when fewer than ``top`` of them are at or above
        ``min_similarity`` (0 by default with ``top``) is every indexed
        document ranked, a read of the whole index for that query. As
        ``vorn-text index query`` answers."""
        sig = _checked(_document(signature, "signature"))
        return self._query(sig.reshape(1, SIGNATURE_LEN), min_similarity, top, exhaustive)[0]

    def query_many(
        self, signatures: npt.ArrayLike, *, min_similarity: Optional[float] = None, top: Optional[int] = None,
        exhaustive: bool = False,
    ) -> List[List[Tuple[str, float]]]:
        """``query`` for each row of an (n, 128) uint64 array, or for each
        of a list of texts (fingerprinted on every core) or Fingerprints."""
        if isinstance(signatures, (str, bytes)):
            raise wrong_type("signatures", "texts, Fingerprints or an (n, 128) uint64 array",
                             signatures, "query() takes one text; query_many([text]) a list")
        if _is_texts(signatures):
            texts: List[Text] = list(signatures)  # type: ignore[arg-type]
            rows = text_signatures(texts)
            return self._query(rows, min_similarity, top, exhaustive)
        if isinstance(signatures, (list, tuple)) and any(isinstance(s, Fingerprint) for s in signatures):
            rows, _, _ = _rows(signatures)
            return self._query(rows, min_similarity, top, exhaustive)
        arr = as_array(signatures, "signatures")
        if arr.ndim != 2:
            raise UsageError(f"signatures must have shape (n, 128), not {arr.shape}"
                             + (" (query() takes one signature)" if arr.ndim == 1 else ""))
        rows, _, _ = _rows(arr)
        return self._query(rows, min_similarity, top, exhaustive)

    def dedup(
        self, texts: Union[Sequence[Text], Iterable[Sequence[Text]], npt.NDArray[np.uint64]], *,
        report: bool = False,
    ) -> List[Optional[Tuple[Union[str, int], float]]]:
        """Which of ``texts`` (str or bytes, their (n, 128) uint64
        signatures, or an iterable of batches of either) duplicate the index
        or an earlier one of them, as ``vorn-text index dedup`` answers: for
        each, None when it is new, else ``(of, similarity)`` with ``of`` the
        id of the most similar indexed document at or above the index's
        threshold, or failing one, the position in ``texts`` of the most
        similar earlier new text. Texts without words are new and match
        nothing. The index is not changed.

        With ``report=True`` the list also has ``report(path)``, which
        writes the page ``vorn-text index dedup --report`` writes
        (docs/report.md): rows named by number, indexed documents by id,
        texts from ``texts`` when it is one sequence of them (the index
        keeps none)."""
        store = self._s
        gathered = _Rows()
        sequence, _ = _feed(gathered, texts, min(default_threads(), 1024), False)
        if not report:
            return store.dedup(gathered.rows())  # type: ignore[no-any-return]
        answers, draft = store.dedup(gathered.rows(), True)
        note = "" if sequence is not None else \
            "texts not shown: they were given as signatures or in batches, which dedup does not keep"
        return IndexDedupResult(answers, draft, sequence, note)

    def stats(self, *, check: bool = False) -> Dict[str, Any]:
        """The figures ``vorn-text index stats`` prints: ``documents``,
        ``band_keys``, ``threshold``, ``bands``, ``rows``,
        ``format_version``, ``runs``, ``page_size``, ``pages``, ``free_pages``,
        ``file_bytes``, ``wal_bytes`` and ``bytes_per_document``. With
        ``check=True``, the whole file is checked first (SQLite's integrity
        check, and one band key per band for every document), and a damaged
        one raises IndexFileError."""
        return self._s.stats(bool(check))

    # -- writing ------------------------------------------------------------

    def upgrade(self) -> bool:
        """Rewrites an index of format 1 in the current format (as
        ``vorn-text index upgrade`` does), in one transaction; returns False
        when it is in the current format already. A format-1 index is read
        and written as it is without this."""
        return bool(self._writer().upgrade())

    def add(self, id: str, signature: Union[Text, Signature], *, replace: bool = False) -> bool:
        """Adds one document: a text (str, or bytes of UTF-8), which is
        fingerprinted, a Fingerprint or a uint64 signature. Returns False
        (and changes nothing) when ``id`` is indexed already, unless
        ``replace``. A text's or Fingerprint's word and shingle counts are
        kept; a bare signature's are stored as 0."""
        return self.add_many([id], [signature], replace=replace) == 1

    def add_many(
        self, ids: Sequence[str], signatures: "Sequence[Signature] | npt.ArrayLike", *,
        replace: bool = False,
    ) -> int:
        """Adds documents in one transaction (all or none); returns how many
        were added. ``signatures`` holds, for each id, a text (fingerprinted),
        a Fingerprint or a signature, or is an (n, 128) uint64 array. Ids
        already indexed are skipped unless ``replace``."""
        if isinstance(ids, str):
            raise wrong_type("ids", "a sequence of str", ids, "wrap one id in a list: [id]")
        try:
            idents = [_checked_id(ident, f"id {i}") for i, ident in enumerate(ids)]
        except TypeError as e:
            if isinstance(e, UsageError):
                raise
            raise wrong_type("ids", "a sequence of str", ids) from None
        rows, words, shingles = _rows(signatures)
        if len(rows) != len(idents):
            raise UsageError(f"{len(idents)} ids but {len(rows)} signatures (one signature for each id)")
        return self._writer().add(idents, rows, words, shingles, bool(replace))

    def remove(self, id: str) -> bool:
        """Removes one document; False when ``id`` is not indexed."""
        ident = _checked_id(id)
        return self._writer().remove(ident)

    # -- life ---------------------------------------------------------------

    def close(self) -> None:
        if self._store is not None:
            self._s.close()
            self._store = None

    def __enter__(self) -> "Index":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._store is None else f"documents={len(self)}"
        return f"<Index {self.path!r} threshold={self.threshold:g} {self.banding!r} {state}>"
