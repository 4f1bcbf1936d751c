#!/usr/bin/env python3
"""What vorn-text does with hostile or unlucky input and output: files it must
not lose, fingerprints it must not misread, entries it must not skip quietly,
names it must not mangle, resources it must not exhaust, writes it must not
lose. Run like cli_test.py (VORN_TEXT_CLI names the program).
"""
import csv
import io
import json
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import CLI, TempDirTest, json_lines, run  # noqa: E402

# Memory and thread limits mean nothing to a sanitizer's runtime.
# Nor to an emulator's (qemu reserves its own memory inside the limit).
UNDER_SANITIZER = any(v in os.environ for v in ("ASAN_OPTIONS", "TSAN_OPTIONS", "VORN_TEXT_EMULATED"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_limited(args, address_space=None):
    """Runs the tool with its address space capped; returns (code, stdout,
    stderr, peak resident KiB)."""
    def limit():
        if address_space:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([CLI, *args], stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                preexec_fn=limit)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return proc.returncode, out.read(), err.read().decode("utf-8", "replace"), usage.ru_maxrss


class OutputFileTest(TempDirTest):
    def test_output_replaced_only_on_success_and_never_an_input(self):
        good = self.write("in/good.txt", "alpha beta gamma delta")
        self.write("in/copy.txt", "alpha beta gamma delta")
        missing = os.path.join(self.dir, "missing.txt")
        out = self.write("out.jsonl", "precious\n")
        os.chmod(out, 0o600)
        hard = os.path.join(self.dir, "hard.txt")
        os.link(good, hard)  # the same file under another name
        inside = self.write("in/result.jsonl", "precious\n")
        cases = [
            # (arguments, status, message, file that must keep its contents)
            (["fingerprint", "-o", out, missing], 1, "left as it was", out),
            (["dedup", "-o", out, missing, missing], 1, "left as it was", out),
            (["fingerprint", "--blob", "-o", out, os.path.join(self.dir, "in")], 2, "one document", out),
            (["fingerprint", "-o", good, good], 2, "the output is also an input", good),
            (["fingerprint", "-o", hard, good], 2, "the output is also an input", good),
            (["dedup", "-o", inside, os.path.join(self.dir, "in")], 2, "also an input", inside),
            (["dedup", "--jsonl", "-o", out, out], 2, "also an input", out),
        ]
        for args, status, message, kept in cases:
            before = read(kept)
            listing = sorted(os.listdir(os.path.dirname(kept)))
            code, _, err = run(*args)
            self.assertEqual(code, status, (args, err))
            self.assertIn(message, err, args)
            self.assertEqual(read(kept), before, args)
            self.assertEqual(sorted(os.listdir(os.path.dirname(kept))), listing, args)
        # A run that goes through is kept, inputs that failed left out; the
        # file keeps its permissions.
        code, _, err = run("fingerprint", "-o", out, good, missing)
        self.assertEqual(code, 1, err)
        self.assertEqual([r["path"] for r in json_lines(read(out))], [good])
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o600)
        self.assertEqual(sorted(os.listdir(self.dir)), ["hard.txt", "in", "out.jsonl"])

    def test_an_interrupted_run_leaves_the_output_as_it_was(self):
        out = self.write("out/result.jsonl", "precious\n")
        folder = os.path.dirname(out)
        pipe = os.path.join(self.dir, "pipe")
        os.mkfifo(pipe)  # no writer: the run waits on it

        def new_file_open(pid):
            # The new file has no name; the run holds it open in the folder.
            for fd in os.listdir(f"/proc/{pid}/fd"):
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue
                if target.startswith(folder + "/") and not target.endswith("/result.jsonl"):
                    return True
            return False

        # SIGKILL too: nothing of the run can outlive it, however it ends.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            proc = subprocess.Popen([CLI, "fingerprint", "-o", out, pipe],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(proc.kill)
            for _ in range(500):
                if new_file_open(proc.pid):
                    break
                time.sleep(0.01)
            self.assertTrue(new_file_open(proc.pid), "no new file for the output")
            proc.send_signal(sig)
            proc.wait(timeout=60)
            self.assertEqual(os.listdir(folder), ["result.jsonl"], sig)
            self.assertEqual(read(out), b"precious\n", sig)

    def test_new_output_inside_a_walked_folder_is_refused(self):
        self.write("in/a.txt", "alpha beta gamma")
        target = os.path.join(self.dir, "in", "new.jsonl")
        code, _, err = run("fingerprint", "-j", "1", "-o", target, os.path.join(self.dir, "in"))
        self.assertEqual(code, 2, err)
        # Named as the user named it, not by the new file the tool made.
        self.assertIn(target + ": the output is also an input (" + target + ")", err)
        self.assertNotIn(".tmp", err)
        self.assertEqual(os.listdir(os.path.join(self.dir, "in")), ["a.txt"])

    def test_a_run_that_reads_no_document_leaves_the_output_as_it_was(self):
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        nothing = self.write("nothing.jsonl", "")
        out = self.write("out.jsonl", "precious\n")
        kept = self.write("kept.jsonl", "precious\n")
        cases = [
            ["fingerprint", "-o", out, empty],
            ["fingerprint", "--jsonl", "-o", out, nothing],
            ["dedup", "-o", out, empty],
            ["dedup", "--jsonl", "-o", out, "--write-kept", kept, nothing],
            ["dedup", "--jsonl", "--write-kept", kept, nothing],
        ]
        if run("index", "--help")[0] == 0:
            idx = os.path.join(self.dir, "a.idx")
            self.assertEqual(run("index", "create", idx)[0], 0)
            cases.append(["index", "query", "-o", out, idx, empty])
        for args in cases:
            listing = sorted(os.listdir(self.dir))
            code, _, err = run(*args)
            self.assertEqual(code, 1, (args, err))
            self.assertIn(": left as it was, as no document was read", err, args)
            self.assertEqual((read(out), read(kept)), (b"precious\n", b"precious\n"), args)
            self.assertEqual(sorted(os.listdir(self.dir)), listing, args)
        # With no file to lose, the empty result is written.
        new = os.path.join(self.dir, "new.jsonl")
        code, _, err = run("fingerprint", "-o", new, empty)
        self.assertEqual((code, read(new)), (0, b""), err)

    @unittest.skipUnless(os.geteuid() == 0, "owners can be given away by root only")
    def test_a_replaced_file_keeps_its_owner_and_never_set_id_bits(self):
        doc = self.write("doc.txt", "alpha beta gamma delta")
        nobody = 65534
        cases = [
            # (owner, mode before, mode after)
            (nobody, 0o6755, 0o755),
            (nobody, 0o4640, 0o640),
            (0, 0o2755, 0o755),
            (0, 0o1600, 0o600),
        ]
        for owner, before, after in cases:
            out = self.write("out.jsonl", "precious\n")
            os.chown(out, owner, owner)
            os.chmod(out, before)
            code, _, err = run("fingerprint", "-o", out, doc)
            self.assertEqual(code, 0, err)
            st = os.stat(out)
            self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)),
                             (owner, owner, after), oct(before))
            self.assertEqual(len(json_lines(read(out))), 1)
        # A user who may rename in the folder but cannot keep the owner of
        # someone else's file is refused, and nothing is left behind.
        shared = os.path.join(self.dir, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        os.chmod(self.dir, 0o755)
        theirs = self.write("shared/theirs.jsonl", "precious\n")
        os.chmod(doc, 0o644)

        def drop():
            os.setgid(nobody)
            os.setuid(nobody)
        proc = subprocess.run([CLI, "fingerprint", "-o", theirs, doc], capture_output=True,
                              preexec_fn=drop, timeout=60)
        self.assertEqual(proc.returncode, 1, proc.stderr)
        self.assertIn(b"belongs to another user", proc.stderr)
        self.assertEqual((read(theirs), os.stat(theirs).st_uid), (b"precious\n", 0))
        self.assertEqual(os.listdir(shared), ["theirs.jsonl"])


class SavedFingerprintTest(TempDirTest):
    def test_only_whole_fingerprints_are_read_as_fingerprints(self):
        text = self.write("a.txt", "one two three four five six")
        blob_path = os.path.join(self.dir, "a.blob")
        run("fingerprint", "--blob", "-o", blob_path, text)
        blob = read(blob_path)
        line = run("fingerprint", text)[1]
        record = json.loads(line)
        other = dict(record, words=record["words"] + 1)
        flipped = bytearray(blob)
        flipped[-1] ^= 1
        cases = [
            # (file contents, status, message)
            (b"", 1, "empty"),
            (b"\x00", 1, "neither a text"),
            (blob[:-1], 1, "nor a fingerprint blob (the blob's text does not end with a line feed)"),
            (blob[:4] + (5).to_bytes(4, "big") + blob[8:], 1, "shingles"),
            (bytes(flipped), 1, "signature"),
            (line[:100], 1, "not a fingerprint line"),
            (json.dumps(other).encode(), 1, "7 words cannot make 4 shingles"),
            (line.replace(b'"words"', b'"words":1,"words"'), 1, "given twice"),
            (line + line, 1, "more than one fingerprint"),
            (b"{not json at all", 1, "not a fingerprint line"),
            (blob, 0, ""),
            (b"\xef\xbb\xbf" + line, 0, ""),
            (json.dumps(dict(record, canonical="one two three four five six\n")).encode(), 0, ""),
            (json.dumps(dict(record, canonical="six five four\n")).encode(), 1, "canonical"),
        ]
        for content, status, message in cases:
            path = self.write("saved", content)
            code, out, err = run("similarity", path, text)
            self.assertEqual(code, status, (content[:40], err))
            self.assertIn(message, err, content[:40])
            self.assertEqual(out, b"1\n" if status == 0 else b"", content[:40])
        # The same bytes as a text, when asked for.
        path = self.write("saved", b"")
        self.assertEqual(run("similarity", "--as", "text", path, path)[:2], (0, b"1\n"))

    def test_saved_lines_in_dedup_are_checked_whole(self):
        text = self.write("a.txt", "one two three four five six")
        line = run("fingerprint", text)[1]
        saved = self.write("saved.jsonl", line + line[:-300] + b"\n" + line.replace(b'"words":6', b'"words":9'))
        code, out, err = run("dedup", "--fingerprints", saved)
        self.assertEqual(code, 1, err)
        self.assertIn(saved + ":2: not a fingerprint line", err)
        self.assertIn(saved + ":3: not a fingerprint line", err)


class InputTest(TempDirTest):
    def test_standard_input_is_read_once(self):
        for command in ["fingerprint", "dedup", "similarity"]:
            code, out, err = run(command, "-", "-", stdin=b"alpha beta gamma delta")
            self.assertEqual((code, out), (2, b""), command)
            self.assertIn("standard input can be read only once", err)

    def as_other_user(self):
        """Runs the tool without root's power to read everything, when root."""
        if os.geteuid() != 0:
            return None
        os.chmod(self.dir, 0o755)

        def drop():
            os.setgid(65534)
            os.setuid(65534)
        return drop

    def test_entries_that_cannot_be_examined_are_reported(self):
        self.write("docs/ok.txt", "alpha beta gamma")
        self.write("docs/closed/a.txt", "alpha beta gamma")
        self.write("docs/closed/inner/b.txt", "alpha beta gamma")
        os.chmod(os.path.join(self.dir, "docs", "closed"), 0o744)  # listed, not entered
        self.addCleanup(os.chmod, os.path.join(self.dir, "docs", "closed"), 0o755)
        # A path longer than the system allows, built one folder at a time.
        fd = os.open(os.path.join(self.dir, "docs"), os.O_RDONLY)
        for _ in range(22):
            os.mkdir("d" * 200, dir_fd=fd)
            inner = os.open("d" * 200, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
        os.close(os.open("doc.txt", os.O_WRONLY | os.O_CREAT, dir_fd=fd))
        os.close(fd)
        proc = subprocess.run([CLI, "fingerprint", os.path.join(self.dir, "docs")],
                              capture_output=True, preexec_fn=self.as_other_user(), timeout=60)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 1, err)
        self.assertEqual(len(json_lines(proc.stdout)), 1)
        for name in ["closed/a.txt", "closed/inner"]:
            self.assertIn(os.path.join(self.dir, "docs", name) + ": cannot", err)
        self.assertIn(": cannot examine: File name too long", err)

    def test_folders_held_open_stay_within_the_descriptor_limit(self):
        # Many folders of one file each and one deep chain, under a limit of
        # descriptors far below their number: every file is still read, with
        # the texts read again (--verify exact holds documents of many folders).
        for i in range(150):
            self.write("docs/f%03d/a.txt" % i, "alpha beta gamma delta %d" % i)
        self.write("docs/deep" + "/x" * 120 + "/b.txt", "alpha beta gamma delta 0")

        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (48, 48))
        proc = subprocess.run([CLI, "dedup", "-j", "4", "--stats", "--verify", "exact",
                               os.path.join(self.dir, "docs")], capture_output=True,
                              preexec_fn=few_descriptors, timeout=120)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 0, err)
        stats = json.loads(err.splitlines()[-1])
        self.assertEqual((stats["documents"], stats["failed"], stats["pairs"]), (151, 0, 1))

    def test_only_regular_files_are_read_from_folders(self):
        self.write("docs/ok.txt", "alpha beta gamma")
        os.mkfifo(os.path.join(self.dir, "docs", "pipe"))
        os.symlink("/dev/zero", os.path.join(self.dir, "docs", "zero"))
        os.symlink(self.dir, os.path.join(self.dir, "docs", "up"))
        if os.access("/proc/kmsg", os.R_OK):
            os.symlink("/proc/kmsg", os.path.join(self.dir, "docs", "kmsg"))
        code, out, err = run("fingerprint", os.path.join(self.dir, "docs"))
        self.assertEqual([os.path.basename(r["path"]) for r in json_lines(out)], ["ok.txt"])
        for name, why in [("pipe", "not a regular file"), ("zero", "not a regular file"),
                          ("up", "a symbolic link to a folder is not followed")]:
            self.assertIn(os.path.join(self.dir, "docs", name) + ": skipped: " + why, err)
        self.assertEqual(code, 1 if "kmsg" in os.listdir(os.path.join(self.dir, "docs")) else 0, err)

    def test_one_document_takes_at_most_the_size_limit(self):
        big = self.write("big.txt", "word " * 400)  # 2000 bytes
        lines = self.write("big.jsonl", json.dumps({"text": "word " * 400}) + "\n" +
                           json.dumps({"text": "small"}) + "\n")
        cases = [
            (["fingerprint", "/dev/zero"], 1, "/dev/zero: larger than the limit of 64 MiB"),
            (["fingerprint", "--max-size", "1K", big], 1, "larger than the limit of 1024 bytes"),
            (["fingerprint", "--max-size", "2K", big], 0, ""),
            (["dedup", "--max-size", "1K", "--jsonl", lines], 1, lines + ":1: line larger"),
            (["similarity", "--max-size", "1000", big, big], 1, "larger than the limit of 1000"),
            (["fingerprint", "--max-size", "0", big], 2, "--max-size needs a size"),
            (["fingerprint", "--max-size", "12X", big], 2, "--max-size needs a size"),
        ]
        for args, status, message in cases:
            code, _, err = run(*args)
            self.assertEqual(code, status, (args, err))
            self.assertIn(message, err, args)

    def test_a_named_pipe_given_by_name_is_read(self):
        pipe = os.path.join(self.dir, "pipe")
        os.mkfifo(pipe)

        def feed():
            with open(pipe, "wb") as f:
                f.write(b"The quick brown fox")
        writer = threading.Thread(target=feed)
        writer.start()
        code, out, err = run("fingerprint", pipe)
        writer.join()
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(json_lines(out)[0]["words"], 4)


class NamesTest(TempDirTest):
    NAMES = [b"a\xff.txt", b"a\\xff.txt", b"a\xef\xbf\xbd.txt", b"=HYPERLINK(1).txt",
             b"x\x1b[31m.txt", b"y\nvorn-text: fake line.txt", b"'quoted.txt", b"z\xc2\x9b.txt"]

    def make(self, content):
        folder = os.path.join(os.fsencode(self.dir), b"names")
        os.makedirs(folder)
        for name in self.NAMES:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        return folder

    def test_names_read_back_exactly_from_json(self):
        folder = self.make(b"alpha beta gamma delta")
        code, out, _ = run("fingerprint", folder)
        self.assertEqual(code, 0)
        self.assertNotIn(b"\x1b", out)
        paths = [os.fsencode(json.loads(line)["path"]) for line in out.splitlines()]
        self.assertEqual(sorted(paths), sorted(os.path.join(folder, n) for n in self.NAMES))
        # And back in through saved fingerprints, to the same names.
        saved = self.write("saved.jsonl", out)
        code, out, _ = run("dedup", "--fingerprints", saved)
        [cluster] = [r for r in json_lines(out) if r["type"] == "cluster"]
        self.assertEqual(sorted(os.fsencode(p) for p in cluster["documents"]), sorted(paths))

    def test_names_in_csv_and_messages_are_escaped_and_distinct(self):
        folder = self.make(b"alpha beta gamma delta")
        code, out, _ = run("dedup", "--format", "csv", "--show", "clusters", folder)
        self.assertEqual(code, 0)
        text = out.decode("utf-8")  # well-formed, whatever the names
        self.assertNotIn("\x1b", text)
        cells = [row[2] for row in list(csv.reader(io.StringIO(text)))[1:]]
        self.assertEqual(len(set(cells)), len(self.NAMES))
        base = os.fsdecode(folder) + "/"
        self.assertIn(base + "a\\xff.txt", cells)
        self.assertIn(base + "a\\\\xff.txt", cells)
        self.assertIn(base + "x\\x1b[31m.txt", cells)
        self.assertIn(base + "z\\u{009b}.txt", cells)
        self.assertTrue(all(c[0] not in "=+-@" for c in cells))
        # Names that spreadsheets would take for formulas, as relative paths.
        code, out, _ = run("dedup", "--format", "csv", "--show", "clusters", "--",
                           "=HYPERLINK(1).txt", "'quoted.txt", cwd=folder)
        cells = [row[2] for row in list(csv.reader(io.StringIO(out.decode())))[1:]]
        self.assertEqual(cells, ["'=HYPERLINK(1).txt", "''quoted.txt"])

    def test_names_in_messages_cannot_fake_lines_or_reach_the_terminal(self):
        folder = self.make(b"caf\xe9")  # not UTF-8: every file is reported
        code, _, err = run("fingerprint", "--all-errors", folder)
        self.assertEqual(code, 1)
        self.assertNotIn("\x1b", err)
        lines = [line for line in err.splitlines() if not line.startswith("vorn-text: hint: ")]
        self.assertEqual(len(lines), len(self.NAMES), err)
        self.assertTrue(all(line.startswith("vorn-text: " + self.dir) for line in lines), err)
        self.assertIn("y\\nvorn-text: fake line.txt: not well-formed UTF-8", err)


    def test_every_control_and_bidi_control_is_escaped_everywhere(self):
        # Cc, Zl, Zp and Bidi_Control, at the edges of their ranges.
        characters = ["\u0085", "\u009f", "\u061c", "\u200e", "\u200f", "\u2028", "\u2029",
                      "\u202a", "\u202e", "\u2066", "\u2069"]
        folder = os.path.join(self.dir, "bidi")
        os.makedirs(folder)
        for c in characters:
            for content in [b"alpha beta gamma delta", b"caf\xe9"]:
                name = "%s%s%s.txt" % ("bad" if content == b"caf\xe9" else "ok", c, "x")
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(content)
        code, out, err = run("dedup", "--all-errors", "--format", "csv", "--show", "clusters",
                             folder)
        self.assertEqual(code, 1)
        code, jsonl, _ = run("fingerprint", folder)
        self.assertEqual(code, 1)
        cells = {row[2] for row in list(csv.reader(io.StringIO(out.decode())))[1:]}
        for c in characters:
            escaped = "\\u{%04x}" % ord(c)
            self.assertIn(os.path.join(folder, "ok" + escaped + "x.txt"), cells, escaped)
            self.assertIn(os.path.join(folder, "bad" + escaped + "x.txt") + ": not well-formed",
                          err, escaped)
            self.assertIn(("\\u%04x" % ord(c)).encode(), jsonl, escaped)
            for output in [out.decode(), err, jsonl.decode()]:
                self.assertNotIn(c, output, escaped)


class JsonLinesTest(TempDirTest):
    def test_byte_order_mark_duplicate_fields_and_repeated_ids(self):
        path = self.write("in.jsonl", b"\xef\xbb\xbf" + "\n".join([
            '{"id": "a", "text": "alpha beta gamma delta"}',
            '{"id": "b", "text": "one", "text": "alpha beta gamma delta"}',
            '{"id": "a", "text": "alpha beta gamma delta"}',
        ]).encode())
        code, out, err = run("dedup", "--jsonl", "--id-field", "id", path)
        self.assertEqual(code, 1, err)
        self.assertIn(path + ':2: not valid JSON: field "text" given twice', err)
        self.assertNotIn(path + ":1:", err)
        self.assertIn('warning: 2 documents are named a', err)
        self.assertEqual([r["type"] for r in json_lines(out)], ["pair", "cluster", "removed"])


@unittest.skipIf(UNDER_SANITIZER, "address-space limits and sanitizers do not mix")
class ResourceTest(TempDirTest):
    def test_exhausted_memory_and_threads_end_with_a_message(self):
        text = self.write("a.txt", "alpha beta gamma")
        cases = [
            # (arguments, address space, message)
            (["fingerprint", "-j", "2", "--max-size", "8G", "/dev/zero"], 1 << 30, "out of memory"),
            # One endless line, read on the main thread while the workers wait.
            (["fingerprint", "-j", "2", "--jsonl", "--max-size", "8G", "/dev/zero"], 1 << 30,
             "out of memory"),
            (["fingerprint", "-j", "1000", text], 1 << 29, "cannot start thread"),
            (["dedup", "-j", "1000", text, text], 1 << 29, "cannot start thread"),
        ]
        for args, limit, message in cases:
            code, _, err, _ = run_limited(args, limit)
            self.assertEqual(code, 1, (args, err))
            self.assertIn("vorn-text: " + message, err, args)
            self.assertNotIn("terminate", err, args)

    def test_memory_running_out_under_the_library_removes_the_output(self):
        # A large text the library would run out of memory on: at every limit
        # the run either goes through or ends with the tool's own message,
        # the output as it was and no new file beside it; never an abort.
        words = " ".join("w%d" % i for i in range(4096)) + "\n"
        texts = {"ascii": words, "latin": words.replace("w1", "\u00c4")}
        outcomes = set()
        for kind, text in texts.items():
            big = self.write(kind + ".txt", text * ((48 << 20) // len(text.encode())))
            for limit_mib in range(100, 320, 20):
                out = self.write("out.jsonl", "precious\n")
                code, _, err, _ = run_limited(["fingerprint", "-j", "1", "-o", out, big],
                                              limit_mib << 20)
                outcomes.add(code)
                self.assertIn(code, (0, 1), (kind, limit_mib, err))
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 sorted(["out.jsonl", *(k + ".txt" for k in texts if k <= kind)]),
                                 (kind, limit_mib))
                if code == 1:
                    self.assertEqual(err, "vorn-text: out of memory\n", (kind, limit_mib))
                    self.assertEqual(read(out), b"precious\n")
                else:
                    self.assertEqual(len(json_lines(read(out))), 1, (kind, limit_mib))
        self.assertEqual(outcomes, {0, 1})

    def test_json_lines_are_read_ahead_within_a_byte_budget(self):
        line = json.dumps({"text": "word " * (800 << 10)}) + "\n"  # 4 MB each
        path = self.write("big.jsonl", line * 48)
        code, out, err, peak_kib = run_limited(["fingerprint", "-j", "1", "--jsonl", path])
        self.assertEqual((code, len(json_lines(out))), (0, 48), err)
        total_kib = os.path.getsize(path) >> 10
        print("\npeak %d KiB for %d KiB of JSON lines" % (peak_kib, total_kib), file=sys.stderr)
        self.assertLess(peak_kib, total_kib // 2)


class WriteFailureTest(TempDirTest):
    def test_every_write_is_checked(self):
        a = self.write("a.txt", "alpha beta gamma delta")
        b = self.write("b.txt", "alpha beta gamma delta")  # a pair to write
        cases = [
            # (arguments, where /dev/full is)
            (["--help"], "stdout"),
            (["--version"], "stdout"),
            (["similarity", "--help"], "stdout"),
            (["similarity", a, b], "stdout"),
            (["fingerprint", a], "stdout"),
            (["fingerprint", "-o", "/dev/full", a], None),
            (["dedup", a, b], "stdout"),
            (["dedup", "-q", "--stats", a, b], "stderr"),
        ]
        for args, where in cases:
            with open("/dev/full", "wb") as full:
                proc = subprocess.run([CLI, *args], stdin=subprocess.DEVNULL,
                                      stdout=full if where == "stdout" else subprocess.PIPE,
                                      stderr=full if where == "stderr" else subprocess.PIPE,
                                      timeout=60)
            self.assertEqual(proc.returncode, 1, args)
            if where != "stderr":
                self.assertIn(b"No space left on device", proc.stderr, args)


if __name__ == "__main__":
    unittest.main()
