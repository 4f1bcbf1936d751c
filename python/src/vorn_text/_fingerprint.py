"""One text's fingerprint and the similarity of two signatures."""
from __future__ import annotations

import unicodedata
from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._errors import ArgumentTypeError, BlobError, UsageError, type_name, wrong_type

SIGNATURE_LEN: int = _core.SIGNATURE_LEN
BLOB_OVERHEAD: int = _core.BLOB_OVERHEAD
_SIGNATURE_BYTES = 8 * SIGNATURE_LEN
# The blob stores slots little-endian on every machine.
_SLOT = np.dtype("<u8")


class Fingerprint:
    """The fingerprint of one text: the library's blob and views of it.

    A blob is the stable, storable form: equal texts give equal blobs in every
    process, platform and version of the library.

        >>> from vorn_text import Fingerprint
        >>> fp = Fingerprint("The  Quick brown fox ")
        >>> fp.words, fp.shingles, fp.text
        (4, 2, 'the  quick brown fox\\n')
        >>> stored = fp.blob                      # keep these bytes
        >>> Fingerprint.from_blob(stored).similarity(fp)
        1.0
    """

    __slots__ = ("_blob",)
    _blob: bytes

    def __init__(self, text: Union[str, bytes]) -> None:
        self._blob = _blob_of(text)

    @classmethod
    def from_blob(cls, blob: Union[bytes, bytearray, memoryview]) -> "Fingerprint":
        """The fingerprint stored as ``blob`` (``Fingerprint.blob`` of an
        earlier run), checked as ``vorn-text similarity --as blob`` checks a
        saved blob: its text is fingerprinted again and must give the blob's
        word and shingle counts and signature, and must itself be canonical.
        Raises BlobError (a ValueError) naming what does not fit."""
        if not isinstance(blob, (bytes, bytearray, memoryview)):
            raise wrong_type("blob", "bytes", blob, "Fingerprint.blob gives the bytes to store")
        try:
            data = bytes(blob)
        except (BufferError, ValueError, TypeError) as e:
            raise BlobError(f"the blob cannot be read as bytes: {e}") from None
        fp = cls.__new__(cls)
        fp._blob = _checked_blob(data)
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


def fingerprint(text: Union[str, bytes], *, decode: Optional[str] = None) -> Fingerprint:
    """Fingerprints one text: a ``str``, or ``bytes`` of UTF-8.

    Raises InvalidUtf8Error (a ValueError) for bytes that are not UTF-8 or a
    str with an unpaired surrogate, ArgumentTypeError (a TypeError) for
    anything else. ``decode`` ("latin1", "cp1252" or "replace"), as the
    tool's ``--decode``, turns bytes that are not UTF-8 into text that way
    first (well-formed UTF-8 is read as it is).

        >>> import vorn_text
        >>> vorn_text.fingerprint("Ἀθῆναι ΟΔΟΣ").text
        'ἀθῆναι οδος\\n'
        >>> vorn_text.fingerprint(b"caf\\xe9", decode="latin1").text
        'café\\n'
        >>> vorn_text.fingerprint(b"caf\\xe9")
        Traceback (most recent call last):
        ...
        vorn_text.InvalidUtf8Error: ...
    """
    fp = Fingerprint.__new__(Fingerprint)
    fp._blob = _blob_of(decoded(text, decode))  # type: ignore[arg-type]
    return fp


# cp1252 where it defines a character, else the control character of the
# byte's own value, as the tool decodes it.
_CP1252 = {0x80 + i: bytes([0x80 + i]).decode("cp1252", "ignore") or chr(0x80 + i) for i in range(32)}


def decoded(text: object, decode: Optional[str]) -> object:
    """``text`` with bytes that are not UTF-8 decoded as ``decode`` says."""
    if decode is None or not isinstance(text, bytes):
        return text
    if decode not in ("latin1", "cp1252", "replace"):
        raise UsageError(f"decode must be 'latin1', 'cp1252' or 'replace', not {decode!r}")
    try:
        text.decode("utf-8")
        return text
    except UnicodeDecodeError:
        pass
    if decode == "replace":
        return text.decode("utf-8", "replace")
    latin = text.decode("latin-1")
    return latin if decode == "latin1" else latin.translate(_CP1252)


def _blob_of(text: Union[str, bytes]) -> bytes:
    try:
        return _core.fingerprint_blob(text)
    except TypeError:
        # The extension takes str and bytes only, and says so in its own words.
        raise wrong_type("text", "str or bytes", text, text_fix(text)) from None


def text_fix(value: object) -> str:
    """How to mend a call handed something else than a text."""
    if isinstance(value, (bytearray, memoryview)):
        return "pass bytes(value)"
    if isinstance(value, np.ndarray) and value.dtype.kind in "iuf":
        return "an array of numbers is no text: signatures go to similarity(), LSHIndex or Index"
    if value is None:
        return "a missing text has no fingerprint: leave it out, or pass \"\" for an empty one"
    return "pass the text as str, or as bytes of UTF-8"


def _counts(blob: bytes) -> Tuple[int, int]:
    return int.from_bytes(blob[0:4], "big"), int.from_bytes(blob[4:8], "big")


def _checked_blob(data: bytes) -> bytes:
    if len(data) < BLOB_OVERHEAD + 1:
        raise BlobError(f"too short for a fingerprint blob ({len(data)} bytes; a blob has at least"
                        f" {BLOB_OVERHEAD + 1})")
    text = data[8:-_SIGNATURE_BYTES]
    try:
        decoded = text.decode("utf-8")
    except UnicodeDecodeError as e:
        raise BlobError(f"the blob's text is not well-formed UTF-8 (byte {e.start + 8})") from None
    if not text.endswith(b"\n"):
        raise BlobError("the blob's text does not end with a line feed")
    again = _core.fingerprint_blob(text)
    if again == data:
        return data
    (words, shingles), (said_words, said_shingles) = _counts(again), _counts(data)
    if (words, shingles) != (said_words, said_shingles):
        raise BlobError(f"the blob's text has {words} words and {shingles} shingles, the blob says"
                        f" {said_words} and {said_shingles}")
    if again[-_SIGNATURE_BYTES:] != data[-_SIGNATURE_BYTES:]:
        raise BlobError("the signature is not the one of the blob's text")
    if not _lowercasing_undid_nfc(decoded, again[8:-_SIGNATURE_BYTES].decode("utf-8")):
        raise BlobError("the blob's text is not canonical: no text has it as its canonical form")
    return data


def _lowercasing_undid_nfc(text: str, canonical: str) -> bool:
    """Whether ``text``, whose own canonical form is ``canonical``, is the
    canonical text of some text all the same. Canonical texts are their own
    canonical form but for one kind: where lowercasing a composed text left
    a character and mark NFC composes ("J" and a caron give "j" and a caron,
    which compose to U+01F0), the library keeps the text as lowercasing left
    it and only fingerprints the composed form. Such a text composes to
    ``canonical``, and is what lowercasing gives once its letters are raised
    to capitals and composed again; a text decomposed or capitalised by hand
    is not."""
    if unicodedata.normalize("NFC", text) != canonical:
        return False
    raised = "".join(_capital(c) for c in text)
    return "".join(c.lower() for c in unicodedata.normalize("NFC", raised)) == text


def _capital(c: str) -> str:
    """The one capital (upper or title case) that lowercases to ``c``, or
    ``c``."""
    for up in (c.upper(), c.title()):
        if len(up) == 1 and up.lower() == c:
            return up
    return c


def as_signature(value: "Fingerprint | npt.ArrayLike", name: str = "signature") -> npt.NDArray[np.uint64]:
    """A fingerprint's signature, or ``value`` as a one-dimensional uint64
    array. Other integer types are refused rather than converted: a signed
    or narrower array is not a signature."""
    if isinstance(value, Fingerprint):
        return value.signature
    arr = as_array(value, name)
    if arr.dtype != np.uint64:
        raise wrong_type(name, "a Fingerprint or a uint64 array", value, signature_fix(arr))
    if arr.ndim != 1:
        raise UsageError(f"{name} must be one-dimensional, not of shape {arr.shape}"
                         + (" (pass one row of it)" if arr.ndim == 2 else ""))
    return np.ascontiguousarray(arr)


def as_array(value: object, name: str) -> np.ndarray:
    """``np.asarray(value)``, numpy's refusals told as the package's."""
    if isinstance(value, np.ndarray):
        return value
    try:
        return np.asarray(value)
    except (ValueError, TypeError, OverflowError) as e:
        raise ArgumentTypeError(f"{name} must be a uint64 array, and numpy makes no array of this"
                                f" {type_name(value)} ({e})") from None


def signature_fix(arr: np.ndarray) -> str:
    """How to mend an array that does not hold uint64 values."""
    if arr.dtype.kind == "i" and arr.dtype.itemsize == 8:
        return (f"an array of {arr.dtype}: if these are signatures stored signed, pass"
                " arr.view(np.uint64)")
    if arr.dtype.kind == "u" and arr.dtype.itemsize == 8:
        return f"an array of {arr.dtype}, in the other byte order: pass arr.astype(np.uint64)"
    if arr.dtype.kind in "iu":
        return f"an array of {arr.dtype}: signature slots have 64 bits, so these are no signatures"
    if arr.dtype.kind == "f":
        return f"an array of {arr.dtype}: signature slots are integers, which floats do not hold exactly"
    return ""


def similarity(a: "Fingerprint | npt.ArrayLike", b: "Fingerprint | npt.ArrayLike") -> float:
    """Estimated similarity of two fingerprints or signatures: the fraction of
    equal slots among the first min(len(a), len(b)); 1.0 when either is
    empty.

        >>> import vorn_text
        >>> a = vorn_text.fingerprint("one two three four five")
        >>> vorn_text.similarity(a, vorn_text.fingerprint("ONE two three four five"))
        1.0
        >>> vorn_text.similarity(a.signature, vorn_text.fingerprint("six seven eight").signature)
        0.0
    """
    if isinstance(a, Fingerprint) and isinstance(b, Fingerprint):
        return _core.jaccard_blobs(a._blob, b._blob)
    return _core.jaccard(as_signature(a, "a"), as_signature(b, "b"))
