#!/usr/bin/env python3
"""What vorn-text answers to the mistakes and surprises of a first hour with
it: the wrong reading options on a large input, compressed files, a JSON
file where a text was meant, text in another encoding, and an estimate of 1
for texts that differ. Run like cli_test.py (VORN_TEXT_CLI names the program).
"""
import bz2
import gzip
import json
import lzma
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import TempDirTest, json_lines, run  # noqa: E402


def zstd_frame(data):
    """One zstd frame holding `data` (under 256 bytes) as a raw block: the
    format needs no compressor to write."""
    assert len(data) < 256
    block = (1 | (len(data) << 3)).to_bytes(3, "little")  # last block, raw, its size
    return b"\x28\xb5\x2f\xfd" + b"\x20" + bytes([len(data)]) + block + data


def signatures(out):
    return [(r["words"], r["signature"]) for r in json_lines(out)]


class MistakesTest(TempDirTest):
    def test_each_mistake_gets_a_short_answer_and_compressed_data_is_read(self):
        d = self.dir
        # A folder of plain text: 40 files of 3 lines.
        for i in range(40):
            self.write("docs/%02d.txt" % i, "line one of %d\nline two\nline three\n" % i)
        records = [{"text": "alpha beta gamma %d" % i, "id": i, "title": "t"} for i in range(30)]
        jsonl = "".join(json.dumps(r) + "\n" for r in records).encode()
        self.write("recs.jsonl", jsonl)
        text = b"the quick brown fox jumps over the lazy dog\n"
        plain = self.write("fox.txt", text)
        self.write("recs.jsonl.gz", gzip.compress(jsonl))
        self.write("fox.txt.gz", gzip.compress(text[:20]) + gzip.compress(text[20:]))
        self.write("fox.zst", zstd_frame(text))
        self.write("fox.bz2", bz2.compress(text))
        self.write("fox.xz", lzma.compress(text))
        self.write("cut.xz", lzma.compress(text * 50)[:40])
        self.write("bomb.gz", gzip.compress(b"\0" * (8 << 20)))
        self.write("fox.bin", b"\x1f\x8b" + b"not gzip at all")
        self.write("doc.json", json.dumps({"title": "A JSON document", "body": "of some words"}))
        latin1 = b"caf\xe9 cr\xe8me br\xfbl\xe9e et \x80 5\n"
        self.write("latin1.txt", latin1)
        self.write("latin1.jsonl", b'{"text": "caf\xe9 au lait"}\n')
        words = ["word%d" % i for i in range(2000)]
        self.write("long.txt", " ".join(words))
        words[1000] = "changed1"
        self.write("edited.txt", " ".join(words))

        def path(name):
            return os.path.join(d, name)

        want_fox = signatures(run("fingerprint", plain)[1])
        want_recs = signatures(run("fingerprint", "--jsonl", path("recs.jsonl"))[1])
        cases = [
            # (arguments, status, [in stderr], most stderr lines, check of stdout)
            # JSON lines asked of plain text: a few reports, a count, a hint.
            (["dedup", "--jsonl", path("docs")], 1,
             ["docs/00.txt:1: not valid JSON", "without --jsonl",
              "\u2026 and 115 more lines like this: not valid JSON"], 7, None),
            (["dedup", "--all-errors", "--jsonl", path("docs")], 1, ["docs/39.txt:3"], 121, None),
            # The text field missing: the fields there are.
            (["dedup", "--jsonl", "--text-field", "body", path("recs.jsonl")], 1,
             ['recs.jsonl:1: no string field "body"', '"text", "id", "title"',
              "--text-field NAME", "and 25 more lines like this"], 7, None),
            (["fingerprint", "--jsonl", "--id-field", "name", path("recs.jsonl")], 1,
             ['"text", "id", "title"', "--id-field NAME"], 7, None),
            # Compressed data, told by its first bytes, read as what it holds.
            (["fingerprint", "--jsonl", path("recs.jsonl.gz")], 0, [], 0,
             lambda out: signatures(out) == want_recs),
            (["dedup", "--jsonl", path("recs.jsonl.gz")], 0, [], 0,
             lambda out: len(json_lines(out)) == 0),
            (["fingerprint", path("fox.txt.gz"), path("fox.zst"), path("fox.bz2"),
              path("fox.xz")], 0, [], 0, lambda out: signatures(out) == want_fox * 4),
            (["fingerprint", path("cut.xz")], 1, ["cut.xz: xz data cut short"], 1, None),
            (["fingerprint", path("fox.bin")], 1, ["fox.bin: not valid gzip data"], 1, None),
            # Decompression is bounded by --max-size, as a file is.
            (["fingerprint", "--max-size", "1M", path("bomb.gz")], 1,
             ["bomb.gz: gzip data, once decompressed larger than the limit of 1 MiB"], 1, None),
            # A JSON file compared as a text.
            (["similarity", path("doc.json"), plain], 1, ["doc.json: not a fingerprint line",
                                                           "--as text"], 2, None),
            (["similarity", "--as", "text", path("doc.json"), plain], 0, [], 0,
             lambda out: out == b"0\n"),
            # Another encoding: refused with a hint, read on request, named.
            (["fingerprint", path("latin1.txt")], 1, ["not well-formed UTF-8", "--decode"], 2,
             None),
            (["fingerprint", "--canonical", "--decode", "latin1", path("latin1.txt"), plain], 0,
             [], 0, lambda out: [(r.get("decoded"), r["canonical"][:6]) for r in json_lines(out)]
             == [("latin1", "caf\u00e9 c"), (None, "the qu")]),
            (["fingerprint", "--canonical", "--decode", "cp1252", path("latin1.txt")], 0, [], 0,
             lambda out: "\u20ac 5" in json_lines(out)[0]["canonical"]),
            (["fingerprint", "--canonical", "--decode", "replace", path("latin1.txt")], 0, [], 0,
             lambda out: json_lines(out)[0]["canonical"].startswith("caf\ufffd cr\ufffdme")),
            (["fingerprint", "--jsonl", "--decode", "latin1", path("latin1.jsonl")], 0, [], 0,
             lambda out: json_lines(out)[0]["decoded"] == "latin1"),
            (["similarity", "--decode", "latin1", path("latin1.txt"), path("latin1.txt")], 0,
             [], 0, lambda out: out == b"1\n"),
            # One word edited in a long text: an estimate of 1, but no copy.
            (["similarity", path("long.txt"), path("edited.txt")], 0,
             ["the estimate is 1, but the texts are not copies", "0.035"], 1,
             lambda out: out == b"1\n"),
            (["similarity", "--format", "json", path("long.txt"), path("edited.txt")], 0, [], 0,
             lambda out: (lambda r: (r["similarity"], r["copy"], r["exact"] < 1))(
                 json.loads(out)) == (1, False, True)),
            (["similarity", "--format", "json", path("long.txt"), path("long.txt")], 0, [], 0,
             lambda out: json.loads(out)["copy"] is True),
            (["dedup", path("long.txt"), path("edited.txt")], 0, [], 0,
             lambda out: [r.get("copy") for r in json_lines(out)] == [False, None, False]),
        ]
        # A build without decompression (Windows, cross builds) names the
        # compression and refuses the data.
        code, _, err = run("fingerprint", path("fox.xz"))
        if "built without decompression" in err:
            self.assertEqual(code, 1)
            compressed = (".gz", ".zst", ".bz2", ".xz", "fox.bin")
            cases = [c for c in cases if not any(a.endswith(compressed) for a in c[0])]
        for args, status, messages, most_lines, check in cases:
            with self.subTest(args=[os.path.relpath(a, d) if a.startswith(d) else a for a in args]):
                code, out, err = run(*args)
                self.assertEqual(code, status, err)
                for m in messages:
                    self.assertIn(m, err)
                self.assertLessEqual(len(err.splitlines()), most_lines, err)
                if check:
                    self.assertTrue(check(out), out[:300])

    def test_decoded_fingerprints_read_back(self):
        self.write("latin1.txt", b"na\xefve caf\xe9 text")
        code, out, err = run("fingerprint", "--decode", "latin1", os.path.join(self.dir, "latin1.txt"))
        self.assertEqual((code, json_lines(out)[0]["decoded"]), (0, "latin1"), err)
        fp = self.write("fp.jsonl", out)
        code, out, err = run("dedup", "--stats", "--fingerprints", fp)
        self.assertEqual((code, json.loads(err)["documents"]), (0, 1), err)
        code, _, err = run("dedup", "--fingerprints", "--decode", "latin1", fp)
        self.assertEqual(code, 2, err)


if __name__ == "__main__":
    unittest.main()
