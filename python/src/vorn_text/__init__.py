"""Near-duplicate fingerprints of text.

A fingerprint holds a text's canonical form and a 128-slot MinHash
signature; two signatures estimate how similar their texts are. Fingerprints
are the same in every process, platform and version, so their blobs may be
stored and compared later.

    >>> import vorn_text
    >>> a = vorn_text.fingerprint("It was the best of times, it was the worst of times,"
    ...                           " it was the age of wisdom, it was the age of foolishness")
    >>> b = vorn_text.fingerprint("It was the best of times, it was the worst of times,"
    ...                           " it was the age of wisdom, it was the age of folly")
    >>> a.similarity(b)
    0.9140625

Many texts at once, on every core, and the near-duplicates among them with
the engine under ``vorn-text dedup``:

    >>> vorn_text.signatures(["first text", "second text"]).shape
    (2, 128)
    >>> vorn_text.dedup([a.text, a.text.upper(), "something else"]).keep.tolist()
    [True, False, True]

``Banding`` and ``LSHIndex`` search signatures in memory, ``Index`` keeps
them in a file shared with ``vorn-text index``, and ``dedup_parquet`` reads
Parquet datasets in batches.
"""
from ._banding import Banding
from ._batch import signatures
from ._dedup import DedupResult, dedup
from ._errors import (STATUS_INVALID_ARGUMENT, STATUS_INVALID_UTF8, ArgumentTypeError, BlobError,
                      IndexFileError, InvalidUtf8Error, UnknownIdError, UsageError, VornTextError)
from ._fingerprint import BLOB_OVERHEAD, SIGNATURE_LEN, Fingerprint, fingerprint, similarity
from ._index import Index
from ._lsh import LSHIndex
from ._parquet import DatasetError, ParquetDedupResult, dedup_parquet, signature_array, signature_column

from ._core import __version__

__all__ = [
    "ArgumentTypeError",
    "BLOB_OVERHEAD",
    "Banding",
    "BlobError",
    "DatasetError",
    "DedupResult",
    "Fingerprint",
    "Index",
    "IndexFileError",
    "InvalidUtf8Error",
    "LSHIndex",
    "ParquetDedupResult",
    "SIGNATURE_LEN",
    "STATUS_INVALID_ARGUMENT",
    "STATUS_INVALID_UTF8",
    "UnknownIdError",
    "UsageError",
    "VornTextError",
    "dedup",
    "dedup_parquet",
    "fingerprint",
    "signature_array",
    "signature_column",
    "signatures",
    "similarity",
]
