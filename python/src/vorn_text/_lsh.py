"""An in-memory LSH index of signatures, banded as `vorn-text dedup` bands."""
from __future__ import annotations

from typing import Dict, Hashable, Iterator, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._banding import Banding, checked_banding
from ._errors import UnknownIdError, UsageError, checked_number, wrong_type
from ._fingerprint import SIGNATURE_LEN, Fingerprint, as_signature

Signature = Union[Fingerprint, npt.ArrayLike]
_EMPTY = np.uint64(0xFFFFFFFFFFFFFFFF)


def _checked(signature: Signature) -> npt.NDArray[np.uint64]:
    sig = as_signature(signature)
    if sig.shape != (SIGNATURE_LEN,):
        raise UsageError(f"a signature has {SIGNATURE_LEN} slots, not {sig.shape[0]}")
    return sig


def without_words(sig: npt.NDArray[np.uint64]) -> bool:
    """Whether a signature is that of a text with no words (every slot at
    its maximum): such texts have nothing to compare and match nothing."""
    return bool((sig == _EMPTY).all())


class LSHIndex:
    """Keys and their signatures, found again by similarity.

    ``query(signature)`` returns the keys whose signature shares a band with
    ``signature`` and whose estimated similarity to it is at least
    ``threshold``: the pairs ``vorn-text dedup`` reports. Signatures of texts
    without words are kept (``len`` counts them) but match nothing.

        >>> import vorn_text
        >>> lsh = vorn_text.LSHIndex(threshold=0.8)
        >>> best = "It was the best of times, it was the worst of times, it was the age of wisdom"
        >>> lsh.insert("dickens", vorn_text.fingerprint(best))
        >>> lsh.insert("melville", vorn_text.fingerprint("Call me Ishmael. Some years ago"))
        >>> lsh.query(vorn_text.fingerprint(best.upper()))
        ['dickens']
        >>> len(lsh)
        2
    """

    def __init__(self, threshold: float = 0.8, *, banding: Optional[Banding] = None) -> None:
        self.threshold = checked_number("threshold", threshold, low=0.0, high=1.0, low_open=True)
        self.banding = checked_banding(banding, self.threshold)
        self._entries: Dict[Hashable, Tuple[npt.NDArray[np.uint64], Optional[Tuple[int, ...]]]] = {}
        self._buckets: List[Dict[int, Dict[Hashable, None]]] = [{} for _ in range(self.banding.bands)]

    def insert(self, key: Hashable, signature: Signature) -> None:
        """Adds ``key`` with its signature; UsageError (a ValueError) if the
        key is there."""
        try:
            there = key in self._entries
        except TypeError:
            raise wrong_type("key", "hashable", key, "use a str, an int or a tuple of them") from None
        if there:
            raise UsageError(f"key {key!r} is already in the index (remove it first to replace it)")
        sig = _checked(signature).copy()
        sig.flags.writeable = False
        keys = None if without_words(sig) else tuple(int(k) for k in self.banding.band_keys(sig))
        self._entries[key] = (sig, keys)
        if keys is not None:
            for bucket, k in zip(self._buckets, keys):
                bucket.setdefault(k, {})[key] = None

    def remove(self, key: Hashable) -> None:
        """Removes ``key``; UnknownIdError (a KeyError) if it is not there."""
        try:
            _, keys = self._entries.pop(key)
        except (KeyError, TypeError):
            raise UnknownIdError(f"key {key!r} is not in the index") from None
        if keys is not None:
            for bucket, k in zip(self._buckets, keys):
                members = bucket[k]
                del members[key]
                if not members:
                    del bucket[k]

    def candidates(self, signature: Signature) -> List[Hashable]:
        """Keys sharing at least one band with ``signature``, unconfirmed, in
        insertion order."""
        sig = _checked(signature)
        if without_words(sig):
            return []
        found: Dict[Hashable, None] = {}
        for bucket, k in zip(self._buckets, self.banding.band_keys(sig)):
            members = bucket.get(int(k))
            if members:
                found.update(members)
        order = {key: i for i, key in enumerate(self._entries)} if len(found) > 1 else {}
        return sorted(found, key=order.__getitem__) if order else list(found)

    def query(self, signature: Signature) -> List[Hashable]:
        """Keys whose signature shares a band with ``signature`` and has an
        estimated similarity of at least ``threshold``, in insertion order."""
        sig = _checked(signature)
        keys = self.candidates(sig)
        if not keys:
            return []
        stacked = np.stack([self._entries[k][0] for k in keys])
        equal = np.count_nonzero(stacked == sig, axis=1)
        return [k for k, e in zip(keys, equal) if e / float(SIGNATURE_LEN) >= self.threshold]

    def __len__(self) -> int:
        return len(self._entries)

    def __contains__(self, key: object) -> bool:
        return key in self._entries

    def __iter__(self) -> Iterator[Hashable]:
        return iter(self._entries)

    def __repr__(self) -> str:
        return f"<LSHIndex threshold={self.threshold} {self.banding!r} keys={len(self)}>"
