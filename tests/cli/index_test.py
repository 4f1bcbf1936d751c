#!/usr/bin/env python3
"""Runs "vorn-text index" and reads the file it keeps with Python's own
sqlite3 module: operations against a model written from docs/banding.md,
a writer killed at random moments, and files that are not indexes.

VORN_TEXT_CLI names the program, VORN_TEXT_CORPUS the sample collection.
"""
import gzip
import hashlib
import json
import os
import random
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

# Memory limits mean nothing to a sanitizer's runtime.
# Nor to an emulator's (qemu reserves its own memory inside the limit).
UNDER_SANITIZER = any(v in os.environ for v in ("ASAN_OPTIONS", "TSAN_OPTIONS", "VORN_TEXT_EMULATED"))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import collection  # noqa: E402

CLI = os.environ.get("VORN_TEXT_CLI", "vorn-text")
CORPUS = os.environ.get("VORN_TEXT_CORPUS", "")
DOCS = os.path.join(CORPUS, "docs")


def run(*args, stdin=b"", timeout=300, **popen):
    proc = subprocess.run([CLI, "index", *args], input=stdin, capture_output=True,
                          timeout=timeout, **popen)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode("utf-8", "replace")


def check(path, **popen):
    """`index stats --check`: the file and its band-key invariant sound."""
    return run("stats", path, "--check", **popen)


def as_other_user():
    """A preexec_fn that makes root an ordinary user, for whom file modes
    hold; None when the test already runs as one."""
    if os.geteuid() != 0:
        return None

    def drop():
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    return drop


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


def stats_of(err):
    return json.loads(err.splitlines()[-1])


def band_keys_of(db):
    """Every (band, key, doc) of the file, as docs/index.md lays out either
    format: rows of band_keys (1), or 13-byte entries in key_chunks (2)."""
    tables = {r[0] for r in db.execute("SELECT name FROM sqlite_schema WHERE type = 'table'")}
    if "band_keys" in tables:
        return list(db.execute("SELECT band, key, doc FROM band_keys"))
    keys = []
    for band, blob in db.execute("SELECT band, entries FROM key_chunks"):
        for at in range(0, len(blob), 13):
            keys.append((band, int.from_bytes(blob[at:at + 8], "little", signed=True),
                         int.from_bytes(blob[at + 8:at + 13], "little")))
    return keys


def read_index(path):
    """{id: signature as 128 ints}, and the band keys as {(band, key, doc)},
    straight from the file."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        docs = {}
        rowids = {}
        for doc, ident, sig in db.execute("SELECT doc, id, signature FROM documents"):
            docs[ident] = [int.from_bytes(sig[8 * i:8 * i + 8], "little") for i in range(128)]
            rowids[doc] = ident
        keys = {(band, key & collection.MASK, rowids.get(doc))
                for band, key, doc in band_keys_of(db)}
        return docs, keys
    finally:
        db.close()


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def saved_line(ident, sig):
    return json.dumps({"id": ident, "words": 100, "shingles": 98,
                       "signature": "".join("%016x" % v for v in sig)})


def fingerprint_lines(count, seed):
    """Saved-fingerprint lines for `count` documents with random signatures,
    a tenth of them copies of an earlier one with a few slots changed."""
    rng = random.Random(seed)
    sigs, lines = [], []
    for i in range(count):
        if sigs and rng.random() < 0.1:
            sig = list(rng.choice(sigs))
            for slot in rng.sample(range(128), 6):
                sig[slot] = rng.getrandbits(64)
        else:
            sig = [rng.getrandbits(64) for _ in range(128)]
        sigs.append(sig)
        lines.append(json.dumps({"id": "doc-%06d" % i, "words": 100, "shingles": 98,
                                 "signature": "".join("%016x" % v for v in sig)}))
    return sigs, ("\n".join(lines) + "\n").encode()


# A small index written by vorn-text 1.0 (format 1): the sample collection
# added as "docs" from the corpus folder, then fingerprint_lines(60, seed=11),
# then doc-000003 and doc-000017 removed.
FORMAT_1 = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data",
                        "index", "format1.idx.gz")
FORMAT_1_KEYS = ("CREATE TABLE band_keys( band INTEGER NOT NULL, key INTEGER NOT NULL, "
                 "doc INTEGER NOT NULL, PRIMARY KEY(band, key, doc)) WITHOUT ROWID")


def copy_format_1(path):
    with gzip.open(FORMAT_1, "rb") as f, open(path, "wb") as out:
        out.write(f.read())


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-index-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.index = os.path.join(self.dir, "corpus.idx")

    def path(self, name):
        return os.path.join(self.dir, name)


class OperationsTest(TempDirTest):
    @classmethod
    def setUpClass(cls):
        cls.fps = collection.fingerprints(CLI, [DOCS])
        cls.sigs = {p: s for p, _, s in cls.fps}
        cls.names = [p for p, _, _ in cls.fps]
        cls.bands, cls.rows = collection.choose_banding(0.8)

    def model_matches(self, sig, indexed, threshold=0.8):
        """The indexed ids sharing a band with `sig` and at or above the
        threshold, as {id: similarity}."""
        keys = {collection.band_key(sig, b, self.rows) for b in range(self.bands)}
        out = {}
        for ident, other in indexed.items():
            if keys & {collection.band_key(other, b, self.rows) for b in range(self.bands)}:
                s = sum(x == y for x, y in zip(sig, other)) / 128
                if s >= threshold:
                    out[ident] = s
        return out

    def test_add_query_and_the_file_as_another_reader_sees_it(self):
        self.assertEqual(run("create", self.index)[0], 0)
        code, _, err = run("add", self.index, DOCS, "--stats", "--batch", "7")
        self.assertEqual(code, 0, err)
        self.assertEqual(stats_of(err)["added"], len(self.names))
        docs, keys = read_index(self.index)
        self.assertEqual(docs, self.sigs)
        self.assertEqual(keys, {(b, collection.band_key(s, b, self.rows), n)
                                for n, s in self.sigs.items() for b in range(self.bands)})
        with sqlite3.connect(self.index) as db:
            meta = dict(db.execute("SELECT name, value FROM meta"))
        self.assertEqual(meta, {"format": "vorn-text index", "format_version": 2,
                                "bands": 14, "rows": 9, "threshold": 0.8})

        # Added again: nothing changes.
        code, _, err = run("add", self.index, DOCS, "--stats")
        self.assertEqual((code, stats_of(err)["added"], stats_of(err)["already_indexed"]),
                         (0, 0, len(self.names)))

        code, out, _ = run("query", self.index, DOCS)
        self.assertEqual(code, 0)
        results = json_lines(out)
        self.assertEqual([r["id"] for r in results], self.names)
        for r in results:
            got = {m["id"]: m["similarity"] for m in r["matches"]}
            self.assertEqual(got, self.model_matches(self.sigs[r["id"]], self.sigs), r["id"])
            sims = [m["similarity"] for m in r["matches"]]
            self.assertEqual(sims, sorted(sims, reverse=True))

        # The pairs a query finds are the pairs "dedup" finds in the same documents,
        # where dedup pairs each copy (same signature) with the first of its copies
        # only: the same clusters, and every pair dedup reports.
        pairs, clusters, _ = collection.dedup(CLI, [DOCS])
        from_queries = {tuple(sorted((r["id"], m["id"]))) for r in results for m in r["matches"]
                        if m["id"] != r["id"]}
        self.assertLessEqual({tuple(sorted(p)) for p in pairs}, from_queries)
        parent = {}

        def root(x):
            while parent.setdefault(x, x) != x:
                x = parent[x]
            return x
        for a, b in from_queries:
            parent[root(a)] = root(b)
        groups = {}
        for n in parent:
            groups.setdefault(root(n), set()).add(n)
        self.assertEqual(sorted(map(sorted, groups.values())), sorted(map(sorted, clusters)))

    def test_top_k_min_and_exhaustive(self):
        run("create", self.index)
        run("add", self.index, DOCS)
        probe = self.names[0]
        everything = sorted(((sum(x == y for x, y in zip(self.sigs[probe], s)) / 128, -i, n)
                             for i, (n, s) in enumerate(self.sigs.items())), reverse=True)
        code, out, _ = run("query", self.index, "--exhaustive", "--top", "5", probe)
        self.assertEqual(code, 0)
        [r] = json_lines(out)
        self.assertEqual([(m["similarity"], m["id"]) for m in r["matches"]],
                         [(s, n) for s, _, n in everything[:5]])
        # Without --exhaustive the top k come from the candidates when they
        # are k or more, else from everything, as --exhaustive ranks it.
        code, out, _ = run("query", self.index, "--top", "5", probe)
        candidates = self.model_matches(self.sigs[probe], self.sigs, threshold=0.0)
        [r] = json_lines(out)
        if len(candidates) >= 5:
            self.assertLessEqual({m["id"] for m in r["matches"]}, set(candidates))
            self.assertEqual(len(r["matches"]), 5)
        else:
            self.assertEqual([(m["similarity"], m["id"]) for m in r["matches"]],
                             [(s, n) for s, _, n in everything[:5]])
        # --min above the threshold narrows the matches.
        code, out, _ = run("query", self.index, "--min", "0.99", DOCS)
        for r in json_lines(out):
            self.assertTrue(all(m["similarity"] >= 0.99 for m in r["matches"]))
            self.assertIn(r["id"], [m["id"] for m in r["matches"]])

    def test_dedup_against_the_index_and_within_the_run(self):
        run("create", self.index)
        half = self.names[:len(self.names) // 2]
        rest = self.names[len(self.names) // 2:]
        run("add", self.index, *half)
        code, out, err = run("dedup", self.index, "--add", "--stats", *self.names)
        self.assertEqual(code, 0, err)
        results = json_lines(out)
        # The model: each document against the index first, then against the
        # earlier new documents of the run.
        indexed = {n: self.sigs[n] for n in half}
        kept = {}
        expected = []
        for name in self.names:
            sig = self.sigs[name]
            found = self.model_matches(sig, indexed)
            where = True
            if not found:
                found = self.model_matches(sig, kept)
                where = False
            if found:
                best = max(found.values())
                of = next(n for n in (indexed if where else kept) if found.get(n) == best)
                expected.append({"id": name, "status": "duplicate", "of": of,
                                 "similarity": best, "indexed": where})
            else:
                expected.append({"id": name, "status": "new"})
                kept[name] = sig
        self.assertEqual(results, expected)
        self.assertEqual(stats_of(err)["added"], len(kept))
        self.assertTrue(kept and all(n in rest for n in kept))
        docs, _ = read_index(self.index)
        self.assertEqual(set(docs), set(half) | set(kept))
        # Without --add the index is left as it was.
        before = file_digest(self.index)
        code, out, _ = run("dedup", self.index, *self.names)
        self.assertTrue(all(r["status"] == "duplicate" and r["indexed"] for r in json_lines(out)))
        self.assertEqual(file_digest(self.index), before)

    def test_report_of_a_run_against_the_index(self):
        run("create", self.index)
        # Against an empty index the page is the page of a run without one,
        # but for the line naming the run.
        page, plain = self.path("index.html"), self.path("plain.html")
        code, _, err = run("dedup", self.index, "--report", page, *self.names)
        self.assertEqual(code, 0, err)
        proc = subprocess.run([CLI, "dedup", "--show", "removed", "--stats", "--report", plain,
                               *self.names], capture_output=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)

        def without_run_line(path):
            with open(path, encoding="utf-8") as f:
                return [line for line in f if not line.startswith('<p class="note">Inputs:')]
        self.assertEqual(without_run_line(page), without_run_line(plain))
        # Indexed documents are kept and named as such; the index keeps no
        # text to show for them. Ids from outside are escaped.
        ids = ["<b>kept</b>", "<script>x</script>", "plain"]
        body = "the same words stand in every copy of this short text " * 4
        data = self.path("docs.jsonl")
        with open(data, "w") as f:
            for ident in ids:
                f.write(json.dumps({"id": ident, "text": body}) + "\n")
        hostile = self.path("hostile.idx")
        run("create", hostile)
        run("add", hostile, "--jsonl", "--id-field", "id", "--text-field", "text", data)
        code, out, err = run("dedup", hostile, "--jsonl", "--id-field", "id", "--text-field",
                             "text", "--report", page, data)
        self.assertEqual(code, 0, err)
        self.assertEqual([r["indexed"] for r in json_lines(out)], [True] * 3)
        with open(page, encoding="utf-8") as f:
            html = f.read()
        self.assertIn('data-count="removed" data-value="3"', html)
        self.assertIn("&lt;b&gt;kept&lt;/b&gt; (indexed) <i>kept</i>", html)
        self.assertIn("the index keeps no texts", html)
        self.assertIn(body.strip().split(" ")[0], html)  # the run's texts read back
        self.assertNotIn("<script>x", html)
        self.assertNotIn("<b>kept</b> (indexed)", html)
        # A page that would replace the index is refused before the run.
        before = file_digest(self.index)
        code, _, err = run("dedup", self.index, "--add", "--report", self.index, *self.names)
        self.assertEqual(code, 2, err)
        self.assertIn("the report is also the index", err)
        self.assertEqual(file_digest(self.index), before)

    def test_remove_replace_and_settings(self):
        self.assertEqual(run("create", self.index, "--bands", "20", "--rows", "5")[0], 0)
        run("add", self.index, DOCS)
        gone = self.names[:3]
        code, _, err = run("remove", self.index, *gone, "nonexistent-id")
        self.assertEqual(code, 1)
        self.assertIn("nonexistent-id: not in the index", err)
        docs, keys = read_index(self.index)
        self.assertEqual(set(docs), set(self.names[3:]))
        self.assertEqual(len(keys), 20 * len(docs))
        code, out, _ = run("query", self.index, gone[0])
        self.assertEqual(json.loads(out)["matches"], [])
        self.assertEqual(run("remove", self.index, "--from", "-", stdin=("\n".join(self.names[3:6]) + "\n").encode())[0], 0)

        # --replace puts a new signature under an existing id.
        other = os.path.join(self.dir, "other.txt")
        with open(other, "w") as f:
            f.write("wholly different words for this one\n")
        saved = os.path.join(self.dir, "saved.jsonl")
        line = json.loads(subprocess.run([CLI, "fingerprint", other], capture_output=True).stdout)
        line["path"] = self.names[10]
        with open(saved, "w") as f:
            f.write(json.dumps(line) + "\n")
        code, _, err = run("add", self.index, "--fingerprints", saved, "--stats")
        self.assertEqual(stats_of(err)["already_indexed"], 1)
        # The same id twice in one run, and in one batch: the last one stays.
        first = dict(line, signature=subprocess.run(
            [CLI, "fingerprint", self.names[20]], capture_output=True).stdout.decode().split('"signature":"')[1][:2048])
        with open(saved, "w") as f:
            f.write(json.dumps(first) + "\n" + json.dumps(line) + "\n")
        code, _, err = run("add", self.index, "--fingerprints", saved, "--replace", "--stats")
        self.assertEqual((code, stats_of(err)["replaced"]), (0, 2))
        docs, keys = read_index(self.index)
        self.assertEqual(hex(docs[self.names[10]][0]), hex(int(line["signature"][:16], 16)))
        self.assertEqual(keys, {(b, collection.band_key(s, b, 5), n)
                                for n, s in docs.items() for b in range(20)})

        # Settings other than the index's are refused, with both named: the
        # asked threshold with the banding it gives, the index's with its own.
        before = file_digest(self.index)
        for args, asked in [
                (("add", self.index, DOCS, "-t", "0.9"), "threshold 0.9 (%d bands of %d rows)"
                 % collection.choose_banding(0.9)),
                (("query", self.index, DOCS, "--bands", "14", "--rows", "9"), "14 bands of 9 rows"),
                (("dedup", self.index, "--add", DOCS, "-t", "0.7", "--bands", "3", "--rows", "7"),
                 "threshold 0.7, 3 bands of 7 rows")]:
            code, _, err = run(*args)
            self.assertEqual(code, 1, args)
            self.assertIn("built with threshold 0.8, 20 bands of 5 rows, not the asked %s;" % asked,
                          err)
        self.assertEqual(run("add", self.index, DOCS, "--bands", "20", "--rows", "5")[0], 0)
        code, _, err = run("create", self.index)
        self.assertEqual((code, "already exists" in err), (1, True))
        code, out, _ = run("stats", self.index)
        st = json.loads(out)
        self.assertEqual((st["documents"], st["band_keys"], st["bands"], st["rows"]),
                         (len(self.names), 20 * len(self.names), 20, 5))
        self.assertNotEqual(file_digest(self.index), before)

    def test_leaves_no_files_beside_the_index(self):
        # A create killed midway left its temporaries; the next create of the
        # same file clears those of processes that are gone, and only those.
        gone = subprocess.Popen(["true"])
        gone.wait()
        stale = ["corpus.idx.tmp-%d-0123abcd%s" % (gone.pid, ext) for ext in ("", "-wal", "-journal")]
        kept = ["corpus.idx.tmp-%d-0123abcd" % os.getpid(), "corpus.idx.tmp-%d-0123abcd-x" % gone.pid,
                "corpus.idx.tmp-%d-0123abcg" % gone.pid, "other.idx.tmp-%d-0123abcd" % gone.pid]
        for name in stale + kept:
            open(self.path(name), "wb").close()
        self.assertEqual(run("create", self.index)[0], 0)
        expected = sorted(["corpus.idx"] + kept)
        self.assertEqual(sorted(os.listdir(self.dir)), expected)
        # Writers and readers leave no -wal or -shm once they are done.
        for args in [("add", self.index, DOCS), ("query", self.index, DOCS), ("stats", self.index),
                     ("dedup", self.index, DOCS), ("dedup", self.index, "--add", DOCS),
                     ("remove", self.index, self.names[0])]:
            code, _, err = run(*args)
            self.assertEqual(code, 0, (args, err))
            self.assertEqual(sorted(os.listdir(self.dir)), expected, args)

    def test_the_index_is_never_an_output(self):
        """An output (-o, or standard output redirected into a file) that is
        the index, reached by any name, is refused before anything is written:
        the index keeps every document, nothing is left in its log."""
        run("create", self.index)
        run("add", self.index, *self.names[:10])
        os.symlink(os.path.basename(self.index), self.path("link.idx"))
        before = file_digest(self.index)
        doc = self.names[20]
        cases = [("query", self.index, "-o", self.index, doc),
                 ("query", self.path("link.idx"), "-o", self.index, doc),
                 ("dedup", self.index, "-o", self.path("link.idx"), doc),
                 ("dedup", self.index, "--add", "-o", self.index, doc),
                 ("dedup", self.path("link.idx"), "--add", "-o", self.path("link.idx"), doc),
                 ("dedup", self.index, "--add", "-o", self.index + "-wal", doc)]
        for args in cases:
            code, out, err = run(*args)
            self.assertEqual(code, 2, (args, err))
            self.assertIn("the output is also the index", err, args)
            self.assertEqual(file_digest(self.index), before, args)
            self.assertEqual(sorted(os.listdir(self.dir)), ["corpus.idx", "link.idx"], args)
        for args in [("query", self.index, doc), ("dedup", self.index, "--add", doc)]:
            with open(self.index, "ab") as stdout:
                proc = subprocess.run([CLI, "index", *args], stdout=stdout, stderr=subprocess.PIPE)
            self.assertEqual(proc.returncode, 2, args)
            self.assertEqual(file_digest(self.index), before, args)
        self.assertEqual(check(self.index)[0], 0)
        self.assertEqual(set(read_index(self.index)[0]), set(self.names[:10]))

    def test_statistics_that_cannot_be_written_fail_the_run(self):
        run("create", self.index)
        doc = self.names[0]
        for args in [("add", self.index, doc), ("query", self.index, doc), ("dedup", self.index, doc),
                     ("dedup", self.index, "--add", doc), ("remove", self.index, doc)]:
            with open("/dev/full", "wb") as full:
                proc = subprocess.run([CLI, "index", *args, "--stats"], stdout=subprocess.DEVNULL,
                                      stderr=full)
            self.assertEqual(proc.returncode, 1, args)

    def test_usage_errors(self):
        run("create", self.index)
        for args in [[], ["frobnicate", self.index], ["create"], ["create", self.index, "x"],
                     ["add", self.index], ["query", self.index, DOCS, "--add"],
                     ["query", self.index, DOCS, "--min", "2"], ["stats", self.index, "--top", "3"],
                     ["create", self.path("x.idx"), "-t", "0"], ["dedup", self.index, DOCS, "--batch", "5"],
                     ["remove", self.index]]:
            code, _, err = run(*args)
            self.assertEqual(code, 2, (args, err))
            self.assertTrue(err.startswith("vorn-text:"), (args, err))
        self.assertFalse(os.path.exists(self.path("x.idx")))


class RandomizedTest(TempDirTest):
    """Adds, replaces and removes with ids repeated within and across small
    batches, against a model; after every step the file holds exactly the
    model's documents, each with its own key in every band, and `stats
    --check` says so."""

    def apply(self, model, records, replace, batch):
        saved = self.path("batch.jsonl")
        with open(saved, "w") as f:
            f.write("".join(saved_line(i, sig) + "\n" for i, sig in records))
        args = ["add", self.index, "--fingerprints", saved, "--batch", str(batch)]
        code, _, err = run(*(args + ["--replace"] if replace else args))
        self.assertEqual(code, 0, err)
        for ident, sig in records:
            if replace or ident not in model:
                model[ident] = sig

    def verify(self, model, step):
        code, _, err = check(self.index)
        self.assertEqual(code, 0, (step, err))
        docs, keys = read_index(self.index)
        self.assertEqual(docs, model, step)
        bands, rows = collection.choose_banding(0.8)
        self.assertEqual(keys, {(b, collection.band_key(s, b, rows), n)
                                for n, s in model.items() for b in range(bands)}, step)
        # Each signature finds every id it is indexed under.
        with open(self.path("q.jsonl"), "w") as f:
            f.write("".join(saved_line(n, s) + "\n" for n, s in model.items()))
        code, out, err = run("query", self.index, "--fingerprints", self.path("q.jsonl"))
        self.assertEqual(code, 0, (step, err))
        for r in json_lines(out):
            self.assertLessEqual({n for n, s in model.items() if s == model[r["id"]]},
                                 {m["id"] for m in r["matches"]}, step)

    def test_random_operations_keep_one_key_per_band(self):
        rng = random.Random(int(os.environ.get("VORN_TEST_SEED", "11")))
        texts = [[rng.getrandbits(64) for _ in range(128)] for _ in range(5)]
        run("create", self.index)
        model = {}
        # The same id thrice in one batch, another id with the text of the
        # second: the last record of each id stays, the others leave nothing.
        self.apply(model, [("x", texts[0]), ("x", texts[1]), ("y", texts[1]), ("x", texts[2])],
                   True, 10)
        self.verify(model, "x x y x")
        ids = ["x", "y", "z", "w"]
        for step in range(30):
            what = rng.random()
            if what < 0.25 and model:
                gone = rng.sample(ids, rng.randint(1, 2))
                code, _, err = run("remove", self.index, *gone)
                self.assertEqual(code, 0 if all(g in model for g in gone) else 1, err)
                for g in gone:
                    model.pop(g, None)
            else:
                records = [(rng.choice(ids), rng.choice(texts)) for _ in range(rng.randint(1, 7))]
                self.apply(model, records, what < 0.8, rng.randint(1, 3))
            self.verify(model, step)

    def test_a_load_of_many_commits_ends_in_one_run(self):
        # Sixty commits of one document: during the load runs merge sixteen
        # at a time, and the final merge takes the fifteen left side by side.
        rng = random.Random(5)
        run("create", self.index)
        model = {}
        self.apply(model, [("d%02d" % i, [rng.getrandbits(64) for _ in range(128)])
                           for i in range(60)], False, 1)
        self.verify(model, "load")
        code, out, err = run("stats", self.index)
        self.assertEqual((code, json.loads(out)["runs"]), (0, 1), err)
        self.assertFalse(os.path.exists(self.index + "-wal"))


class PlacesTest(TempDirTest):
    """Odd names, symbolic links and read-only places: the file named is the
    one used, and nothing is created beside it that is not removed."""

    def names_in(self, folder):
        return sorted(os.listdir(folder))

    def test_names_links_and_read_only_places(self):
        doc = os.path.join(DOCS, sorted(os.listdir(DOCS))[0])
        # Names SQLite would take for URIs or their parts, relative and
        # absolute: each is the file of that name.
        for name in ["file:u.idx", "file:v.idx?mode=memory", "%41.idx", "a#b?c.idx"]:
            for given in [name, self.path(name)]:
                code, _, err = run("create", given, cwd=self.dir)
                self.assertEqual(code, 0, (given, err))
                self.assertEqual(self.names_in(self.dir), [name], given)
                for args in [("add", given, DOCS), ("query", given, doc), ("remove", given, doc),
                             ("stats", given, "--check")]:
                    code, out, err = run(*args, cwd=self.dir)
                    self.assertEqual(code, 0, (args, err))
                    self.assertEqual(self.names_in(self.dir), [name], args)
                self.assertEqual(json.loads(out)["documents"], len(os.listdir(DOCS)) - 1)
                os.remove(self.path(name))

        # Through a symbolic link (and a link to a link), the file it names.
        run("create", self.index)
        os.symlink("corpus.idx", self.path("link.idx"))
        os.symlink(self.path("link.idx"), self.path("link2.idx"))
        for args in [("add", "link2.idx", DOCS), ("query", "link.idx", doc),
                     ("dedup", "link2.idx", "--add", doc), ("stats", "link.idx", "--check")]:
            code, out, err = run(*args, cwd=self.dir)
            self.assertEqual(code, 0, (args, err))
            self.assertEqual(self.names_in(self.dir), ["corpus.idx", "link.idx", "link2.idx"], args)
        self.assertEqual(len(read_index(self.index)[0]), len(os.listdir(DOCS)))

        # A read-only file in a folder open to all, and a file open to all in
        # a read-only folder: read, and left exactly as they were.
        os.chmod(self.dir, 0o755)
        user = as_other_user()
        for folder, file_mode, folder_mode in [("rw", 0o444, 0o777), ("ro", 0o666, 0o555)]:
            os.mkdir(self.path(folder))
            index = os.path.join(self.path(folder), "corpus.idx")
            shutil.copy(self.index, index)
            os.chmod(index, file_mode)
            os.chmod(self.path(folder), folder_mode)
            self.addCleanup(os.chmod, self.path(folder), 0o755)
            before = file_digest(index)
            for args, want in [(("query", index, doc), 0), (("stats", index, "--check"), 0),
                               (("dedup", index, doc), 0), (("add", index, doc), 1),
                               (("dedup", index, "--add", doc), 1), (("remove", index, doc), 1)]:
                code, out, err = run(*args, preexec_fn=user)
                self.assertEqual(code, want, (folder, args, err))
                if want:
                    self.assertIn("read-only", err, args)
                self.assertEqual(self.names_in(self.path(folder)), ["corpus.idx"], (folder, args))
                self.assertEqual(file_digest(index), before, (folder, args))
            code, out, _ = run("query", index, doc, preexec_fn=user)
            self.assertEqual(json.loads(out)["matches"][0]["id"], doc)


class ResourceTest(TempDirTest):
    """A file cut short while it is read, memory running out while adding:
    an error and status 1, never a signal, and nothing left behind."""

    def test_file_cut_short_and_memory_running_out(self):
        sigs, data = fingerprint_lines(20000, seed=9)
        saved = self.path("saved.jsonl")
        with open(saved, "wb") as f:
            f.write(data)
        queries = self.path("queries.jsonl")
        with open(queries, "wb") as f:
            f.write(b"".join(data.splitlines(True)[:40]))
        run("create", self.index)
        self.assertEqual(run("add", self.index, "--fingerprints", saved, "-q")[0], 0)
        rng = random.Random(4)
        for attempt in range(4):
            cut = self.path("cut.idx")
            shutil.copy(self.index, cut)
            child = subprocess.Popen([CLI, "index", "query", cut, "--exhaustive", "-q",
                                      "--fingerprints", queries], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
            time.sleep(rng.uniform(0.05, 0.25))
            os.truncate(cut, os.path.getsize(cut) // rng.choice([2, 3, 5]))
            err = child.communicate(timeout=120)[1].decode()
            self.assertIn(child.returncode, (0, 1), err)
            if child.returncode:
                self.assertIn("damaged index", err)
            os.remove(cut)

        # Out of memory at several points of an add (and of a dedup --add
        # with an output): status 1, the index whole, no temporaries. Not
        # under a sanitizer, whose runtime cannot live within the limits.
        if UNDER_SANITIZER:
            return
        small = self.path("small.idx")
        out = self.path("out.jsonl")
        messages = set()
        for limit_mb in [40, 60, 90, 130, 180]:
            for args in [("add", small, "--fingerprints", saved, "--batch", "20000"),
                         ("dedup", small, "--add", "--fingerprints", saved, "--batch", "20000",
                          "-o", out)]:
                for leftover in [small, out]:
                    if os.path.exists(leftover):
                        os.remove(leftover)
                run("create", small)
                with open(out, "w") as f:
                    f.write("old\n")
                listing = sorted(os.listdir(self.dir))

                def limit(limit=limit_mb << 20):
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
                code, _, err = run(*args, "-q", "-j", "2", preexec_fn=limit)
                self.assertIn(code, (0, 1), (limit_mb, args, err))
                if code:
                    messages.add(err.strip().split(": ")[-1])
                    self.assertEqual(open(out).read(), "old\n")
                self.assertEqual(sorted(os.listdir(self.dir)), listing, (limit_mb, args))
                self.assertEqual(check(small)[0], 0, (limit_mb, args))
        self.assertIn("out of memory", messages)


class InterruptTest(TempDirTest):
    """A writer killed at random moments leaves a sound file holding whole
    batches, which a reader can use meanwhile and a re-run completes."""

    COUNT = 20000
    BATCH = 700

    def check_sound(self, ids, whole_batches):
        with sqlite3.connect("file:%s?mode=ro" % self.index, uri=True) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            count = db.execute("SELECT count(*) FROM documents").fetchone()[0]
            # Every document with its 14 band keys, and no key without its document.
            rows = {r[0] for r in db.execute("SELECT doc FROM documents")}
            keys = band_keys_of(db)
            per_doc = {}
            for band, _, doc in keys:
                per_doc.setdefault(doc, set()).add(band)
            self.assertEqual(len(keys), 14 * count)
            self.assertEqual({d for d, bands in per_doc.items() if len(bands) == 14}, rows)
            got = [r[0] for r in db.execute("SELECT id FROM documents ORDER BY doc")]
        self.assertEqual(got, ids[:count])  # documents go in, in order
        if whole_batches:
            self.assertTrue(count % self.BATCH == 0 or count == len(ids), count)
        return count

    def test_kill_at_random_points_then_finish(self):
        sigs, data = fingerprint_lines(self.COUNT, seed=3)
        saved = self.path("saved.jsonl")
        with open(saved, "wb") as f:
            f.write(data)
        ends = [i + 1 for i, b in enumerate(data) if b == 0x0A]
        ids = ["doc-%06d" % i for i in range(self.COUNT)]
        run("create", self.index)
        add = [CLI, "index", "add", self.index, "--fingerprints", "--batch", str(self.BATCH),
               "-j", "2", "-q"]
        rng = random.Random(int(os.environ.get("VORN_TEST_SEED", "5")))
        counts = [0]
        for attempt in range(8):
            # The lines go in at the test's pace, so that the kill lands
            # wherever the draw says, however fast the writer is.
            child = subprocess.Popen(add + ["-"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            upto = min(self.COUNT - 1, counts[-1] + rng.randrange(self.COUNT // 6))
            child.stdin.write(data[:ends[upto]])
            child.stdin.flush()
            time.sleep(rng.uniform(0.0, 0.3))
            if attempt == 0:
                # Readers go on while the writer writes.
                code, out, err = run("stats", self.index)
                self.assertEqual(code, 0, err)
                code, _, err = run("query", self.index, "--fingerprints", saved, "--top", "1")
                self.assertEqual(code, 0, err)
            child.send_signal(signal.SIGINT if attempt == 3 else signal.SIGKILL)
            try:
                child.stdin.close()
            except BrokenPipeError:
                pass
            err = child.stderr.read()
            child.stderr.close()
            child.wait(timeout=120)
            if attempt == 3:
                self.assertEqual(child.returncode, 130, err)
                self.assertIn(b"interrupted", err)
            counts.append(self.check_sound(ids, whole_batches=attempt < 3))
        self.assertEqual(subprocess.run(add + [saved]).returncode, 0)
        self.assertEqual(self.check_sound(ids, False), self.COUNT)
        print("\ndocuments after each kill: %s" % counts[1:], file=sys.stderr)
        docs, _ = read_index(self.index)
        self.assertEqual([docs[i] for i in ids], sigs)


class FormatsTest(TempDirTest):
    """Format 1 files are read and written as they are, upgrade on request,
    and give the answers of format 2 before and after."""

    def setUp(self):
        super().setUp()
        sigs, data = fingerprint_lines(90, seed=11)  # the fixture's 60, then 30 more
        lines = data.decode().splitlines(keepends=True)
        self.saved = self.path("saved.jsonl")
        self.more = self.path("more.jsonl")
        with open(self.saved, "w") as f:
            f.writelines(lines)
        with open(self.more, "w") as f:
            f.writelines(lines[60:])

    def run_in_corpus(self, *args):
        code, out, err = run(*args, cwd=CORPUS)
        self.assertEqual(code, 0, (args, err))
        return out

    def answers(self, path):
        return [self.run_in_corpus("query", path, "docs"),
                self.run_in_corpus("query", path, "--fingerprints", self.saved),
                self.run_in_corpus("query", path, "--fingerprints", self.saved, "--top", "3",
                                   "--min", "0.5"),
                self.run_in_corpus("dedup", path, "--fingerprints", self.saved),
                self.run_in_corpus("dedup", path, "docs")]

    def format_of(self, path):
        return json.loads(self.run_in_corpus("stats", path, "--check"))["format_version"]

    def test_format_1_reads_writes_and_upgrades_to_the_same_answers(self):
        old, up, fresh = self.path("old.idx"), self.path("up.idx"), self.path("fresh.idx")
        copy_format_1(old)
        copy_format_1(up)
        # The fixture's history, in the current format.
        self.run_in_corpus("create", fresh)
        self.run_in_corpus("add", fresh, "docs")
        _, first_60 = fingerprint_lines(60, seed=11)
        with open(self.path("first.jsonl"), "wb") as f:
            f.write(first_60)
        self.run_in_corpus("add", fresh, "--fingerprints", self.path("first.jsonl"))
        self.run_in_corpus("remove", fresh, "doc-000003", "doc-000017")
        self.assertEqual((self.format_of(old), self.format_of(fresh)), (1, 2))
        expected = self.answers(fresh)
        self.assertTrue(any('"matches":[{' in line for line in expected[0].splitlines()))
        self.assertIn('"status":"duplicate"', expected[3])
        self.assertIn('"status":"new"', expected[3])
        self.assertEqual(self.answers(old), expected)
        self.assertEqual(read_index(old), read_index(fresh))

        code, _, err = run("upgrade", up)
        self.assertEqual((code, err.strip()), (0, "vorn-text: %s: upgraded from format 1 to 2" % up))
        self.assertEqual(self.format_of(up), 2)
        self.assertEqual(self.answers(up), expected)
        self.assertEqual(read_index(up), read_index(old))
        before = file_digest(up)
        code, _, err = run("upgrade", up)
        self.assertEqual((code, err.strip()), (0, "vorn-text: %s: already in format 2" % up))
        self.assertEqual(file_digest(up), before)

        # Writing keeps each file in its format, with the same answers.
        for path in (old, up, fresh):
            self.run_in_corpus("add", path, "--fingerprints", self.more, "--batch", "4")
            self.run_in_corpus("add", path, "--replace", "--fingerprints", self.more)
            self.run_in_corpus("remove", path, "doc-000061", "docs/" + sorted(os.listdir(DOCS))[0])
        self.assertEqual([self.format_of(p) for p in (old, up, fresh)], [1, 2, 2])
        expected = self.answers(fresh)
        self.assertEqual(self.answers(old), expected)
        self.assertEqual(self.answers(up), expected)
        self.assertEqual(read_index(old), read_index(fresh))

    def test_upgrade_refuses_what_it_cannot_write(self):
        path = self.path("old.idx")
        copy_format_1(path)
        before = file_digest(path)
        code, _, err = run("upgrade", path, "-t", "0.9")
        self.assertEqual(code, 1, err)
        self.assertIn("built with threshold 0.8", err)
        os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o755)
        code, _, err = run("upgrade", path, preexec_fn=as_other_user())
        self.assertEqual(code, 1, err)
        self.assertIn("cannot write", err)
        self.assertEqual(file_digest(path), before)


class ForeignFilesTest(TempDirTest):
    """Whatever file is given as an index, a clear error and the file as it
    was; never a crash."""

    def format_1(self, name, changes=()):
        path = self.path(name)
        copy_format_1(path)
        with sqlite3.connect(path) as db:
            for sql in changes:
                db.execute(sql)
        db.close()
        return path

    def make_index(self, name, changes=()):
        path = self.path(name)
        self.assertEqual(run("create", path)[0], 0)
        self.assertEqual(run("add", path, DOCS)[0], 0)
        if changes:
            db = sqlite3.connect(path)
            with db:
                for sql in changes:
                    db.execute(sql)
            db.close()
        return path

    def test_every_action_refuses_without_changing_the_file(self):
        cases = []

        def raw(name, data, why):
            with open(self.path(name), "wb") as f:
                f.write(data)
            cases.append((self.path(name), why))

        raw("empty.idx", b"", "too short to be an SQLite database")
        raw("text.idx", b"just some text\n" * 20, "not an SQLite database")
        raw("header-only.idx", b"SQLite format 3\0" + bytes(84), "not a vorn-text index")
        os.mkdir(self.path("folder.idx"))
        cases.append((self.path("folder.idx"), "not a file"))
        cases.append((self.path("missing.idx"), "no such index"))

        foreign = self.path("foreign.db")
        with sqlite3.connect(foreign) as db:
            db.execute("CREATE TABLE documents(id TEXT, signature BLOB)")
            db.execute("INSERT INTO documents VALUES('a', x'00')")
        cases.append((foreign, "an SQLite database, but not a vorn-text index"))
        ours_empty = self.path("no-meta.idx")
        with sqlite3.connect(ours_empty) as db:
            db.execute("PRAGMA application_id = 1987015278")
            db.execute("CREATE TABLE t(x)")
        cases.append((ours_empty, "not a vorn-text index"))

        cases += [
            (self.make_index("newer.idx", ["UPDATE meta SET value = 3 WHERE name = 'format_version'"]),
             "index format version 3 is newer"),
            (self.make_index("older.idx", ["UPDATE meta SET value = 1 WHERE name = 'format_version'"]),
             "names format version 1, its tables are those of version 2"),
            (self.make_index("two-formats.idx", [FORMAT_1_KEYS]), "band keys of two formats"),
            (self.make_index("no-runs.idx", ["DROP TABLE runs"]), "it has no table runs"),
            (self.make_index("no-bands.idx", ["DELETE FROM meta WHERE name = 'bands'"]),
             "damaged index: its meta table"),
            (self.make_index("bad-rows.idx", ["UPDATE meta SET value = 200 WHERE name = 'rows'"]),
             "damaged index: its meta table"),
            (self.make_index("trigger.idx", [
                "CREATE TRIGGER t AFTER INSERT ON documents BEGIN DELETE FROM meta; END"]),
             "holds triggers or views"),
            (self.make_index("no-keys.idx", ["DROP TABLE key_chunks"]), "it has no table key_chunks"),
            # A view in a table's place that never ends: refused before it is read.
            (self.make_index("endless.idx", [
                "DROP TABLE meta",
                "CREATE VIEW meta AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n)"
                " SELECT 'format' AS name, i AS value FROM n"]), "holds triggers or views"),
            (self.make_index("extra-table.idx", ["CREATE TABLE notes(x)"]),
             "its table notes is not one docs/index.md defines"),
            (self.make_index("extra-index.idx", ["CREATE INDEX by_doc ON key_chunks(band)"]),
             "its index by_doc is not one docs/index.md defines"),
            # A format-1 file must have format 1's tables and nothing else.
            (self.format_1("newer-1.idx", ["UPDATE meta SET value = 2 WHERE name = 'format_version'"]),
             "names format version 2, its tables are those of version 1"),
            (self.format_1("trigger-1.idx", [
                "CREATE TRIGGER t AFTER INSERT ON band_keys BEGIN DELETE FROM meta; END"]),
             "holds triggers or views"),
            (self.format_1("view-1.idx", ["DROP TABLE band_keys",
                                          "CREATE VIEW band_keys AS SELECT 1 AS band, 2 AS key, 3 AS doc"]),
             "holds triggers or views"),
            (self.format_1("extra-index-1.idx", ["CREATE INDEX by_doc ON band_keys(doc)"]),
             "its index by_doc is not one docs/index.md defines"),
        ]
        os.mkfifo(self.path("fifo.idx"))
        cases.append((self.path("fifo.idx"), "not a file"))
        if os.path.exists("/proc/kmsg"):
            # Reports no size, and as root would be read (and consumed) for ever.
            cases.append(("/proc/kmsg", "not a vorn-text index"))
        # A real index, cut short or with a page overwritten.
        whole = self.make_index("whole.idx")
        with open(whole, "rb") as f:
            data = f.read()
        raw("truncated.idx", data[:len(data) // 2 + 100], "")
        # Pages 2 and 3: the first map of pages, and a table.
        raw("overwritten.idx", data[:8192] + os.urandom(16384) + data[24576:], "")

        doc = os.path.join(DOCS, sorted(os.listdir(DOCS))[0])
        listing = sorted(os.listdir(self.dir))
        for path, why in cases:
            before = file_digest(path) if os.path.isfile(path) and path.startswith(self.dir) else None
            for args in [("stats", path), ("query", path, doc), ("add", path, doc),
                         ("remove", path, "x"), ("dedup", path, "--add", doc)]:
                code, _, err = run(*args, timeout=30)
                self.assertGreaterEqual(code, 0, (args, err))  # not killed by a signal
                if why:
                    self.assertEqual(code, 1, (args, err))
                    self.assertIn(why, err, args)
                self.assertTrue(code == 0 or err.startswith("vorn-text: " + path), (args, err))
                if before is not None and code != 0:
                    self.assertEqual(file_digest(path), before, args)
                    # Nor a -wal or -shm beside it.
                    self.assertEqual(sorted(os.listdir(self.dir)), listing, args)
            if before is None:
                self.assertEqual(os.path.isdir(path), path.endswith("folder.idx"))

    def test_damaged_signature_rows_are_reported(self):
        path = self.make_index("short-sig.idx", [
            "UPDATE documents SET signature = x'0102' WHERE doc = 1"])
        code, _, err = run("query", path, "--exhaustive", DOCS)
        self.assertEqual(code, 1)
        self.assertIn("damaged index: document row 1 has no valid id or 1024-byte signature", err)
        code, _, err = run("query", path, os.path.join(DOCS, sorted(os.listdir(DOCS))[0]))
        self.assertEqual(code, 1)
        self.assertIn("document row 1", err)

    def test_damaged_band_keys_are_reported(self):
        """Chunks cut short or out of order: queries answer without them,
        and what must read them whole says the index is damaged."""
        first = os.path.join(DOCS, sorted(os.listdir(DOCS))[0])
        for name, sql in [("cut.idx", "UPDATE key_chunks SET entries = substr(entries, 1, 20)"),
                          ("unsorted.idx", "UPDATE key_chunks SET entries = "
                           "substr(entries, 14) || substr(entries, 1, 13)")]:
            path = self.make_index(name, [sql])
            code, _, err = check(path)
            self.assertEqual(code, 1, name)
            self.assertIn("damaged index: a chunk of band keys of run 1 does not decode", err)
            code, out, err = run("query", path, DOCS)
            self.assertEqual(code, 0, err)
            self.assertEqual(len(json_lines(out)), len(os.listdir(DOCS)))
            code, _, err = run("remove", path, first)
            self.assertEqual(code, 1, name)
            self.assertIn("damaged index: a chunk of band keys does not decode", err)


if __name__ == "__main__":
    unittest.main()
