"""Bands, rows and band keys as docs/banding.md defines them."""
from __future__ import annotations

import functools
from typing import Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._errors import UsageError, checked_count, checked_number, wrong_type
from ._fingerprint import SIGNATURE_LEN, Fingerprint, as_array, signature_fix


class Banding:
    """A split of the 128 signature slots into ``bands`` bands of ``rows``
    consecutive slots each (``bands * rows <= 128``). Two signatures that
    agree on every slot of one band become a candidate pair.

        >>> import vorn_text
        >>> banding = vorn_text.Banding.for_threshold(0.8)
        >>> banding
        Banding(bands=14, rows=9)
        >>> keys = banding.band_keys(vorn_text.fingerprint("a few words of text").signature)
        >>> len(keys)
        14
    """

    __slots__ = ("bands", "rows")
    bands: int
    rows: int

    def __init__(self, bands: int, rows: int) -> None:
        bands = checked_count("bands", bands, low=1, high=SIGNATURE_LEN)
        rows = checked_count("rows", rows, low=1, high=SIGNATURE_LEN)
        if bands * rows > SIGNATURE_LEN:
            raise UsageError(f"{bands} bands of {rows} rows exceed the {SIGNATURE_LEN} slots of a signature"
                             f" (at most {SIGNATURE_LEN // rows} bands of {rows} rows)")
        object.__setattr__(self, "bands", bands)
        object.__setattr__(self, "rows", rows)

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("Banding is immutable: make another Banding(bands, rows)")

    @classmethod
    def for_threshold(cls, threshold: float) -> "Banding":
        """The banding that best separates pairs above and below
        ``threshold`` (0 to 1): the one ``vorn-text dedup --threshold`` picks."""
        t = checked_number("threshold", threshold, low=0.0, high=1.0, low_open=False)
        bands, rows = _choose(t)
        return cls(bands, rows)

    def band_keys(self, signature: Union[Fingerprint, npt.ArrayLike]) -> npt.NDArray[np.uint64]:
        """The band keys of a signature (shape (bands,)), or of each row of
        an (n, 128) array of signatures (shape (n, bands))."""
        arr = signature.signature if isinstance(signature, Fingerprint) else as_array(signature, "signatures")
        if arr.dtype != np.uint64:
            raise wrong_type("signatures", "a Fingerprint or a uint64 array", signature, signature_fix(arr))
        if arr.ndim not in (1, 2) or arr.shape[-1] != SIGNATURE_LEN:
            raise UsageError(f"signatures must have shape (128,) or (n, 128), not {arr.shape}")
        keys = _core.band_keys(np.ascontiguousarray(arr.reshape(-1, SIGNATURE_LEN)), self.bands, self.rows)
        return keys[0] if arr.ndim == 1 else keys

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Banding) and (self.bands, self.rows) == (other.bands, other.rows)

    def __hash__(self) -> int:
        return hash((self.bands, self.rows))

    def __repr__(self) -> str:
        return f"Banding(bands={self.bands}, rows={self.rows})"


@functools.lru_cache(maxsize=64)
def _choose(threshold: float) -> "tuple[int, int]":
    return _core.choose_banding(threshold)


def checked_banding(banding: object, threshold: float) -> Banding:
    """``banding``, or the one chosen for ``threshold`` when it is None."""
    if banding is None:
        return Banding.for_threshold(threshold)
    if not isinstance(banding, Banding):
        raise wrong_type("banding", "a Banding", banding, "write Banding(bands, rows), or leave it out")
    return banding
