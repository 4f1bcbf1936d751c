"""Near-duplicate fingerprints of text.

    >>> import vorn_text
    >>> a = vorn_text.fingerprint("The quick brown fox jumps over the lazy dog")
    >>> b = vorn_text.fingerprint("the quick brown fox jumps over the lazy dog!")
    >>> a.similarity(b) >= 0.0
    True

Fingerprints are the same in every process, platform and version, so their
blobs may be stored and compared later.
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
