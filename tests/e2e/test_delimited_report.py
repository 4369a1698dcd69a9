"""The comma and tab reports of a folder tree the test makes: the whole file for the default
options and each option that changes it, and names that only a proper CSV escape carries
through a standard reader."""

import csv
import io
import os
import re
import unittest

from vmtest import VolumarTestCase, make_tree

# With clusters of 4096 bytes every figure is fixed (see test_html_report for the sums).
TREE = {"a.bin": 5000, "Docs": {"d1": 3000, "Old": {"o1": 8192}}, "Pics": {"p1": 100}}
FORM_FEED = "\f"


def masked(text):
    return re.sub(r"^Volumar 5\.0 report, created at .*$", "Volumar 5.0 report, created at DATE",
                  text, count=1, flags=re.M)


class DelimitedReportTest(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, TREE)

    def report(self, *args, root=None):
        status, out, err = self.run_vm(["-cl=4096"] + list(args) + [root or self.root])
        self.assertEqual(status, 0, err)
        return masked(out.decode("utf-8", "surrogateescape"))

    def test_whole_files(self):
        r = self.root
        head = "Volumar 5.0 report, created at DATE\n\n"
        cases = [
            ("-comma", [],
             head + '"Total with subfolders","Wasted space","Without subfolders","Files",'
                    '"Folder name"\n\n'
             '40960,7128,12288,1,"%s/"\n'
             '20480,5064,8192,1,"%s/Docs"\n'
             '12288,4000,12288,1,"%s/Docs/Old"\n'
             '8192,7996,8192,1,"%s/Pics"\n' % (r, r, r, r)),
            ("-tab", [],
             head + '"Total with subfolders"\t"Wasted space"\t"Without subfolders"\t"Files"\t'
                    '"Folder name"\n\n'
             '         40960\t          7128\t         12288\t1\t"%s/"\n'
             '         20480\t          5064\t          8192\t1\t"%s/Docs"\n'
             '         12288\t          4000\t         12288\t1\t"%s/Docs/Old"\n'
             '          8192\t          7996\t          8192\t1\t"%s/Pics"\n' % (r, r, r, r)),
            ("-comma", ["-noheader"],
             '40960,7128,12288,1,"%s/"\n'
             '20480,5064,8192,1,"%s/Docs"\n'
             '12288,4000,12288,1,"%s/Docs/Old"\n'
             '8192,7996,8192,1,"%s/Pics"\n' % (r, r, r, r)),
            ("-tab", ["-noheader"],
             '         40960\t          7128\t         12288\t1\t"%s/"\n'
             '         20480\t          5064\t          8192\t1\t"%s/Docs"\n'
             '         12288\t          4000\t         12288\t1\t"%s/Docs/Old"\n'
             '          8192\t          7996\t          8192\t1\t"%s/Pics"\n' % (r, r, r, r)),
            ("-comma", ["-nowaste"],
             head + '"Total with subfolders","Without subfolders","Files","Folder name"\n\n'
             '40960,12288,1,"%s/"\n'
             '20480,8192,1,"%s/Docs"\n'
             '12288,12288,1,"%s/Docs/Old"\n'
             '8192,8192,1,"%s/Pics"\n' % (r, r, r, r)),
            ("-tab", ["-nowaste"],
             head + '"Total with subfolders"\t"Without subfolders"\t"Files"\t"Folder name"\n\n'
             '         40960\t         12288\t1\t"%s/"\n'
             '         20480\t          8192\t1\t"%s/Docs"\n'
             '         12288\t         12288\t1\t"%s/Docs/Old"\n'
             '          8192\t          8192\t1\t"%s/Pics"\n' % (r, r, r, r)),
            ("-comma", ["-nofiles"],
             head + '"Total with subfolders","Wasted space","Without subfolders","Folder name"\n\n'
             '40960,7128,12288,"%s/"\n'
             '20480,5064,8192,"%s/Docs"\n'
             '12288,4000,12288,"%s/Docs/Old"\n'
             '8192,7996,8192,"%s/Pics"\n' % (r, r, r, r)),
            ("-tab", ["-nofiles"],
             head + '"Total with subfolders"\t"Wasted space"\t"Without subfolders"\t'
                    '"Folder name"\n\n'
             '         40960\t          7128\t         12288\t"%s/"\n'
             '         20480\t          5064\t          8192\t"%s/Docs"\n'
             '         12288\t          4000\t         12288\t"%s/Docs/Old"\n'
             '          8192\t          7996\t          8192\t"%s/Pics"\n' % (r, r, r, r)),
        ]
        for fmt, args, body in cases:
            with self.subTest(format=fmt, options=args):
                # A data file: no form feed line after it.
                self.assertEqual(self.report(fmt, *args), body)

    def test_options_of_other_reports_change_nothing(self):
        for fmt in ("-comma", "-tab"):
            plain = self.report(fmt)
            for option in ("-nototals", "-nosubs", "-asval", "-asper", "-nostats", "-c+"):
                with self.subTest(format=fmt, option=option):
                    self.assertEqual(self.report(fmt, option), plain)

    def test_depth_marker_stays_in_the_path(self):
        out = self.report("-comma", "-noheader", "-1")
        self.assertIn('20480,9064,8192,2,"%s/Docs ..."\n' % self.root, out)

    def test_rows_below_a_folded_folder_carry_real_paths(self):
        # -size= merges the small folders into theirs, which are marked; the rows below a
        # marked folder name folders that exist.
        root = os.path.join(self.tmp, "folded")
        make_tree(root, {"p": {"big": {"f": 20000}, "small": {"g": 1}}})
        out = self.report("-comma", "-noheader", "-size=10000", root=root)
        self.assertIn('"%s/p ..."' % root, out)
        self.assertIn('"%s/p/big"' % root, out)
        records = list(csv.reader(io.StringIO(out, newline="")))
        marked = [rec[-1] for rec in records if rec[-1].endswith(" ...")]
        self.assertTrue(marked, out)
        for rec in records:
            path = rec[-1]
            if path.endswith(" ..."):
                path = path[:-4]
            with self.subTest(path):
                self.assertTrue(os.path.isdir(path), out)

    def test_every_name_reads_back_through_a_csv_reader(self):
        # A comma, double quotes, a line end, a tab, a control character and bytes that are
        # not UTF-8: the report must give a CSV reader the exact names.
        root = os.path.join(self.tmp, 'r"o,o t')
        names = ['x,"y"\nz', 'tab\there', '"', 'esc\x1b[2J', 'a""b,', 'plain']
        spec = {n: {} for n in names}
        spec[b"bytes\xff\xfe"] = {"in,ner\"": {}}
        make_tree(root, spec)
        expected = set()
        for dirpath, dirnames, _ in os.walk(os.fsencode(root)):
            for d in dirnames:
                expected.add(os.fsdecode(os.path.join(dirpath, d)))
        expected.add(root + "/")
        for fmt, delimiter in (("-comma", ","), ("-tab", "\t")):
            with self.subTest(format=fmt):
                text = self.report(fmt, "-noheader", root=root)
                self.assertNotIn(FORM_FEED, text)
                records = list(csv.reader(io.StringIO(text, newline=""), delimiter=delimiter))
                self.assertEqual(len(records), len(expected))
                self.assertEqual({rec[-1] for rec in records}, expected)
                # Every record has all its fields: nothing in a name split a line.
                self.assertEqual({len(rec) for rec in records}, {5})


if __name__ == "__main__":
    unittest.main()
