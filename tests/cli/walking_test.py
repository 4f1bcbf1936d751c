#!/usr/bin/env python3
"""Which files a run reads and in what order (hidden entries, --glob,
--exclude, --files-from), what dedup keeps of a folder (--write-kept,
--copy-kept, --link-kept), and the index's --top, threshold advice and
summary line: one table of command lines per subject, each with what it
must give.

VORN_TEXT_CLI names the program. Pass a suite name to run one suite.
"""
import json
import os
import pty
import random
import shutil
import subprocess
import tempfile
import unittest

CLI = os.environ.get("VORN_TEXT_CLI", "vorn-text")


def words(seed, n=60):
    rng = random.Random(seed)
    return " ".join(f"w{seed}x{rng.randrange(10**6)}" for _ in range(n)) + "\n"


A, B, C = words(1), words(2), words(3)

# The tree every walking case starts from: copies of A in hidden places and
# in sub/c.md, and two texts of their own.
TREE = {
    "d/a.txt": A,
    "d/b.txt": B,
    "d/.hidden.txt": A,
    "d/.git/objects/o.txt": A,
    "d/.cache/x.txt": A,
    "d/sub/c.md": A,
    "d/sub/z.txt": C,
    "d/sub/deep/y.txt": words(4),
    "e/z.txt": words(5),
    "n/odd\nname.txt": words(6),
}
VISIBLE = ["d/a.txt", "d/b.txt", "d/sub/c.md", "d/sub/deep/y.txt", "d/sub/z.txt"]
KEPT = ["d/a.txt", "d/b.txt", "d/sub/deep/y.txt", "d/sub/z.txt"]

# (command line, standard input, what it must give). "paths": the documents
# fingerprinted, in order; "removed": dedup's (removed, kept) pairs; "list":
# the lines of kept.txt; "tree": the files under out/ with their texts;
# "status" (default 0) and "error", a part of standard error.
WALK_CASES = [
    # Hidden files and folders (.git among them) are left out of a walk...
    (["fingerprint", "d"], b"", {"paths": VISIBLE}),
    (["fingerprint", "./d/"], b"", {"paths": ["./d/" + p[2:] for p in VISIBLE]}),
    # ... and read with --hidden, sorted by name bytes ("." before "a").
    (["fingerprint", "--hidden", "d"], b"",
     {"paths": ["d/.cache/x.txt", "d/.git/objects/o.txt", "d/.hidden.txt"] + VISIBLE}),
    # A hidden file or folder named on the command line is read.
    (["fingerprint", "d/.hidden.txt", "d/.cache"], b"",
     {"paths": ["d/.hidden.txt", "d/.cache/x.txt"]}),
    # Walk order: the PATHs as given, a subfolder where its name falls.
    (["fingerprint", "d/sub", "d/a.txt"], b"",
     {"paths": ["d/sub/c.md", "d/sub/deep/y.txt", "d/sub/z.txt", "d/a.txt"]}),
    # --glob: files only; without "/" the name at any depth, with "/" the
    # path below the folder given, "*" stopping at "/", "**/" spanning.
    (["fingerprint", "--glob", "*.txt", "d"], b"",
     {"paths": ["d/a.txt", "d/b.txt", "d/sub/deep/y.txt", "d/sub/z.txt"]}),
    (["fingerprint", "--glob", "sub/*.txt", "d"], b"", {"paths": ["d/sub/z.txt"]}),
    (["fingerprint", "--glob", "sub/**/*.txt", "d"], b"",
     {"paths": ["d/sub/deep/y.txt", "d/sub/z.txt"]}),
    (["fingerprint", "--glob", "[ab].*", "--glob", "*.md", "d"], b"",
     {"paths": ["d/a.txt", "d/b.txt", "d/sub/c.md"]}),
    # --exclude leaves folders out whole and wins over --glob.
    (["fingerprint", "--exclude", "sub", "d"], b"", {"paths": ["d/a.txt", "d/b.txt"]}),
    (["fingerprint", "--glob", "*.txt", "--exclude", "deep", "d"], b"",
     {"paths": ["d/a.txt", "d/b.txt", "d/sub/z.txt"]}),
    (["fingerprint", "--hidden", "--exclude", ".git", "--exclude", "[!.]*.md", "d"], b"",
     {"paths": ["d/.cache/x.txt", "d/.hidden.txt", "d/a.txt", "d/b.txt", "d/sub/deep/y.txt",
                "d/sub/z.txt"]}),
    # Patterns choose among walked files only: a file named is read.
    (["fingerprint", "--glob", "*.md", "d/a.txt", "d"], b"",
     {"paths": ["d/a.txt", "d/sub/c.md"]}),
    # --files-from: after the PATHs, one per line (CR LF too), or NUL-separated
    # when it holds a NUL (names may then hold line feeds); "-" is stdin.
    (["fingerprint", "d/b.txt", "--files-from", "list.txt"], b"",
     {"paths": ["d/b.txt", "d/sub/z.txt", "d/a.txt"]}),
    (["fingerprint", "--files-from", "-"], b"d/sub/z.txt\r\n\r\nd/a.txt",
     {"paths": ["d/sub/z.txt", "d/a.txt"]}),
    (["fingerprint", "--files-from", "-"], b"n/odd\nname.txt\0d/sub\0",
     {"paths": ["n/odd\nname.txt", "d/sub/c.md", "d/sub/deep/y.txt", "d/sub/z.txt"]}),
    (["fingerprint", "--files-from", "-", "-"], b"d/a.txt\n",
     {"status": 2, "error": "standard input can be read only once"}),
    (["fingerprint", "--files-from", "nowhere.txt"], b"",
     {"status": 2, "error": "--files-from nowhere.txt: "}),
    (["dedup", "--files-from", "-"], b"\n\n",
     {"status": 2, "error": "names no path"}),
    # dedup keeps d/a.txt, not a hidden copy of it.
    (["dedup", "--show", "removed", "d"], b"", {"removed": [("d/sub/c.md", "d/a.txt")]}),
    (["dedup", "--show", "removed", "--hidden", "d"], b"",
     {"removed": [(p, "d/.cache/x.txt") for p in
                  ["d/.git/objects/o.txt", "d/.hidden.txt", "d/a.txt", "d/sub/c.md"]]}),
    # What a folder keeps: as a list, a copy, or hard links.
    (["dedup", "-q", "d", "--write-kept", "kept.txt"], b"", {"list": KEPT}),
    (["dedup", "-q", "--files-from", "-", "--write-kept", "kept.txt"], b"d/a.txt\nd/sub\n",
     {"list": ["d/a.txt", "d/sub/deep/y.txt", "d/sub/z.txt"]}),
    (["dedup", "-q", "d", "--copy-kept", "out"], b"",
     {"tree": {p[2:]: TREE[p] for p in KEPT}}),
    # "out/" names the same folder as "out".
    (["dedup", "-q", "d", "--link-kept", "out/"], b"",
     {"tree": {p[2:]: TREE[p] for p in KEPT}, "linked": True}),
    # A named file keeps its path; one climbing out with ".." cannot be placed.
    (["dedup", "-q", "d/sub", "e/z.txt", "--copy-kept", "out"], b"",
     {"tree": {"c.md": A, "deep/y.txt": TREE["d/sub/deep/y.txt"], "z.txt": C,
               "e/z.txt": TREE["e/z.txt"]}}),
    (["dedup", "-q", "d/sub/../a.txt", "e", "--copy-kept", "out"], b"",
     {"status": 1, "error": "climbs out", "tree": None}),
    # Never overwriting: an existing folder is refused before any work, and
    # two kept files with one path leave no folder at all.
    (["dedup", "-q", "d", "--copy-kept", "d/sub"], b"",
     {"status": 2, "error": "exists already"}),
    (["dedup", "-q", "d/sub", "e", "--copy-kept", "out"], b"",
     {"status": 1, "error": "same path, z.txt", "tree": None}),
    (["dedup", "-q", "--jsonl", "d", "--copy-kept", "out"], b"",
     {"status": 2, "error": "places files"}),
]


def run(args, stdin=b"", cwd=None, stderr=subprocess.PIPE):
    proc = subprocess.run([CLI, *args], input=stdin, stdout=subprocess.PIPE, stderr=stderr,
                          cwd=cwd, timeout=300)
    err = proc.stderr.decode("utf-8", "replace") if proc.stderr is not None else ""
    return proc.returncode, proc.stdout, err


def tree_of(root):
    found = {}
    for folder, _, files in os.walk(root):
        for f in files:
            path = os.path.join(folder, f)
            with open(path) as fh:
                found[os.path.relpath(path, root)] = fh.read()
    return found


class WalkingTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-walk-")
        self.addCleanup(shutil.rmtree, self.dir)
        for name, text in TREE.items():
            path = os.path.join(self.dir, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        with open(os.path.join(self.dir, "list.txt"), "w") as f:
            f.write("d/sub/z.txt\n\nd/a.txt\n")

    def test_cases(self):
        for args, stdin, want in WALK_CASES:
            with self.subTest(args=args, stdin=stdin):
                shutil.rmtree(os.path.join(self.dir, "out"), ignore_errors=True)
                if os.path.exists(os.path.join(self.dir, "kept.txt")):
                    os.remove(os.path.join(self.dir, "kept.txt"))
                code, out, err = run(args, stdin, cwd=self.dir)
                self.assertEqual(code, want.get("status", 0), err)
                self.assertIn(want.get("error", ""), err)
                if "paths" in want:
                    self.assertEqual([json.loads(l)["path"] for l in out.decode().splitlines()],
                                     want["paths"])
                if "removed" in want:
                    lines = [json.loads(l) for l in out.decode().splitlines()]
                    self.assertEqual([(l["document"], l["kept"]) for l in lines], want["removed"])
                if "list" in want:
                    with open(os.path.join(self.dir, "kept.txt")) as f:
                        self.assertEqual(f.read().splitlines(), want["list"])
                if "tree" in want:
                    out_dir = os.path.join(self.dir, "out")
                    if want["tree"] is None:
                        self.assertFalse(os.path.exists(out_dir))
                        # Nor is a half-filled folder left beside it.
                        self.assertEqual([n for n in os.listdir(self.dir) if "out" in n], [])
                    else:
                        self.assertEqual(tree_of(out_dir), want["tree"])
                if want.get("linked"):
                    for rel in want["tree"]:
                        self.assertTrue(os.path.samefile(os.path.join(self.dir, "out", rel),
                                                         os.path.join(self.dir, "d", rel)))

    def test_write_kept_never_replaces_an_input(self):
        code, _, err = run(["dedup", "-q", "d", "--write-kept", "d/sub/z.txt"], cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertIn("it is one of the inputs (d/sub/z.txt)", err)
        with open(os.path.join(self.dir, "d/sub/z.txt")) as f:
            self.assertEqual(f.read(), C)

    def test_copy_kept_leaves_an_existing_folder_as_it_was(self):
        os.mkdir(os.path.join(self.dir, "out"))
        with open(os.path.join(self.dir, "out", "a.txt"), "w") as f:
            f.write("mine")
        code, out, err = run(["dedup", "d", "--copy-kept", "out"], cwd=self.dir)
        self.assertEqual((code, out), (2, b""))
        self.assertIn("--copy-kept out: exists already", err)
        self.assertEqual(tree_of(os.path.join(self.dir, "out")), {"a.txt": "mine"})

    def test_help_tells_the_walk_order_and_pattern_precedence(self):
        code, out, _ = run(["dedup", "--help"])
        text = " ".join(out.decode().split())
        self.assertEqual(code, 0)
        for part in ("--hidden", "--glob PATTERN", "--exclude PATTERN", "--files-from FILE",
                     "it wins over --glob", "--copy-kept DIR", "--link-kept DIR",
                     '"a/z.txt" comes before "b.txt"'):
            self.assertIn(part, text)


def index_run(args, cwd, stdin=b""):
    return run(["index", *args], stdin, cwd=cwd)


def matches_of(out):
    return [[(m["id"], m["similarity"]) for m in json.loads(l)["matches"]]
            for l in out.decode().splitlines()]


def near(text, changed):
    """`text` with its first `changed` words replaced."""
    w = text.split()
    return " ".join([f"other{i}" for i in range(changed)] + w[changed:]) + "\n"


class IndexTest(unittest.TestCase):
    """--top K answers K whatever the bands; another -t on query is told to
    use --min; add ends with one line on a terminal."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vorn-walk-index-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.docs = {"a.txt": A, "b.txt": B, "c.txt": C, "q.txt": near(A, 4),
                     "far.txt": words(9), "empty.txt": "", "bad.txt": b"\xff\xfe"}
        for name, text in self.docs.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(text if isinstance(text, bytes) else text.encode())
        self.assertEqual(index_run(["create", "i.db", "-t", "0.8"], self.dir)[0], 0)
        code, _, err = index_run(["add", "i.db", "a.txt", "b.txt", "c.txt"], self.dir)
        self.assertEqual((code, err), (0, ""))

    def query(self, *args):
        code, out, err = index_run(["query", "i.db", *args], self.dir)
        self.assertEqual(code, 0, err)
        return matches_of(out)

    def test_query_cases(self):
        everything = self.query("--exhaustive", "--top", "3", "q.txt", "far.txt")
        cases = [
            # The index holds 3: --top 3 gives 3, as a scan of all would.
            (["--top", "3", "q.txt", "far.txt"], everything),
            # The bands give the near copy; the second best comes from the rest.
            (["--top", "2", "q.txt"], [everything[0][:2]]),
            (["--top", "1", "q.txt"], [everything[0][:1]]),
            # --min still holds: nothing else is at or above 0.5.
            (["--top", "3", "--min", "0.5", "q.txt"], [everything[0][:1]]),
            # Without --top, the threshold and the bands as before.
            (["q.txt", "far.txt"], [everything[0][:1], []]),
        ]
        self.assertEqual(len(everything[0]), 3)
        self.assertEqual(everything[0][0][0], "a.txt")
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.query(*args), want)

    def test_another_threshold_is_told_its_banding_and_min(self):
        code, out, err = index_run(["query", "i.db", "-t", "0.9", "q.txt"], self.dir)
        self.assertEqual((code, out), (1, b""))
        self.assertIn("built with threshold 0.8, 14 bands of 9 rows", err)
        self.assertIn("threshold 0.9 (8 bands of 16 rows)", err)
        self.assertIn("use --min 0.9 instead of -t", err)
        self.assertEqual(len(err.splitlines()), 1)
        code, _, err = index_run(["query", "i.db", "-t", "0.7", "q.txt"], self.dir)
        self.assertIn("use --min 0.7 instead of -t (with --exhaustive", err)

    def test_add_ends_with_a_summary_on_a_terminal(self):
        args = ["add", "i.db", "a.txt", "q.txt", "far.txt", "empty.txt", "bad.txt", "nowhere"]
        main, side = pty.openpty()
        try:
            code, _, _ = run(["index", *args], cwd=self.dir, stderr=side)
            os.close(side)
            side = -1
            err = b""
            while True:
                try:
                    chunk = os.read(main, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                err += chunk
        finally:
            os.close(main)
            if side >= 0:
                os.close(side)
        self.assertEqual(code, 1)
        self.assertIn("vorn-text: i.db: added 2, skipped 2 (1 already indexed, 1 without words),"
                      " failed 2; 5 documents in the index\r\n", err.decode())
        # Not on a pipe, nor with --quiet.
        code, _, err = index_run(["add", "i.db", "c.txt"], self.dir)
        self.assertEqual((code, err), (0, ""))


if __name__ == "__main__":
    unittest.main()
