#!/usr/bin/env python3
"""Writes a mail-like collection three ways: a folder of small files (one
message per file, maildir-like folders of about a thousand files each), the
same texts as JSON lines ({"id": ..., "text": ...}) and as NUL-separated texts
for bench/dedup/inmemory.c.

  mailbox.py OUT_DIR [--docs N] [--seed S]

writes OUT_DIR/mail/ (the folder), OUT_DIR/mail.jsonl and OUT_DIR/mail.bin.
Messages are about 3.5 KB: a few header lines, then paragraphs drawn like
generate.py's pages, now and then a quoted earlier message. A few in a hundred
repeat or lightly edit an earlier one, as replies and forwards do. The same
--seed gives the same bytes; the JSON lines and the texts follow the folder's
walking order (names sorted by bytes).
"""
import argparse
import json
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from generate import Writer, vocabulary  # noqa: E402

PER_FOLDER = 1000


def message(rng, writer, earlier):
    if earlier and rng.random() < 0.03:
        old = rng.choice(earlier)
        return old if rng.random() < 0.5 else writer.variant(old)
    words = [w for w in writer.words if len(w) > 3]
    who = lambda: f"{rng.choice(words)}.{rng.choice(words)}@{rng.choice(words)}.example"
    head = (f"From: {who()}\nTo: {who()}\nDate: {rng.randrange(1, 29)} Mar 2024"
            f" {rng.randrange(24):02d}:{rng.randrange(60):02d}:00 +0000\n"
            f"Subject: {' '.join(rng.choice(words) for _ in range(rng.randrange(2, 8)))}\n"
            f"Message-ID: <{rng.getrandbits(64):016x}@{rng.choice(words)}.example>\n\n")
    body = []
    target = max(400, int(rng.lognormvariate(7.88, 0.45)))  # about 3.5 KB with the last part
    size = len(head)
    while size < target:
        part = writer.text()
        if earlier and rng.random() < 0.1:
            part = "\n".join("> " + line for line in rng.choice(earlier).split("\n")[:12])
        body.append(part)
        size += len(part) + 2
    return head + "\n\n".join(body) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--docs", type=int, default=24000)
    parser.add_argument("--seed", type=int, default=23)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    words, weights = vocabulary()
    writer = Writer(rng, words, weights)
    texts = []
    for _ in range(args.docs):
        texts.append(message(rng, writer, texts[-200:]))
    root = os.path.join(args.out, "mail")
    os.makedirs(root, exist_ok=True)
    names = []
    for i, text in enumerate(texts):
        folder = os.path.join(root, f"box{i // PER_FOLDER:03d}", "cur")
        if i % PER_FOLDER == 0:
            os.makedirs(folder, exist_ok=True)
        name = os.path.join(folder, f"{1700000000 + 37 * i}.M{i:06d}P{4242 + i % 97}.host,S=3500:2,S")
        names.append(name)
    order = sorted(range(len(texts)), key=lambda i: os.fsencode(names[i]))
    for i in range(len(texts)):
        with open(names[i], "w", encoding="utf-8") as f:
            f.write(texts[i])
    with open(os.path.join(args.out, "mail.jsonl"), "w", encoding="utf-8") as f:
        for i in order:
            f.write(json.dumps({"id": os.path.relpath(names[i], args.out), "text": texts[i]}) + "\n")
    with open(os.path.join(args.out, "mail.bin"), "wb") as f:
        f.write(b"\0".join(texts[i].encode("utf-8") for i in order))
    total = sum(len(t.encode("utf-8")) for t in texts)
    print(f"{len(texts)} messages, {total / 1e6:.1f} MB, {total / len(texts):.0f} bytes each on average")


if __name__ == "__main__":
    main()
