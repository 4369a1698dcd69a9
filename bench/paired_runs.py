#!/usr/bin/env python3
"""Paired runs of two builds of Volumar on one tree: the two run one after the other, in turn
first, so that a change of the machine's load falls on both; reports the medians and the median
of the pairs' ratios (B / A), wall clock and CPU (user + system, children included).

  bench/paired_runs.py OLD/volumar NEW/volumar --pairs 40 -- -comma -noheader /usr
"""

import argparse
import os
import statistics
import subprocess
import sys
import time


def run(binary, args):
    start = time.monotonic()
    p = subprocess.Popen([binary] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    messages = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit("%s exited with status %d: %s" % (binary, os.waitstatus_to_exitcode(status),
                                                    messages.decode(errors="replace")[:500]))
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("a", help="the build compared with (A)")
    p.add_argument("b", help="the build measured (B)")
    p.add_argument("--pairs", type=int, default=30)
    p.add_argument("--warmup", type=int, default=2, help="untimed pairs first (default 2)")
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    o = p.parse_args(argv[:split])
    args = argv[split + 1:]  # the program's, after --
    for _ in range(o.warmup):
        run(o.a, args)
        run(o.b, args)
    times = {o.a: [], o.b: []}
    for i in range(o.pairs):
        for binary in ((o.a, o.b) if i % 2 == 0 else (o.b, o.a)):
            times[binary].append(run(binary, args))
    for label, k in (("wall", 0), ("cpu", 1)):
        a = [t[k] for t in times[o.a]]
        b = [t[k] for t in times[o.b]]
        ratios = sorted(y / x for x, y in zip(a, b) if x > 0)
        print("%-4s  A %.3f s  B %.3f s  B/A median of pairs %.3f (%.3f .. %.3f)" % (
            label, statistics.median(a), statistics.median(b), statistics.median(ratios),
            ratios[0], ratios[-1]))


if __name__ == "__main__":
    main()
