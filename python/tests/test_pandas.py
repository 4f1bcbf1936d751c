"""The pandas example of docs/python.md, as written there."""
from __future__ import annotations

import numpy as np

import pandas as pd


def test_readme_pandas_example():
    df = pd.DataFrame({"text": [
        "The quick brown fox jumps over the lazy dog by the river bank",
        "the quick brown fox jumps over the lazy dog by the river bank!",
        "An entirely different sentence about bread and butter and jam",
    ]})
    # --- docs/python.md: pandas ---
    import vorn_text

    result = vorn_text.dedup(df["text"], threshold=0.8)
    df["keep"] = result.keep
    df["signature"] = list(vorn_text.signatures(df["text"]))
    deduped = df[df["keep"]]
    # --- end ---
    assert deduped.index.tolist() == [0, 2]
    assert df["signature"][0].dtype == np.uint64 and df["signature"][0].shape == (128,)
