"""DedupResult.report(): the engine's page of the run, as the program writes it."""
from __future__ import annotations

import re
import shutil
import subprocess

import pytest

import vorn_text
from conftest import DATA
from test_dedup import read_folder

CORPUS = DATA / "corpus" / "docs"
BASE = ("The committee met on Tuesday to review the budget for the coming year and agreed "
        "that the library would stay open on weekends while the roof is repaired by the city")


def figures(page):
    """The counts and the threshold table, as the page marks them for readers."""
    counts = dict(re.findall(r'data-count="([a-z-]+)" data-value="(\d+)"', page))
    table = re.findall(r'data-threshold="([0-9.]+)"><td class="n">[^<]*</td>'
                       r'<td class="n" data-removed="(\d+)"', page)
    return counts, table


def test_same_counts_and_table_as_the_program(cli, tmp_path):
    names, texts = read_folder(CORPUS)
    for options, kwargs in [((), {}), (("-t", "0.6", "--keep", "longest"), {"threshold": 0.6, "keep": "longest"}),
                            (("--exhaustive",), {"exhaustive": True}), (("--linear",), {"linear": True}),
                            (("--verify", "exact"), {"verify": "exact"})]:
        page = tmp_path / "cli.html"
        subprocess.run([cli, "dedup", "-q", "--stats", *options, "--report", str(page), str(CORPUS)],
                       capture_output=True, check=True)
        result = vorn_text.dedup(texts, report=True, **kwargs)
        result.report(tmp_path / "py.html")
        mine = (tmp_path / "py.html").read_text()
        want_counts, want_table = figures(page.read_text())
        got_counts, got_table = figures(mine)
        assert got_table == want_table and len(got_table) == 10, options
        assert got_counts == want_counts, options
        # The same sample of clusters, with the same difference marks.
        clusters = re.findall(r'data-cluster="(\d+)" data-size="(\d+)"', mine)
        assert clusters == re.findall(r'data-cluster="(\d+)" data-size="(\d+)"', page.read_text())
        assert len(clusters) == result.counts["clusters"] > 0
        assert mine.count("<del>") == page.read_text().count("<del>")


def test_hostile_texts_show_as_text(tmp_path):
    hostile = [
        BASE + " <script>alert(1)</script>",
        BASE + " <script>alert(2)</script> \u202e<img src=x onerror=alert(3)>",
        (BASE + " \x1b[31m <b>bold</b>").encode(),
        BASE + " " + "x" * 5000,
    ]
    result = vorn_text.dedup(hostile, threshold=0.5, report=True)
    assert result.counts["clusters"] == 1
    path = tmp_path / "page.html"
    result.report(str(path))
    page = path.read_bytes().decode("utf-8")
    assert not re.search(r"<(script|img)\b", page, re.I) and "<b>bold" not in page
    assert "&lt;script&gt;alert(1)&lt;/script&gt;" in page
    assert "\u202e" not in page and "\\u{202e}" in page
    assert "\x1b" not in page and '<span class="esc">\\x1b</span>[31m' in page
    assert "[cut at 1,500 bytes]" in page
    assert 'data-count="removed" data-value="3"' in page


def test_report_needs_the_run_to_collect_it():
    with pytest.raises(vorn_text.UsageError, match="report=True"):
        vorn_text.dedup([BASE, BASE]).report("never.html")


def test_signatures_give_the_page_without_texts(tmp_path):
    sigs = vorn_text.signatures([BASE, BASE + " again", "other words entirely here"])
    vorn_text.dedup(sigs, threshold=0.5, report=True).report(tmp_path / "p.html")
    page = (tmp_path / "p.html").read_text()
    assert "texts not shown: they were given as signatures or in batches" in page
    assert 'data-count="removed" data-value="1"' in page


def test_page_replaced_only_when_written(tmp_path):
    result = vorn_text.dedup([BASE, BASE + " again"], report=True)
    with pytest.raises(OSError):
        result.report(tmp_path / "missing" / "page.html")
    assert list(tmp_path.iterdir()) == []


def test_page_in_a_browser(tmp_path):
    """Headless Chromium (when installed) renders the Python page with no
    console message and the hostile texts as text."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        pytest.skip("no chromium on PATH")
    texts = [BASE + " <script>console.log('ran')</script>", BASE + " \u202e<img src=x onerror=alert(1)>"]
    page = tmp_path / "page.html"
    vorn_text.dedup(texts, threshold=0.5, report=True).report(page)
    proc = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                           f"--user-data-dir={tmp_path / 'profile'}", "--enable-logging=stderr", "--v=0",
                           "--dump-dom", page.as_uri()], capture_output=True, timeout=120)
    assert proc.returncode == 0
    assert [line for line in proc.stderr.decode("utf-8", "replace").splitlines() if ":CONSOLE" in line] == []
    dom = proc.stdout.decode("utf-8")
    assert not re.search(r"<(script|img)\b", dom, re.I)
    assert "&lt;script&gt;console.log('ran')&lt;/script&gt;" in dom
    assert 'data-count="removed" data-value="1"' in dom


def test_index_dedup_page_is_the_programs(cli, tmp_path):
    names, texts = read_folder(CORPUS)
    paths = [str(CORPUS / n) for n in names]
    page = tmp_path / "cli.html"
    subprocess.run([cli, "index", "create", str(tmp_path / "cli.idx")], check=True)
    subprocess.run([cli, "index", "add", str(tmp_path / "cli.idx"), *paths[:12]], check=True)
    subprocess.run([cli, "index", "dedup", str(tmp_path / "cli.idx"), "--report", str(page), *paths],
                   capture_output=True, check=True)
    with vorn_text.Index(tmp_path / "py.idx", create=True) as index:
        index.add_many(paths[:12], texts[:12])
        plain = index.dedup(texts)
        result = index.dedup(texts, report=True)
        result.report(tmp_path / "py.html")
        assert result == plain
        index.dedup(vorn_text.signatures(texts), report=True).report(tmp_path / "bare.html")
    mine = (tmp_path / "py.html").read_text()
    assert figures(mine) == figures(page.read_text())
    assert int(figures(mine)[0]["removed"]) == sum(a is not None for a in plain) > 0
    # Indexed documents by id, kept, without a text; the run's rows by number.
    assert "the index keeps no texts" in mine and "(indexed) <i>kept</i>" in mine
    assert re.search(r"row \d+ <i>kept</i>", mine)
    assert mine.count("<del>") == page.read_text().count("<del>")
    assert "texts not shown" in (tmp_path / "bare.html").read_text()
