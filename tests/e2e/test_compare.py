"""-compare=DUMP: a tree the test makes is dumped, then changed (files grown and shrunk, folders
added, removed and renamed, a hard link added, a sparse file filled) and compared with the dump:
every report's rows and figures, the orders of -sort=change and -changed=, the same from ncdu's
dump and beside -import=; a tree compared with its own dump shows no change; a bad dump reports
nothing."""

import csv
import io
import os
import re
import shutil
import unittest

from vmtest import NCDU, PeerDumps, PtyProgram, VolumarTestCase, make_tree, page_trees

FIRST_STATE = {
    "grow": {"g": b"g" * 10000},
    "shrink": {"s": b"s" * 50000},
    "same": {"k": b"k" * 4096},
    "removed": {"r2": b"r" * 100, "deep": {"r": b"r" * 8192}},
    "old_name": {"m": b"m" * 20000},
    "links": {"orig": b"o" * 30000},
    "sparse": {},
}

# The comma report of the comparison: total, waste, own, files, change in total, change in files,
# state and the path below the root. Cluster 4 KB, and each folder's entries take one cluster.
COMPARED = [
    (1236992, 3808, 4096, 0, 1064960, 0, "", ""),
    (20480, 4000, 4096, 0, 20480, 0, "new", "added"),
    (16384, 4000, 16384, 1, 16384, 1, "new", "added/sub"),
    (77824, 7728, 77824, 1, 61440, 0, "", "grow"),  # 3 clusters of data, now 18
    (36864, 6736, 36864, 2, 0, 1, "", "links"),  # the second name counts no bytes
    (24576, 4480, 24576, 1, 24576, 1, "new", "new_name"),
    (0, 0, 0, 0, -24576, -1, "gone", "old_name"),  # a rename: one gone, one new
    (0, 0, 0, 0, -20480, -1, "gone", "removed"),
    (0, 0, 0, 0, -12288, -1, "gone", "removed/deep"),
    (8192, 4000, 8192, 1, 0, 0, "", "same"),
    (12288, 7192, 12288, 1, -45056, 0, "", "shrink"),
    (1052672, 4000, 1052672, 1, 1048576, 0, "", "sparse"),  # a hole of 1 MB, now data
]

TEXT_ROWS = [
    "        1.2 MB         +1.0 MB   93%       0  ROOT   [4 KB]",
    "         20 KB          +20 KB   98%       0  |--added (new)   [4 KB]",
    "         16 KB          +16 KB   24%       1  |  +--sub (new)  ",
    "         76 KB          +60 KB   10%       1  |--grow  ",
    "         36 KB                   18%       2  |--links  ",
    "         24 KB          +24 KB   18%       1  |--new_name (new)  ",
    "       0 bytes          -24 KB    0%       0  |--old_name (gone)  ",
    "       0 bytes          -20 KB    0%       0  |--removed (gone)  ",
    "       0 bytes          -12 KB    0%       0  |  +--deep (gone)  ",
    "          8 KB                   49%       1  |--same  ",
    "         12 KB          -44 KB   59%       1  |--shrink  ",
    "        1.0 MB         +1.0 MB    0%       1  +--sparse  ",
    "--------------  --------------  ----  ------  ---------------------------------",
    "        1.2 MB         +1.0 MB    4%       8  Cluster size: 4 KB  Wastage: 45 KB",
]
HTML_ROWS = [
    '<tr><td>1.2 MB</td><td>+1.0 MB</td><td> 93%</td><td>0</td><td class="l">  ROOT   [4 KB]</td></tr>',
    '<tr><td>20 KB</td><td>+20 KB</td><td> 98%</td><td>0</td><td class="l">  |--added (new)   [4 KB]</td></tr>',
    '<tr><td>16 KB</td><td>+16 KB</td><td> 24%</td><td>1</td><td class="l">  |  +--sub (new)</td></tr>',
    '<tr><td>76 KB</td><td>+60 KB</td><td> 10%</td><td>1</td><td class="l">  |--grow</td></tr>',
    '<tr><td>36 KB</td><td></td><td> 18%</td><td>2</td><td class="l">  |--links</td></tr>',
    '<tr><td>24 KB</td><td>+24 KB</td><td> 18%</td><td>1</td><td class="l">  |--new_name (new)</td></tr>',
    '<tr><td>0 bytes</td><td>-24 KB</td><td>0%</td><td>0</td><td class="l">  |--old_name (gone)</td></tr>',
    '<tr><td>0 bytes</td><td>-20 KB</td><td>0%</td><td>0</td><td class="l">  |--removed (gone)</td></tr>',
    '<tr><td>0 bytes</td><td>-12 KB</td><td>0%</td><td>0</td><td class="l">  |  +--deep (gone)</td></tr>',
    '<tr><td>8 KB</td><td></td><td> 49%</td><td>1</td><td class="l">  |--same</td></tr>',
    '<tr><td>12 KB</td><td>-44 KB</td><td> 59%</td><td>1</td><td class="l">  |--shrink</td></tr>',
    '<tr><td>1.0 MB</td><td>+1.0 MB</td><td>  0%</td><td>1</td><td class="l">  +--sparse</td></tr>',
]
CHANGE_LINE = "         Change: +1,064,960 bytes in 0 files; 3 folders new, 3 gone"


def delimited_rows(out, root, sep=","):
    """The rows of a tab or comma report without its header, paths below root."""
    rows = []
    for rec in csv.reader(io.StringIO(out.decode("utf-8", "surrogateescape")), delimiter=sep):
        if not rec:
            continue
        path = rec[-1]
        assert path.startswith(root), path
        rel = path[len(root):].strip("/")
        figures = [int(v) for v in rec[:-2]]
        rows.append(tuple(figures) + (rec[-2].strip(), rel))
    return rows


class CompareTestCase(PeerDumps, VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "tree")
        make_tree(self.root, FIRST_STATE)
        with open(os.path.join(self.root, "sparse", "sp"), "wb") as f:
            f.truncate(1 << 20)
        self.dump = os.path.join(self.tmp, "old.json")
        self.ok(["-export=" + self.dump, self.root])

    def change_tree(self):
        r = self.root
        with open(os.path.join(r, "grow", "g"), "ab") as f:
            f.write(b"g" * 60000)
        with open(os.path.join(r, "shrink", "s"), "wb") as f:
            f.write(b"s" * 5000)
        shutil.rmtree(os.path.join(r, "removed"))
        os.rename(os.path.join(r, "old_name"), os.path.join(r, "new_name"))
        make_tree(os.path.join(r, "added"), {"sub": {"a": b"a" * 12288}})
        os.link(os.path.join(r, "links", "orig"), os.path.join(r, "links", "hard"))
        with open(os.path.join(r, "sparse", "sp"), "r+b") as f:
            f.write(b"x" * (1 << 20))

    def ok(self, args, **kw):
        status, out, err = self.run_vm(["-cl=4096"] + args, **kw)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, b"")
        return out

    def comma(self, args, root=None):
        return delimited_rows(self.ok(["-comma", "-noheader"] + args), root or self.root)


class CompareReportsTest(CompareTestCase):
    def setUp(self):
        super().setUp()
        self.change_tree()

    def test_comma_and_tab_rows(self):
        self.assertEqual(self.comma(["-compare=" + self.dump, self.root]), COMPARED)
        out = self.ok(["-tab", "-compare=" + self.dump, self.root])
        self.assertIn(b'"Files"\t"Change in total"\t"Change in files"\t"State"\t"Folder name"', out)
        body = out.split(b"\n\n", 2)[2]
        self.assertEqual(delimited_rows(body, self.root, "\t"), COMPARED)

    def test_text_tree_and_its_statistics(self):
        out = self.ok(["-compare=" + self.dump, self.root]).decode()
        out = out.replace(self.root, "ROOT")
        lines = out.split("\n")
        header = lines.index("Total + subs    Change          Wstd   Files  Folder name   "
                             "[Without subfolders]")
        self.assertEqual(lines[header + 2:header + 2 + len(TEXT_ROWS)], TEXT_ROWS)
        compared = [l for l in lines if "Compared with:" in l]
        self.assertEqual(len(compared), 1)
        self.assertRegex(compared[0], r"^  Compared with: .*old\.json \(written by volumar "
                                      r"[0-9.]+, format 1\.2, at .+\)$")
        self.assertEqual(lines[lines.index(compared[0]) + 1], CHANGE_LINE)

    def test_html_report_and_page(self):
        html = self.ok(["-html", "-compare=" + self.dump, self.root]).decode()
        self.assertIn("<tr><th>Total with subfolders</th><th>Change</th>", html)
        rows = [l.replace(self.root, "ROOT") for l in html.split("\n")
                if l.startswith("<tr><td") and 'class="l"' in l]
        self.assertEqual(rows, HTML_ROWS)
        self.assertIn('<td class="totals">1.2 MB</td><td class="totals">+1.0 MB</td>', html)
        self.assertIn("<tr><td>Change:</td><td>" + CHANGE_LINE.split(": ", 1)[1], html)
        tree = page_trees(self.ok(["-page", "-compare=" + self.dump, self.root]))[0]
        states = {0: "", 1: "new", 2: "gone"}
        got = [(int(tree["change"][k]), int(tree["filesChange"][k]), states[tree["state"][k]])
               for k in range(len(tree["depth"]))]
        self.assertEqual(got, [row[4:7] for row in COMPARED])
        lines = dict(tree["statistics"]["lines"])
        self.assertEqual(lines["Change"], CHANGE_LINE.split(": ", 1)[1])

    def test_sort_by_change_and_the_changed_limit(self):
        by_change = self.comma(["-sort=change", "-compare=" + self.dump, self.root])
        self.assertEqual([r[7] for r in by_change],
                         ["", "sparse", "grow", "new_name", "added", "added/sub", "links", "same",
                          "removed", "removed/deep", "old_name", "shrink"])
        # Rows that changed by 20 KB or more either way, and their parents; the others are
        # taken into their parent with their files and changes.
        changed = self.comma(["-changed=20K", "-compare=" + self.dump, self.root])
        self.assertEqual(changed, [
            (1236992, 14544, 4096, 3, 1064960, 1, "", ""),
            (20480, 8000, 4096, 1, 20480, 1, "new", "added ..."),
            (77824, 7728, 77824, 1, 61440, 0, "", "grow"),
            (24576, 4480, 24576, 1, 24576, 1, "new", "new_name"),
            (0, 0, 0, 0, -24576, -1, "gone", "old_name"),
            (0, 0, 0, 0, -20480, -2, "gone", "removed ..."),
            (12288, 7192, 12288, 1, -45056, 0, "", "shrink"),
            (1052672, 4000, 1052672, 1, 1048576, 0, "", "sparse"),
        ])
        # A folded row's change is that of its whole subtree, gone folders below it included.
        folded = self.comma(["-1", "-compare=" + self.dump, self.root])
        self.assertIn((0, 0, 0, 0, -20480, -2, "gone", "removed ..."), folded)
        self.assertIn((20480, 8000, 4096, 1, 20480, 1, "new", "added ..."), folded)
        self.assertEqual(len(folded), 10)

    def test_the_dump_compared_with_can_be_replaced_in_the_same_run(self):
        # The earlier dump is read whole before the scan writes the new one over it.
        self.assertEqual(self.comma(["-compare=" + self.dump, "-export=" + self.dump, self.root]),
                         COMPARED)
        rows = self.comma(["-compare=" + self.dump, self.root])
        # The rows of now, none of them gone.
        self.assertEqual([r[4:7] for r in rows], [(0, 0, "")] * (len(COMPARED) - 3))

    def test_one_thread_and_eight_give_the_same_report(self):
        # Without the header, whose time may pass a second between the two runs.
        args = ["-comma", "-noheader", "-compare=" + self.dump, self.root]
        self.assertEqual(self.ok(["-threads=1"] + args), self.ok(["-threads=8"] + args))

    def test_the_viewers_c_switches_the_column(self):
        status = b"T)otals C)hange A)scii Esc"
        for cols, named in ((100, True), (80, False)):
            with self.subTest(cols=cols):
                prog = PtyProgram(["-cl=4096", "-nostats", "-compare=" + self.dump, self.root],
                                  self.tmp, self.env(), rows=40, cols=cols)
                self.addCleanup(prog.close)
                out = prog.read_until(b"A)scii Esc")
                self.assertIn(b"Total + subs    Change          Wstd   Files  Folder name", out)
                # The keys of 80 columns stay whole: C is named only where it fits.
                self.assertEqual(status in out, named)
                mark = len(out)
                prog.send_key(b"c")
                out = prog.read_until(b"A)scii Esc", start=mark)[mark:]
                self.assertIn(b"Total + subs    Wstd   Files  Folder name", out)
                self.assertNotIn(b"+60 KB", out)
                prog.send_key(b"q")
                self.assertEqual(prog.wait(), 0)

    def test_two_dumps_and_standard_input(self):
        now = os.path.join(self.tmp, "now.json")
        self.ok(["-export=" + now, self.root])
        self.assertEqual(self.comma(["-import=" + now, "-compare=" + self.dump]), COMPARED)
        with open(self.dump, "rb") as f:
            status, out, err = self.run_vm(["-cl=4096", "-compare=-", self.root], stdin=f)
        self.assertEqual((status, err), (0, b""))
        self.assertIn(b"  Compared with: standard input (written by volumar", out)
        self.assertIn(CHANGE_LINE.encode(), out)

    @unittest.skipUnless(NCDU, "ncdu is not installed (scripts/test installs it)")
    def test_ncdu_dump_of_the_first_state(self):
        # The dump is of the first state: made again, as setUp changed the tree.
        shutil.rmtree(self.root)
        make_tree(self.root, FIRST_STATE)
        with open(os.path.join(self.root, "sparse", "sp"), "wb") as f:
            f.truncate(1 << 20)
        dump = self.ncdu_dump(extended=True)
        self.change_tree()
        self.assertEqual(self.comma(["-compare=" + dump, self.root]), COMPARED)
        out = self.ok(["-compare=" + dump, self.root])
        self.assertRegex(out, rb"Compared with: .*ncdu-e\.json \(written by ncdu [0-9.]+, "
                              rb"format 1\.2, at ")


class CompareEdgesTest(CompareTestCase):
    def test_a_tree_compared_with_itself_shows_no_change(self):
        rows = self.comma(["-compare=" + self.dump, self.root])
        self.assertGreater(len(rows), 5)
        self.assertEqual([r[4:7] for r in rows], [(0, 0, "")] * len(rows))
        text = self.ok(["-compare=" + self.dump, self.root]).decode()
        self.assertNotIn("(new)", text)
        self.assertNotIn("(gone)", text)
        self.assertIsNone(re.search(r"\s[+-][\d.,]+ (bytes|KB|MB|GB)", text))
        self.assertIn("         Change: 0 bytes in 0 files; 0 folders new, 0 gone", text)

    def test_bad_dumps_report_nothing(self):
        bad = os.path.join(self.tmp, "bad.json")
        with open(bad, "wb") as f:
            f.write(b'[1,0,{"progname":"x"},[{"name":"/r"},{"name":"a","asize":')
        cases = [
            (["-compare=" + bad, self.root], ["-import=" + bad]),
            (["-compare=" + os.path.join(self.tmp, "none.json"), self.root],
             ["-import=" + os.path.join(self.tmp, "none.json")]),
        ]
        for compare_args, import_args in cases:
            with self.subTest(args=compare_args):
                status, out, err = self.run_vm(compare_args)
                expected = self.run_vm(import_args)
                self.assertEqual((status, out, err), (2, b"", expected[2]))
                self.assertEqual(expected[0], 2)
        refused = [
            (["-compare=-", "-import=-"], b"-import=- takes standard input"),
            (["-changed=1M", self.root], b"-changed= keeps the folders that changed"),
            (["-compare=" + self.dump, self.root, self.root], b"give one folder"),
            (["-compare=", self.root], b"-compare= needs the earlier dump's file name"),
        ]
        for args, message in refused:
            with self.subTest(args=args):
                status, out, err = self.run_vm(args)
                self.assertEqual((status, out), (2, b""))
                self.assertIn(message, err)

    def test_excludes_apply_to_both_sides(self):
        with open(os.path.join(self.root, "grow", "g"), "ab") as f:
            f.write(b"g" * 60000)
        rows = self.comma(["-exclude=grow", "-compare=" + self.dump, self.root])
        self.assertNotIn("grow", [r[7] for r in rows])
        self.assertEqual([r[4:7] for r in rows], [(0, 0, "")] * len(rows))


if __name__ == "__main__":
    unittest.main()
