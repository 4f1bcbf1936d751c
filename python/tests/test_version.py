"""The package says the version of the tree it was built from, as its
metadata does (both come from the VERSION file)."""
from __future__ import annotations

import importlib.metadata

import vorn_text

from conftest import REPO


def test_version_is_the_trees() -> None:
    version = (REPO / "VERSION").read_text().strip()
    assert vorn_text.__version__ == version
    assert importlib.metadata.version("vorn-text") == version
