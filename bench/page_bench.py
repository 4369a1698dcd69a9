"""The page report (-page) of a tree of many folders: its size per folder beside the comma
report's for the same tree, and how long headless Chromium takes from opening it to the first
drawing of its rows and treemap, and to search and sort it.

The tree is a JSON dump made once in the work folder (a scan of that many real folders would
time the disk, not the page); both reports import it."""

import random
import statistics
import subprocess
import sys
import json
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from vmtest import PageBrowser, browser_missing  # noqa: E402  (the tests' one browser driver)

DUMP_VERSION = 1
WORDS = ["src", "lib", "cache", "photos", "2025", "docs", "node_modules", "build", "tmp",
         "share", "backup", "music", "video", "projects", "data", "logs", "config", "assets",
         "images", "test", "Été", "报告"]


def make_dump(path, folders):
    """A dump of folders folders: twelve at the top, below them fan-outs of 0 to 8 down to
    eight levels, names of a word and a number, each folder with up to three files of
    heavy-tailed sizes. Seeded, so every run measures the same tree."""
    rng = random.Random(25)
    made = 0

    def folder(depth):
        nonlocal made
        made += 1
        entries = [{"name": "%s-%d" % (rng.choice(WORDS), made)}]
        for f in range(rng.randint(0, 3)):
            size = int(rng.paretovariate(1.2) * 2000)
            entries.append({"name": "f%d" % f, "asize": size, "dsize": -(-size // 4096) * 4096})
        if depth < 8:
            for _ in range(12 if depth == 1 else rng.choice([0, 0, 1, 2, 3, 5, 8])):
                if made >= folders:
                    break
                entries.append(folder(depth + 1))
        return entries

    top = [{"name": "/data"}]
    while made < folders - 1:
        top.append(folder(1))
    meta = {"progname": "volumar-bench", "progver": str(DUMP_VERSION), "timestamp": 1765000000}
    tmp = path.with_suffix(".tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump([1, 2, meta, top], f, ensure_ascii=False)
    tmp.rename(path)


def ensure_dump(work, folders):
    path = work / f"page-tree-{folders}-v{DUMP_VERSION}.json"
    if not path.is_file():
        print(f"== making a dump of {folders:,} folders in {path} (once)", flush=True)
        make_dump(path, folders)
    return path


def run(bench):
    """Writes the page section of the summary through bench.say and bench.verdict."""
    a = bench.a
    folders = 3000 if a.quick else 300000
    opens = 1 if a.quick else 3
    dump = ensure_dump(a.work, folders)
    page, comma = bench.results / "page.html", bench.results / "page.csv"
    for out, fmt in [(page, "-page"), (comma, "-comma")]:
        with open(out, "wb") as f:
            subprocess.run([str(bench.volumar), "-import=" + str(dump), fmt], check=True,
                           env=bench.env, stdout=f)
    page_bytes, comma_bytes = page.stat().st_size, comma.stat().st_size
    bench.say(f"### The page (-page) of {folders:,} folders")
    bench.say("")
    bench.say(f"Page {page_bytes / 2**20:.1f} MiB, {page_bytes / folders:.1f} bytes per folder; "
              f"the comma report of the same tree {comma_bytes / 2**20:.1f} MiB, "
              f"{comma_bytes / folders:.1f} bytes per folder: {page_bytes / comma_bytes:.2f} x.")
    bench.verdict(f"page of {folders:,} folders / comma report, bytes", page_bytes / comma_bytes,
                  "<=", 1.5)
    missing = browser_missing(str(ROOT / "tests" / "browser"))
    if missing:
        bench.say(f"Not opened in a browser: {missing}.")
        bench.say("")
        return
    browser = PageBrowser(str(ROOT / "tests" / "browser"))
    ready, paint, search, sort = [], [], [], []
    try:
        for _ in range(opens):
            browser.open(str(page), width=1400, height=900)
            marks = browser.eval("""({
              ready: performance.getEntriesByName('volumar-ready')[0].startTime,
              paint: (performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime})""")
            ready.append(marks["ready"])
            paint.append(marks["paint"] or 0)
            search.append(browser.eval("""(() => {
              const t = performance.now(), q = document.getElementById('query');
              q.value = 'cache-1';
              q.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'}));
              return performance.now() - t; })()"""))
            sort.append(browser.eval("""(() => {
              const t = performance.now();
              document.querySelector('#thead button[data-key=total]').click();
              return performance.now() - t; })()"""))
    finally:
        browser.close()
    med = statistics.median
    bench.say(f"Headless Chromium, medians of {opens} openings of the page from disk: the rows "
              f"and the treemap are drawn {med(ready):.0f} ms after navigation starts (first "
              f"contentful paint at {med(paint):.0f} ms); a search opening the paths of its "
              f"matches takes {med(search):.0f} ms, a sort by total {med(sort):.0f} ms.")
    bench.say("")
