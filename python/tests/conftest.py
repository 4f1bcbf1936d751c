"""Shared fixtures: the project's test data, read from the source tree the
package was built from."""
from __future__ import annotations

import os
import shlex
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
DATA = REPO / "tests" / "data"


def vorn_text_cli() -> "str | None":
    """The vorn-text program to compare with, named by VORN_TEXT_CLI."""
    return os.environ.get("VORN_TEXT_CLI")


@pytest.fixture(scope="session")
def cli() -> str:
    path = vorn_text_cli()
    if not path:
        pytest.skip("VORN_TEXT_CLI names no vorn-text program (scripts/ci/70-python.sh sets it)")
    return path


def python_command() -> "list[str]":
    """How to start another interpreter like this one. Under user-mode
    emulation a child cannot exec the target's interpreter by itself, so
    VORN_TEST_PYTHON may give the whole command, emulator included."""
    given = os.environ.get("VORN_TEST_PYTHON")
    return shlex.split(given) if given else [sys.executable]
