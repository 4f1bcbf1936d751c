#!/usr/bin/env python3
"""Runs the vorn-text program and checks what it prints and how it exits.

VORN_TEXT_CLI names the program, VORN_TEXT_CORPUS the sample collection
(tests/data/corpus). Pass a suite name (e.g. CorpusTest) to run one suite.
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection  # noqa: E402

CLI = os.environ.get("VORN_TEXT_CLI", "vorn-text")
CORPUS = os.environ.get("VORN_TEXT_CORPUS", "")
DOCS = os.path.join(CORPUS, "docs")

QUICK_FOX_SLOT0 = 0xD4004A692A122D3C
QUICK_FOX_SLOT127 = 0x560D7BC06028E699


def run(*args, stdin=b"", cwd=None, env=None):
    proc = subprocess.run([CLI, *args], input=stdin, capture_output=True, cwd=cwd, timeout=300,
                          env=None if env is None else {**os.environ, **env})
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "replace")


def json_lines(data):
    return [json.loads(line) for line in data.decode().splitlines()]


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-cli-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return path


class FingerprintTest(TempDirTest):
    def test_json_line_holds_counts_and_signature(self):
        path = self.write("fox.txt", "The quick brown fox")
        code, out, err = run("fingerprint", "--canonical", path)
        self.assertEqual((code, err), (0, ""))
        [line] = json_lines(out)
        self.assertEqual(line["path"], path)
        self.assertEqual((line["words"], line["shingles"]), (4, 2))
        self.assertEqual(line["canonical"], "the quick brown fox\n")
        sig = line["signature"]
        self.assertEqual(len(sig), 2048)
        self.assertEqual(int(sig[:16], 16), QUICK_FOX_SLOT0)
        self.assertEqual(int(sig[-16:], 16), QUICK_FOX_SLOT127)

    def test_blob_is_the_library_blob(self):
        path = self.write("fox.txt", "The quick brown fox")
        blob = os.path.join(self.dir, "fox.blob")
        code, out, _ = run("fingerprint", "--blob", "-o", blob, path)
        self.assertEqual((code, out), (0, b""))
        with open(blob, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 1052)
        self.assertEqual(data[:8], bytes([0, 0, 0, 4, 0, 0, 0, 2]))
        self.assertEqual(data[8:28], b"the quick brown fox\n")
        self.assertEqual(int.from_bytes(data[28:36], "little"), QUICK_FOX_SLOT0)
        # The same blob through standard input and output.
        code, out, _ = run("fingerprint", "--blob", stdin=b"The QUICK brown fox \t\n")
        self.assertEqual((code, out), (0, data))

    def test_standard_input_and_empty_text(self):
        code, out, _ = run("fingerprint", stdin=b"")
        [line] = json_lines(out)
        self.assertEqual((code, line["path"], line["words"], line["shingles"]), (0, "-", 0, 0))
        self.assertEqual(line["signature"], "f" * 2048)

    def test_folder_walk_order_is_fixed_whatever_the_jobs(self):
        for name in ["b/2.txt", "a.txt", "b/10.txt", "c", "b/1.txt"]:
            self.write(name, "text of " + name)
        outputs = set()
        for jobs in ["1", "3", "8"]:
            code, out, _ = run("fingerprint", "-j", jobs, self.dir)
            self.assertEqual(code, 0)
            outputs.add(out)
        self.assertEqual(len(outputs), 1)
        names = [os.path.relpath(r["path"], self.dir) for r in json_lines(outputs.pop())]
        self.assertEqual(names, ["a.txt", "b/1.txt", "b/10.txt", "b/2.txt", "c"])

    def test_jsonl_records(self):
        records = [{"id": "x", "text": "The quick brown fox"},
                   {"id": 7, "text": "the QUICK brown fox", "other": [1, {"a": None}]},
                   {"id": "e", "text": "caf\u00e9 \ud83d\ude00"}]
        path = self.write("in.jsonl", "\n".join(json.dumps(r) for r in records) + "\n\n")
        code, out, err = run("fingerprint", "--jsonl", "--id-field", "id", "--canonical", path)
        self.assertEqual((code, err), (0, ""))
        lines = json_lines(out)
        self.assertEqual([r["id"] for r in lines], ["x", "7", "e"])
        self.assertEqual(lines[0]["signature"], lines[1]["signature"])
        self.assertEqual(lines[2]["canonical"], "caf\u00e9 \U0001F600\n")
        # Without an id field, records are named by file and line.
        code, out, _ = run("fingerprint", "--jsonl", "--text-field", "text", path)
        self.assertEqual([r["id"] for r in json_lines(out)], [path + ":1", path + ":2", path + ":3"])


class SimilarityTest(TempDirTest):
    def test_texts_fingerprints_and_blobs_agree(self):
        a = self.write("a.txt", "one two three four five six seven eight")
        b = self.write("b.txt", "one two three four five six seven nine")
        a_json = self.write("a.json", run("fingerprint", a)[1])
        b_blob = os.path.join(self.dir, "b.blob")
        run("fingerprint", "--blob", "-o", b_blob, b)
        results = set()
        for x, y in [(a, b), (a_json, b), (a, b_blob), (a_json, b_blob)]:
            code, out, err = run("similarity", x, y)
            self.assertEqual((code, err), (0, ""), (x, y))
            results.add(out)
        self.assertEqual(len(results), 1)
        value = float(results.pop())
        self.assertTrue(0 < value < 1 and (value * 128).is_integer(), value)
        self.assertEqual(run("similarity", a, a_json)[1], b"1\n")
        # Standard input for one side.
        self.assertEqual(run("similarity", "-", a, stdin=b"ONE two three four five six seven eight")[1],
                         b"1\n")

    def test_explicit_kind(self):
        a_json = self.write("a.json", run("fingerprint", self.write("a.txt", "alpha beta gamma"))[1])
        # Read as text, the JSON line is a different document from the text it describes.
        code, out, _ = run("similarity", "--as", "text", a_json, os.path.join(self.dir, "a.txt"))
        self.assertEqual(code, 0)
        self.assertLess(float(out), 0.5)
        code, _, err = run("similarity", "--as", "blob", a_json, a_json)
        self.assertEqual(code, 1)
        self.assertIn("not a fingerprint blob", err)
        code, _, err = run("similarity", "--as", "fingerprint", os.path.join(self.dir, "a.txt"), a_json)
        self.assertEqual(code, 1)
        self.assertIn("not a fingerprint line", err)


class ErrorsTest(TempDirTest):
    def test_usage_errors_exit_2(self):
        text = self.write("t.txt", "some text")
        self.write("u.txt", "other text")
        cases = [
            [],
            ["frobnicate"],
            ["dedup"],
            ["dedup", "--frob", text],
            ["dedup", "-t", "0", text],
            ["dedup", "-t", "1.5", text],
            ["dedup", "-t", "abc", text],
            ["dedup", "--bands", "20", text],
            ["dedup", "--bands", "20", "--rows", "7", text],
            ["dedup", "--format", "xml", text],
            ["dedup", "--exhaustive", "--show", "candidates", text],
            ["dedup", "-j", "0", text],
            ["dedup", "--keep", "max:", "--jsonl", text],
            ["dedup", "--keep", "max:rank", text],
            ["dedup", "--keep", "oldest", text],
            ["dedup", "--text-field", "body", text],
            ["fingerprint", "--blob", text, text],
            ["fingerprint", "--blob", self.dir],
            ["fingerprint", "--threshold"],
            ["similarity", text],
            ["similarity", text, text, text],
            ["similarity", "-", "-"],
            ["similarity", "--as", "picture", text, text],
        ]
        for args in cases:
            code, out, err = run(*args)
            self.assertEqual(code, 2, args)
            self.assertTrue(err.startswith("vorn-text:") or err.startswith("Usage:"), (args, err))

    def test_vector_path_switch_refuses_what_it_cannot_run(self):
        text = self.write("t.txt", "some text")
        code, out, err = run("fingerprint", text, env={"VORN_FORCE_TOOL_PATH": "sse9"})
        self.assertEqual((code, out), (2, b""))
        self.assertIn("VORN_FORCE_TOOL_PATH=sse9 names no vector path; the paths are", err)
        self.assertIn("plain", err)

    def test_every_vector_path_writes_the_same_bytes(self):
        # JSON lines with escapes, non-ASCII text and runs of every length
        # around the vector widths, beside the sample collection's files.
        records = []
        for n in range(0, 100, 3):
            text = " ".join([r"caf\u00e9", "x" * n, r"na\"ive", r"\\", r"tab\there", "w%d" % (n % 5)] * 3)
            records.append('{"id":"r%d","text":"%s","pad":"%s"}' % (n, text, r"\u00e9" * n))
            records.append(json.dumps({"text": "caf\u00e9 " * n + "y" * n + " end", "id": n},
                                      ensure_ascii=False))
        lines = self.write("r.jsonl", "\n".join(records) + "\n")
        commands = [["fingerprint", "--canonical", DOCS], ["dedup", "-t", "0.5", DOCS],
                    ["fingerprint", "--jsonl", "--id-field", "id", lines],
                    ["dedup", "--jsonl", "-t", "0.3", lines]]
        want = [run(*c) for c in commands]
        self.assertEqual([w[0] for w in want], [0] * len(commands), want)
        for path in ["plain", "avx2", "avx512"]:
            code, _, err = run("fingerprint", lines, env={"VORN_FORCE_TOOL_PATH": path})
            if code == 2 and ("does not run that path" in err or "names no vector path" in err):
                continue
            for c, w in zip(commands, want):
                self.assertEqual(run(*c, env={"VORN_FORCE_TOOL_PATH": path}), w, (path, c))

    def test_help_documents_exit_statuses(self):
        for args in [["--help"], ["dedup", "--help"], ["fingerprint", "-h"], ["similarity", "--help"]]:
            code, out, _ = run(*args)
            self.assertEqual(code, 0, args)
            self.assertIn(b"Exit status: 0", out)
            self.assertIn(b"2 bad command line", out)

    def test_bad_inputs_are_reported_and_the_run_goes_on(self):
        good = self.write("docs/good.txt", "alpha beta gamma delta epsilon")
        self.write("docs/copy.txt", "alpha beta gamma delta epsilon")
        self.write("docs/latin1.txt", b"caf\xe9 au lait")
        missing = os.path.join(self.dir, "missing.txt")
        code, out, err = run("fingerprint", good, missing, os.path.join(self.dir, "docs"))
        self.assertEqual(code, 1)
        self.assertEqual(len(json_lines(out)), 3)  # good twice, copy once
        self.assertIn(missing + ": cannot read", err)
        self.assertIn("latin1.txt: not well-formed UTF-8 (first bad byte at offset 3)", err)

        code, out, err = run("dedup", missing, os.path.join(self.dir, "docs"))
        self.assertEqual(code, 1)
        self.assertEqual([r["type"] for r in json_lines(out)], ["pair", "cluster", "removed"])
        self.assertIn("latin1.txt", err)

    def test_messages_come_in_document_order_whatever_the_threads(self):
        names = []
        for i in range(60):
            bad = i % 3 == 0
            name = self.write("docs/%02d.txt" % i, b"x\xff" * (2000 - 30 * i) if bad
                              else "word%d other words here" % i)
            if bad:
                names.append(name)
        os.symlink(os.path.join(self.dir, "nowhere"), os.path.join(self.dir, "docs", "30-link"))
        names.insert(10, os.path.join(self.dir, "docs", "30-link"))
        for _ in range(3):
            code, _, err = run("dedup", "-q", "-j", "4", "--all-errors",
                               os.path.join(self.dir, "docs"))
            self.assertEqual(code, 1)
            order = [line.split(": ")[1] for line in err.splitlines()
                     if line.startswith("vorn-text: ") and not line.startswith("vorn-text: hint: ")]
            self.assertEqual(order, names)

    def test_bad_json_lines_name_file_and_line(self):
        path = self.write("in.jsonl", "\n".join([
            '{"text": "fine record one two"}',
            '{"text": "unterminated}',
            '["not", "an", "object"]',
            '{"body": "no text field"}',
            '{"text": 5}',
            '{"text": "lone \\udc00 surrogate"}',
            '{"text": "bad byte \xff"}'.encode("latin-1").decode("utf-8", "surrogateescape"),
            '{"text": "fine record two three"}',
        ]).encode("utf-8", "surrogateescape"))
        code, out, err = run("fingerprint", "--jsonl", path)
        self.assertEqual(code, 1)
        self.assertEqual([r["id"] for r in json_lines(out)], [path + ":1", path + ":8"])
        for line, why in [(2, "not valid JSON"), (3, "not a JSON object"),
                          (4, 'no string field "text"'), (5, 'no string field "text"'),
                          (6, 'field "text" is not well-formed UTF-8'), (7, "not well-formed UTF-8")]:
            self.assertIn("%s:%d: %s" % (path, line, why), err)
        code, out, err = run("fingerprint", "--jsonl", "--id-field", "id", path)
        self.assertEqual(code, 1)
        self.assertIn(path + ':1: no string or number field "id"', err)

    def test_unwritable_output(self):
        text = self.write("t.txt", "some text here")
        for command in ["fingerprint", "dedup"]:
            code, _, err = run(command, "-o", os.path.join(self.dir, "no", "such", "dir"), text)
            self.assertEqual(code, 1, command)
            self.assertIn("cannot write", err)


def read_expected():
    with open(os.path.join(CORPUS, "EXPECTED"), encoding="utf-8") as f:
        return [line.split() for line in f if line.strip() and not line.startswith("#")]


class CorpusTest(unittest.TestCase):
    """The sample collection: known groups, and the banded search against a
    model of it and against comparing every pair."""

    @classmethod
    def setUpClass(cls):
        cls.fps = collection.fingerprints(CLI, [DOCS])
        cls.names = [os.path.basename(p) for p, _, _ in cls.fps]
        cls.sigs = [s for _, _, s in cls.fps]

    def dedup(self, *options, paths=None):
        pairs, clusters, stats = collection.dedup(CLI, paths or [DOCS], *options)
        base = os.path.basename
        return ({(base(a), base(b)): s for (a, b), s in pairs.items()},
                [[base(n) for n in c] for c in clusters], stats)

    def test_clusters_are_the_expected_groups(self):
        pairs, clusters, stats = self.dedup()
        self.assertEqual(sorted(map(sorted, clusters)), sorted(map(sorted, read_expected())))
        self.assertEqual((stats["bands"], stats["rows"], stats["documents"]), (14, 9, len(self.names)))
        self.assertTrue(all(s >= 0.8 for s in pairs.values()))
        grouped = {n: i for i, g in enumerate(read_expected()) for n in g}
        for a, b in pairs:
            self.assertEqual(grouped.get(a), grouped.get(b), (a, b))
        # Similar but below the threshold: not reported.
        for a, b in [("en-lighthouse-1.txt", "en-lighthouse-notes.txt"),
                     ("en-river.txt", "en-river-revised.txt")]:
            code, out, _ = run("similarity", os.path.join(DOCS, a), os.path.join(DOCS, b))
            self.assertLess(float(out), 0.8)
            self.assertNotIn((a, b), pairs)

    def test_bands_find_every_pair_an_exhaustive_comparison_finds(self):
        exact = {(self.names[a], self.names[b]): s
                 for (a, b), s in collection.exact_pairs(self.sigs, 0.8).items()}
        for options in [(), ("--exhaustive",)]:
            pairs, _, _ = self.dedup(*options)
            self.assertEqual(pairs, exact, options)

    def test_candidates_follow_the_written_definition(self):
        for threshold in ["0.8", "0.5", "0.95"]:
            bands, rows = collection.choose_banding(float(threshold))
            model = {(self.names[a], self.names[b])
                     for a, b in collection.candidates(self.sigs, bands, rows)}
            got, _, stats = self.dedup("-t", threshold, "--show", "candidates")
            self.assertEqual((stats["bands"], stats["rows"]), (bands, rows))
            self.assertEqual(set(got), model, threshold)
        got, _, stats = self.dedup("--bands", "32", "--rows", "2", "--show", "candidates")
        self.assertEqual(set(got), {(self.names[a], self.names[b])
                                    for a, b in collection.candidates(self.sigs, 32, 2)})

    def test_csv_output_and_other_inputs_give_the_same_result(self):
        _, clusters, _ = self.dedup()
        code, out, _ = run("dedup", "-q", "--format", "csv", DOCS)
        self.assertEqual(code, 0)
        rows = list(csv.reader(io.StringIO(out.decode())))
        self.assertEqual(rows[0], ["type", "cluster", "a", "b", "similarity"])
        by_cluster = {}
        for row in rows[1:]:
            if row[0] == "cluster":
                by_cluster.setdefault(row[1], []).append(os.path.basename(row[2]))
        self.assertEqual(list(by_cluster.values()), clusters)

        # The same documents as JSON lines with escapes, named by an id field.
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "corpus.jsonl")
            with open(path, "w", encoding="utf-8") as f:
                for name in sorted(os.listdir(DOCS)):
                    with open(os.path.join(DOCS, name), encoding="utf-8") as doc:
                        f.write(json.dumps({"name": name, "body": doc.read()}) + "\n")
            _, from_jsonl, _ = self.dedup("--jsonl", "--text-field", "body", "--id-field", "name",
                                          paths=[path])
            # Saved fingerprints, with a line that is not one.
            saved = os.path.join(tmp, "saved.jsonl")
            with open(saved, "wb") as f:
                f.write(run("fingerprint", DOCS)[1] + b'{"path": "x", "words": 1}\n')
            code, out, err = run("dedup", "-q", "--fingerprints", saved)
            self.assertEqual(code, 1)
            self.assertIn(saved + ":%d: not a fingerprint line" % (len(self.names) + 1), err)
        self.assertEqual(from_jsonl, clusters)
        from_saved = [[os.path.basename(n) for n in r["documents"]]
                      for r in json_lines(out) if r["type"] == "cluster"]
        self.assertEqual(from_saved, clusters)


class CollectionTest(unittest.TestCase):
    """A generated collection with planted near-duplicates."""

    DOCS = 1500

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vorn-collection-")
        collection.generate(cls.tmp, cls.DOCS, seed=11)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_recall_against_exhaustive_comparison_and_determinism(self):
        outputs = set()
        for jobs in ["1", "2", "5"]:
            code, out, _ = run("dedup", "-q", "-j", jobs, self.tmp)
            self.assertEqual(code, 0)
            outputs.add(out)
        self.assertEqual(len(outputs), 1, "output depends on --jobs")

        fps = collection.fingerprints(CLI, [self.tmp])
        names = [p for p, _, _ in fps]
        exact = {(names[a], names[b]): s
                 for (a, b), s in collection.exact_pairs([s for _, _, s in fps], 0.8).items()}
        pairs, clusters, stats = collection.dedup(CLI, [self.tmp])
        self.assertGreater(len(exact), 100)
        self.assertLessEqual(set(pairs.items()), set(exact.items()))  # no false pair
        recall = len(pairs) / len(exact)
        well_above = {p for p, s in exact.items() if s >= 0.9}
        print("\nrecall %.4f (%d of %d pairs at or above 0.8), %d candidates"
              % (recall, len(pairs), len(exact), stats["candidates"]), file=sys.stderr)
        self.assertGreaterEqual(recall, 0.95)
        self.assertLessEqual(well_above, set(pairs))
        # Every cluster is a connected component of the pairs.
        self.assertEqual(sum(len(c) for c in clusters), len({n for p in pairs for n in p}))


def words_jaccard(a, b):
    """Exact Jaccard of the three-word windows of two lowercase ASCII texts."""
    def windows(text):
        w = text.split()
        k = min(len(w), 3)
        return {" ".join(w[j:j + k]) for j in range(len(w) - k + 1)}
    x, y = windows(a), windows(b)
    return len(x & y) / len(x | y)


class CleaningTest(TempDirTest):
    """Copies, the removal lines and kept records, the linear mode and exact
    confirmation."""

    def page(self, seed, n=60):
        words = ["w%d" % ((seed * 7919 + i * 104729) % 5003) for i in range(n)]
        return " ".join(words)

    def test_copies_cost_one_pair_each_and_removals_name_the_kept_document(self):
        page = self.page(1)
        lines = [json.dumps({"id": "c%04d" % i, "text": page}) for i in range(400)]
        lines.insert(3, json.dumps({"id": "longer", "text": page + " " + page}))
        lines.append(json.dumps({"id": "other", "text": self.page(2)}))
        lines.append('{"id": "broken"')
        path = self.write("in.jsonl", "\n".join(lines) + "\n")
        kept_path = os.path.join(self.dir, "kept.jsonl")
        code, out, err = run("dedup", "-q", "--stats", "--jsonl", "--id-field", "id",
                             "--write-kept", kept_path, path)
        self.assertEqual(code, 1, err)  # the broken record
        records = json_lines(out)
        pairs = [r for r in records if r["type"] == "pair"]
        removed = [r for r in records if r["type"] == "removed"]
        self.assertEqual(len(pairs), 399 + 1)  # copies with c0000, and c0000 with longer
        self.assertTrue(all(r["a"] == "c0000" for r in pairs))
        self.assertEqual([r["document"] for r in removed],
                         ["c0001", "c0002", "longer"] + ["c%04d" % i for i in range(3, 400)])
        self.assertTrue(all(r["kept"] == "c0000" for r in removed))
        stats = json.loads(err.splitlines()[-1])
        self.assertEqual((stats["copies"], stats["candidates"], stats["removed"]), (399, 1, 400))
        # Every record that stays, as it was read, the broken one included.
        with open(kept_path, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), [lines[0], lines[-2], lines[-1]])

        code, out, _ = run("dedup", "-q", "--jsonl", "--id-field", "id", "--keep", "longest",
                           "--show", "removed", "--format", "csv", path)
        rows = list(csv.reader(io.StringIO(out.decode())))[1:]
        self.assertEqual(len(rows), 400)
        self.assertEqual({(r[0], r[3]) for r in rows}, {("removed", "longer")})

    def test_linear_pairs_are_a_subset_and_exact_confirmation_is_exact(self):
        # Variants of one page, each a few words away from the previous one.
        base = self.page(3, 80).split()
        texts = []
        for v in range(30):
            words = list(base)
            for k in range(v % 7):
                words[(v * 13 + k * 17) % len(words)] = "x%d" % (v * 10 + k)
            texts.append(" ".join(words))
        for i, text in enumerate(texts):
            self.write("docs/v%02d.txt" % i, text)
        folder = os.path.join(self.dir, "docs")
        default, _, stats = collection.dedup(CLI, [folder])
        linear, clusters, lstats = collection.dedup(CLI, [folder], "--linear")
        self.assertLessEqual(set(linear.items()), set(default.items()))
        self.assertLessEqual(lstats["candidates"], stats["candidates"])
        self.assertEqual(lstats["method"], "linear")

        exact, _, estats = collection.dedup(CLI, [folder], "--verify", "exact", "-t", "0.7")
        name = {os.path.join(folder, "v%02d.txt" % i): t for i, t in enumerate(texts)}
        self.assertTrue(exact)
        for (a, b), s in exact.items():
            self.assertEqual(s, words_jaccard(name[a], name[b]), (a, b))
            self.assertGreaterEqual(s, 0.7)
        # Candidates at or above the threshold are all there.
        cands, _, _ = collection.dedup(CLI, [folder], "-t", "0.7", "--show", "candidates")
        for a, b in cands:
            if words_jaccard(name[a], name[b]) >= 0.7:
                self.assertIn((a, b), exact)

    def test_removals_name_a_kept_document_at_or_above_the_threshold(self):
        # A chain: each text a few words from the one before, so the ends of
        # one component are far apart; and a second, unrelated family.
        words = self.page(5, 120).split()
        texts = []
        for v in range(40):
            words[(v * 37) % len(words)] = "c%d" % v
            words[(v * 53 + 11) % len(words)] = "d%d" % v
            texts.append(" ".join(words))
        texts += [self.page(6, 90) + " e%d" % v for v in range(5)]
        lines = [json.dumps({"id": "t%02d" % i, "text": t, "rank": (i * 7) % 11})
                 for i, t in enumerate(texts)]
        path = self.write("chain.jsonl", "\n".join(lines) + "\n")
        common = ("dedup", "-q", "--jsonl", "--id-field", "id")
        _, out, _ = run(*common, "--exhaustive", "-t", "0.01", "--show", "pairs", path)
        estimate = {}
        for r in json_lines(out):
            estimate[(r["a"], r["b"])] = estimate[(r["b"], r["a"])] = r["similarity"]
        for t, mode in [("0.5", ()), ("0.5", ("--linear",)), ("0.5", ("--exhaustive",)),
                        ("0.8", ()), ("0.8", ("--keep", "longest")), ("0.7", ("--format", "csv")),
                        ("0.5", ("--keep", "max:rank")), ("0.5", ("--keep", "min:rank"))]:
            with self.subTest(threshold=t, mode=mode):
                code, out, err = run(*common, "-t", t, *mode, path)
                self.assertEqual(code, 0, err)
                if "csv" in mode:
                    rows = list(csv.reader(io.StringIO(out.decode())))[1:]
                    removed = [{"document": r[2], "kept": r[3], "similarity": float(r[4])}
                               for r in rows if r[0] == "removed"]
                    clusters = {}
                    for r in rows:
                        if r[0] == "cluster":
                            clusters.setdefault(r[1], []).append(r[2])
                    clusters = list(clusters.values())
                else:
                    records = json_lines(out)
                    removed = [r for r in records if r["type"] == "removed"]
                    clusters = [r["documents"] for r in records if r["type"] == "cluster"]
                self.assertTrue(removed)
                gone = {r["document"] for r in removed}
                for r in removed:
                    self.assertNotIn(r["kept"], gone)
                    self.assertGreaterEqual(r["similarity"], float(t))
                    self.assertEqual(r["similarity"], estimate[(r["document"], r["kept"])])
                if "max:rank" in mode or "min:rank" in mode:
                    # Survivor order: a document only ever goes for one that came before it.
                    rank = {"t%02d" % i: (i * 7) % 11 for i in range(len(texts))}
                    sign = 1 if "max:rank" in mode else -1
                    for r in removed:
                        self.assertGreaterEqual(sign * rank[r["kept"]], sign * rank[r["document"]])
                # The chain's component holds documents below the threshold to
                # its first one: they stay unless something kept resembles them.
                far = [d for c in clusters for d in c[1:]
                       if estimate.get((c[0], d), 0.0) < float(t)]
                if t == "0.5" and not mode:
                    self.assertTrue(far)

    def test_a_file_reached_twice_is_read_once(self):
        a = self.write("edge/a.txt", self.page(4))
        self.write("edge/sub/b.txt", self.page(4))
        edge = os.path.join(self.dir, "edge")
        code, out, err = run("dedup", "-q", "--stats", edge, edge + "/", os.path.join(edge, "sub"), a)
        self.assertEqual(code, 0, err)
        stats = json.loads(err.splitlines()[-1])
        self.assertEqual((stats["documents"], stats["pairs"]), (2, 1))
        self.assertEqual([r["type"] for r in json_lines(out)], ["pair", "cluster", "removed"])

    def test_a_file_reached_through_links_is_read_under_its_first_name(self):
        # Links before and after their targets, a link from another folder,
        # a file and a folder named again after the walk.
        for name in ["F/a.txt", "F/z.txt", "F/sub/y.txt"]:
            self.write(name, self.page(4))
        os.symlink("a.txt", os.path.join(self.dir, "F", "m-link"))  # its target was read
        os.symlink("z.txt", os.path.join(self.dir, "F", "n-link"))  # read here, not as z.txt
        os.makedirs(os.path.join(self.dir, "G"))
        os.symlink(os.path.join("..", "F", "a.txt"), os.path.join(self.dir, "G", "l"))
        f = os.path.join(self.dir, "F")
        code, out, err = run("dedup", "-q", "--show", "clusters", f, os.path.join(f, "sub", "y.txt"),
                             os.path.join(f, "z.txt"), os.path.join(self.dir, "G"),
                             os.path.join(f, "sub"))
        self.assertEqual(code, 0, err)
        self.assertEqual([r["documents"] for r in json_lines(out)],
                         [[os.path.join(f, n) for n in ["a.txt", "n-link", "sub/y.txt"]]])

    def test_exhaustive_counts_what_it_compares(self):
        for i in range(5):
            self.write("d/%d.txt" % i, self.page(10 + i))
        self.write("d/copy.txt", self.page(10))
        _, _, stats = collection.dedup(CLI, [os.path.join(self.dir, "d")], "--exhaustive")
        self.assertEqual((stats["copies"], stats["candidates"]), (1, 10))


if __name__ == "__main__":
    unittest.main()
