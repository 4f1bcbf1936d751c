"""Bands, rows and band keys as docs/banding.md defines them."""
from __future__ import annotations

import functools
import math
from typing import Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._fingerprint import SIGNATURE_LEN, Fingerprint


class Banding:
    """A split of the 128 signature slots into ``bands`` bands of ``rows``
    consecutive slots each (``bands * rows <= 128``). Two signatures that
    agree on every slot of one band become a candidate pair."""

    __slots__ = ("bands", "rows")
    bands: int
    rows: int

    def __init__(self, bands: int, rows: int) -> None:
        for name, value in (("bands", bands), ("rows", rows)):
            if isinstance(value, bool) or not isinstance(value, int):
                raise TypeError(f"{name} must be an int, not {type(value).__name__}")
            if value < 1:
                raise ValueError(f"{name} must be at least 1, not {value}")
        if bands * rows > SIGNATURE_LEN:
            raise ValueError(f"{bands} bands of {rows} rows exceed {SIGNATURE_LEN} slots")
        object.__setattr__(self, "bands", bands)
        object.__setattr__(self, "rows", rows)

    def __setattr__(self, name: str, value: object) -> None:
        raise AttributeError("Banding is immutable")

    @classmethod
    def for_threshold(cls, threshold: float) -> "Banding":
        """The banding that best separates pairs above and below
        ``threshold`` (0 to 1): the one ``vorn-text dedup --threshold`` picks."""
        if isinstance(threshold, bool) or not isinstance(threshold, (int, float)):
            raise TypeError(f"threshold must be a number, not {type(threshold).__name__}")
        t = float(threshold)
        if math.isnan(t) or not 0.0 <= t <= 1.0:
            raise ValueError(f"threshold must be between 0 and 1, not {threshold}")
        bands, rows = _choose(t)
        return cls(bands, rows)

    def band_keys(self, signature: Union[Fingerprint, npt.ArrayLike]) -> npt.NDArray[np.uint64]:
        """The band keys of a signature (shape (bands,)), or of each row of
        an (n, 128) array of signatures (shape (n, bands))."""
        arr = signature.signature if isinstance(signature, Fingerprint) else np.asarray(signature)
        if arr.dtype != np.uint64:
            raise TypeError(f"signatures must be uint64, not {arr.dtype}")
        if arr.ndim not in (1, 2) or arr.shape[-1] != SIGNATURE_LEN:
            raise ValueError(f"signatures must have shape (128,) or (n, 128), not {arr.shape}")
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
