"""Signatures of many texts, on every core."""
from __future__ import annotations

import importlib.util
import os
from typing import Iterable, List, Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from . import _core
from ._errors import (ArgumentTypeError, UsageError, VornTextError, _error, arrow_problems, checked_count,
                      wrong_type)
from ._fingerprint import decoded, text_fix

Text = Union[str, bytes]


def default_threads() -> int:
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


@overload
def signatures(
    texts: Iterable[Text], *, threads: Optional[int] = None, errors: Literal["raise"] = "raise",
    decode: Optional[str] = None,
) -> npt.NDArray[np.uint64]: ...
@overload
def signatures(
    texts: Iterable[Text], *, threads: Optional[int] = None, errors: Literal["report"],
    decode: Optional[str] = None,
) -> Tuple[npt.NDArray[np.uint64], List[VornTextError]]: ...


def signatures(
    texts: Iterable[Text], *, threads: Optional[int] = None, errors: str = "raise",
    decode: Optional[str] = None,
) -> Union[npt.NDArray[np.uint64], Tuple[npt.NDArray[np.uint64], List[VornTextError]]]:
    """Signatures of many texts as an (n, 128) uint64 array, row i for text i.

    ``texts`` is a sequence or iterable of str or bytes, or an Arrow string
    column (a pyarrow ``string``, ``large_string`` or ``string_view`` array
    or chunked array, a polars Series, an Arrow-backed pandas Series...),
    read in place through the Arrow PyCapsule interface: no Python object per
    row, no copy; a null is refused like a text the library refuses.

    The texts are fingerprinted with the GIL released, on ``threads`` threads
    (default: every core this process may use). Memory beyond the result is
    one text's UTF-8 per thread at most: a list or tuple is read in place, a
    str of ASCII characters or a bytes object without a copy.

    ``errors="raise"`` (the default) raises the VornTextError of the first
    text the library refuses, its ``index`` set. ``errors="report"`` returns
    ``(array, failures)`` instead: every refused text's error, by index, its
    row left zero. A text that is neither str nor bytes is an
    ArgumentTypeError (a TypeError) either way. ``decode`` ("latin1",
    "cp1252" or "replace"), as the tool's ``--decode``, turns bytes texts
    that are not UTF-8 into text that way first.

        >>> import vorn_text
        >>> sigs = vorn_text.signatures(["a first text", "a second text", "A FIRST TEXT"])
        >>> sigs.shape, sigs.dtype.name
        ((3, 128), 'uint64')
        >>> bool((sigs[0] == sigs[2]).all())
        True
        >>> sigs, failures = vorn_text.signatures(["fine", b"\\xff"], errors="report")
        >>> [(e.index, e.status) for e in failures]
        [(1, -2)]
    """
    if decode is not None and not is_arrow_column(texts):
        check_texts(texts)
        texts = [decoded(t, decode) for t in texts]  # type: ignore[misc]
    if is_arrow_column(texts):
        if errors not in ("raise", "report"):
            raise UsageError(f"errors must be 'raise' or 'report', not {errors!r}")
        t = default_threads() if threads is None else checked_count("threads", threads, low=1)
        result, failed, _ = _core.arrow_signatures(texts, min(t, 1024))
        problems = arrow_problems(failed)
        if errors == "raise":
            if problems:
                raise problems[0]
            return result
        return result, problems
    check_texts(texts)
    if errors not in ("raise", "report"):
        raise UsageError(f"errors must be 'raise' or 'report', not {errors!r}")
    if threads is None:
        threads = default_threads()
    else:
        threads = checked_count("threads", threads, low=1)
    result, failures, type_error_at, type_name = _core.signatures(texts, min(threads, 1024), errors == "raise")
    problems = [_error(status, index, None if at < 0 else at) for index, status, at in failures]
    if type_error_at >= 0 and not (errors == "raise" and failures and failures[0][0] < type_error_at):
        raise ArgumentTypeError(f"text {type_error_at} must be str or bytes, not {type_name}"
                                f" ({_fix_at(texts, type_error_at)})")
    if errors == "raise":
        if problems:
            raise problems[0]
        return result
    return result, problems


def is_arrow_column(texts: object) -> bool:
    """Whether ``texts`` is read as an Arrow column (pyarrow, polars, an
    Arrow-backed pandas Series...): through the Arrow PyCapsule interface, in
    place. Plain Python collections and numpy arrays are read as they are."""
    if isinstance(texts, (list, tuple, np.ndarray, str, bytes)) or not _core.is_arrow(texts):
        return False
    # pandas offers the interface on every Series, through pyarrow, which need
    # not be installed: then the texts are read one by one.
    if type(texts).__module__.startswith("pandas"):
        return importlib.util.find_spec("pyarrow") is not None
    return True


def check_texts(texts: object) -> None:
    """Refuses what is no collection of texts before the extension reads it."""
    if isinstance(texts, (str, bytes)):
        raise ArgumentTypeError("texts must be a collection of texts, not a single str or bytes (wrap"
                                " one text in a list: [text])")
    if isinstance(texts, np.ndarray) and texts.dtype.kind not in "USO":
        raise wrong_type("texts", "a collection of str or bytes", texts,
                         f"an array of {texts.dtype} values holds no texts")
    try:
        iter(texts)  # type: ignore[call-overload]
    except TypeError:
        raise wrong_type("texts", "a sequence or an iterable of str or bytes", texts) from None


def _fix_at(texts: object, i: int) -> str:
    """How to mend text ``i``, where it can be looked at again (an iterator
    cannot be read twice)."""
    return text_fix(texts[i] if isinstance(texts, (list, tuple)) else object())
