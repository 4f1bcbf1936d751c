#!/usr/bin/env python3
"""vorn-text dedup past --memory: the same bytes out as in memory whatever
the budget, nothing left in --temp-dir, and a folder that cannot take the
files (missing, full) is a clear error with the output left as it was.
Run like cli_test.py (VORN_TEXT_CLI names the program).
"""
import json
import os
import random
import resource
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import CLI, TempDirTest, run  # noqa: E402
from collection import generate  # noqa: E402


class SpillTest(TempDirTest):
    def setUp(self):
        super().setUp()
        self.docs = os.path.join(self.dir, "docs")
        os.mkdir(self.docs)
        generate(self.docs, 600, seed=3, planted=0.4, max_rate=0.06)
        # Exact copies too, which collapse before the bands.
        names = sorted(os.listdir(self.docs))
        for k, name in enumerate(names[:40:3]):
            with open(os.path.join(self.docs, name), "rb") as f:
                self.write("docs/copy-%02d.txt" % k, f.read())
        self.records = self.write("docs.jsonl", "".join(
            json.dumps({"id": name, "text": open(os.path.join(self.docs, name)).read(),
                        "n": k % 17}) + "\n"
            for k, name in enumerate(sorted(os.listdir(self.docs)))))
        self.temp = os.path.join(self.dir, "temp")
        os.mkdir(self.temp)

    def dedup(self, *args, memory=None):
        extra = [] if memory is None else ["--memory", memory, "--temp-dir", self.temp]
        return run("dedup", "-q", *args, *extra)

    def test_same_bytes_whatever_the_budget(self):
        # 1K spills before the first document is in; 300K part way through,
        # when what was in memory moves to the files.
        variants = [
            [self.docs],
            [self.docs, "--show", "removed", "--keep", "longest"],
            [self.docs, "--show", "clusters", "--format", "csv"],
            [self.docs, "--show", "candidates", "-j", "1"],
            ["--jsonl", self.records, "--keep", "min:n", "-t", "0.7"],
            [self.docs, "--bands", "8", "--rows", "4", "--show", "pairs"],
        ]
        for args in variants:
            code, want, err = self.dedup(*args)
            self.assertEqual(code, 0, err)
            self.assertIn(b'"type"' if "csv" not in args else b"cluster,", want)
            for memory in ["1K", "300K", "64G"]:
                with self.subTest(args=args, memory=memory):
                    code, got, err = self.dedup(*args, memory=memory)
                    self.assertEqual(code, 0, err)
                    self.assertEqual(got, want)
                    self.assertEqual(os.listdir(self.temp), [])

    def test_stats_count_the_temporary_bytes_only_past_the_budget(self):
        code, _, err = self.dedup(self.docs, "--stats")
        want = json.loads(err.splitlines()[-1])
        code, _, err = self.dedup(self.docs, "--stats", memory="1K")
        self.assertEqual(code, 0, err)
        got = json.loads(err.splitlines()[-1])
        spilled = got.pop("temporary_bytes")
        self.assertNotIn("temporary_bytes", want)
        for timing in ("fingerprint_seconds", "match_seconds"):
            got.pop(timing), want.pop(timing)
        self.assertEqual(got, want)
        # A signature and the band keys (12 bytes each) per document, and
        # the buckets of the documents in one.
        per_document = spilled / want["compared"]
        self.assertGreaterEqual(per_document, 1024 + 12 * want["bands"])
        self.assertLess(per_document, 1024 + 24 * want["bands"])

    def test_a_folder_that_cannot_take_the_files(self):
        out = self.write("out.jsonl", "precious\n")
        missing = os.path.join(self.dir, "not-there")
        code, _, err = run("dedup", "-q", self.docs, "--memory", "1K", "--temp-dir", missing,
                           "-o", out)
        self.assertEqual(code, 1)
        self.assertIn(missing, err)
        with open(out) as f:
            self.assertEqual(f.read(), "precious\n")

        # A full disk, as a file size limit shows it: the signatures alone
        # are 600 KiB.
        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 10, 64 << 10))
        proc = subprocess.run([CLI, "dedup", "-q", self.docs, "--memory", "1K", "--temp-dir",
                               self.temp, "-o", out], capture_output=True, preexec_fn=small_files,
                              timeout=300)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 1, err)
        self.assertIn("temporary folder " + self.temp, err)
        self.assertIn("--temp-dir", err)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        with open(out) as f:
            self.assertEqual(f.read(), "precious\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["docs", "docs.jsonl", "out.jsonl", "temp"])
        self.assertEqual(os.listdir(self.temp), [])

    @unittest.skipUnless(os.path.isdir("/proc/self/fd"), "needs /proc")
    def test_files_have_no_name_while_in_use_and_none_outlives_a_run(self):
        out = self.write("out.jsonl", "precious\n")
        with open(self.records, "rb") as f:
            head = b"".join(f.readlines()[:300])
        for sig in (signal.SIGINT, signal.SIGKILL):
            with self.subTest(signal=sig):
                proc = subprocess.Popen([CLI, "dedup", "-q", "--jsonl", "-", "--memory", "1K",
                                         "--temp-dir", self.temp, "-o", out],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                # Half the input, then the run waits for more with its files open.
                proc.stdin.write(head)
                proc.stdin.flush()
                fds = "/proc/%d/fd" % proc.pid
                deadline = time.monotonic() + 60
                open_files = []
                while not open_files and time.monotonic() < deadline:
                    open_files = [os.readlink(os.path.join(fds, fd)) for fd in os.listdir(fds)]
                    open_files = [f for f in open_files if f.startswith(self.temp)]
                    time.sleep(0.05)
                self.assertTrue(open_files)
                self.assertTrue(all(f.endswith("(deleted)") for f in open_files), open_files)
                self.assertEqual(os.listdir(self.temp), [])
                proc.send_signal(sig)
                proc.stdin.close()
                self.assertNotEqual(proc.wait(timeout=60), 0)
                self.assertEqual(os.listdir(self.temp), [])
                with open(out) as f:
                    self.assertEqual(f.read(), "precious\n")

    def test_killed_anywhere_then_run_again_gives_the_same_answer(self):
        # Killed at points drawn across a whole run (reading, merging bands,
        # removals, writing): nothing is left in the folder, the output is as
        # it was or, when the run had finished, the whole answer; running
        # again gives that answer.
        args = ["dedup", "-q", "-j", "2", "--jsonl", self.records, "--memory", "1K",
                "--temp-dir", self.temp]
        code, want, err = run("dedup", "-q", "--jsonl", self.records)
        self.assertEqual(code, 0, err)
        out = os.path.join(self.dir, "out.jsonl")
        started = time.monotonic()
        code, _, err = run(*args, "-o", out)
        self.assertEqual(code, 0, err)
        whole = time.monotonic() - started
        rng = random.Random(7)
        for delay in sorted(rng.uniform(0, whole) for _ in range(6)):
            with self.subTest(delay=delay):
                self.write("out.jsonl", "precious\n")
                proc = subprocess.Popen([CLI, *args, "-o", out], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                time.sleep(delay)
                proc.kill()
                status = proc.wait(timeout=60)
                self.assertEqual(os.listdir(self.temp), [])
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), want if status == 0 else b"precious\n")
                code, _, err = run(*args, "-o", out)
                self.assertEqual(code, 0, err)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), want)
                self.assertEqual(os.listdir(self.temp), [])

    def test_bad_sizes(self):
        for memory in ["0", "12X", "-1", "1.5G", "", "1GB"]:
            with self.subTest(memory=memory):
                code, _, err = run("dedup", self.docs, "--memory", memory)
                self.assertEqual(code, 2)
                self.assertIn("--memory", err)
        code, _, err = run("dedup", self.docs, "--temp-dir", "")
        self.assertEqual(code, 2)

    def test_help_says_the_default_and_that_a_stopped_run_starts_again(self):
        code, out, _ = run("dedup", "--help")
        text = " ".join(out.decode().split())
        self.assertIn("half of this machine's memory", text)
        self.assertIn("starts again from the beginning", text)


if __name__ == "__main__":
    unittest.main()
