"""One text's fingerprint and the similarity of two signatures."""
from __future__ import annotations

from typing import Union

import numpy as np
import numpy.typing as npt

from . import _core

SIGNATURE_LEN: int = _core.SIGNATURE_LEN
BLOB_OVERHEAD: int = _core.BLOB_OVERHEAD
_SIGNATURE_BYTES = 8 * SIGNATURE_LEN
# The blob stores slots little-endian on every machine.
_SLOT = np.dtype("<u8")


class Fingerprint:
    """The fingerprint of one text: the library's blob and views of it.

    A blob is the stable, storable form: equal texts give equal blobs in every
    process, platform and version of the library.
    """

    __slots__ = ("_blob",)
    _blob: bytes

    def __init__(self, text: Union[str, bytes]) -> None:
        self._blob = _core.fingerprint_blob(text)

    @classmethod
    def from_blob(cls, blob: Union[bytes, bytearray, memoryview]) -> "Fingerprint":
        """The fingerprint stored as ``blob`` (``Fingerprint.blob`` of an
        earlier run). Raises ValueError when it cannot be one: shorter than
        1033 bytes, word and shingle counts that do not fit the canonical
        text, or a canonical text that is not UTF-8."""
        if not isinstance(blob, (bytes, bytearray, memoryview)):
            raise TypeError(f"blob must be bytes, not {type(blob).__name__}")
        data = bytes(blob)
        if len(data) < BLOB_OVERHEAD + 1:
            raise ValueError(f"a blob holds at least {BLOB_OVERHEAD + 1} bytes, not {len(data)}")
        text = data[8:-_SIGNATURE_BYTES]
        try:
            text.decode("utf-8")
        except UnicodeDecodeError as e:
            raise ValueError(f"the blob's canonical text is not UTF-8 at byte {e.start}") from None
        words = int.from_bytes(data[0:4], "big")
        shingles = int.from_bytes(data[4:8], "big")
        # Every fingerprint's canonical text ends with one line feed, and a
        # text with no words has no shingles.
        if not text.endswith(b"\n") or (words == 0 and shingles != 0):
            raise ValueError("not a fingerprint blob: its header does not fit its text")
        fp = cls.__new__(cls)
        fp._blob = data
        return fp

    @property
    def blob(self) -> bytes:
        """The library's blob: counts, canonical text and signature."""
        return self._blob

    @property
    def words(self) -> int:
        """Number of words (low 32 bits)."""
        return int.from_bytes(self._blob[0:4], "big")

    @property
    def shingles(self) -> int:
        """Number of three-word shingles (low 32 bits)."""
        return int.from_bytes(self._blob[4:8], "big")

    @property
    def text(self) -> str:
        """The canonical text: NFC, full lowercase, trailing white space
        replaced by one line feed."""
        return self._blob[8:-_SIGNATURE_BYTES].decode("utf-8")

    @property
    def signature(self) -> npt.NDArray[np.uint64]:
        """The 128-slot MinHash signature, a read-only uint64 array."""
        sig = np.frombuffer(self._blob, dtype=_SLOT, count=SIGNATURE_LEN,
                            offset=len(self._blob) - _SIGNATURE_BYTES)
        return sig if sig.dtype.isnative else sig.astype(np.uint64)

    def similarity(self, other: "Fingerprint | npt.ArrayLike") -> float:
        """Estimated similarity to another fingerprint or signature: the
        fraction of equal slots."""
        return similarity(self, other)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Fingerprint) and self._blob == other._blob

    def __hash__(self) -> int:
        return hash(self._blob)

    def __repr__(self) -> str:
        return f"<Fingerprint words={self.words} shingles={self.shingles} text_bytes={len(self._blob) - BLOB_OVERHEAD}>"

    def __reduce__(self):  # type: ignore[no-untyped-def]
        return (Fingerprint.from_blob, (self._blob,))


def fingerprint(text: Union[str, bytes]) -> Fingerprint:
    """Fingerprints one text: a ``str``, or ``bytes`` of UTF-8.

    Raises InvalidUtf8Error (a ValueError) for bytes that are not UTF-8 or a
    str with an unpaired surrogate, TypeError for anything else.
    """
    fp = Fingerprint.__new__(Fingerprint)
    fp._blob = _core.fingerprint_blob(text)
    return fp


def as_signature(value: "Fingerprint | npt.ArrayLike", name: str = "signature") -> npt.NDArray[np.uint64]:
    """A fingerprint's signature, or ``value`` as a one-dimensional uint64
    array. Other integer types are refused rather than converted: a signed
    or narrower array is not a signature."""
    if isinstance(value, Fingerprint):
        return value.signature
    arr = np.asarray(value)
    if arr.dtype != np.uint64:
        raise TypeError(f"{name} must be a Fingerprint or a uint64 array, not {arr.dtype} values")
    if arr.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {arr.shape}")
    return np.ascontiguousarray(arr)


def similarity(a: "Fingerprint | npt.ArrayLike", b: "Fingerprint | npt.ArrayLike") -> float:
    """Estimated similarity of two fingerprints or signatures: the fraction of
    equal slots among the first min(len(a), len(b)); 1.0 when either is
    empty."""
    if isinstance(a, Fingerprint) and isinstance(b, Fingerprint):
        return _core.jaccard_blobs(a._blob, b._blob)
    return _core.jaccard(as_signature(a, "a"), as_signature(b, "b"))
