"""Near-duplicates of a collection, found by the engine under ``vorn-text dedup``."""
from __future__ import annotations

import html
import itertools
import os
import tempfile
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._banding import Banding, checked_banding
from ._batch import Text, default_threads, is_arrow_column, signatures
from ._errors import UsageError, arrow_problems, checked_count, checked_number, wrong_type
from ._fingerprint import SIGNATURE_LEN, signature_fix

_REACH = {"bands": 0, "linear": 1, "exhaustive": 2}
_KEEP = {"first": 0, "longest": 1, "max": 2, "min": 3}
_PAIR = np.dtype([("a", np.int64), ("b", np.int64), ("similarity", np.float64)])


def write_report(draft: Any, sequence: Optional[Sequence[Text]], texts_note: str,
                 path: Union[str, "os.PathLike[str]"]) -> None:
    """Renders a run's page with the texts of the rows it shows, taken from
    ``sequence`` (or ``texts_note`` where each would be), and replaces
    ``path`` with it only once the whole page is written."""
    texts: List[Tuple[int, bytes]] = []
    if sequence is not None:
        for row in draft.wanted():
            t = sequence[row]
            texts.append((row, t if isinstance(t, bytes) else t.encode("utf-8", "surrogatepass")))
    page = draft.render(texts, texts_note, f"vorn_text {_version()} (Python)")
    target = os.fspath(path)
    folder = os.path.dirname(os.path.abspath(target))
    fd, temporary = tempfile.mkstemp(prefix=".report-", suffix=".html", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(page)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


class DedupResult:
    """What :func:`dedup` found, as arrays indexed by the input's rows.

    ``keep``: a boolean mask of the rows to keep. ``kept_for``: for each row
    the row it goes for (itself when kept; -1 for a text without words, which
    takes no part). ``similarity``: the similarity of each row to that one
    (at or above the threshold for every removed row; NaN without words).
    ``cluster``: the connected group of near-duplicate pairs each row belongs
    to, numbered in the order of their first row, -1 for none. ``pairs``: the
    confirmed pairs as a structured array with fields ``a``, ``b`` (a < b)
    and ``similarity``, sorted. ``counts``: the run's counts (``copies``,
    ``removed``, ``clusters``, ``compared``; ``candidates`` and ``confirmed``
    when the pairs were listed, else 0).

        >>> import vorn_text
        >>> r = vorn_text.dedup(["a b c d e f", "x y z", "a b c d e f"])
        >>> r.keep.tolist(), r.kept_for.tolist()
        ([True, True, False], [0, 1, 0])
    """

    __slots__ = ("keep", "kept_for", "similarity", "cluster", "pairs", "counts", "_draft", "_texts",
                 "_texts_note")

    def __init__(self, raw: Dict[str, Any], texts: Optional[Sequence[Text]] = None,
                 texts_note: str = "") -> None:
        # With dedup(report=True): the engine's page of the run, waiting for
        # the texts of the rows it shows (read from ``texts`` only then).
        self._draft: Any = raw.get("report")
        self._texts = texts if self._draft is not None else None
        self._texts_note = texts_note
        self.kept_for: npt.NDArray[np.int64] = raw["kept_for"]
        self.similarity: npt.NDArray[np.float64] = raw["similarity"]
        self.cluster: npt.NDArray[np.int64] = raw["cluster"]
        rows = np.arange(len(self.kept_for))
        self.keep: npt.NDArray[np.bool_] = (self.kept_for == rows) | (self.kept_for < 0)
        pairs = np.empty(len(raw["pair_a"]), dtype=_PAIR)
        pairs["a"], pairs["b"], pairs["similarity"] = raw["pair_a"], raw["pair_b"], raw["pair_similarity"]
        self.pairs: npt.NDArray[Any] = pairs
        self.counts: Dict[str, int] = {k: int(raw[k]) for k in
                                       ("copies", "candidates", "confirmed", "removed", "clusters", "compared")}

    @property
    def clusters(self) -> List[List[int]]:
        """The clusters as lists of rows, each in input order, ordered by their
        first row (built on each call: the ``cluster`` array is the compact form)."""
        out: List[List[int]] = [[] for _ in range(self.counts["clusters"])]
        for row in np.flatnonzero(self.cluster >= 0).tolist():
            out[int(self.cluster[row])].append(row)
        return out

    def __len__(self) -> int:
        return len(self.keep)

    def __repr__(self) -> str:
        c = self.counts
        return (f"<DedupResult: {len(self)} texts, {c['removed']} removed, "
                f"{c['clusters']} clusters, {len(self.pairs)} pairs>")

    def report(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the run's report to ``path``: the page ``vorn-text dedup
        --report`` writes (docs/report.md), one self-contained HTML file with
        the counts, the candidates' similarities around the threshold, what
        other thresholds would remove, the cluster sizes and a sample of
        clusters with each removed text beside the kept one, word
        differences marked. Rows are named by number; the texts come from
        the sequence given to :func:`dedup` (none when it was signatures or
        batches). Needs ``dedup(..., report=True)``, which collects what the
        page shows. The file is replaced only once the page is complete."""
        if self._draft is None:
            raise UsageError("report() needs the run made with dedup(..., report=True), which"
                             " collects what the page shows")
        write_report(self._draft, self._texts, self._texts_note, path)

    def _repr_html_(self) -> str:
        """A notebook's view: the counts and the first few clusters by row."""
        c = self.counts
        rows = "".join(f"<tr><th>{html.escape(k)}</th><td>{v:,}</td></tr>"
                       for k, v in (("texts", len(self)), ("kept", int(self.keep.sum())),
                                    ("removed", c["removed"]), ("clusters", c["clusters"]),
                                    ("copies", c["copies"]), ("pairs listed", len(self.pairs))))
        shown = []
        for number, members in enumerate(self.clusters[:5]):
            kept = [m for m in members if self.keep[m]]
            shown.append(f"<li>cluster {number}: {len(members)} rows, kept {html.escape(str(kept[:5]))}"
                         f", removed {html.escape(str([m for m in members if not self.keep[m]][:8]))}</li>")
        more = "" if c["clusters"] <= 5 else f"<li>… and {c['clusters'] - 5:,} more clusters</li>"
        return (f"<div><b>DedupResult</b><table>{rows}</table>"
                f"<ul>{''.join(shown)}{more}</ul></div>")


def _version() -> str:
    from . import __version__
    return __version__


def _utf8_length(text: Text) -> int:
    if isinstance(text, bytes):
        return len(text)
    return len(text) if text.isascii() else len(text.encode("utf-8", "surrogatepass"))


def _signature_array(arr: npt.NDArray[Any]) -> npt.NDArray[np.uint64]:
    if arr.dtype != np.uint64:
        raise wrong_type("a signature array", "of uint64 values", arr, signature_fix(arr))
    if arr.ndim != 2 or arr.shape[1] != SIGNATURE_LEN:
        raise UsageError(f"a signature array must have shape (n, 128), not {arr.shape}"
                         + (" (stack signatures with np.stack)" if arr.ndim == 1 else ""))
    return np.ascontiguousarray(arr)


def _feed(
    engine: Any, texts: object, threads: int, lengths: bool
) -> Tuple[Optional[Sequence[Text]], Optional[List[int]]]:
    """Adds the signatures of ``texts`` to ``engine``; returns the texts when
    given as one sequence, else None, and their UTF-8 lengths when asked for."""
    if isinstance(texts, np.ndarray) and texts.dtype.kind not in "USO":
        engine.add(_signature_array(texts))
        return None, None
    if is_arrow_column(texts):
        if lengths:
            raise UsageError("keep='longest' reads the texts' lengths from Python texts; with an Arrow"
                             " column, pass keep='max' and key=<the column's byte lengths>")
        problems = arrow_problems(engine.add_arrow(texts, threads))
        if problems:
            raise problems[0]
        return None, None
    if isinstance(texts, (str, bytes)):
        raise wrong_type("texts", "a collection of texts", texts, f"write [{texts!r:.40}] for one text,"
                         " or pass text=COLUMN to read Parquet files")
    if not isinstance(texts, Iterable):
        raise wrong_type("texts", "a sequence of str or bytes", texts)
    items = iter(texts)
    first = next(items, None)
    if first is None or isinstance(first, (str, bytes)):
        # One collection of texts (a list, a pandas Series, a generator...).
        whole: Sequence[Text] = texts if isinstance(texts, (list, tuple)) else \
            ([] if first is None else [first, *items])
        engine.add(signatures(whole, threads=threads))
        return whole, [_utf8_length(t) for t in whole] if lengths else None
    # An iterable of batches (lists of texts or signature arrays): each goes
    # into the engine as it comes, so a generator over a large dataset never
    # holds more than one batch besides the signatures.
    sizes: List[int] = []
    for batch in itertools.chain([first], items):
        if is_arrow_column(batch):
            if lengths:
                raise UsageError("keep='longest' needs Python texts, not Arrow columns")
            problems = arrow_problems(engine.add_arrow(batch, threads))
            if problems:
                raise problems[0]
            continue
        if isinstance(batch, np.ndarray) and batch.dtype.kind not in "USO":
            if lengths:
                raise UsageError("keep='longest' needs the texts, not signature arrays")
            engine.add(_signature_array(batch))
            continue
        if isinstance(batch, (str, bytes)) or not isinstance(batch, Iterable):
            raise wrong_type("each batch", "a list of texts or a signature array", batch,
                             "texts come as one sequence of str or bytes, or as an iterable of such lists")
        texts_of_batch = list(batch)
        engine.add(signatures(texts_of_batch, threads=threads))
        if lengths:
            sizes.extend(_utf8_length(t) for t in texts_of_batch)
    return None, sizes if lengths else None


class Options(NamedTuple):
    """The checked settings of a search."""

    threshold: float
    threads: int
    banding: Banding
    reach: int
    keep_codes: Dict[str, int]


def checked_options(threshold: float, threads: Optional[int], banding: Optional[Banding], linear: bool,
                    exhaustive: bool, verify: str, keep: str, key_given: bool) -> Options:
    t = checked_number("threshold", threshold, low=0.0, high=1.0, low_open=True)
    threads = default_threads() if threads is None else checked_count("threads", threads, low=1)
    if verify not in ("estimate", "exact"):
        raise UsageError(f"verify must be 'estimate' or 'exact', not {verify!r}")
    if keep not in _KEEP:
        raise UsageError(f"keep must be one of {', '.join(map(repr, _KEEP))}, not {keep!r}")
    if key_given != (keep in ("max", "min")):
        raise UsageError("key (one number per text) goes with keep='max' or keep='min'")
    if linear and exhaustive:
        raise UsageError("linear and exhaustive exclude each other: pick one")
    if exhaustive and banding is not None:
        raise UsageError("exhaustive compares every pair and uses no banding: leave banding out")
    # Exact confirmation turns down every false candidate, so the bands can
    # reach 0.1 lower and miss fewer pairs just above the threshold.
    banding = checked_banding(banding, max(0.0, t - 0.1) if verify == "exact" else t)
    reach = "exhaustive" if exhaustive else "linear" if linear else "bands"
    return Options(t, threads, banding, _REACH[reach], _KEEP)


def _is_source(value: object) -> bool:
    if isinstance(value, (str, os.PathLike)):
        return True
    return isinstance(value, (list, tuple)) and bool(value) and \
        all(isinstance(v, (str, os.PathLike)) for v in value)


def limit_memory(engine: Any, memory: Union[int, str, None],
                 temp_dir: Union[str, "os.PathLike[str]", None]) -> None:
    """Gives a new engine its memory budget (``memory=`` and ``temp_dir=`` of
    :func:`dedup`)."""
    if memory is None:
        size = _core.default_memory()
    elif isinstance(memory, str):
        parsed = _core.memory_size(memory)
        if parsed is None or parsed == 0:
            raise UsageError(f"memory takes bytes or a size such as '512M' or '4G', not {memory!r}")
        size = parsed
    elif isinstance(memory, int) and not isinstance(memory, bool) and memory > 0:
        size = memory
    else:
        raise UsageError(f"memory takes bytes or a size such as '512M' or '4G', not {memory!r}")
    folder = "" if temp_dir is None else os.fspath(temp_dir)
    if temp_dir is not None and not folder:
        raise UsageError("temp_dir names no folder")
    engine.limit_memory(min(size, 2**64 - 1), folder)


def dedup(
    texts: Union[Sequence[Text], Iterable[Sequence[Text]], npt.NDArray[np.uint64]],
    threshold: float = 0.8,
    *,
    threads: Optional[int] = None,
    banding: Optional[Banding] = None,
    linear: bool = False,
    exhaustive: bool = False,
    verify: str = "estimate",
    keep: str = "first",
    key: Optional[npt.ArrayLike] = None,
    pairs: bool = True,
    report: bool = False,
    memory: Union[int, str, None] = None,
    temp_dir: Union[str, "os.PathLike[str]", None] = None,
    text: Optional[str] = None,
    id: Optional[str] = None,
    **parquet: Any,
) -> DedupResult:
    """Finds the near-duplicates among ``texts`` and which of them to keep:
    the same pairs, clusters and removals as ``vorn-text dedup`` on the same
    texts in the same order.

    ``texts``: a sequence of str or bytes, an Arrow string column (read in
    place, see :func:`signatures`), an (n, 128) uint64 array of their
    signatures, or an iterable of batches (lists of texts, Arrow columns or
    record batches' text columns, signature arrays), of which only the
    signatures are kept. Texts without words take no part.

    A pair is confirmed when its texts share a band of ``banding`` (by
    default the one chosen for ``threshold``; ``linear=True`` pairs each
    bucket with its first member only, ``exhaustive=True`` compares every
    pair) and their similarity is at least ``threshold``: the estimate, or
    with ``verify="exact"`` (texts as one sequence) the exact similarity of
    their shingle sets. Texts are then taken in survivor order, ``keep``:
    ``"first"`` (input order), ``"longest"`` (longest UTF-8 first), or
    ``"max"``/``"min"`` of ``key`` (one number per text; NaN last); ties go
    to input order. Each is removed for the most similar kept text it is
    confirmed against, or else kept, so a removed text is always at or above
    the threshold to the one it goes for.

        >>> import vorn_text
        >>> docs = ["The cat sat on the mat today", "the cat sat on the mat today",
        ...         "something else entirely, no cats"]
        >>> vorn_text.dedup(docs).keep.tolist()
        [True, False, True]
        >>> vorn_text.dedup(docs, keep="max", key=[1, 5, 0]).kept_for.tolist()
        [1, 1, 2]

    The search runs with the GIL released on ``threads`` threads (default:
    every core this process may use).

    ``report=True`` also collects what :meth:`DedupResult.report` shows (the
    candidates' similarities, the removals at the thresholds 0.5 to 0.95)
    and keeps a reference to ``texts`` for the clusters' texts.
    ``memory``: bytes (or a size such as ``"512M"``, ``"4G"``) the signatures
    and band keys may take, by default half of this machine's memory; past
    it they go to unnamed temporary files in ``temp_dir`` (by default the
    system's temporary folder), about 1.2 KB per text, and the answer is
    the same. The band search by the estimate only: ``linear``,
    ``exhaustive`` and ``verify="exact"`` run in memory. A full disk raises
    OSError.

    Given a path, a glob or a list of them with ``text=`` (the text column)
    and optionally ``id=``, reads Parquet files in record batches: see
    :func:`dedup_parquet`, which takes the other keyword arguments.
    """
    if text is not None or id is not None or isinstance(texts, os.PathLike) or (parquet and _is_source(texts)):
        if not _is_source(texts):
            raise UsageError("text= and id= name the columns of Parquet files: give a path, a glob or a"
                             " list of them")
        if report:
            raise UsageError("report=True needs the texts in memory, not Parquet files: dedup the"
                             " text column read into a list")
        if verify != "estimate":
            raise UsageError("verify='exact' reads the texts again, which Parquet input does not keep:"
                             " leave verify out")
        from ._parquet import dedup_parquet
        return dedup_parquet(texts, text="text" if text is None else text, id=id, threshold=threshold,  # type: ignore[arg-type]
                             threads=threads, banding=banding, linear=linear, exhaustive=exhaustive,
                             keep=keep, key=key, pairs=pairs, memory=memory, temp_dir=temp_dir,
                             **parquet)
    if parquet:
        raise UsageError(f"{', '.join(sorted(parquet))}: options of Parquet input (give a path and text=)")
    o = checked_options(threshold, threads, banding, linear, exhaustive, verify, keep, key is not None)
    t, threads, banding = o.threshold, o.threads, o.banding
    engine = _core.DedupEngine(banding.bands, banding.rows, exhaustive)
    if o.reach == _REACH["bands"] and verify == "estimate":
        limit_memory(engine, memory, temp_dir)
    sequence, lengths = _feed(engine, texts, min(threads, 1024), keep == "longest")
    if verify == "exact" and sequence is None:
        raise UsageError("verify='exact' needs the texts as one sequence (list or tuple) of str or bytes")
    values: Optional[List[float]] = None
    if keep == "longest":
        values = [float(x) for x in lengths or []]
    elif key is not None:
        values = np.asarray(key, dtype=np.float64).ravel().tolist()
    try:
        raw = engine.search(t, o.reach, _KEEP[keep], values, pairs, min(threads, 1024),
                            sequence if verify == "exact" else None, bool(report))
    except ValueError as e:
        if "one value per row" in str(e):
            raise UsageError(f"key must hold one number per text, not {len(values or [])}") from None
        raise
    note = "" if sequence is not None else \
        "texts not shown: they were given as signatures or in batches, which dedup does not keep"
    return DedupResult(raw, sequence, note)
