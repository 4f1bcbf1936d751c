"""Near-duplicate clusters of a collection, as `vorn-text dedup` finds them."""
from __future__ import annotations

from dataclasses import dataclass
from typing import Iterable, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._banding import Banding, checked_banding
from ._batch import Text, signatures
from ._errors import UsageError, checked_number, wrong_type
from ._fingerprint import SIGNATURE_LEN, signature_fix


@dataclass(frozen=True)
class DedupResult:
    """``clusters``: lists of indices into the input, each in input order,
    the clusters ordered by their first member; only clusters of two or more.
    ``keep``: a boolean mask keeping every text outside a cluster and the
    first text of each cluster. ``pairs``: the near-duplicate pairs (a, b,
    similarity), a < b, sorted."""

    clusters: List[List[int]]
    keep: npt.NDArray[np.bool_]
    pairs: List[Tuple[int, int, float]]


def dedup(
    texts: Union[Iterable[Text], npt.NDArray[np.uint64]],
    threshold: float = 0.8,
    *,
    threads: Optional[int] = None,
    banding: Optional[Banding] = None,
) -> DedupResult:
    """Finds the near-duplicates among ``texts`` (str or bytes), or among the
    rows of an (n, 128) uint64 array of their signatures.

    A pair is reported when its texts share a band of ``banding`` (by default
    the one chosen for ``threshold``) and their estimated similarity is at
    least ``threshold``; clusters are the connected groups of such pairs.
    The same collection in the same order gives the clusters
    ``vorn-text dedup`` reports. Texts without words take no part.
    """
    t = checked_number("threshold", threshold, low=0.0, high=1.0, low_open=True)
    banding = checked_banding(banding, t)
    if isinstance(texts, np.ndarray) and texts.dtype.kind not in "USO":
        if texts.dtype != np.uint64:
            raise wrong_type("a signature array", "of uint64 values", texts, signature_fix(texts))
        if texts.ndim != 2 or texts.shape[1] != SIGNATURE_LEN:
            raise UsageError(f"a signature array must have shape (n, 128), not {texts.shape}"
                             + (" (stack signatures with np.stack)" if texts.ndim == 1 else ""))
        sigs = np.ascontiguousarray(texts)
    else:
        sigs = signatures(texts, threads=threads)

    n = sigs.shape[0]
    # Texts without words have every slot at its maximum and would all pair.
    members = np.flatnonzero(~(sigs == np.uint64(0xFFFFFFFFFFFFFFFF)).all(axis=1))
    pairs = _confirmed_pairs(sigs[members], banding, t)
    pairs = [(int(members[a]), int(members[b]), s) for a, b, s in pairs]
    clusters = _clusters(n, pairs)
    keep = np.ones(n, dtype=bool)
    for cluster in clusters:
        keep[cluster[1:]] = False
    return DedupResult(clusters, keep, pairs)


def _candidate_codes(keys: npt.NDArray[np.uint64]) -> npt.NDArray[np.int64]:
    """Every pair (a, b), a < b, sharing a key in some band, as a * m + b."""
    m = keys.shape[0]
    codes = []
    for band in range(keys.shape[1]):
        column = keys[:, band]
        order = np.argsort(column, kind="stable")
        ordered = column[order]
        same = ordered[1:] == ordered[:-1]
        if not same.any():
            continue
        # Runs of equal keys: starts and lengths, in sorted order.
        edges = np.flatnonzero(np.diff(np.concatenate(([False], same, [False])).astype(np.int8)))
        for start, stop in zip(edges[0::2], edges[1::2] + 1):
            group = np.sort(order[start:stop])
            a, b = np.triu_indices(len(group), 1)
            codes.append(group[a].astype(np.int64) * m + group[b])
    if not codes:
        return np.empty(0, dtype=np.int64)
    return np.unique(np.concatenate(codes))


def _confirmed_pairs(
    sigs: npt.NDArray[np.uint64], banding: Banding, threshold: float
) -> List[Tuple[int, int, float]]:
    m = sigs.shape[0]
    if m < 2:
        return []
    codes = _candidate_codes(banding.band_keys(sigs))
    a, b = np.divmod(codes, m)
    out: List[Tuple[int, int, float]] = []
    step = 1 << 16  # bounds the (pairs, 128) comparison held at once
    for lo in range(0, len(a), step):
        ca, cb = a[lo:lo + step], b[lo:lo + step]
        estimate = np.count_nonzero(sigs[ca] == sigs[cb], axis=1) / float(SIGNATURE_LEN)
        kept = estimate >= threshold
        out.extend(zip(ca[kept].tolist(), cb[kept].tolist(), estimate[kept].tolist()))
    return out


def _clusters(n: int, pairs: List[Tuple[int, int, float]]) -> List[List[int]]:
    parent = list(range(n))

    def root(x: int) -> int:
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for a, b, _ in pairs:
        ra, rb = root(a), root(b)
        if ra != rb:
            parent[max(ra, rb)] = min(ra, rb)
    groups: dict = {}
    for a, b, _ in pairs:
        for x in (a, b):
            groups.setdefault(root(x), set()).add(x)
    return sorted((sorted(g) for g in groups.values()), key=lambda g: g[0])
