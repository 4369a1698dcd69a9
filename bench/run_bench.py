#!/usr/bin/env python3
"""Times Volumar's scan side by side with du, ncdu, gdu and the floor walk, warm cache, on the
synthetic tree and on a real tree; measures peak memory; runs the micro-benchmarks.

Started by scripts/bench, which builds everything first. Times are medians of hyperfine runs;
peak memory is the median maximum resident set size of /usr/bin/time -v runs.
"""

import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

TREE_VERSION = "version 1"  # the first line make_tree.cpp writes into DIR.info


def parse_args():
    root = Path(__file__).resolve().parent.parent
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", type=Path, default=root / "build" / "bench",
                   help="build folder holding volumar and bench/ (default: build/bench)")
    p.add_argument("--work", type=Path,
                   default=Path(os.environ.get("VOLUMAR_BENCH_WORK", root / "bench" / "work")),
                   help="where the synthetic tree and the results live (default: bench/work)")
    p.add_argument("--real", type=Path, default=None,
                   help="the real tree to measure (default: /usr; with --quick: src/)")
    p.add_argument("--runs", type=int, default=10, help="timed runs per command (default 10)")
    p.add_argument("--warmup", type=int, default=2, help="untimed runs first (default 2)")
    p.add_argument("--memory-runs", type=int, default=3, help="peak-memory runs (default 3)")
    p.add_argument("--quick", action="store_true",
                   help="a small tree and one run of everything: proves the benchmark runs")
    p.add_argument("--no-micro", action="store_true", help="skip the micro-benchmarks")
    p.add_argument("--markdown", type=Path, default=None,
                   help="also write the summary as Markdown to this file")
    a = p.parse_args()
    if a.quick:
        a.runs, a.warmup, a.memory_runs = 1, 0, 1
        if a.real is None:
            a.real = root / "src"
    if a.real is None:
        a.real = Path("/usr")
    return a


class Bench:
    def __init__(self, args):
        self.a = args
        self.volumar = args.build / "volumar"
        self.floor = args.build / "bench" / "volumar_floor"
        self.tree_maker = args.build / "bench" / "volumar_bench_tree"
        self.micro = args.build / "bench" / "volumar_micro"
        self.results = args.work / ("results-quick" if args.quick else "results")
        self.results.mkdir(parents=True, exist_ok=True)
        for old in self.results.glob("*.json"):
            old.unlink()
        # No user's default options or VOLUMAR variable may change what is measured.
        self.config_home = Path(tempfile.mkdtemp(prefix="volumar-bench-config-"))
        self.env = dict(os.environ, XDG_CONFIG_HOME=str(self.config_home), VOLUMAR="")
        self.lines = []  # the summary, printed and optionally written as Markdown
        self.verdicts = []
        self.cpu = {}  # (tag, command name): mean user + system seconds

    def close(self):
        shutil.rmtree(self.config_home, ignore_errors=True)

    def say(self, text=""):
        print(text, flush=True)
        self.lines.append(text)

    # --- the tree -----------------------------------------------------------------------

    def ensure_tree(self):
        size = "small" if self.a.quick else "full"
        tree = self.a.work / f"tree-{size}"
        info = Path(str(tree) + ".info")
        if not (tree.is_dir() and info.is_file() and
                info.read_text().splitlines()[0] == f"{TREE_VERSION} {size}"):
            print(f"== making the synthetic tree in {tree} (once)", flush=True)
            subprocess.run([str(self.tree_maker), str(tree), size], check=True)
        parts = {}
        for line in info.read_text().splitlines()[1:]:
            name, folders, files, size_bytes = line.split()
            parts[name] = (int(folders), int(files), int(size_bytes))
        empty = self.a.work / "empty"
        empty.mkdir(exist_ok=True)
        return tree, parts, empty

    def walk_counts(self, path):
        out = subprocess.run([str(self.floor), str(path)], check=True, capture_output=True,
                             text=True).stdout.split()
        return {out[i]: int(out[i + 1]) for i in range(0, len(out), 2)}

    # --- the commands ---------------------------------------------------------------------

    def commands(self, path, which):
        v = str(self.volumar)
        p = str(path)
        table = {
            "volumar comma": [v, "-comma", "-p", "-noheader", p],
            "volumar text": [v, "-p", "-noheader", p],
            "volumar scan": [v, "-comma", "-p", "-noheader", "-1", p],
            "du -s": ["du", "-s", "-x", p],
            "ncdu -o": ["ncdu", "-0", "-x", "-o", "/dev/null", p],
            "gdu -n -p": ["gdu", "-n", "-p", "-x", "-c", p],
            "floor": [str(self.floor), p],
        }
        return [(name, table[name]) for name in which]

    def hyperfine(self, tag, cmds, output="null"):
        """Runs the commands side by side; gives {name: median seconds}.

        hyperfine times one command after the other, so a machine that gets busier or quieter
        meanwhile would favour some commands: the runs are split into two rounds, the second
        in the reverse order, and the medians taken over both."""
        rounds = 2 if self.a.runs >= 4 else 1
        times, cpu = {}, {}
        for r in range(rounds):
            export = self.results / f"{tag}-{r + 1}.json"
            runs = self.a.runs // rounds + (self.a.runs % rounds if r == 0 else 0)
            argv = ["hyperfine", "-N", "--style", "basic", "--runs", str(runs),
                    "--warmup", str(self.a.warmup), "--output", output,
                    "--export-json", str(export)]
            for name, cmd in (cmds if r % 2 == 0 else list(reversed(cmds))):
                argv += ["--command-name", name, " ".join(quote(c) for c in cmd)]
            subprocess.run(argv, check=True, env=self.env, stdout=subprocess.DEVNULL)
            for res in json.loads(export.read_text())["results"]:
                times.setdefault(res["command"], []).extend(res["times"])
                cpu.setdefault(res["command"], []).append(
                    (res["user"] + res["system"], len(res["times"])))
        for name, parts in cpu.items():
            self.cpu[(tag, name)] = sum(c * n for c, n in parts) / sum(n for _, n in parts)
        return {name: statistics.median(t) for name, t in times.items()}

    def peak_kib(self, cmd):
        """Median peak resident set size in KiB."""
        report = self.results / "time-v.txt"
        peaks = []
        for _ in range(self.a.memory_runs):
            subprocess.run(["/usr/bin/time", "-v", "-o", str(report)] + cmd, check=True,
                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read_text())
            peaks.append(int(m.group(1)))
        return statistics.median(peaks)

    # --- the measurements -----------------------------------------------------------------

    def compare_tools(self, label, tag, path):
        counts = self.walk_counts(path)
        self.say(f"### {label}: {path}")
        self.say(f"{counts['folders']:,} folders, {counts['files']:,} files")
        self.say("")
        names = ["volumar comma", "volumar text", "du -s", "ncdu -o", "gdu -n -p", "floor"]
        cmds = self.commands(path, names)
        times = self.hyperfine(tag, cmds)
        du, floor = times["du -s"], times["floor"]
        cpu = {name: self.cpu[(tag, name)] for name in names}
        self.say("| command | median | / du -s | / floor | CPU | CPU / floor | peak RSS |")
        self.say("|---|---:|---:|---:|---:|---:|---:|")
        peaks = {}
        for name, cmd in cmds:
            peaks[name] = self.peak_kib(cmd)
            t = times[name]
            self.say(f"| `{display(cmd)}` | {t * 1000:.1f} ms | {t / du:.2f} | {t / floor:.2f} "
                     f"| {cpu[name] * 1000:.0f} ms | {cpu[name] / cpu['floor']:.2f} "
                     f"| {peaks[name] / 1024:.1f} MiB |")
        self.say("")
        comma = times["volumar comma"]
        self.verdict(f"{label}: scan + comma report / floor", comma / floor, "<=", 1.15,
                     cpu["volumar comma"] / cpu["floor"])
        self.verdict(f"{label}: scan + comma report / du -s", comma / du, "<", 0.8,
                     cpu["volumar comma"] / cpu["du -s"])
        return counts, peaks

    def memory(self, label, path, counts, baseline_kib, peak_kib):
        per_folder = (peak_kib - baseline_kib) * 1024 / max(counts["folders"], 1)
        self.say(f"{label}: peak {peak_kib / 1024:.1f} MiB, baseline {baseline_kib / 1024:.1f} "
                 f"MiB, {per_folder:.0f} bytes per folder over {counts['folders']:,} folders")
        return per_folder

    def run(self):
        a = self.a
        tree, parts, empty = self.ensure_tree()
        self.say(f"## Volumar scan benchmark{' (quick)' if a.quick else ''}")
        self.say("")
        self.say(f"Machine: {machine()}. Warm cache; medians of {a.runs} runs (hyperfine, in "
                 f"two rounds, the second in reverse order, each after {a.warmup} warm-up runs); "
                 f"peak memory: median of {a.memory_runs} runs (/usr/bin/time -v).")
        self.say("")

        baseline = self.peak_kib(self.commands(empty, ["volumar comma"])[0][1])
        synth_counts, synth_peaks = self.compare_tools("Synthetic tree", "synthetic", tree)
        real_counts, real_peaks = self.compare_tools("Real tree", "real", a.real)

        self.say("### Wide folder, sorted by name")
        wide = tree / "wide"
        self.say(f"{parts['wide'][0] - 1:,} empty subfolders in one folder")
        self.say("")
        t = self.hyperfine("wide", self.commands(wide, ["volumar comma", "floor"]))
        ratio = t["volumar comma"] / t["floor"]
        self.say(f"volumar comma {t['volumar comma'] * 1000:.1f} ms, floor "
                 f"{t['floor'] * 1000:.1f} ms: {ratio:.2f} x the floor")
        self.say("")
        self.verdict("wide folder: scan + comma report / floor", ratio, "<=", 2.0,
                     self.cpu[("wide", "volumar comma")] / self.cpu[("wide", "floor")])

        self.say("### Memory")
        per_synth = self.memory("synthetic tree", tree, synth_counts, baseline,
                                synth_peaks["volumar comma"])
        wide_counts = self.walk_counts(wide)
        wide_peak = self.peak_kib(self.commands(wide, ["volumar comma"])[0][1])
        per_wide = self.memory("wide folder", wide, wide_counts, baseline, wide_peak)
        flat = tree / "flat"
        flat_counts = self.walk_counts(flat)
        flat_peak = self.peak_kib(self.commands(flat, ["volumar comma"])[0][1])
        self.say(f"flat folder ({flat_counts['files']:,} files, no subfolders): peak "
                 f"{flat_peak / 1024:.1f} MiB, {(flat_peak - baseline) / 1024:+.1f} MiB over "
                 f"the baseline")
        per_real = self.memory("real tree", a.real, real_counts, baseline,
                               real_peaks["volumar comma"])
        self.say("")
        for label, value in [("synthetic tree", per_synth), ("wide folder", per_wide),
                             ("real tree", per_real)]:
            self.verdict(f"{label}: peak memory per folder over the baseline (bytes)", value,
                         "<=", 200)

        self.say("### Output to a file or a pipe")
        self.say("The scan alone is a run with a one-level report (-1): the same walk, a few "
                 "lines of output. The cost of a report is its run's extra time over the scan "
                 "alone to the same place, timed in the same hyperfine run.")
        self.say("")
        cmds = self.commands(tree, ["volumar scan", "volumar comma", "volumar text"])
        out_file = self.results / "report.out"
        places = [("/dev/null", self.hyperfine("out-null", cmds)),
                  ("file", self.hyperfine("out-file", cmds, output=str(out_file))),
                  ("pipe", self.hyperfine("out-pipe", cmds, output="pipe"))]
        out_file.unlink(missing_ok=True)
        self.say("| output to | scan alone | comma report | cost | text report | cost |")
        self.say("|---|---:|---:|---:|---:|---:|")
        for place, t in places:
            scan = t["volumar scan"]
            costs = {n: (t[n] - scan) / scan for n in ["volumar comma", "volumar text"]}
            self.say(f"| {place} | {scan * 1000:.1f} ms | {t['volumar comma'] * 1000:.1f} ms | "
                     f"{costs['volumar comma'] * 100:+.1f} % | "
                     f"{t['volumar text'] * 1000:.1f} ms | {costs['volumar text'] * 100:+.1f} % |")
            if place != "/dev/null":
                for n, c in costs.items():
                    self.verdict(f"{n.split()[1]} report to a {place}: cost / scan", c, "<", 0.10)
        self.say("")

        self.say("### Targets")
        self.say("")
        for line in self.verdicts:
            self.say(line)
        self.say("")
        if not a.no_micro:
            self.run_micro()
        if a.markdown:
            a.markdown.write_text("\n".join(self.lines) + "\n")

    def verdict(self, what, value, op, limit, cpu_ratio=None):
        ok = value <= limit if op == "<=" else value < limit
        # A tiny tree timed once says nothing about the targets.
        word = "not judged (quick)" if self.a.quick else "met" if ok else "MISSED"
        extra = f"; in CPU time {cpu_ratio:.2f}" if cpu_ratio is not None else ""
        self.verdicts.append(f"- {word}: {what} = {value:.2f} "
                             f"(target {op} {limit}{extra})")

    def run_micro(self):
        print("== micro-benchmarks", flush=True)
        argv = [str(self.micro)]
        if self.a.quick:
            # One pass of the small sizes only: the n-squared insertion of big folders takes
            # seconds, which proves nothing more here.
            argv += ["--benchmark_min_time=0", "--benchmark_filter=Format|/1000(/|$)|Report"]
        subprocess.run(argv, check=True, env=self.env)


def quote(arg):
    return arg if re.fullmatch(r"[\w./=+-]+", arg) else "'" + arg.replace("'", "'\\''") + "'"


def display(cmd):
    """The command as a reader would type it: program names without the build folder."""
    return " ".join([Path(cmd[0]).name] + [quote(c) for c in cmd[1:]])


def machine():
    cpu = ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem_gib = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    fs = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", "/usr"], capture_output=True,
                        text=True).stdout.strip() or "?"
    return (f"{cpu or platform.processor()}, {os.cpu_count()} cores, {mem_gib:.0f} GiB, "
            f"Linux {platform.release()}, {fs}")


def main():
    args = parse_args()
    bench = Bench(args)
    try:
        bench.run()
    finally:
        bench.close()


if __name__ == "__main__":
    sys.exit(main())
