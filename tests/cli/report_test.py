#!/usr/bin/env python3
"""Opens the page of "vorn-text dedup --report" (and of "index dedup
--report") in a real browser (headless Chromium) and reads what it
rendered: the counts, the clusters and their difference marks, with no
console message (the page's policy blocks any script, so a text that
became markup would show up there), and hostile texts shown as text.

VORN_TEXT_CLI names the program, VORN_TEXT_CORPUS the sample collection;
VORN_BROWSER the browser (default: chromium on PATH), VORN_REPORT_ARTEFACTS
a folder for screenshots. Without a browser the tests are skipped, unless
VORN_REQUIRE_BROWSER=1.
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CLI = os.environ.get("VORN_TEXT_CLI", "vorn-text")
CORPUS = os.environ.get("VORN_TEXT_CORPUS", "")
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BROWSER = os.environ.get("VORN_BROWSER") or shutil.which("chromium") or shutil.which("chromium-browser")
ARTEFACTS = os.environ.get("VORN_REPORT_ARTEFACTS", "")
VOID = {"meta", "link", "br", "img", "input", "hr", "col", "area", "base", "embed", "source",
        "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, tag=None, **attrs):
        for c in self.children:
            if isinstance(c, str):
                continue
            if (tag is None or c.tag == tag) and all(c.attrs.get(k.replace("_", "-")) == v
                                                     for k, v in attrs.items()):
                yield c
            yield from c.all(tag, **attrs)

    def has_attr(self, name):
        return [n for n in self.all() if name in n.attrs]


class TreeBuilder(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = self.at = Node("#document", {}, None)

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in VOID:
            self.at = node

    def handle_endtag(self, tag):
        at = self.at
        while at is not None and at.tag != tag:
            at = at.parent
        if at is not None and at.parent is not None:
            self.at = at.parent

    def handle_data(self, data):
        self.at.children.append(data)


def run_cli(*args):
    proc = subprocess.run([CLI, *args], capture_output=True, timeout=600)
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


class ReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BROWSER:
            if os.environ.get("VORN_REQUIRE_BROWSER") == "1":
                raise RuntimeError("no browser: install chromium or set VORN_BROWSER")
            raise unittest.SkipTest("no chromium on PATH")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-report-")
        self.addCleanup(shutil.rmtree, self.dir)

    def browse(self, page, screenshot=None):
        """The DOM the browser built from `page`, and its console lines."""
        profile = os.path.join(self.dir, "profile")
        common = [BROWSER, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0"]
        url = "file://" + os.path.abspath(page)
        proc = subprocess.run([*common, "--dump-dom", url], capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode("utf-8", "replace")[-2000:])
        console = [line for line in proc.stderr.decode("utf-8", "replace").splitlines()
                   if ":CONSOLE" in line]
        if screenshot and ARTEFACTS:
            os.makedirs(ARTEFACTS, exist_ok=True)
            shot = os.path.join(ARTEFACTS, screenshot)
            subprocess.run([*common, "--hide-scrollbars", "--window-size=1280,3000",
                            "--screenshot=" + shot, url], capture_output=True, timeout=120)
            self.assertTrue(os.path.getsize(shot) > 0)
        builder = TreeBuilder()
        builder.feed(proc.stdout.decode("utf-8"))
        return builder.root, console

    def counts(self, dom):
        return {n.attrs["data-count"]: int(n.attrs["data-value"])
                for n in dom.all("td") if "data-count" in n.attrs}

    def assert_inert(self, dom, console):
        self.assertEqual(console, [])
        self.assertEqual(list(dom.all("script")), [])
        for node in dom.all():
            self.assertFalse([a for a in node.attrs if a.startswith("on")], node.tag)
            for a in ("href", "src", "xlink:href"):
                value = node.attrs.get(a) or ""
                self.assertTrue(value == "" or value.startswith("#"), (node.tag, value))

    def test_sample_corpus_shows_its_groups_and_their_differences(self):
        page = os.path.join(self.dir, "corpus.html")
        code, out, err = run_cli("dedup", "--show", "removed", "--report", page,
                                 os.path.join(CORPUS, "docs"))
        self.assertEqual((code, err), (0, ""))
        removed = len(out.splitlines())
        dom, console = self.browse(page, "corpus.png")
        self.assert_inert(dom, console)
        counts = self.counts(dom)
        self.assertEqual((counts["documents"], counts["clusters"], counts["removed"]),
                         (30, 9, removed))
        with open(os.path.join(CORPUS, "EXPECTED")) as f:
            expected = sorted(sorted(line.split()) for line in f
                              if line.strip() and not line.startswith("#"))
        shown = sorted(sorted(os.path.basename(li.text().split(" ")[0])
                              for li in section.all("li"))
                       for section in dom.all("section", **{"class": "cluster"}))
        self.assertEqual(shown, expected)
        # The run's own row of the threshold table is the run.
        [row] = [r for r in dom.all("tr") if r.attrs.get("data-threshold") == "0.80"]
        [cell] = [c for c in row.all("td") if "data-removed" in c.attrs]
        self.assertEqual(int(cell.attrs["data-removed"]), removed)
        # en-bread-2 differs from en-bread-1 by two numbers.
        [pair] = [p for p in dom.all("div", **{"class": "pair"})
                  if "en-bread-2.txt" in p.text()]
        kept, gone = list(pair.all("pre"))
        self.assertEqual([d.text() for d in kept.all("del")], ["ten", "forty"])
        self.assertEqual([i.text() for i in gone.all("ins")], ["eight", "thirty"])
        # Unicode normalization is no difference: these pairs differ by it
        # alone.
        normalized = [p for p in dom.all("div", **{"class": "pair"})
                      if "-nfc.txt" in p.text() and "-nfd.txt" in p.text()]
        self.assertEqual(len(normalized), 2)
        for p in normalized:
            self.assertEqual(list(p.all("ins")) + list(p.all("del")), [])

    def test_page_of_a_run_against_an_index(self):
        index = os.path.join(self.dir, "corpus.idx")
        if run_cli("index", "create", index)[0] != 0:
            self.skipTest("built without the index")
        folder = os.path.join(CORPUS, "docs")
        docs = sorted(os.path.join(folder, n) for n in os.listdir(folder))
        code, _, err = run_cli("index", "add", index, *docs[:15])
        self.assertEqual(code, 0, err)
        page = os.path.join(self.dir, "index.html")
        code, out, err = run_cli("index", "dedup", index, "--report", page, *docs)
        self.assertEqual(code, 0, err)
        verdicts = [json.loads(line) for line in out.splitlines()]
        dom, console = self.browse(page, "index.png")
        self.assert_inert(dom, console)
        counts = self.counts(dom)
        self.assertEqual((counts["documents"], counts["removed"]),
                         (30, sum(v["status"] == "duplicate" for v in verdicts)))
        # An indexed document is shown kept, without a text to show.
        kept = [d for d in dom.all("div", **{"class": "doc kept"}) if "(indexed)" in d.text()]
        self.assertTrue(kept)
        self.assertTrue(all("the index keeps no texts" in d.text() for d in kept))

    def test_hostile_texts_render_as_text(self):
        docs = os.path.join(self.dir, "docs")
        os.makedirs(docs)
        body = ("Plain words stand around the hostile parts so that both copies share "
                "enough shingles to be near duplicates of each other in every band. ")
        hostile = ("<script>alert(1)</script> <img src=x onerror=alert(2)> "
                   "&amp; \"quoted\" 'single' \u202eevil\u202c \u2066isolate\u2069 "
                   "</pre></div><a href=\"http://example.invalid/\">link</a> ")
        long_line = "y" * 200000
        names = ["<b>bold<i>.txt", "\u202etxt.exe", "plain.txt"]
        for k, name in enumerate(names):
            with open(os.path.join(docs, name), "w", encoding="utf-8") as f:
                f.write(body * 3 + hostile + ("changed " if k == 1 else "") + body + long_line)
        page = os.path.join(self.dir, "hostile.html")
        code, _, err = run_cli("dedup", "--show", "removed", "--report", page, docs)
        self.assertEqual(code, 0, err)
        self.assertLess(os.path.getsize(page), 60000)  # the long line was cut
        dom, console = self.browse(page, "hostile.png")
        self.assert_inert(dom, console)
        self.assertEqual(list(dom.all("img")), [])
        self.assertEqual(self.counts(dom)["clusters"], 1)
        texts = [pre.text() for pre in dom.all("pre")]
        self.assertTrue(texts)
        for t in texts:
            self.assertIn("<script>alert(1)</script> <img src=x onerror=alert(2)>", t)
            self.assertIn("</pre></div><a href=", t)
            self.assertIn("\\u{202e}evil\\u{202c}", t)
            self.assertIn("cut at", t)
        everything = dom.text()
        for control in "\u202e\u202c\u2066\u2069":
            self.assertNotIn(control, everything)
        self.assertIn("\\u{202e}txt.exe", everything)
        self.assertIn("<b>bold<i>.txt", everything)
        # The edit, and the long line cut at another place.
        changed, *rest = [i.text() for pre in dom.all("pre") for i in pre.all("ins")]
        self.assertEqual(changed, "changed")
        self.assertEqual(set("".join(rest)), {"y"})

    def test_generated_collection_matches_the_run(self):
        data = os.path.join(self.dir, "variants.jsonl")
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "dedup", "generate.py"),
                        "variants", data, "--docs", "20000"], check=True, timeout=300)
        page = os.path.join(self.dir, "variants.html")
        code, out, err = run_cli("dedup", "--jsonl", "--id-field", "id", "--show", "removed",
                                 "--stats", "-q", "--report", page, data)
        self.assertEqual(code, 0, err)
        stats = json.loads(err.splitlines()[-1])
        self.assertEqual(len(out.splitlines()), stats["removed"])
        self.assertLess(os.path.getsize(page), 400000)
        dom, console = self.browse(page, "variants.png")
        self.assert_inert(dom, console)
        counts = self.counts(dom)
        for key in ("documents", "compared", "copies", "candidates", "pairs", "clusters",
                    "removed"):
            self.assertEqual(counts[key], stats[key], key)
        sections = list(dom.all("section", **{"class": "cluster"}))
        self.assertEqual(len(sections), min(20, stats["clusters"]))
        # Each member links to a place on the page.
        ids = {n.attrs["id"] for n in dom.all() if "id" in n.attrs}
        for a in dom.all("a"):
            self.assertIn(a.attrs["href"][1:], ids)
        # One-word variants: each shown pair differs by a word or two, and
        # the last word where the texts were cut.
        for pair in dom.all("div", **{"class": "pair"}):
            self.assertLessEqual(len(list(pair.all("ins"))), 3)


if __name__ == "__main__":
    unittest.main()
