"""-page in headless Chromium (driven through playwright-core): the page opens without an
error or a request, shows the reports' figures, opens, sorts and searches its rows, lays out a
treemap whose areas follow the bytes, follows focus between tree and treemap, and shows any
name as text. The test command installs what this needs; a run without it skips, except under
VOLUMAR_REQUIRE_BROWSER (the test command sets it), where it fails."""

import json
import os
import re
import shutil
import unittest

from test_page_report import HOSTILE
from vmtest import BIN, PageBrowser, VolumarTestCase, browser_missing, comma_rows, make_tree

TREE = {
    "a.bin": 5000,
    "Docs": {"d1": 3000, "Old": {"o1": 8192, "Older": {"x": 70000}}, "New": {"n": 1}},
    "Pics": {"p1": 100, "Been": {"e": 123456}},
    "Zeta": {"z": 200000},
}

# The rows as the page's DOM shows them: name and figure cells, top to bottom.
ROWS = """Array.from(document.querySelectorAll('#rows .row:not([hidden])'), (r) => ({
  name: r.querySelector('.nm').textContent, level: Number(r.getAttribute('aria-level')),
  cells: Array.from(r.querySelectorAll('.c:not(.name)'), (c) => c.textContent),
  sel: r.classList.contains('sel'), hit: r.classList.contains('hit')}))"""


def text_rows(out):
    """Total, waste and files texts of the text report's root and first-level rows."""
    rows = []
    for line in out.decode("utf-8").splitlines():
        rest = line[30:]
        if re.match(r"^\s*[\d.,]+ (bytes|KB|MB|GB)  ", line) and \
                not rest.startswith(("|  ", "   ", "Cluster size:")):
            name = re.sub(r"^[+|]--", "", rest).split("   [")[0].rstrip()
            rows.append((name, [line[0:14].strip(), line[16:20].strip(), line[22:28].strip()]))
    return rows


class PageBrowserTest(VolumarTestCase):
    @classmethod
    def setUpClass(cls):
        reason = browser_missing() if BIN else None
        if reason and os.environ.get("VOLUMAR_REQUIRE_BROWSER"):
            raise AssertionError(reason)
        if reason:
            raise unittest.SkipTest(reason)
        cls.browser = PageBrowser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, TREE)

    def vm(self, *args):
        status, out, err = self.run_vm(["-cl=4096"] + list(args))
        self.assertEqual(status, 0, err)
        return out

    def open(self, *args, page=None):
        path = os.path.join(self.tmp, "page.html")
        with open(path, "wb") as f:
            f.write(page if page is not None else self.vm("-page", *args))
        self.browser.open(path)
        self.url = "file://" + path
        return self.browser

    def assert_clean(self):
        log = self.browser.call("log")
        self.assertEqual([m for m in log["console"] if m["type"] in ("error", "warning")], [])
        self.assertEqual(log["errors"], [])
        self.assertEqual(log["dialogs"], [])
        self.assertEqual(log["requests"], [self.url])

    def rows(self):
        return self.browser.eval(ROWS)

    def click_row(self, name, part=".nm"):
        index = [r["name"] for r in self.rows()].index(name)
        self.browser.call("click", selector="#rows .row:not([hidden]) >> nth=%d >> %s" % (index, part))

    def comma(self):
        return {row[-1]: row[:-1] for row in comma_rows(self.vm("-comma", "-noheader", self.root))}

    def test_opens_clean_and_shows_the_reports_figures(self):
        b = self.open(self.root)
        self.assert_clean()
        rows = self.rows()
        expected = text_rows(self.vm(self.root))
        self.assertEqual([(r["name"], [r["cells"][0], r["cells"][3], r["cells"][2]]) for r in rows],
                         expected)
        self.assertEqual([r["level"] for r in rows], [1, 2, 2, 2])
        # Exact bytes: the comma report's numbers.
        b.call("click", selector="#bytes")
        comma = self.comma()
        for r in self.rows()[1:]:
            total, _, own, _ = comma[self.root + "/" + r["name"]]
            self.assertEqual([r["cells"][0], r["cells"][1]], ["{:,}".format(total), "{:,}".format(own)])
        stats = b.eval("document.getElementById('stats').textContent")
        self.assertIn("Cluster size:4 KB", stats)
        # The volume is named by its mount point.
        volume = self.root
        while not os.path.ismount(volume):
            volume = os.path.dirname(volume)
        self.assertIn("Statistics for %s:" % volume, stats)

    def test_rows_open_sort_and_search(self):
        b = self.open(self.root)
        names = lambda: [r["name"] for r in self.rows()]
        top = [self.root, "Docs", "Pics", "Zeta"]
        self.click_row("Docs", ".tw")
        self.assertEqual(names(), [self.root, "Docs", "New", "Old", "Pics", "Zeta"])
        # Keyboard: Right opens, Left closes, Down moves, Enter opens and closes.
        self.click_row("Old")
        b.call("press", key="ArrowRight")
        self.assertIn("Older", names())
        b.call("press", key="ArrowLeft")
        self.assertNotIn("Older", names())
        b.call("press", key="ArrowUp")
        self.assertEqual([r["name"] for r in self.rows() if r["sel"]], ["New"])
        b.call("press", key="ArrowLeft")
        b.call("press", key="Enter")
        self.assertEqual(names(), top)
        # Headings sort each folder's rows: figures largest first, a second click turns it.
        b.call("click", selector="#thead button[data-key=total]")
        self.assertEqual(names(), [self.root, "Zeta", "Pics", "Docs"])
        b.call("click", selector="#thead button[data-key=total]")
        self.assertEqual(names(), [self.root, "Docs", "Pics", "Zeta"])
        b.call("click", selector="#thead button[data-key=name]")
        b.call("click", selector="#thead button[data-key=name]")
        self.assertEqual(names(), [self.root, "Zeta", "Pics", "Docs"])
        # The search opens the path to every match and goes from one to the next.
        b.call("type", selector="#query", text="OLD")
        rows = self.rows()
        self.assertEqual([r["name"] for r in rows if r["hit"]], ["Old", "Older"])
        self.assertEqual([r["name"] for r in rows if r["sel"]], ["Old"])
        self.assertEqual(b.eval("document.getElementById('found').textContent"), "1 of 2")
        b.call("press", key="Enter", selector="#query")
        self.assertEqual([r["name"] for r in self.rows() if r["sel"]], ["Older"])
        self.assertEqual(b.eval("volumarPage.mapFolder()"), self.root + "/Docs/Old")

    def test_treemap_areas_follow_the_bytes_and_focus_follows_clicks(self):
        b = self.open(self.root)
        layout = b.eval("volumarPage.layout()")
        self.assertEqual(layout["folder"], self.root + "/")
        comma = self.comma()
        area = layout["width"] * layout["height"]
        whole = sum(r["value"] for r in layout["rects"])
        self.assertEqual(whole, comma[self.root + "/"][0])
        kinds = {}
        for r in layout["rects"]:
            ideal = r["value"] / whole * area
            self.assertAlmostEqual(r["w"] * r["h"], ideal, delta=1e-6 * area)
            # Drawn on whole pixels: off by at most a pixel along each edge.
            self.assertLessEqual(abs(r["dw"] * r["dh"] - ideal), r["dw"] + r["dh"] + 1, r)
            kinds[r["path"] if r["kind"] == "folder" else r["kind"]] = r
        self.assertEqual(sum(r["dw"] * r["dh"] for r in layout["rects"]), area)
        for name in ("Docs", "Pics", "Zeta"):
            self.assertEqual(kinds[self.root + "/" + name]["value"], comma[self.root + "/" + name][0])
        self.assertEqual(kinds["own"]["value"], comma[self.root + "/"][2])

        canvas = b.call("box", selector="#canvas")
        docs = kinds[self.root + "/Docs"]
        x, y = canvas["x"] + docs["dx"] + docs["dw"] / 2, canvas["y"] + docs["dy"] + docs["dh"] / 2
        b.call("move", x=x, y=y)
        tip = b.eval("document.getElementById('tip').hidden ? '' : document.getElementById('tip').textContent")
        self.assertIn("Docs", tip)
        self.assertIn("({:,} bytes)".format(comma[self.root + "/Docs"][0]), tip)
        b.call("click", x=x, y=y)
        self.assertEqual(b.eval("volumarPage.selected()"), self.root + "/Docs")
        self.assertEqual(b.eval("volumarPage.mapFolder()"), self.root + "/Docs")
        self.assertEqual([r["name"] for r in self.rows() if r["sel"]], ["Docs"])
        crumbs = "Array.from(document.querySelectorAll('#crumbs button'), (c) => c.textContent)"
        self.assertEqual(b.eval(crumbs), [self.root, "Docs"])
        # The path bar goes back up; a row clicked in the tree moves the treemap.
        b.call("click", selector="#crumbs button >> nth=0")
        self.assertEqual(b.eval("volumarPage.mapFolder()"), self.root + "/")
        self.click_row("Pics")
        self.assertEqual(b.eval("volumarPage.mapFolder()"), self.root + "/Pics")
        self.assert_clean()

    def test_hostile_names_show_as_text_and_run_nothing(self):
        make_tree(self.root, HOSTILE)
        b = self.open(self.root)
        self.assert_clean()
        shown = [r["name"] for r in self.rows()]
        for name in ["<img src=x onerror=alert(1)>", "<!--<script>alert(2)",
                     '"><svg onload=alert(3)>', "bad\ufffd\ufffdname", "esc?[31mred"]:
            self.assertIn(name, shown)
        self.assertEqual(b.eval("document.querySelectorAll('body img, body svg').length"), 0)
        self.assertEqual(b.eval("document.querySelectorAll('script').length"), 3)
        # Names are found as text, and the page stays clean while it shows them.
        b.call("type", selector="#query", text="<img")
        self.assertEqual([r["name"] for r in self.rows() if r["sel"]], ["<img src=x onerror=alert(1)>"])
        self.assertEqual(b.eval("volumarPage.mapFolder()"), self.root + "/")
        self.assert_clean()

    def test_a_page_of_no_folder_says_so(self):
        status, page, err = self.run_vm(["-page", os.path.join(self.tmp, "missing")])
        self.assertEqual(status, 2, err)
        b = self.open(page=page)
        self.assert_clean()
        self.assertEqual(b.eval("document.getElementById('stats').textContent"),
                         "No folder could be measured.")

    def test_several_folders_and_a_comparisons_change(self):
        other = os.path.join(self.tmp, "u")
        make_tree(other, {"x": {"y": 10}})
        page = self.vm("-page", self.root, other)
        # What -compare adds to a tree: a signed change per folder and new or gone states.
        first = re.search(rb'(<script type="application/json" class="vm-tree">)(.*?)(</script>)', page, re.S)
        tree = json.loads(first.group(2))
        count, pics, zeta = len(tree["depth"]), tree["name"].index("Pics"), tree["name"].index("Zeta")
        tree["change"] = [0] * count
        tree["change"][0], tree["change"][zeta] = 4096, -2 ** 20
        tree["filesChange"] = [1] + [0] * (count - 1)
        tree["state"] = [0] * count
        tree["state"][pics], tree["state"][zeta] = 1, 2
        data = json.dumps(tree).replace("<", "\\u003c").encode()
        b = self.open(page=page[:first.start(2)] + data + page[first.end(2):])
        self.assert_clean()
        heads = b.eval("Array.from(document.querySelectorAll('#thead button'), (h) => h.textContent)")
        self.assertEqual(heads, ["Folder", "Total", "Own", "Files", "Waste", "Change"])
        rows = self.rows()
        self.assertEqual([r["name"] for r in rows if r["level"] == 1], [self.root, other])
        self.assertEqual(rows[0]["cells"][4], "+4 KB")
        self.assertEqual(rows[3]["cells"][4], "\u22121.0 MB")
        classes = b.eval("Array.from(document.querySelectorAll('#rows .row:not([hidden])'), (r) => r.className)")
        self.assertIn("new", classes[2].split())
        self.assertIn("gone", classes[3].split())

    def test_a_comparisons_page(self):
        dump = os.path.join(self.tmp, "old.json")
        self.vm("-export=" + dump, self.root)
        shutil.rmtree(os.path.join(self.root, "Zeta"))
        make_tree(os.path.join(self.root, "Fresh"), {"f": 8192})
        b = self.open("-compare=" + dump, self.root)
        self.assert_clean()
        heads = b.eval("Array.from(document.querySelectorAll('#thead button'), (h) => h.textContent)")
        self.assertEqual(heads, ["Folder", "Total", "Own", "Files", "Waste", "Change"])
        rows = self.rows()
        cells = {r["name"]: r["cells"] for r in rows}
        # The root lost Zeta's 200,000 bytes (49 clusters and one of entries) and gained 12 KB.
        self.assertEqual(cells[self.root][4], "\u2212188 KB")
        self.assertEqual(cells["Fresh"][4], "+12 KB")
        self.assertEqual(cells["Zeta"][0], "0 bytes")
        self.assertEqual(cells["Zeta"][4], "\u2212200 KB")
        self.assertEqual(cells["Docs"][4], "0")
        classes = b.eval("Object.fromEntries(Array.from(document.querySelectorAll("
                         "'#rows .row:not([hidden])'), (r) => [r.querySelector('.nm')"
                         ".textContent, r.className]))")
        self.assertIn("new", classes["Fresh"].split())
        self.assertIn("gone", classes["Zeta"].split())
        self.assertNotIn("gone", classes["Docs"].split())
        # -sort=change: the rows in the program's order, the Change heading shown as the sort.
        b = self.open("-compare=" + dump, "-sort=change", self.root)
        self.assertEqual([r["name"] for r in self.rows() if r["level"] == 2],
                         ["Fresh", "Docs", "Pics", "Zeta"])
        self.assertEqual(b.eval("document.querySelector('#thead [aria-sort]').dataset.key"),
                         "change")


if __name__ == "__main__":
    unittest.main()
