"""-page: one self-contained HTML document whose data holds the comma report's figures for
every folder, whatever the options, the source of the tree or the names in it. What the page
shows in a browser is tested in test_page_browser."""

import json
import os
import re
import unittest

from vmtest import AS_NOBODY, PtyProgram, VolumarTestCase, comma_rows, make_tree, page_rows, page_trees

TREE = {
    "a.bin": 5000,
    "Docs": {"d1": 3000, "Old": {"o1": 8192, "Older": {"x": 70000}}, "New": {"n": 1}},
    "Pics": {"p1": 100, "Été": {"e": 123456}, "tiny": {}},
    "Zeta": {"z": 200000},
}

HOSTILE = {
    "<img src=x onerror=alert(1)>": {"f": 10},
    "<!--<script>alert(2)": {},
    '"><svg onload=alert(3)>': {},
    b"bad\xff\xfename": {},
    "esc\x1b[31mred": {},
    "line\u2028sep": {},
}


class PageReportTest(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, TREE)

    def page(self, args, status=0):
        code, out, err = self.run_vm(["-page", "-cl=4096"] + args)
        self.assertEqual(code, status, err)
        return out

    def comma(self, args):
        code, out, err = self.run_vm(["-comma", "-noheader", "-cl=4096"] + args)
        self.assertEqual(code, 0, err)
        return comma_rows(out)

    def test_figures_equal_the_comma_reports(self):
        dump = os.path.join(self.tmp, "t.json")
        self.assertEqual(self.run_vm(["-export=" + dump, "-comma", self.root])[0], 0)
        cases = [
            ("default", [self.root]),
            ("depth", ["-2", self.root]),
            ("size", ["-size=60K", self.root]),
            ("sorted by total", ["-sort=total", self.root]),
            ("no files or waste", ["-nofiles", "-nowaste", self.root]),
            ("import", ["-import=" + dump]),
        ]
        for label, args in cases:
            with self.subTest(label):
                trees = page_trees(self.page(args))
                self.assertEqual(len(trees), 1)
                shown = [[v for v in row if v is not None] for row in page_rows(trees[0])]
                self.assertEqual(shown, self.comma(args))

    def test_folded_names_carry_the_marker_and_folded_bytes_stay_in_the_totals(self):
        tree = page_trees(self.page(["-2", self.root]))[0]
        old = tree["name"].index("Old")
        self.assertIn(old, tree["marked"])
        self.assertEqual(tree["total"][old], 12288 + 4096 + 73728)

    def test_the_document_holds_everything_it_needs(self):
        page = self.page([self.root])
        self.assertTrue(page.startswith(b"<!DOCTYPE html>"))
        self.assertTrue(page.rstrip().endswith(b"</html>"))
        # Nothing is loaded from outside: no source, link or style import anywhere.
        self.assertIsNone(re.search(rb"\b(src|href)\s*=|@import|url\(", page))
        self.assertIn(b"default-src 'none'", page)
        tree = page_trees(page)[0]
        self.assertEqual(tree["totals"]["total"], tree["total"][0])
        self.assertEqual(tree["statistics"]["lines"][0], ["Cluster size", "4 KB"])

    def test_hostile_names_stay_data(self):
        make_tree(self.root, HOSTILE)
        page = self.page([self.root])
        page.decode("utf-8")  # strict: the document is UTF-8 whatever the names
        # Only the page's own elements: the facts, the tree and the script.
        self.assertEqual(len(re.findall(rb"<script", page)), 3)
        self.assertEqual(len(re.findall(rb"</script", page)), 3)
        self.assertNotIn(b"<img", page)
        self.assertNotIn(b"<svg", page)
        names = page_trees(page)[0]["name"]
        for name in ["<img src=x onerror=alert(1)>", "<!--<script>alert(2)",
                     '"><svg onload=alert(3)>', "bad\ufffd\ufffdname", "esc?[31mred",
                     "line?sep"]:
            self.assertIn(name, names)
        self.assertNotIn(b"\xe2\x80\xa8", page)

    def test_several_folders_make_one_page_with_a_tree_each(self):
        other = os.path.join(self.tmp, "u")
        make_tree(other, {"x": {"y": 10}})
        page = self.page([self.root, other])
        self.assertEqual(page.count(b"<!DOCTYPE html>"), 1)
        self.assertEqual(page.count(b"</html>"), 1)
        roots = [t["name"][0] for t in page_trees(page)]
        self.assertEqual(roots, [self.root, other])

    def test_a_folder_that_cannot_be_measured_leaves_the_page_whole(self):
        page = self.page([os.path.join(self.tmp, "missing"), self.root], status=2)
        self.assertEqual([t["name"][0] for t in page_trees(page)], [self.root])
        self.assertTrue(page.rstrip().endswith(b"</html>"))

    def test_folders_that_could_not_be_read_are_counted_on_the_page(self):
        os.chmod(self.tmp, 0o755)
        os.chmod(os.path.join(self.root, "Docs", "Old"), 0)
        code, out, err = self.run_vm(["-page", self.root], prefix=AS_NOBODY)
        self.assertEqual(code, 2, err)
        self.assertEqual(page_trees(out)[0]["unread"], 1)

    def test_huge_figures_travel_as_digits(self):
        # A dump may claim more than a script's numbers hold exactly.
        dump = os.path.join(self.tmp, "huge.json")
        with open(dump, "w") as f:
            json.dump([1, 0, {"progname": "test", "progver": "1", "timestamp": 0},
                       [{"name": "/big"}, {"name": "f", "asize": 2 ** 60, "dsize": 2 ** 60 + 1}]], f)
        tree = page_trees(self.page(["-import=" + dump]))[0]
        self.assertEqual(tree["total"][0], str(2 ** 60 + 4096))

    def test_on_a_terminal_the_page_is_not_written(self):
        term = PtyProgram(["-page", self.root], cwd=self.tmp, env=self.env())
        try:
            self.assertEqual(term.wait(), 2)
        finally:
            term.close()
        self.assertIn(b"redirect it to a file", term.output)
        self.assertNotIn(b"<html", term.output)


if __name__ == "__main__":
    unittest.main()
