"""Near-duplicates of a Parquet dataset, read in record batches: only the text
column (and the id or key column asked for) is read, each batch goes into the
engine as it comes, and only the signatures stay, about 1 KiB a row. pyarrow
is imported here, on the first call, so that the package works without it."""
from __future__ import annotations

import glob
import importlib
import os
import shutil
import tempfile
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._banding import Banding
from ._batch import default_threads
from ._dedup import DedupResult, checked_options, limit_memory
from ._errors import (STATUS_INVALID_UTF8, InvalidUtf8Error, UsageError, VornTextError, checked_count,
                      wrong_type)
from ._fingerprint import SIGNATURE_LEN

PathArg = Union[str, "os.PathLike[str]"]
Source = Union[PathArg, Sequence[PathArg]]

# Names a folder walk reads; names starting with "." or "_" are the marker
# and checksum files that writers leave beside the data.
_SUFFIXES = (".parquet", ".parq", ".pq")
_WRITE_SLICE = 8192
_BATCH_PER_THREAD = 1024


class DatasetError(VornTextError):
    """A Parquet input that cannot be used: missing, not Parquet, without the
    column asked for, a column of the wrong type, a null or oversized text
    (``index``: its row over all files), or an output folder that cannot be
    written."""


def pyarrow_modules() -> Tuple[Any, Any, Any]:
    """pyarrow, pyarrow.parquet and pyarrow.compute, or an ImportError that says
    how to get them."""
    try:
        # By name: pyarrow ships no type information.
        return tuple(importlib.import_module(m)  # type: ignore[return-value]
                     for m in ("pyarrow", "pyarrow.parquet", "pyarrow.compute"))
    except ImportError:
        raise ImportError("reading and writing Parquet needs pyarrow, which is not installed:"
                          " pip install pyarrow") from None


class ParquetDedupResult(DedupResult):
    """A :class:`DedupResult` over the rows of Parquet files, by row of all
    files in reading order, with where each row comes from.

    ``files``: ``(path, rows)`` per file in reading order. ``ids``: the id
    column over all rows (a pyarrow ChunkedArray) when ``id=`` was given,
    else None. ``failures``: the rows left out with ``errors="report"``
    (their error, ``index`` the row); they take no part and are kept.
    ``output``: the folder the kept rows were written to, or None.
    ``text_hashes``: with ``text_hashes=True``, a uint64 hash of each row's
    canonical text (0 for a row left out), else None: two rows at similarity
    1 whose hashes differ are not copies, which the estimate cannot tell.
    """

    __slots__ = ("files", "ids", "failures", "output", "text_hashes")

    def __init__(self, raw: Dict[str, Any], files: List[Tuple[str, int]], ids: Any,
                 failures: List[VornTextError], output: Optional[str],
                 text_hashes: Optional[npt.NDArray[np.uint64]] = None) -> None:
        super().__init__(raw)
        self.files = files
        self.ids = ids
        self.failures = failures
        self.output = output
        self.text_hashes = text_hashes

    def location(self, row: int) -> Tuple[str, int]:
        """The file of ``row`` and its row in that file (from 0)."""
        if not 0 <= row < len(self):
            raise UsageError(f"row must be from 0 to {len(self) - 1}, not {row}")
        for path, n in self.files:
            if row < n:
                return path, row
            row -= n
        raise AssertionError("the files hold every row")  # pragma: no cover


def parquet_files(source: Source) -> List[Tuple[str, str]]:
    """The files of ``source`` as (path, name under an output folder), in
    reading order: the sources in their order, a folder's and a glob's files
    sorted by name; a file reached twice is read once."""
    if isinstance(source, (str, os.PathLike)):
        sources: List[Any] = [source]
    elif isinstance(source, (list, tuple)):
        sources = list(source)
    else:
        raise wrong_type("source", "a path, a glob or a list of them", source)
    if not sources:
        raise UsageError("source names no file")
    found: List[Tuple[str, str]] = []
    seen = set()

    def add(path: str, name: str) -> None:
        real = os.path.realpath(path)
        if real not in seen:
            seen.add(real)
            found.append((path, name))

    def walk(folder: str) -> None:
        names = []
        for root, dirs, files in os.walk(folder):
            dirs[:] = [d for d in dirs if not d.startswith((".", "_"))]
            for f in files:
                if f.endswith(_SUFFIXES) and not f.startswith((".", "_")):
                    names.append(os.path.relpath(os.path.join(root, f), folder))
        for name in sorted(names):
            add(os.path.join(folder, name), name)

    for item in sources:
        if not isinstance(item, (str, os.PathLike)):
            raise wrong_type("each source", "a path or a glob", item)
        path = os.fspath(item)
        if glob.has_magic(path):
            matches = sorted(glob.glob(path, recursive=True))
            if not matches:
                raise DatasetError(f"{path}: no file matches")
            for m in matches:
                walk(m) if os.path.isdir(m) else add(m, os.path.basename(m))
        elif os.path.isdir(path):
            walk(path)
        elif os.path.exists(path):
            add(path, os.path.basename(path))
        else:
            raise DatasetError(f"{path}: no such file or folder")
    names: Dict[str, str] = {}
    for path, name in found:
        if name in names:
            raise UsageError(f"{names[name]} and {path} would both be written as {name} in the output"
                             " folder: give their folder instead")
        names[name] = path
    return found


def _open(pq: Any, path: str) -> Any:
    # Without pre_buffer=False the reader caches every column chunk it has
    # read until the file is closed: the whole text column, compressed, by
    # the end of the file.
    try:
        return pq.ParquetFile(path, pre_buffer=False)
    except OSError as e:
        raise DatasetError(f"{path}: cannot read it as Parquet ({e})") from None
    except Exception as e:  # pyarrow raises its own errors on damaged files
        raise DatasetError(f"{path}: not a Parquet file ({e})") from None


def _column_type(pa: Any, schema: Any, path: str, column: str, what: str) -> Any:
    if column not in schema.names:
        raise DatasetError(f"{path}: no column {column!r} ({what}); the columns are"
                           f" {', '.join(schema.names)}")
    return schema.field(column).type


def _checked_text_type(pa: Any, t: Any, path: str, column: str) -> None:
    types = pa.types
    if not (types.is_string(t) or types.is_large_string(t) or types.is_binary(t)
            or types.is_large_binary(t) or getattr(types, "is_string_view", lambda _: False)(t)):
        raise DatasetError(f"{path}: column {column!r} holds {t}, not texts")


def _numbers(pa: Any, pc: Any, column: Any) -> npt.NDArray[np.float64]:
    """A column's values as floats, NaN for a null."""
    return np.asarray(pc.cast(column, pa.float64()).to_numpy(zero_copy_only=False), dtype=np.float64)


def _output_folder(output: PathArg, names: List[str], overwrite: bool) -> Path:
    dest = Path(os.fspath(output))
    if dest.exists() and not dest.is_dir():
        raise DatasetError(f"{dest}: exists and is not a folder")
    if dest.is_dir() and not overwrite:
        clash = [n for n in names if (dest / n).exists()]
        if clash:
            raise UsageError(f"{dest}: would replace {clash[0]}"
                             + (f" and {len(clash) - 1} more" if len(clash) > 1 else "")
                             + " (pass overwrite=True to replace them)")
    return dest


def _write_kept(pq: Any, pa: Any, files: List[Tuple[str, str]], keep: npt.NDArray[np.bool_],
                folder: Path) -> None:
    """Each file's kept rows, every column, to ``folder``/its name: row group
    by row group, so the groups stay as they were, less the removed rows (a
    group left empty is dropped)."""
    start = 0
    for path, name in files:
        f = _open(pq, path)
        meta = f.metadata
        codec = meta.row_group(0).column(0).compression if meta.num_row_groups and meta.num_columns else None
        target = folder / name
        target.parent.mkdir(parents=True, exist_ok=True)
        options: Dict[str, Any] = {}
        if codec is not None:
            options["compression"] = "none" if codec == "UNCOMPRESSED" else codec.lower()
        with pq.ParquetWriter(str(target), f.schema_arrow, **options) as writer:
            for g in range(meta.num_row_groups):
                n = meta.row_group(g).num_rows
                mask = keep[start:start + n]
                start += n
                if not mask.any():
                    continue
                # Read in slices and filtered slice by slice, so that memory
                # holds a group's kept rows once rather than the whole group
                # and its filtered copy; they are written as one group.
                kept, at = [], 0
                for batch in f.iter_batches(batch_size=_WRITE_SLICE, row_groups=[g], use_threads=False):
                    part = mask[at:at + batch.num_rows]
                    at += batch.num_rows
                    if part.all():
                        kept.append(batch)
                    elif part.any():
                        kept.append(batch.filter(pa.array(part)))
                table = pa.Table.from_batches(kept, f.schema_arrow)
                del kept
                writer.write_table(table, row_group_size=table.num_rows)
                del table


def _publish(staging: Path, dest: Path, names: List[str]) -> None:
    if not dest.exists():
        os.rename(staging, dest)
        return
    for name in names:
        (dest / name).parent.mkdir(parents=True, exist_ok=True)
        os.replace(staging / name, dest / name)
    shutil.rmtree(staging)


def dedup_parquet(
    source: Source,
    *,
    text: str = "text",
    id: Optional[str] = None,
    threshold: float = 0.8,
    threads: Optional[int] = None,
    banding: Optional[Banding] = None,
    linear: bool = False,
    exhaustive: bool = False,
    keep: str = "first",
    key: Optional[Union[str, npt.ArrayLike]] = None,
    pairs: bool = True,
    errors: str = "raise",
    max_size: Optional[int] = None,
    output: Optional[PathArg] = None,
    overwrite: bool = False,
    batch_size: Optional[int] = None,
    progress: Optional[Callable[[int], None]] = None,
    text_hashes: bool = False,
    memory: Union[int, str, None] = None,
    temp_dir: Union[str, "os.PathLike[str]", None] = None,
) -> ParquetDedupResult:
    """Finds the near-duplicates among the rows of Parquet files: the answer of
    :func:`dedup` on their ``text`` column, read in record batches of
    ``batch_size`` rows (by default 1,024 per thread), so that memory holds
    one batch and the signatures (about 1 KiB a row), not the texts.

    ``source``: a Parquet file, a folder (its ``.parquet``, ``.parq`` and
    ``.pq`` files, walked in name order, names starting with "." or "_"
    skipped), a glob, or a list of them, read in that order. The result's
    arrays go by row over all files; ``id=`` also returns that column's values
    (``result.ids``). ``keep``: as in :func:`dedup`; ``"longest"`` goes by the
    texts' UTF-8 lengths, and with ``"max"``/``"min"`` ``key`` may name a
    numeric column (a null counts as no value: last).

    A null text, one longer than ``max_size`` bytes, or one that is not
    UTF-8 raises a :class:`DatasetError` (or InvalidUtf8Error) naming its file
    and row; with ``errors="report"`` such rows are left out of the
    comparison and kept, their errors in ``result.failures``.

    ``output``: a folder to write the kept rows to, every column, one file
    per input file under the same name (relative to the folder given), row
    groups as they were less the removed rows. The files are written to a
    temporary folder beside it and moved in only when all of them are done;
    files already there are replaced only with ``overwrite=True``.
    ``progress`` is called with the rows read so far after every batch.
    ``text_hashes=True`` also returns a hash of each row's canonical text
    (``result.text_hashes``, 8 bytes a row).
    ``memory`` and ``temp_dir``: as in :func:`dedup`.

        >>> import os, tempfile, pyarrow as pa, pyarrow.parquet as pq, vorn_text
        >>> folder = tempfile.mkdtemp()
        >>> best = "It was the best of times, it was the worst of times, it was the age of wisdom"
        >>> pq.write_table(pa.table({"id": ["a", "b", "c"],
        ...                          "text": [best, best.upper(), "Call me Ishmael."]}),
        ...                os.path.join(folder, "part-0.parquet"))
        >>> r = vorn_text.dedup_parquet(folder, text="text", id="id",
        ...                             output=os.path.join(folder, "kept"))
        >>> r.counts["removed"], r.ids.filter(r.keep).to_pylist()
        (1, ['a', 'c'])
        >>> pq.read_table(os.path.join(folder, "kept", "part-0.parquet"))["id"].to_pylist()
        ['a', 'c']
    """
    pa, pq, pc = pyarrow_modules()
    if not isinstance(text, str):
        raise wrong_type("text", "a column name", text)
    if id is not None and not isinstance(id, str):
        raise wrong_type("id", "a column name", id)
    key_column = key if isinstance(key, str) else None
    o = checked_options(threshold, threads, banding, linear, exhaustive, "estimate", keep,
                        key is not None)
    if errors not in ("raise", "report"):
        raise UsageError(f"errors must be 'raise' or 'report', not {errors!r}")
    if max_size is not None:
        max_size = checked_count("max_size", max_size, low=1)
    files = parquet_files(source)
    dest = None if output is None else _output_folder(output, [n for _, n in files], overwrite)
    threads = min(o.threads, 1024)
    # Small batches cost less than large ones: pyarrow's buffers for a
    # batch of a thousand mail-sized texts are reused from batch to batch,
    # where those of eight thousand are grown by copying and taken fresh from
    # the system each time (measured 10% of a one-thread run's CPU time).
    batch_size = _BATCH_PER_THREAD * threads if batch_size is None else \
        checked_count("batch_size", batch_size, low=1)

    engine = _core.DedupEngine(o.banding.bands, o.banding.rows, exhaustive)
    if not linear and not exhaustive:
        limit_memory(engine, memory, temp_dir)
    failures: List[VornTextError] = []
    ids: List[Any] = []
    values: List[npt.NDArray[np.float64]] = []
    hashes: Optional[List[npt.NDArray[np.uint64]]] = [] if text_hashes else None
    counts: List[Tuple[str, int]] = []
    rows = 0
    for path, _ in files:
        f = _open(pq, path)
        schema = f.schema_arrow
        _checked_text_type(pa, _column_type(pa, schema, path, text, "text="), path, text)
        columns = [text]
        if id is not None:
            _column_type(pa, schema, path, id, "id=")
            columns.append(id)
        if key_column is not None:
            t = _column_type(pa, schema, path, key_column, "key=")
            if not (pa.types.is_integer(t) or pa.types.is_floating(t) or pa.types.is_decimal(t)):
                raise DatasetError(f"{path}: key column {key_column!r} holds {t}, not numbers")
            if key_column not in columns:
                columns.append(key_column)
        first = rows
        try:
            # pyarrow's threads decode columns side by side: no gain for
            # one thread, whose run they would only share the core with.
            batches = f.iter_batches(batch_size=batch_size, columns=columns, use_threads=threads > 1)
            for batch in batches:
                rows += _add_batch(pa, pc, engine, batch.column(text), rows, first, path, threads,
                                   max_size, errors, failures, hashes)
                if id is not None:
                    ids.append(batch.column(id))
                if key_column is not None:
                    values.append(_numbers(pa, pc, batch.column(key_column)))
                elif keep == "longest":
                    values.append(_numbers(pa, pc, pc.binary_length(batch.column(text))))
                if progress is not None:
                    progress(rows)
        except VornTextError:
            raise
        except (OSError, pa.ArrowException) as e:
            raise DatasetError(f"{path}: cannot read it ({e})") from None
        counts.append((path, rows - first))

    key_values: Optional[List[float]] = None
    if key is not None and key_column is None:
        key_values = np.asarray(key, dtype=np.float64).ravel().tolist()
        if len(key_values) != rows:
            raise UsageError(f"key must hold one number per row, not {len(key_values)} for {rows} rows")
    elif values:
        key_values = np.concatenate(values).tolist()
    elif keep != "first":
        key_values = []
    survivor = "max" if keep == "longest" else keep
    raw = engine.search(o.threshold, o.reach, o.keep_codes[survivor], key_values, pairs, threads, None)
    id_column = None
    if id is not None:
        id_column = pa.chunked_array(ids) if ids else pa.chunked_array([], pa.null())
    all_hashes = None
    if hashes is not None:
        all_hashes = np.concatenate(hashes) if hashes else np.empty(0, dtype=np.uint64)
    result = ParquetDedupResult(raw, counts, id_column, failures, None, all_hashes)
    if dest is not None:
        if rows == 0:
            raise DatasetError(f"{dest}: left as it was, as no row was read")
        dest.parent.mkdir(parents=True, exist_ok=True)
        staging = Path(tempfile.mkdtemp(prefix=f".{dest.name}.", suffix=".partial", dir=dest.parent))
        try:
            # mkdtemp makes a private folder; the output gets the usual mode.
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(staging, 0o777 & ~umask)
            _write_kept(pq, pa, files, result.keep, staging)
            _publish(staging, dest, [n for _, n in files])
        except BaseException as e:
            shutil.rmtree(staging, ignore_errors=True)
            if isinstance(e, (OSError, pa.ArrowException)):
                raise DatasetError(f"{dest}: cannot write the kept rows ({e})") from None
            raise
        result.output = str(dest)
    return result


def _add_batch(pa: Any, pc: Any, engine: Any, column: Any, rows: int, first: int, path: str,
               threads: int, max_size: Optional[int], errors: str,
               failures: List[VornTextError], hashes: Optional[List[npt.NDArray[np.uint64]]]) -> int:
    """Adds one batch's signatures to ``engine`` (and its rows' text hashes
    to ``hashes`` when given); a row that cannot be read takes no part."""
    too_big = None
    if max_size is not None:
        too_big = np.asarray(pc.fill_null(pc.greater(pc.binary_length(column), max_size), False))
        if too_big.any():
            column = pc.if_else(pa.array(too_big), pa.scalar(None, column.type), column)
        else:
            too_big = None
    # Into the engine straight from the column: no signature array per batch.
    if hashes is None:
        failed = engine.add_arrow(column, threads)
    else:
        failed, text_hashes = engine.add_arrow_hashed(column, threads)
        hashes.append(text_hashes)
    for at, status in failed:
        row = at - rows  # the engine numbers rows over the whole run
        where = f"{path}: row {rows - first + row}"
        if too_big is not None and too_big[row]:
            e: VornTextError = DatasetError(f"{where}: text larger than {max_size} bytes, left out",
                                            index=rows + row)
        elif status == 0:
            e = DatasetError(f"{where}: the text is null (drop the row, or fill it with '')",
                             index=rows + row)
        elif status == STATUS_INVALID_UTF8:
            e = InvalidUtf8Error(f"{where}: not well-formed UTF-8", status, rows + row)
        else:
            e = VornTextError(f"{where}: the library refused the text (status {status})", status, rows + row)
        if errors == "raise":
            raise e
        failures.append(e)
    return len(column)


def signature_column(signatures: npt.NDArray[np.uint64]) -> Any:
    """An (n, 128) uint64 signature array as a pyarrow column of fixed-size
    lists of 128 uint64 (without a copy), which Parquet stores and reads back
    as it was; :func:`signature_array` turns it back.

        >>> import vorn_text
        >>> sigs = vorn_text.signatures(["first text", "second text"])
        >>> column = vorn_text.signature_column(sigs)
        >>> str(column.type), len(column)
        ('fixed_size_list<item: uint64>[128]', 2)
        >>> bool((vorn_text.signature_array(column) == sigs).all())
        True
    """
    pa, _, _ = pyarrow_modules()
    if not isinstance(signatures, np.ndarray) or signatures.dtype != np.uint64 \
            or signatures.ndim != 2 or signatures.shape[1] != SIGNATURE_LEN:
        raise wrong_type("signatures", "an (n, 128) uint64 array", signatures,
                         "from vorn_text.signatures")
    flat = np.ascontiguousarray(signatures).reshape(-1)
    return pa.FixedSizeListArray.from_arrays(pa.array(flat, pa.uint64()), SIGNATURE_LEN)


def signature_array(column: Any) -> npt.NDArray[np.uint64]:
    """The (n, 128) uint64 signature array of a column made by
    :func:`signature_column`: a pyarrow array or chunked array (read from
    Parquet, a polars or pandas column...), without a copy when it is one
    chunk."""
    pa, _, _ = pyarrow_modules()
    if not isinstance(column, (pa.Array, pa.ChunkedArray)):
        try:
            column = pa.chunked_array(column) if hasattr(column, "__arrow_c_stream__") else pa.array(column)
        except (TypeError, ValueError, pa.ArrowException):
            raise wrong_type("column", "a column of signatures", column) from None
    t = column.type
    list_type = pa.types.is_fixed_size_list(t) or pa.types.is_list(t) or pa.types.is_large_list(t)
    if not list_type or not pa.types.is_uint64(t.value_type):
        raise wrong_type("column", "a column of fixed-size lists of 128 uint64", column,
                         f"this one holds {t}")
    chunks = column.chunks if isinstance(column, pa.ChunkedArray) else [column]
    parts = []
    for chunk in chunks:
        if chunk.null_count:
            raise UsageError("a signature column must have no nulls")
        values = chunk.flatten()
        if len(values) != len(chunk) * SIGNATURE_LEN:
            raise UsageError(f"every signature must hold {SIGNATURE_LEN} values")
        parts.append(values.to_numpy(zero_copy_only=False).reshape(-1, SIGNATURE_LEN))
    if not parts:
        return np.empty((0, SIGNATURE_LEN), dtype=np.uint64)
    return parts[0] if len(parts) == 1 else np.concatenate(parts)
