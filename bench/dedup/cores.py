#!/usr/bin/env python3
"""The tool against one library thread, on a folder of small files and on the
same texts as JSON lines, alternated so that both meet the same load.

  cores.py WORK [--docs N] [--reps N] [--jobs J] [--cli PATH] [--no-folder] [--no-jsonl]

WORK holds the collection (mailbox.py writes it there if it is missing) and
the inmemory driver. Each repetition times, back to back: the library alone
(inmemory.c: one thread fingerprinting the texts already in memory, the loop
alone), `vorn-text dedup -j J` over the folder, the library again,
`vorn-text dedup -j J` over the JSON lines. Each tool run is set against the
library run just before it:

  docs/s ratio  the tool's documents per second (the whole process, from
                start to exit) over the library's (the loop alone)
  CPU ratio     the tool's CPU seconds (user + system, every thread) over the
                library loop's

On two idle cores, the docs/s ratio the tool can reach is about
min(jobs, 2) / CPU ratio; on a shared machine a second thread gets less than
a core, so the CPU ratio is the steadier figure. Prints one line per run,
then the medians, and the load average before and after.
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def timed(cmd):
    """Runs CMD; returns (wall seconds, CPU seconds of the child, stdout)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"cores.py: {' '.join(cmd)} failed ({done.returncode}):\n{done.stderr.decode()[-2000:]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, done.stdout


def load():
    return open("/proc/loadavg").read().split()[0]


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("work")
    p.add_argument("--docs", type=int, default=24000)
    p.add_argument("--reps", type=int, default=5)
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--cli", default=os.path.join(ROOT, "build/default/cli/vorn-text"))
    p.add_argument("--no-folder", action="store_true")
    p.add_argument("--no-jsonl", action="store_true")
    a = p.parse_args()
    os.makedirs(a.work, exist_ok=True)
    if not os.path.exists(os.path.join(a.work, "mail.bin")):
        subprocess.run([sys.executable, os.path.join(HERE, "mailbox.py"), a.work, "--docs", str(a.docs)],
                       check=True)
    lib = os.path.join(ROOT, "build/default/src")
    driver = os.path.join(a.work, "inmemory")
    subprocess.run(["cc", "-O2", "-std=c11", "-Wall", "-Wextra", "-Werror", f"-I{ROOT}/include",
                    os.path.join(HERE, "inmemory.c"), f"-L{lib}", "-lvorn_text", f"-Wl,-rpath,{lib}",
                    "-o", driver], check=True)
    out = os.path.join(a.work, "out.csv")
    common = [a.cli, "dedup", "-q", "-j", str(a.jobs), "--show", "removed", "--format", "csv", "-o", out]
    inputs = []
    if not a.no_folder:
        inputs.append(("folder", [os.path.join(a.work, "mail")]))
    if not a.no_jsonl:
        inputs.append(("jsonl", ["--jsonl", "--id-field", "id", os.path.join(a.work, "mail.jsonl")]))
    print(f"load before: {load()}  ({os.uname().nodename}, {os.cpu_count()} CPUs)")
    print(f"tool: {' '.join(common)} ...")
    ratios = {name: ([], []) for name, _ in inputs}
    for rep in range(a.reps):
        for name, args in inputs:
            _, _, printed = timed([driver, os.path.join(a.work, "mail.bin")])
            library = json.loads(printed)
            wall, cpu, _ = timed(common + args)
            docs = library["documents"]
            rate = docs / wall
            speed, cost = rate / library["docs_per_s"], cpu / library["cpu_s"]
            ratios[name][0].append(speed)
            ratios[name][1].append(cost)
            print(f"rep {rep + 1} {name:6} library {library['docs_per_s']:7.0f} docs/s"
                  f" ({library['cpu_s']:.2f} s CPU)  tool {rate:7.0f} docs/s ({wall:.2f} s, {cpu:.2f} s CPU)"
                  f"  docs/s ratio {speed:.2f}  CPU ratio {cost:.2f}  load {load()}")
    for name, (speed, cost) in ratios.items():
        print(f"median {name:6} docs/s ratio {statistics.median(speed):.2f}"
              f" (range {min(speed):.2f}-{max(speed):.2f})  CPU ratio {statistics.median(cost):.2f}"
              f" (range {min(cost):.2f}-{max(cost):.2f})  -> on two idle cores about"
              f" {min(a.jobs, 2) / statistics.median(cost):.2f}x")
    print(f"load after: {load()}")


if __name__ == "__main__":
    main()
