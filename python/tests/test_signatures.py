"""signatures(): every text's row, whatever the thread count, and the first
failing text named by its index."""
from __future__ import annotations

import os
import threading
import time

import numpy as np
import pytest

import vorn_text


def collection(n=300):
    words = ["alpha", "beta", "gamma", "délta", "ЭПСИЛОН", "ζήτα", "😀", "漢字"]
    texts = []
    for i in range(n):
        text = " ".join(words[(i * 7 + k * k) % len(words)] for k in range(i % 40))
        texts.append(text.encode() if i % 3 == 0 else text)
    return texts


# From 1,024 texts on, the calling thread leaves the texts to threads of the call.
@pytest.mark.parametrize("threads", [1, 2, 3, 8])
@pytest.mark.parametrize("n", [300, 1100])
def test_rows_are_the_fingerprints_signatures(threads, n):
    texts = collection(n)
    sigs = vorn_text.signatures(texts, threads=threads)
    assert sigs.dtype == np.uint64 and sigs.shape == (len(texts), 128) and sigs.flags.c_contiguous
    expected = np.stack([vorn_text.fingerprint(t).signature for t in texts])
    assert np.array_equal(sigs, expected)


def test_any_iterable_and_empty_input():
    texts = collection(50)
    assert np.array_equal(vorn_text.signatures(iter(texts), threads=2), vorn_text.signatures(tuple(texts)))
    assert vorn_text.signatures([]).shape == (0, 128)


def test_first_failure_raises_with_its_index():
    texts = collection(1000)
    texts[700] = b"bad \xff"
    texts[900] = "bad \ud800"
    for threads in (1, 2):
        with pytest.raises(vorn_text.InvalidUtf8Error) as e:
            vorn_text.signatures(texts, threads=threads)
        assert (e.value.index, e.value.status) == (700, vorn_text.STATUS_INVALID_UTF8)


def test_report_keeps_going_and_zeroes_failed_rows():
    texts = collection(200)
    texts[5] = b"\xc0\x80"
    texts[150] = "x \udc00"
    sigs, failures = vorn_text.signatures(texts, threads=2, errors="report")
    assert [(f.index, f.surrogate_at) for f in failures] == [(5, None), (150, 2)]
    assert not sigs[[5, 150]].any()
    good = [i for i in range(200) if i not in (5, 150)]
    assert np.array_equal(sigs[good], vorn_text.signatures([texts[i] for i in good]))


@pytest.mark.parametrize("texts,message", [
    (["ok", None], "text 1 must be str or bytes, not NoneType"),
    (["ok", 3.5, b"\xff"], "text 1 must be str or bytes, not float"),
    ("a str", "not a single str"),
    (b"bytes", "not a single str"),
    (42, "sequence or an iterable"),
])
def test_wrong_types(texts, message):
    with pytest.raises(TypeError, match=message):
        vorn_text.signatures(texts)


@pytest.mark.parametrize("kwargs,error", [
    ({"threads": 0}, ValueError), ({"threads": 1.0}, TypeError),
    ({"threads": True}, TypeError), ({"errors": "ignore"}, ValueError),
])
def test_bad_options(kwargs, error):
    with pytest.raises(error):
        vorn_text.signatures(["a"], **kwargs)


def test_other_python_threads_run_meanwhile():
    # A Python thread that notes the time as it loops must get to run in the
    # middle of a long batch: with the GIL held there it could not.
    texts = ["word " * 2000] * 2000
    stamps = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            stamps.append(time.monotonic())
            time.sleep(0)

    t = threading.Thread(target=tick)
    t.start()
    try:
        start = time.monotonic()
        vorn_text.signatures(texts, threads=1)
        end = time.monotonic()
    finally:
        done.set()
        t.join()
    middle = (start + (end - start) / 4, end - (end - start) / 4)
    assert any(middle[0] <= s <= middle[1] for s in stamps)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="reads resident memory from /proc")
def test_no_utf8_copy_of_all_texts():
    # 40 MB of UTF-8 held as 20 MB of one-byte str characters: encoding all
    # of them at once, or caching each one's UTF-8 in the str, would add
    # about 40 MB while the call runs or after it.
    texts = ["é" * 200_000 + str(i) for i in range(100)]
    before = resident_bytes()
    peak = before
    done = threading.Event()

    def watch():
        nonlocal peak
        while not done.is_set():
            peak = max(peak, resident_bytes())
            time.sleep(0.001)

    t = threading.Thread(target=watch)
    t.start()
    try:
        sigs = vorn_text.signatures(texts, threads=2)
    finally:
        done.set()
        t.join()
    assert sigs.shape == (100, 128)
    assert peak - before < 15_000_000
    assert resident_bytes() - before < 15_000_000


def thread_ticks():
    ticks = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # the thread ended meanwhile
        ticks[int(tid)] = int(fields[11]) + int(fields[12])
    return ticks


@pytest.mark.skipif(not os.path.exists("/proc/self/task"), reason="reads per-thread CPU time from /proc")
def test_helper_threads_share_the_work():
    # Equal rows would not show a batch run on one thread only: the helper
    # thread must spend a good part of the CPU time.
    texts = ["some words " * 300 + str(i) for i in range(6000)]
    seen = {}
    done = threading.Event()

    def watch():
        while not done.is_set():
            for tid, t in thread_ticks().items():
                seen[tid] = max(seen.get(tid, 0), t)
            time.sleep(0.01)

    t = threading.Thread(target=watch)
    t.start()
    me = threading.get_native_id()
    before = thread_ticks().get(me, 0)
    try:
        vorn_text.signatures(texts, threads=2)
    finally:
        mine = thread_ticks().get(me, 0) - before
        done.set()
        t.join()
    helpers = [ticks for tid, ticks in seen.items() if tid not in (me, t.native_id)]
    assert helpers and max(helpers) >= mine / 3
