"""Exceptions for texts the library refuses, carrying its status code."""
from __future__ import annotations

from typing import Optional

from . import _core

STATUS_INVALID_ARGUMENT: int = _core.STATUS_INVALID_ARGUMENT
STATUS_INVALID_UTF8: int = _core.STATUS_INVALID_UTF8


class VornTextError(ValueError):
    """A text the library refused.

    ``status`` is the library's status code; ``index`` is the position of the
    text in the input of a batch call (``None`` for a single text).
    """

    status: int
    index: Optional[int]

    def __init__(self, message: str, status: int, index: Optional[int] = None) -> None:
        super().__init__(message)
        self.status = status
        self.index = index


class InvalidUtf8Error(VornTextError):
    """Bytes that are not well-formed UTF-8, or a ``str`` holding an unpaired
    surrogate (which has no UTF-8 form): status ``STATUS_INVALID_UTF8``.

    ``surrogate_at`` is the index of that surrogate in the ``str``, or
    ``None`` for bytes.
    """

    surrogate_at: Optional[int]

    def __init__(
        self,
        message: str,
        status: int = STATUS_INVALID_UTF8,
        index: Optional[int] = None,
        surrogate_at: Optional[int] = None,
    ) -> None:
        super().__init__(message, status, index)
        self.surrogate_at = surrogate_at


def _error(status: int, index: Optional[int], surrogate_at: Optional[int]) -> VornTextError:
    where = "" if index is None else f"text {index}: "
    if status == STATUS_INVALID_UTF8:
        if surrogate_at is not None:
            message = f"{where}unpaired surrogate at index {surrogate_at}: a str with one has no UTF-8 form"
        else:
            message = f"{where}not well-formed UTF-8"
        return InvalidUtf8Error(message, status, index, surrogate_at)
    return VornTextError(f"{where}the library refused the text (status {status})", status, index)
