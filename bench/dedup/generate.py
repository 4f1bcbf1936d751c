#!/usr/bin/env python3
"""Writes one benchmark collection as JSON lines ({"id": ..., "text": ...}).

The words are drawn, with their frequencies, from the licence texts every
Debian system carries, so the collection looks like prose without shipping a
corpus. Three kinds, each of exactly --docs documents:

  distinct  every document drawn afresh
  copies    30% of the documents are exact copies of 100 pages
  variants  20% of the documents are one-word variants of 50 pages

The pages are documents of the collection too. The same --seed gives the same
bytes. --texts also writes the texts alone, separated by NUL bytes, for
drivers that want them without a JSON parser.
"""
import argparse
import glob
import json
import os
import random
import re
import sys

SOURCES = "/usr/share/common-licenses/*"


def vocabulary():
    counts = {}
    for path in sorted(glob.glob(SOURCES)):
        if not re.search(r"/[A-Za-z0-9.-]+$", path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for word in re.findall(r"[A-Za-z]+", f.read()):
                word = word.lower()
                counts[word] = counts.get(word, 0) + 1
    if len(counts) < 1000:
        sys.exit(f"generate.py: too few words in {SOURCES}")
    words = sorted(counts)
    return words, [counts[w] for w in words]


class Writer:
    def __init__(self, rng, words, weights):
        self.rng = rng
        self.words = words
        self.cumulative = []
        total = 0
        for w in weights:
            total += w
            self.cumulative.append(total)

    def text(self):
        rng = self.rng
        # 30 to about 600 words, most near 120: short pages matter, since a
        # one-word edit moves a short page's similarity the most.
        n = min(600, 30 + int(rng.lognormvariate(4.4, 0.7)))
        drawn = rng.choices(self.words, cum_weights=self.cumulative, k=n)
        out = []
        start = True
        for i, w in enumerate(drawn):
            out.append(w.capitalize() if start else w)
            start = False
            if rng.random() < 0.07 or i == n - 1:
                out[-1] += "."
                start = True
                if rng.random() < 0.15:
                    out[-1] += "\n"
        return " ".join(out).replace("\n ", "\n")

    def variant(self, page):
        words = page.split(" ")
        i = self.rng.randrange(len(words))
        replacement = self.rng.choice(self.words)
        ending = words[i][len(words[i].rstrip(".\n")):]
        words[i] = replacement + ending
        return " ".join(words)


def collection(kind, docs, seed):
    rng = random.Random(seed)
    words, weights = vocabulary()
    writer = Writer(rng, words, weights)
    if kind == "distinct":
        return [writer.text() for _ in range(docs)]
    share, pages = {"copies": (0.30, 100), "variants": (0.20, 50)}[kind]
    derived = int(docs * share)
    texts = [writer.text() for _ in range(docs - derived)]
    page_texts = texts[:pages]
    for _ in range(derived):
        page = rng.choice(page_texts)
        texts.append(page if kind == "copies" else writer.variant(page))
    rng.shuffle(texts)
    return texts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=["distinct", "copies", "variants"])
    parser.add_argument("output", help="JSON lines file to write")
    parser.add_argument("--docs", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=16)
    parser.add_argument("--texts", help="also write the texts, NUL-separated")
    args = parser.parse_args()
    if args.docs < 200:
        parser.error("--docs must be at least 200 (the pages come from the collection)")
    texts = collection(args.kind, args.docs, args.seed)
    width = len(str(args.docs - 1))
    # Each file appears whole or not at all, so that a collection found on disk
    # is a finished one (run.sh reuses them).
    if args.texts:
        with open(args.texts + ".part", "wb") as f:
            f.write(b"\0".join(t.encode("utf-8") for t in texts))
        os.replace(args.texts + ".part", args.texts)
    with open(args.output + ".part", "w", encoding="utf-8") as f:
        for i, text in enumerate(texts):
            f.write(json.dumps({"id": f"d{i:0{width}d}", "text": text}) + "\n")
    os.replace(args.output + ".part", args.output)


if __name__ == "__main__":
    main()
