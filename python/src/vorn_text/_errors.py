"""The package's exceptions. Every error the package raises for what it was
handed is a VornTextError: a ValueError, and also a TypeError or KeyError
where Python code expects one."""
from __future__ import annotations

import numbers
import operator
from typing import Optional

import numpy as np

from . import _core

STATUS_INVALID_ARGUMENT: int = _core.STATUS_INVALID_ARGUMENT
STATUS_INVALID_UTF8: int = _core.STATUS_INVALID_UTF8


class VornTextError(ValueError):
    """An input the package refused.

    ``status`` is the library's status code (``STATUS_INVALID_ARGUMENT`` for
    anything but a text that is not UTF-8); ``index`` is the position of the
    text in the input of a batch call (``None`` otherwise).
    """

    status: int
    index: Optional[int]

    def __init__(self, message: str, status: int = STATUS_INVALID_ARGUMENT,
                 index: Optional[int] = None) -> None:
        super().__init__(message)
        self.status = status
        self.index = index


class InvalidUtf8Error(VornTextError):
    """Bytes that are not well-formed UTF-8, or a ``str`` holding an unpaired
    surrogate (which has no UTF-8 form): status ``STATUS_INVALID_UTF8``.

    ``surrogate_at`` is the index of that surrogate in the ``str``, or
    ``None`` for bytes.

        >>> import vorn_text
        >>> try:
        ...     vorn_text.fingerprint("ok \\ud800")
        ... except vorn_text.InvalidUtf8Error as e:
        ...     print(e.status, e.surrogate_at)
        -2 3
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


class UsageError(VornTextError):
    """An argument outside what the call takes, or a call the object's state
    does not allow (a closed or read-only index)."""


class ArgumentTypeError(UsageError, TypeError):
    """An argument of a type the call does not take; also a TypeError."""


class BlobError(VornTextError):
    """Bytes that are not a fingerprint blob the library could have made."""


class IndexFileError(VornTextError):
    """An index file that is missing, not an index, damaged, of other
    settings, or that cannot be read or written where it is."""


class UnknownIdError(VornTextError, KeyError):
    """An id or key that is not in the index; also a KeyError."""

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""


# Shown and pickled under the package's name, which is where users find them.
for _cls in (VornTextError, InvalidUtf8Error, UsageError, ArgumentTypeError, BlobError, IndexFileError,
             UnknownIdError):
    _cls.__module__ = "vorn_text"


def type_name(value: object) -> str:
    t = type(value)
    return t.__name__ if t.__module__ == "builtins" else f"{t.__module__}.{t.__qualname__}"


def wrong_type(name: str, expected: str, value: object, fix: str = "") -> ArgumentTypeError:
    """``name must be EXPECTED, not TYPE``, then how to mend the call."""
    message = f"{name} must be {expected}, not {type_name(value)}"
    return ArgumentTypeError(message + (f" ({fix})" if fix else ""))


def checked_number(name: str, value: object, *, low: float, high: float, low_open: bool) -> float:
    """``value`` as a float from ``low`` to ``high`` (excluding ``low`` when
    ``low_open``); NaN is outside every range."""
    interval = (f"greater than {low:g} and at most {high:g}" if low_open
                else f"from {low:g} to {high:g}")
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        fix = ""
        if isinstance(value, str):
            try:
                fix = f"write {float(value)!r} rather than {value!r}"
            except ValueError:
                pass
        raise wrong_type(name, f"a number {interval}", value, fix)
    f = float(value)
    if not (low < f <= high if low_open else low <= f <= high):
        raise UsageError(f"{name} must be a number {interval}, not {value!r}")
    return f


def checked_count(name: str, value: object, *, low: int, high: Optional[int] = None) -> int:
    """``value`` as an int from ``low`` to ``high`` (no limit when None);
    numpy's integers too."""
    interval = f"at least {low}" if high is None else f"from {low} to {high}"
    if isinstance(value, (bool, np.bool_)):
        raise wrong_type(name, f"an int {interval}", value)
    try:
        n = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        fix = ""
        if isinstance(value, float) and value.is_integer():
            fix = f"write {int(value)} rather than {value!r}"
        raise wrong_type(name, f"an int {interval}", value, fix) from None
    if n < low or (high is not None and n > high):
        raise UsageError(f"{name} must be {interval}, not {n}")
    return n


def _error(status: int, index: Optional[int], surrogate_at: Optional[int]) -> VornTextError:
    where = "" if index is None else f"text {index}: "
    if status == STATUS_INVALID_UTF8:
        if surrogate_at is not None:
            message = (f"{where}unpaired surrogate at index {surrogate_at}: a str with one has no UTF-8"
                       " form (drop it, or encode the str with errors='replace' first)")
        else:
            message = (f"{where}not well-formed UTF-8 (decode the bytes with the encoding they are"
                       " in and pass the str)")
        return InvalidUtf8Error(message, status, index, surrogate_at)
    return VornTextError(f"{where}the library refused the text (status {status})", status, index)


def arrow_problems(failures: "list[tuple[int, int]]") -> "list[VornTextError]":
    """The errors of the rows an Arrow column left out: (row, status), status 0
    for a null."""
    return [UsageError(f"text {row} is null (drop the nulls, or fill them with '')", index=row)
            if status == 0 else _error(status, row, None) for row, status in failures]
