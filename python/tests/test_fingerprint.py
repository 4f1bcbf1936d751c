"""fingerprint(): the library's blob bit for bit, from str and bytes, and the
errors for text that has no UTF-8 form."""
from __future__ import annotations

import hashlib
import pickle

import numpy as np
import pytest

import vorn_text
from conftest import DATA


def blob_vectors():
    for line in (DATA / "blob_vectors.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            name, text, status, length, sha = line.split()
            yield pytest.param(bytes.fromhex("" if text == "-" else text), int(status),
                               None if length == "-" else int(length), sha, id=name)


@pytest.mark.parametrize("data,status,length,sha", list(blob_vectors()))
def test_blob_vectors_from_bytes_and_str(data, status, length, sha):
    if status != 0:
        with pytest.raises(vorn_text.InvalidUtf8Error) as e:
            vorn_text.fingerprint(data)
        assert e.value.status == status == vorn_text.STATUS_INVALID_UTF8
        return
    for text in (data, data.decode("utf-8")):
        fp = vorn_text.fingerprint(text)
        assert len(fp.blob) == length
        assert hashlib.sha256(fp.blob).hexdigest() == sha


def test_views_of_the_blob():
    fp = vorn_text.fingerprint("Ünïcode  TEXT  with words\t \n")
    blob = fp.blob
    assert (fp.words, fp.shingles) == (4, 2)
    assert fp.text == "ünïcode  text  with words\n"
    assert fp.signature.dtype == np.uint64 and fp.signature.shape == (128,)
    assert fp.signature.tobytes() == blob[-1024:]
    assert not fp.signature.flags.writeable
    assert len(blob) == len(fp.text.encode()) + vorn_text.BLOB_OVERHEAD


def test_blob_round_trip_and_pickle():
    fp = vorn_text.fingerprint("a stored fingerprint is compared later")
    again = vorn_text.Fingerprint.from_blob(bytearray(fp.blob))
    assert again == fp and hash(again) == hash(fp)
    assert pickle.loads(pickle.dumps(fp)) == fp
    assert vorn_text.Fingerprint("a stored fingerprint is compared later") == fp


@pytest.mark.parametrize("blob,error", [
    (b"", ValueError),
    (b"\0" * 1032, ValueError),                          # no room for the text's line feed
    (b"\0" * 8 + b"\xff\n" + b"\0" * 1024, ValueError),  # text not UTF-8
    (b"\0" * 8 + b"ab" + b"\0" * 1024, ValueError),      # text without its line feed
    (b"\0\0\0\0\0\0\0\1" + b"\n" + b"\0" * 1024, ValueError),  # shingles without words
    ("text", TypeError),
])
def test_from_blob_refuses_what_no_fingerprint_is(blob, error):
    with pytest.raises(error):
        vorn_text.Fingerprint.from_blob(blob)


def _forged(text, edit):
    blob = vorn_text.fingerprint(text).blob
    return edit(blob[:8], blob[8:-1024], blob[-1024:])


OTHER = vorn_text.fingerprint("another text with other words in it").blob


# Blobs a fingerprint could not be: each is refused with the package's error
# naming what does not fit, as `vorn-text similarity --as blob` refuses them.
@pytest.mark.parametrize("blob,why", [
    (_forged("five words in this text", lambda head, text, sig: (9).to_bytes(4, "big") + head[4:] + text + sig),
     "has 5 words and 3 shingles, the blob says 9 and 3"),
    (_forged("five words in this text", lambda head, text, sig: head[:4] + (2).to_bytes(4, "big") + text + sig),
     "has 5 words and 3 shingles, the blob says 5 and 2"),
    (_forged("five words in this text", lambda head, text, sig: head + text + OTHER[-1024:]),
     "signature is not the one of the blob's text"),
    (_forged("five words in this text", lambda head, text, sig: head + text.upper()[:-1] + b"\n" + sig),
     "not canonical"),
    (_forged("five words in this text", lambda head, text, sig: head + text[:-1] + b" \n" + sig),
     "not canonical"),
    (_forged("five words in this text", lambda head, text, sig: head + text + b"\n" + sig),
     "not canonical"),
    (_forged("un café crème", lambda head, text, sig: head + "un cafe\u0301 cre\u0300me\n".encode() + sig),
     "not canonical"),
], ids=["words", "shingles", "another text's signature", "capitals", "trailing space",
        "two line feeds", "decomposed"])
def test_from_blob_refuses_forged_blobs(blob, why):
    with pytest.raises(vorn_text.BlobError, match=why):
        vorn_text.Fingerprint.from_blob(blob)


# Lowercasing can leave a letter and mark that NFC composes: the library keeps
# such a text as lowercasing left it, so a canonical text is not always its
# own canonical form. Every blob the library makes reads back.
@pytest.mark.parametrize("text", [
    "J\u030c", "H\u0331 t", "T\u0308", "W\u030a Y\u030a", "\u03aa\u0301", "\u0399\u0308\u0301",
    "\u0391\u0342", "\u0386\u0345", "\u2126\u0342", "\u0124\u0331", "\u0130\u0316", "\u1fbc\u0342",
    "İstanbul ΣΟΦΟΣ straße ǅ", "Straße J\u030c ıi ſ ς σ \u03d0",
])
def test_from_blob_takes_every_blob_the_library_makes(text):
    fp = vorn_text.fingerprint(text)
    assert vorn_text.Fingerprint.from_blob(fp.blob) == fp


# Each width of str the interpreter stores (1, 2 and 4 bytes a character) is
# encoded by the extension itself; it must agree with Python's encoder.
@pytest.mark.parametrize("text", [
    "plain ascii words here",
    "café crème brûlée à la carte",            # Latin-1 range
    "Ελληνικά και русский текст — ok",          # two-byte code units
    "emoji 😀 and 漢字 and 𝔘𝔫𝔦𝔠𝔬𝔡𝔢 text",     # four-byte code units
    "x" * 20000 + " é",                          # long enough to release the GIL
])
def test_str_is_fingerprinted_as_its_utf8(text):
    assert vorn_text.fingerprint(text).blob == vorn_text.fingerprint(text.encode()).blob


@pytest.mark.parametrize("text,at", [
    ("a\ud800b", 1),
    ("😀 \udfff", 2),
    ("é" * 5 + "\udc80", 5),
])
def test_unpaired_surrogate_is_invalid_utf8(text, at):
    with pytest.raises(vorn_text.InvalidUtf8Error) as e:
        vorn_text.fingerprint(text)
    assert isinstance(e.value, ValueError) and isinstance(e.value, vorn_text.VornTextError)
    assert (e.value.status, e.value.surrogate_at, e.value.index) == (vorn_text.STATUS_INVALID_UTF8, at, None)


@pytest.mark.parametrize("value", [None, 3, 1.5, bytearray(b"abc"), memoryview(b"abc"), ["a"]])
def test_other_types_are_type_errors(value):
    with pytest.raises(TypeError):
        vorn_text.fingerprint(value)


def test_similarity_of_fingerprints_and_signatures():
    a = vorn_text.fingerprint("the cat sat on the mat and then it slept all day long")
    b = vorn_text.fingerprint("the cat sat on the mat and then it slept all night long")
    s = vorn_text.similarity(a, b)
    assert 0.0 < s < 1.0
    assert s == a.similarity(b) == vorn_text.similarity(a.signature, b.signature) == a.similarity(b.signature)
    assert s == np.count_nonzero(a.signature == b.signature) / 128.0
    assert vorn_text.similarity(a.signature[:64], b.signature) == \
        np.count_nonzero(a.signature[:64] == b.signature[:64]) / 64.0
    assert vorn_text.similarity(a.signature[:0], b.signature) == 1.0
    with pytest.raises(TypeError):
        vorn_text.similarity(a.signature.astype(np.int64), b)
    with pytest.raises(ValueError):
        vorn_text.similarity(a.signature.reshape(2, 64), b)


@pytest.mark.parametrize("decode, raw, text", [
    ("latin1", b"caf\xe9 cr\xe8me br\xfbl\xe9e", "café crème brûlée"),
    ("cp1252", b"\x93quoted\x94 \x80 and \x81", "\u201cquoted\u201d \u20ac and \x81"),
    ("replace", b"bad \xff byte", "bad \ufffd byte"),
    ("latin1", "caf\xe9 already utf-8".encode(), "caf\xe9 already utf-8"),
])
def test_decode_as_the_tool_does(decode, raw, text):
    assert vorn_text.fingerprint(raw, decode=decode).blob == vorn_text.fingerprint(text).blob
    assert (vorn_text.signatures([raw], decode=decode) == vorn_text.signatures([text])).all()
    with pytest.raises(vorn_text.VornTextError):
        vorn_text.fingerprint(raw, decode="utf-16")
