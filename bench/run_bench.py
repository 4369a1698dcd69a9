#!/usr/bin/env python3
"""Times Volumar's scan side by side with du, ncdu, gdu and the floor walks (one thread and
parallel), warm cache and cold, on the synthetic tree and on a real tree; measures peak memory;
runs the micro-benchmarks.

Started by scripts/bench, which builds everything first. Times are medians of hyperfine runs;
peak memory is the median maximum resident set size of /usr/bin/time -v runs. A cold run comes
after the page cache has been dropped, which only root may do.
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
import time
from pathlib import Path

import page_bench

TREE_VERSION = "version 1"  # the first line make_tree.cpp writes into DIR.info
DROP_CACHES = Path("/proc/sys/vm/drop_caches")
DROP_COMMAND = f"sync; echo 3 > {DROP_CACHES}"


def default_threads():
    """The parallel floor's thread count, Volumar's default: 8, whatever the cores."""
    return 8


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
    p.add_argument("--threads", type=int, default=default_threads(),
                   help="threads of the parallel floor (default: Volumar's, "
                        f"{default_threads()})")
    p.add_argument("--cold-runs", type=int, default=3,
                   help="timed runs per command with a cold cache, no warm-up (default 3)")
    p.add_argument("--no-cold", action="store_true",
                   help="skip the cold-cache round (it drops the page cache of the whole machine)")
    p.add_argument("--quick", action="store_true",
                   help="a small tree and one run of everything: proves the benchmark runs")
    p.add_argument("--no-micro", action="store_true", help="skip the micro-benchmarks")
    p.add_argument("--no-import", action="store_true",
                   help="skip the dump imports and the cost of -export")
    p.add_argument("--no-page", action="store_true",
                   help="skip the page report's size and opening time")
    p.add_argument("--markdown", type=Path, default=None,
                   help="also write the summary as Markdown to this file")
    a = p.parse_args()
    if a.threads < 1:
        p.error("--threads must be at least 1")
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
        self.parallel_floor = args.build / "bench" / "volumar_parallel_floor"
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
        self.has_threads = False  # whether this volumar takes -threads=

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

    def walk_counts(self, path, walker=None):
        cmd = walker or [str(self.floor)]
        out = subprocess.run(cmd + [str(path)], check=True, capture_output=True,
                             text=True).stdout.split()
        return {out[i]: int(out[i + 1]) for i in range(0, len(out), 2)}

    def check_parallel_floor(self, path, counts):
        """The parallel floor must count what the one-thread floor counts, also when every
        folder has to be opened again name by name (no descriptor kept while it waits)."""
        for extra in [[], ["--max-open=0"]]:
            walker = [str(self.parallel_floor), f"--threads={self.a.threads}"] + extra
            got = self.walk_counts(path, walker)
            if got != counts:
                sys.exit(f"The parallel floor ({' '.join(walker[1:])}) counts {got} in {path}, "
                         f"the floor {counts}")

    def detect_threads_option(self, empty):
        """Whether the built volumar takes -threads= (the column is left out if not). A word
        volumar does not know becomes the folder to measure, the last such word winning: the
        option comes after the folder, so that without it there is no report of the folder."""
        r = subprocess.run([str(self.volumar), "-comma", "-p", "-noheader", str(empty),
                            "-threads=1"], env=self.env, capture_output=True, text=True)
        self.has_threads = (r.returncode == 0 and not r.stderr.strip() and
                            f'"{empty}/"' in r.stdout)
        return self.has_threads

    def cold_skip_reason(self):
        """Why the page cache cannot be dropped here, or None when it can (tried once)."""
        if self.a.quick:
            return "not in a --quick run"
        if self.a.no_cold:
            return "--no-cold"
        if os.geteuid() != 0:
            return f"only root may write {DROP_CACHES}"
        if not os.access(DROP_CACHES, os.W_OK):
            return f"{DROP_CACHES} is not writable here"
        try:
            os.sync()
            DROP_CACHES.write_text("3\n")
        except OSError as e:
            return f"writing {DROP_CACHES} failed: {e.strerror}"
        return None

    # --- the commands ---------------------------------------------------------------------

    def commands(self, path, which):
        v = str(self.volumar)
        p = str(path)
        table = {
            "volumar comma": [v, "-comma", "-p", "-noheader", p],
            "volumar -threads=1": [v, "-threads=1", "-comma", "-p", "-noheader", p],
            "volumar text": [v, "-p", "-noheader", p],
            "volumar -export": [v, "-export=/dev/null", "-comma", "-p", "-noheader", p],
            "volumar scan": [v, "-comma", "-p", "-noheader", "-1", p],
            "du -s": ["du", "-s", "-x", p],
            "ncdu -o": ["ncdu", "-0", "-x", "-o", "/dev/null", p],
            "gdu -n -p": ["gdu", "-n", "-p", "-x", "-c", p],
            "floor": [str(self.floor), p],
            "parallel floor": [str(self.parallel_floor), f"--threads={self.a.threads}", p],
        }
        return [(name, table[name]) for name in which]

    def hyperfine(self, tag, cmds, output="null", cold=False):
        """Runs the commands side by side; gives {name: median seconds}.

        hyperfine times one command after the other, so a machine that gets busier or quieter
        meanwhile would favour some commands: the runs are split into two rounds, the second
        in the reverse order, and the medians taken over both. Cold, the page cache is dropped
        before every run (not timed) and there is no warm-up."""
        total = self.a.cold_runs if cold else self.a.runs
        rounds = 2 if total >= 4 else 1
        times, cpu = {}, {}
        for r in range(rounds):
            export = self.results / f"{tag}-{r + 1}.json"
            runs = total // rounds + (total % rounds if r == 0 else 0)
            argv = ["hyperfine", "-N", "--style", "basic", "--runs", str(runs),
                    "--warmup", "0" if cold else str(self.a.warmup), "--output", output,
                    "--export-json", str(export)]
            if cold:
                argv += ["--prepare", f"sh -c '{DROP_COMMAND}'"]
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

    def paired(self, cmd_a, cmd_b, pairs):
        """Runs a and b one after the other, in turn first, pairs times (after one untimed pair):
        gives a's median seconds and the median of the pairs' b / a, less one."""
        def run(cmd):
            start = time.monotonic()
            subprocess.run(cmd, check=True, env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            return time.monotonic() - start
        run(cmd_a)
        run(cmd_b)
        a_times, ratios = [], []
        for i in range(pairs):
            if i % 2 == 0:
                a = run(cmd_a)
                b = run(cmd_b)
            else:
                b = run(cmd_b)
                a = run(cmd_a)
            a_times.append(a)
            ratios.append(b / a)
        return statistics.median(a_times), statistics.median(ratios) - 1

    def peak_kib(self, cmd, cold=False):
        """Median peak resident set size in KiB (cold: of one run after a cache drop)."""
        report = self.results / "time-v.txt"
        peaks = []
        for _ in range(1 if cold else self.a.memory_runs):
            if cold:
                subprocess.run(["sh", "-c", DROP_COMMAND], check=True)
            subprocess.run(["/usr/bin/time", "-v", "-o", str(report)] + cmd, check=True,
                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report.read_text())
            peaks.append(int(m.group(1)))
        return statistics.median(peaks)

    # --- the measurements -----------------------------------------------------------------

    def compare_tools(self, label, tag, path, cold=False):
        """Times every tool on path side by side and prints the table; gives the counts and
        the peak memory of each command."""
        counts = self.walk_counts(path)
        if not cold:
            self.check_parallel_floor(path, counts)
        self.say(f"### {label}: {path}, {'cold' if cold else 'warm'} cache")
        self.say(f"{counts['folders']:,} folders, {counts['files']:,} files")
        self.say("")
        names = ["volumar comma"]
        if self.has_threads:
            names.append("volumar -threads=1")
        if not cold:
            names.append("volumar text")  # the same walk as the comma report, cold or warm
            names.append("volumar -export")  # the dump written while the scan runs
        names += ["du -s", "ncdu -o", "gdu -n -p", "floor", "parallel floor"]
        cmds = self.commands(path, names)
        times = self.hyperfine(tag, cmds, cold=cold)
        du, floor, pfloor = times["du -s"], times["floor"], times["parallel floor"]
        cpu = {name: self.cpu[(tag, name)] for name in names}
        self.say("| command | median | / du -s | / floor | / parallel floor | CPU | CPU / floor "
                 "| peak RSS |")
        self.say("|---|---:|---:|---:|---:|---:|---:|---:|")
        peaks = {}
        for name, cmd in cmds:
            peaks[name] = self.peak_kib(cmd, cold=cold)
            t = times[name]
            self.say(f"| `{display(cmd)}` | {t * 1000:.1f} ms | {t / du:.2f} | {t / floor:.2f} "
                     f"| {t / pfloor:.2f} | {cpu[name] * 1000:.0f} ms "
                     f"| {cpu[name] / cpu['floor']:.2f} | {peaks[name] / 1024:.1f} MiB |")
        self.say("")
        comma = times["volumar comma"]
        if not cold:
            self.verdict(f"{label}: scan with -export / without", times["volumar -export"] / comma,
                         "<=", 1.05)
            # The one-thread walk against the one-thread floor.
            one = "volumar -threads=1" if self.has_threads else "volumar comma"
            what = "-threads=1 scan" if self.has_threads else "scan"
            self.verdict(f"{label}: {what} + comma report / floor", times[one] / floor, "<=",
                         1.15, cpu[one] / cpu["floor"])
        if not cold and not self.has_threads:
            self.verdict(f"{label}: scan + comma report / du -s", comma / du, "<", 0.8,
                         cpu["volumar comma"] / cpu["du -s"])
        if self.has_threads:
            # The parallel scan's targets: a fraction of du's time, near the parallel floor.
            du_limit, floor_limit = (0.35, 1.2) if cold else (0.60, 1.15)
            which = f"{label}, {'cold' if cold else 'warm'}: scan + comma report"
            self.verdict(f"{which} / du -s", comma / du, "<=", du_limit)
            self.verdict(f"{which} / parallel floor", comma / pfloor, "<=", floor_limit)
        return counts, peaks

    def comparison(self, label, tag, path):
        """-compare= against its parts: the scan alone and -import= of the same dump, timed side
        by side; the comparison's peak memory against the scan's."""
        dump = self.results / f"{tag}-compare.json"
        subprocess.run([str(self.volumar), f"-export={dump}", "-comma", "-p", "-noheader",
                        str(path)],
                       check=True, env=self.env, stdout=subprocess.DEVNULL)
        v = str(self.volumar)
        cmds = [("scan", [v, "-comma", "-p", "-noheader", str(path)]),
                ("import", [v, "-comma", "-p", "-noheader", f"-import={dump}"]),
                ("compare", [v, "-comma", "-p", "-noheader", f"-compare={dump}", str(path)])]
        t = self.hyperfine(tag, cmds)
        cpu = {name: self.cpu[(tag, name)] for name, _ in cmds}
        peaks = {name: self.peak_kib(cmd) for name, cmd in cmds}
        self.say(f"### Comparison with a dump: {label}, {path}")
        self.say("")
        self.say("| command | median | CPU | peak RSS |")
        self.say("|---|---:|---:|---:|")
        for name, cmd in cmds:
            self.say(f"| `{display(cmd)}` | {t[name] * 1000:.1f} ms | {cpu[name] * 1000:.0f} ms "
                     f"| {peaks[name] / 1024:.1f} MiB |")
        self.say("")
        dump.unlink(missing_ok=True)
        parts, parts_cpu = t["scan"] + t["import"], cpu["scan"] + cpu["import"]
        self.verdict(f"{label}: -compare / (scan + -import)", t["compare"] / parts, "<=", 1.0,
                     cpu["compare"] / parts_cpu)
        self.verdict(f"{label}: -compare peak memory / scan's", peaks["compare"] / peaks["scan"],
                     "<=", 2.0)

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
        cold_skip = self.cold_skip_reason()
        self.say(f"Machine: {machine()}. Warm cache: medians of {a.runs} runs (hyperfine, in "
                 f"two rounds, the second in reverse order, each after {a.warmup} warm-up runs); "
                 f"peak memory: median of {a.memory_runs} runs (/usr/bin/time -v). "
                 + (f"Cold cache (`{DROP_COMMAND}` before every run): medians of {a.cold_runs} "
                    f"runs, no warm-up; peak memory of one run." if cold_skip is None else
                    f"No cold-cache round: {cold_skip}."))
        self.say(f"The parallel floor runs {a.threads} threads. "
                 + ("Volumar takes -threads=." if self.detect_threads_option(empty) else
                    "This volumar does not take -threads=: its column is left out."))
        self.say("")

        baseline = self.peak_kib(self.commands(empty, ["volumar comma"])[0][1])
        synth_counts, synth_peaks = self.compare_tools("Synthetic tree", "synthetic", tree)
        real_counts, real_peaks = self.compare_tools("Real tree", "real", a.real)
        if cold_skip is None:
            self.compare_tools("Synthetic tree", "synthetic-cold", tree, cold=True)
            self.compare_tools("Real tree", "real-cold", a.real, cold=True)
        else:
            print(f"== cold-cache round skipped: {cold_skip}", flush=True)

        self.say("### Wide folder, sorted by name")
        wide = tree / "wide"
        self.say(f"{parts['wide'][0] - 1:,} empty subfolders in one folder")
        self.say("")
        t = self.hyperfine("wide", self.commands(wide, ["volumar comma", "floor",
                                                        "parallel floor"]))
        ratio = t["volumar comma"] / t["floor"]
        self.say(f"volumar comma {t['volumar comma'] * 1000:.1f} ms, floor "
                 f"{t['floor'] * 1000:.1f} ms: {ratio:.2f} x the floor; parallel floor "
                 f"{t['parallel floor'] * 1000:.1f} ms")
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

        if not a.no_import:
            self.imports([("synthetic tree", tree), ("real tree", a.real)])
        self.several_dumps(tree)
        self.comparison("synthetic tree", "compare-synthetic", tree)
        self.comparison("real tree", "compare-real", a.real)

        if not a.no_page:
            page_bench.run(self)

        self.say("### Targets")
        self.say("")
        for line in self.verdicts:
            self.say(line)
        self.say("")
        if not a.no_micro:
            self.run_micro()
        if a.markdown:
            a.markdown.write_text("\n".join(self.lines) + "\n")

    def imports(self, trees):
        """Reading dumps: Volumar's import against ncdu -f and gdu -f of the same dump (Volumar's
        own and ncdu's), time and peak memory; then the cost of -export over the same scan in
        paired runs, and the peak memory it adds."""
        v = str(self.volumar)
        self.say("### Dumps: import, and the cost of -export")
        self.say("Each dump is read by each tool in one hyperfine run; `volumar -import` makes the "
                 "comma report. Peak memory is compared with Volumar's own scan making the same "
                 "report.")
        self.say("")
        self.say("| tree | dump | command | median | / ncdu -f | peak RSS |")
        self.say("|---|---|---|---:|---:|---:|")
        for label, path in trees:
            tag = label.split()[0]
            dumps = {"volumar": self.results / f"{tag}-volumar.json",
                     "ncdu": self.results / f"{tag}-ncdu.json"}
            subprocess.run([v, f"-export={dumps['volumar']}", "-comma", "-p", "-noheader",
                            str(path)], check=True, env=self.env, stdout=subprocess.DEVNULL)
            subprocess.run(["ncdu", "-0", "-x", "-o", str(dumps["ncdu"]), str(path)], check=True,
                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            scan_peak = self.peak_kib([v, "-comma", "-p", "-noheader", str(path)])
            for writer, dump in dumps.items():
                d = str(dump)
                cmds = [("volumar -import", [v, f"-import={d}", "-comma", "-p", "-noheader"]),
                        ("ncdu -f", ["ncdu", "-f", d, "-o", "/dev/null"]),
                        ("gdu -f", ["gdu", "-f", d, "-n", "-p"])]
                t = self.hyperfine(f"import-{tag}-{writer}", cmds)
                size = dump.stat().st_size / 2**20
                peaks = {}
                for name, cmd in cmds:
                    peaks[name] = self.peak_kib(cmd)
                    self.say(f"| {label} | {writer}, {size:.1f} MiB | `{display(cmd)}` | "
                             f"{t[name] * 1000:.1f} ms | {t[name] / t['ncdu -f']:.2f} | "
                             f"{peaks[name] / 1024:.1f} MiB |")
                self.verdict(f"{label}, {writer} dump: import / ncdu -f",
                             t["volumar -import"] / t["ncdu -f"], "<=", 1.0)
                self.verdict(f"{label}, {writer} dump: import peak / scan peak",
                             peaks["volumar -import"] / scan_peak, "<=", 1.5)
            dumps["volumar"].unlink(missing_ok=True)
            dumps["ncdu"].unlink(missing_ok=True)
        self.say("")
        for label, path in trees:
            cmds = self.commands(path, ["volumar comma", "volumar -export"])
            # A few per cent between two commands is below what the machine's load moves from
            # one round to the next: the two run in pairs, each pair one after the other.
            plain, cost = self.paired(cmds[0][1], cmds[1][1], max(10, 3 * self.a.runs))
            extra = (self.peak_kib(cmds[1][1]) - self.peak_kib(cmds[0][1])) / 1024
            self.say(f"{label}: -export costs {cost * 100:+.1f} % over the same scan "
                     f"({plain * 1000:.1f} ms; median of {max(10, 3 * self.a.runs)} pairs), and "
                     f"adds {extra:+.1f} MiB of peak memory")
            self.verdict(f"{label}: -export cost over the scan", cost, "<=", 0.05)
            self.verdict(f"{label}: -export extra peak memory (MiB)", extra, "<=", 2.0)
            # As a nightly job writes it: into a file, over the last run's dump.
            over = self.results / f"{label.split()[0]}-over.json"
            to_file = [c if not c.startswith("-export=") else f"-export={over}" for c in cmds[1][1]]
            _, file_cost = self.paired(cmds[0][1], to_file, max(10, 3 * self.a.runs))
            over.unlink(missing_ok=True)
            self.say(f"{label}: -export into a file, over the last run's dump: "
                     f"{file_cost * 100:+.1f} % over the same scan")
            self.verdict(f"{label}: -export into a file, cost over the scan", file_cost, "<=",
                         0.05)
        self.say("")
    def several_dumps(self, tree, shards=4):
        """The import of a tree's dump against that of its shards, written apart and imported
        together: the same bytes of dump, time and peak memory. A dump is read into memory and
        walked there, where reader threads only cost: the shards are walked by one thread, and
        so is the one dump here."""
        v = str(self.volumar)
        whole = self.results / "whole.json"
        subprocess.run([v, f"-export={whole}", "-p", "-1", str(tree)], check=True, env=self.env,
                       stdout=subprocess.DEVNULL)
        parts = [self.results / f"shard{k}.json" for k in range(1, shards + 1)]
        for k, part in enumerate(parts, 1):
            subprocess.run([v, f"-shard={k}/{shards}", f"-export={part}", "-p", "-1", str(tree)],
                           check=True, env=self.env, stdout=subprocess.DEVNULL)
        one = [v, "-threads=1", "-comma", "-p", "-noheader", f"-import={whole}"]
        many = [v, "-comma", "-p", "-noheader"] + [f"-import={p}" for p in parts]
        t = self.hyperfine("dumps", [("one dump", one), (f"{shards} shards", many)])
        peaks = {"one dump": self.peak_kib(one), f"{shards} shards": self.peak_kib(many)}
        size = sum(p.stat().st_size for p in parts)
        self.say("### Several dumps")
        self.say(f"The synthetic tree as one dump ({whole.stat().st_size / 1e6:.1f} MB) and as "
                 f"{shards} shards ({size / 1e6:.1f} MB together), imported with a comma report.")
        self.say("")
        self.say("| import | median | CPU | peak RSS |")
        self.say("|---|---:|---:|---:|")
        for name in t:
            self.say(f"| {name} | {t[name] * 1000:.1f} ms | {self.cpu[('dumps', name)] * 1000:.0f} "
                     f"ms | {peaks[name] / 1024:.1f} MiB |")
        self.say("")
        name = f"{shards} shards"
        self.verdict(f"{name} imported together / one dump", t[name] / t["one dump"], "<=", 1.10,
                     self.cpu[("dumps", name)] / self.cpu[("dumps", "one dump")])
        self.verdict(f"{name} imported together: peak memory / one dump",
                     peaks[name] / peaks["one dump"], "<=", 1.05)
        for p in parts + [whole]:
            p.unlink()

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
