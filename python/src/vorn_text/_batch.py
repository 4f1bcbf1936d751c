"""Signatures of many texts, on every core."""
from __future__ import annotations

import os
from typing import Iterable, List, Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

from . import _core
from ._errors import VornTextError, _error

Text = Union[str, bytes]


def default_threads() -> int:
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


@overload
def signatures(
    texts: Iterable[Text], *, threads: Optional[int] = None, errors: Literal["raise"] = "raise"
) -> npt.NDArray[np.uint64]: ...
@overload
def signatures(
    texts: Iterable[Text], *, threads: Optional[int] = None, errors: Literal["report"]
) -> Tuple[npt.NDArray[np.uint64], List[VornTextError]]: ...


def signatures(
    texts: Iterable[Text], *, threads: Optional[int] = None, errors: str = "raise"
) -> Union[npt.NDArray[np.uint64], Tuple[npt.NDArray[np.uint64], List[VornTextError]]]:
    """Signatures of many texts as an (n, 128) uint64 array, row i for text i.

    The texts are fingerprinted with the GIL released, on ``threads`` threads
    (default: every core this process may use). Memory beyond the result is
    one text's UTF-8 per thread at most: a list or tuple is read in place, a
    str of ASCII characters or a bytes object without a copy.

    ``errors="raise"`` (the default) raises the VornTextError of the first
    text the library refuses, its ``index`` set. ``errors="report"`` returns
    ``(array, failures)`` instead: every refused text's error, by index, its
    row left zero. A text that is neither str nor bytes is a TypeError either
    way.
    """
    if isinstance(texts, (str, bytes)):
        raise TypeError("texts must be a collection of texts, not a single str or bytes")
    if errors not in ("raise", "report"):
        raise ValueError(f"errors must be 'raise' or 'report', not {errors!r}")
    if threads is None:
        threads = default_threads()
    elif isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError(f"threads must be an int, not {type(threads).__name__}")
    elif threads < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    result, failures, type_error_at, type_name = _core.signatures(texts, min(threads, 1024), errors == "raise")
    problems = [_error(status, index, None if at < 0 else at) for index, status, at in failures]
    if type_error_at >= 0 and not (errors == "raise" and failures and failures[0][0] < type_error_at):
        raise TypeError(f"text {type_error_at} must be str or bytes, not {type_name}")
    if errors == "raise":
        if problems:
            raise problems[0]
        return result
    return result, problems

