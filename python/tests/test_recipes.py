"""The recipes of docs/python.md for Hugging Face datasets, polars and pandas: a
signature column made batch by batch, the rows filtered by the keep mask, and
the signatures stored in Parquet and read back as they were."""
from __future__ import annotations

import numpy as np
import pytest

import vorn_text

pa = pytest.importorskip("pyarrow")

TEXTS = [f"the cat sat on the mat on day {i % 5} of the week" if i % 3 else f"other text number {i}"
         for i in range(40)]
SIGNATURES = vorn_text.signatures(TEXTS)
KEEP = vorn_text.dedup(TEXTS).keep


def test_datasets_recipe(tmp_path):
    datasets = pytest.importorskip("datasets")
    ds = datasets.Dataset.from_dict({"text": TEXTS, "n": list(range(len(TEXTS)))})
    ds = ds.with_format("arrow").map(
        lambda batch: batch.append_column(
            "signature", vorn_text.signature_column(vorn_text.signatures(batch["text"]))),
        batched=True, batch_size=16)
    result = vorn_text.dedup(vorn_text.signature_array(ds.data.column("signature")))
    kept = ds.with_format(None).select(np.flatnonzero(result.keep))
    assert kept["n"][:] == np.flatnonzero(KEEP).tolist()
    kept.to_parquet(str(tmp_path / "kept.parquet"))
    back = datasets.Dataset.from_parquet(str(tmp_path / "kept.parquet"))
    assert np.array_equal(vorn_text.signature_array(back.data.column("signature")), SIGNATURES[KEEP])


def test_polars_recipe(tmp_path):
    pl = pytest.importorskip("polars")
    df = pl.DataFrame({"text": TEXTS})
    df = df.with_columns(signature=pl.Series(vorn_text.signature_column(vorn_text.signatures(df["text"]))))
    kept = df.filter(pl.Series(vorn_text.dedup(vorn_text.signature_array(df["signature"])).keep))
    assert kept["text"].to_list() == [t for t, k in zip(TEXTS, KEEP) if k]
    kept.write_parquet(tmp_path / "kept.parquet")
    back = pl.read_parquet(tmp_path / "kept.parquet")
    assert np.array_equal(vorn_text.signature_array(back["signature"]), SIGNATURES[KEEP])


def test_pandas_recipe(tmp_path):
    pd = pytest.importorskip("pandas")
    df = pd.DataFrame({"text": TEXTS})
    sigs = vorn_text.signatures(df["text"])
    df["signature"] = pd.arrays.ArrowExtensionArray(vorn_text.signature_column(sigs))
    kept = df[vorn_text.dedup(sigs).keep]
    assert kept["text"].tolist() == [t for t, k in zip(TEXTS, KEEP) if k]
    kept.to_parquet(tmp_path / "kept.parquet")
    back = pd.read_parquet(tmp_path / "kept.parquet", dtype_backend="pyarrow")
    assert np.array_equal(vorn_text.signature_array(back["signature"]), SIGNATURES[KEEP])
