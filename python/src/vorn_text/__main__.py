"""python -m vorn_text dedup: near-duplicates of Parquet files, with the
options, output lines and exit statuses of ``vorn-text dedup``."""
from __future__ import annotations

import argparse
import json
import math
import os
import sys
import time
from typing import Any, Callable, Dict, Iterator, List, Optional, Sequence

import numpy as np

from ._banding import Banding
from ._errors import UsageError, VornTextError

EXIT_OK, EXIT_INPUT, EXIT_USAGE = 0, 1, 2

DESCRIPTION = """\
Reads the text column of Parquet files in record batches (only the
signatures stay in memory, about 1 KiB a row), finds the near-duplicate rows
as "vorn-text dedup" does, prints the pairs, clusters and removals in its
format, and with --output writes the kept rows, every column, to a folder.

PATH is a Parquet file, a folder (its .parquet, .parq and .pq files, walked
in name order; names starting with "." or "_" skipped) or a glob (quote it
to have it read here rather than by the shell); rows are numbered in the
order of the PATHs and of the files. A row is named by its --id-column value,
or else "FILE:ROW" (ROW from 0 in its file).

Output (--format jsonl, the default), pairs first, then clusters, then one
line per removed row naming the kept row it goes for:
  {"type":"pair","a":"x","b":"y","similarity":0.9375,"cluster":0}
  {"type":"cluster","cluster":0,"size":2,"documents":["x","y"]}
  {"type":"removed","document":"y","kept":"x","similarity":0.9375,"cluster":0}
With --format csv, the header "type,cluster,a,b,similarity" and rows as in
"vorn-text dedup".

--output DIR: one file per input file, under its name (relative to the folder
given, else its own name), with the kept rows, every column and the row
groups as they were less the removed rows. The files are written to a
temporary folder beside DIR and moved into DIR only when all are done;
files already in DIR are replaced only with --overwrite.
"""

EPILOG = """\
Exit status: 0 every row was fingerprinted (whether or not duplicates were
found); 1 some input could not be read, a text is null, too large or not
UTF-8 (each is reported, the other rows are still compared and kept rows
written), or the output could not be written; 2 bad command line.
"""


def _size(value: str) -> int:
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(value[-1:].upper(), 1)
    digits = value[:-1] if scale > 1 else value
    if not digits.isdigit() or int(digits) == 0:
        raise argparse.ArgumentTypeError(f"not a size in bytes (with K, M or G): {value!r}")
    return int(digits) * scale


def _parser() -> argparse.ArgumentParser:
    top = argparse.ArgumentParser(prog="python -m vorn_text", description="Near-duplicates of Parquet datasets.")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    p = commands.add_parser("dedup", help="near-duplicate rows of Parquet files", description=DESCRIPTION,
                            epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("paths", nargs="+", metavar="PATH", help="Parquet file, folder or glob")
    p.add_argument("--text-column", default="text", metavar="NAME", help='the column of texts (default "text")')
    p.add_argument("--id-column", metavar="NAME", help='the column naming each row (default "FILE:ROW")')
    p.add_argument("-t", "--threshold", type=float, default=0.8, metavar="T",
                   help="similarity at or above which a pair is reported, 0 < T <= 1 (default 0.8)")
    p.add_argument("--bands", type=int, metavar="B", help="use B bands ...")
    p.add_argument("--rows", type=int, metavar="R", help="... of R slots each (both or neither; B x R <= 128)")
    p.add_argument("--exhaustive", action="store_true", help="compare every pair instead of using bands")
    p.add_argument("--linear", action="store_true",
                   help="pair each bucket's members with its first member only, then join clusters")
    p.add_argument("--keep", default="first", metavar="WHICH",
                   help="survivor order: first (row order, default), longest (longest text first), "
                        "max:COLUMN / min:COLUMN (largest / smallest number first; nulls last)")
    p.add_argument("--verify", default="estimate", choices=["estimate", "exact"],
                   help="confirm candidates by the estimate (exact needs the texts again: not for Parquet)")
    p.add_argument("--show", default="all", choices=["all", "pairs", "clusters", "removed", "candidates"],
                   help="what to print (default all; candidates: not for Parquet)")
    p.add_argument("--format", default="jsonl", choices=["jsonl", "csv"], help="jsonl (default) or csv")
    p.add_argument("--report", metavar="FILE",
                   help="write the lines to FILE instead of standard output (replaced only on success)")
    p.add_argument("-o", "--output", metavar="DIR", help="write the kept rows, every column, to DIR")
    p.add_argument("--overwrite", action="store_true", help="replace files already in the --output folder")
    p.add_argument("--max-size", type=_size, default=64 << 20, metavar="SIZE",
                   help="largest text read, in bytes or with K, M or G (default 64M); a larger one is"
                        " reported and left out")
    p.add_argument("--batch-size", type=int, metavar="N",
                   help="rows read at a time (default 1024 per worker thread)")
    p.add_argument("-j", "--jobs", type=int, metavar="N", help="worker threads (default: one per core)")
    p.add_argument("--stats", action="store_true", help="one JSON line of counts and timings on standard error")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress line on standard error")
    return top


class _Progress:
    """Rows read and their rate on one line of standard error, where a person
    watches it (a terminal), at most four times a second."""

    def __init__(self, on: bool) -> None:
        self.on = on
        self.start = self.last = time.monotonic()
        self.shown = False

    def __call__(self, rows: int) -> None:
        now = time.monotonic()
        if self.on and now - self.last >= 0.25:
            self.last = now
            rate = rows / max(now - self.start, 1e-9)
            sys.stderr.write(f"\r{rows:,} rows read, {rate:,.0f} rows/s\x1b[K")
            sys.stderr.flush()
            self.shown = True

    def clear(self) -> None:
        if self.shown:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def _number(x: float) -> str:
    """The shortest form that reads back as ``x``, as the tool writes it."""
    if math.isfinite(x) and x == int(x):
        return str(int(x))
    return repr(float(x))


def _csv_name(name: str) -> str:
    if name[:1] in ("=", "+", "-", "@", "'"):
        name = "'" + name
    if any(c in name for c in ',"\r\n'):
        name = '"' + name.replace('"', '""') + '"'
    return name


class _Names:
    """The name of each row: its id, or FILE:ROW."""

    def __init__(self, result: Any) -> None:
        self.ids = result.ids
        self.starts = np.cumsum([0] + [n for _, n in result.files])
        self.paths = [p for p, _ in result.files]

    def __call__(self, rows: Sequence[int]) -> List[str]:
        rows = list(rows)
        if not rows:
            return []
        if self.ids is not None:
            values = self.ids.take(rows).to_pylist()
        else:
            values = [None] * len(rows)
        out = []
        for row, v in zip(rows, values):
            if v is None:
                f = int(np.searchsorted(self.starts, row, side="right")) - 1
                out.append(f"{self.paths[f]}:{row - int(self.starts[f])}")
            else:
                out.append(v.decode("utf-8", "surrogateescape") if isinstance(v, bytes) else str(v))
        return out


def _lines(result: Any, show: str, csv: bool) -> Iterator[str]:
    name = _Names(result)
    dump: Callable[[Any], str] = lambda v: json.dumps(v, ensure_ascii=False, separators=(",", ":"))
    hashes = result.text_hashes

    def copy(a: int, b: int, s: str) -> str:
        # At 1 the estimate cannot tell a copy from a text a word or two
        # apart; the canonical texts' hashes can, as in the tool's report.
        return ',"copy":false' if s == "1" and hashes is not None and hashes[a] != hashes[b] else ""

    if csv:
        yield "type,cluster,a,b,similarity\n"
    if show in ("all", "pairs"):
        pairs = result.pairs
        for start in range(0, len(pairs), 4096):
            chunk = pairs[start:start + 4096]
            a, b = name(chunk["a"].tolist()), name(chunk["b"].tolist())
            for p, x, y in zip(chunk, a, b):
                c, s = int(result.cluster[p["a"]]), _number(p["similarity"])
                yield (f"pair,{c},{_csv_name(x)},{_csv_name(y)},{s}\n" if csv else
                       f'{{"type":"pair","a":{dump(x)},"b":{dump(y)},"similarity":{s}'
                       f'{copy(p["a"], p["b"], s)},"cluster":{c}}}\n')
    if show in ("all", "clusters"):
        for c, members in enumerate(result.clusters):
            names = name(members)
            if csv:
                yield "".join(f"cluster,{c},{_csv_name(n)},,\n" for n in names)
            else:
                yield f'{{"type":"cluster","cluster":{c},"size":{len(names)},"documents":{dump(names)}}}\n'
    if show in ("all", "removed"):
        removed = np.flatnonzero(~result.keep)
        for start in range(0, len(removed), 4096):
            rows = removed[start:start + 4096].tolist()
            kept_rows = result.kept_for[rows].tolist()
            for row, k_row, d, k in zip(rows, kept_rows, name(rows), name(kept_rows)):
                c, s = int(result.cluster[row]), _number(result.similarity[row])
                yield (f"removed,{c},{_csv_name(d)},{_csv_name(k)},{s}\n" if csv else
                       f'{{"type":"removed","document":{dump(d)},"kept":{dump(k)},"similarity":{s}'
                       f'{copy(row, k_row, s)},"cluster":{c}}}\n')


def _write_report(lines: Iterator[str], path: Optional[str]) -> None:
    if path is None:
        out = sys.stdout
        for line in lines:
            out.write(line)
        out.flush()
        return
    temporary = f"{path}.partial-{os.getpid()}"
    try:
        with open(temporary, "w", encoding="utf-8", errors="surrogateescape") as f:
            for line in lines:
                f.write(line)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def dedup_command(a: argparse.Namespace) -> int:
    from ._parquet import DatasetError, dedup_parquet

    if a.verify == "exact":
        raise UsageError("--verify exact reads the texts again, which is not done for Parquet input")
    if a.show == "candidates":
        raise UsageError("--show candidates is not offered for Parquet input: --show pairs lists the"
                         " confirmed pairs")
    if (a.bands is None) != (a.rows is None):
        raise UsageError("--bands and --rows go together")
    banding = None
    if a.bands is not None:
        if a.exhaustive:
            raise UsageError("--exhaustive uses no bands")
        banding = Banding(a.bands, a.rows)
    keep, key = a.keep, None
    if keep.startswith(("max:", "min:")):
        keep, key = keep[:3], keep[4:]
        if not key:
            raise UsageError(f"--keep {a.keep} names no column")
    elif keep not in ("first", "longest"):
        raise UsageError(f"--keep takes first, longest, max:COLUMN or min:COLUMN, not {a.keep!r}")
    progress = _Progress(sys.stderr.isatty() and not a.quiet)
    started = time.monotonic()
    try:
        result = dedup_parquet(
            a.paths if len(a.paths) > 1 else a.paths[0], text=a.text_column, id=a.id_column,
            threshold=a.threshold, threads=a.jobs, banding=banding, linear=a.linear,
            exhaustive=a.exhaustive, keep=keep, key=key, pairs=a.show in ("all", "pairs"),
            errors="report", max_size=a.max_size, output=a.output, overwrite=a.overwrite,
            batch_size=a.batch_size, progress=progress,
            text_hashes=a.format != "csv" and a.show in ("all", "pairs", "removed"))
    finally:
        progress.clear()
    for failure in result.failures:
        print(f"python -m vorn_text dedup: {failure}", file=sys.stderr)
    try:
        _write_report(_lines(result, a.show, a.format == "csv"), a.report)
    except OSError as e:
        raise DatasetError(f"{a.report or 'standard output'}: cannot write ({e.strerror or e})") from None
    if a.stats:
        c = result.counts
        stats: Dict[str, Any] = {
            "documents": len(result), "failed": len(result.failures),
            "without_words": int(np.count_nonzero(result.kept_for < 0)) - len(result.failures),
            "copies": c["copies"], "pairs": len(result.pairs), "clusters": c["clusters"],
            "removed": c["removed"], "method": "exhaustive" if a.exhaustive else "linear" if a.linear else "bands",
            "seconds": round(time.monotonic() - started, 6)}
        print(json.dumps(stats, separators=(",", ":")), file=sys.stderr)
    return EXIT_INPUT if result.failures else EXIT_OK


def main(argv: Optional[List[str]] = None) -> int:
    args = _parser().parse_args(argv)  # exits with status 2 on a bad command line
    prog = "python -m vorn_text dedup"
    try:
        return dedup_command(args)
    except UsageError as e:
        print(f"{prog}: {e}", file=sys.stderr)
        return EXIT_USAGE
    except (VornTextError, ImportError, OSError) as e:
        print(f"{prog}: {e}", file=sys.stderr)
        return EXIT_INPUT
    except MemoryError:
        print(f"{prog}: out of memory", file=sys.stderr)
        return EXIT_INPUT
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
