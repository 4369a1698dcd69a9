"""The text tree report of real folder trees, redirected into a pipe."""

import os
import re
import unittest

from vmtest import VolumarTestCase, make_tree

RULE_ALL = b"--------------  ----  ------  " + b"-" * 40


def row(total, waste, files, tree):
    """A row with the default columns: total, waste percentage, file count."""
    return b"%14s  %4s  %6s  %s" % (total, waste, files, tree)


class TextReport(VolumarTestCase):
    def setUp(self):
        super().setUp()
        # With clusters of 4,096 bytes every folder gets one cluster for its directory
        # entries (32 bytes each, "." and ".." included).
        #   root   5 entries           Local     4,096  Waste  3,936
        #   alpha  5 entries, 5000+3000 Local   16,384  Waste  8,224 (3,936+3,192+1,096)
        #   deep   3 entries, 8192      Local   12,288  Waste  4,000
        #   beta   3 entries, 1030000   Local 1,036,288 Waste  6,192 (4,000+2,192)
        #   gamma  3 entries, 1         Local    8,192  Waste  8,095 (4,000+4,095)
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, {
            "alpha": {"a1": 5000, "a2": 3000, "deep": {"d1": 8192}},
            "beta": {"big": 1030000},
            "gamma": {"g1": 1},
        })
        self.root_name = self.root.encode()

    def report(self, *options):
        status, out, err = self.run_vm(["-cl=4096", "-noheader", "-nostats"] + list(options)
                                       + [self.root])
        self.assertEqual(status, 0, err)
        lines = out.split(b"\n")
        # Redirected output closes with a form feed line.
        self.assertEqual(lines[-2:], [b"\x0c", b""])
        return lines[:-2]

    def test_default_columns(self):
        self.assertEqual(self.report(), [
            b"Total + subs    Wstd   Files  Folder name   [Without subfolders]",
            RULE_ALL,
            row(b"1.0 MB", b"96%", b"0", self.root_name + b"   [4 KB]"),
            row(b"28 KB", b"50%", b"2", b"|--alpha   [16 KB]"),
            row(b"12 KB", b"33%", b"1", b"|  +--deep  "),
            row(b"1,012 KB", b"1%", b"1", b"|--beta  "),
            row(b"8 KB", b"99%", b"1", b"+--gamma  "),
            RULE_ALL,
            row(b"1.0 MB", b"3%", b"5", b"Cluster size: 4 KB  Wastage: 30 KB"),
            RULE_ALL,
        ])

    def test_waste_as_size_without_files_or_brackets(self):
        rule = b"-" * 14 + b"  " + b"-" * 14 + b"  " + b"-" * 40
        self.assertEqual(self.report("-asval", "-nofiles", "-nosubs"), [
            b"Total + subs      Wasted space  Folder name  ",
            rule,
            b"%14s  %14s  %s  " % (b"1.0 MB", b"4 KB", self.root_name),
            b"%14s  %14s  |--alpha  " % (b"28 KB", b"8 KB"),
            b"%14s  %14s  |  +--deep  " % (b"12 KB", b"4 KB"),
            b"%14s  %14s  |--beta  " % (b"1,012 KB", b"6 KB"),
            b"%14s  %14s  +--gamma  " % (b"8 KB", b"8 KB"),
            rule,
            # The trailer gives the waste as the percentage the cells do not show.
            b"%14s  %14s  Cluster size: 4 KB  Wastage:   3%%" % (b"1.0 MB", b"30 KB"),
            rule,
        ])

    def test_tree_only(self):
        self.assertEqual(self.report("-nowaste", "-nototals", "-nofiles", "-nosubs"), [
            b"Folder name  ",
            b"-" * 40,
            self.root_name + b"  ",
            b"|--alpha  ",
            b"|  +--deep  ",
            b"|--beta  ",
            b"+--gamma  ",
            b"-" * 40,
            b"Cluster size: 4 KB  Wastage: 30 KB",
            b"-" * 40,
        ])

    def test_graphic_characters_on_request(self):
        lines = self.report("-c+", "-nototals", "-nowaste", "-nofiles", "-nosubs")
        self.assertEqual(lines[1], "─".encode() * 40)
        self.assertEqual(lines[3:7], [
            "├──alpha  ".encode(), "│  └──deep  ".encode(), "├──beta  ".encode(),
            "└──gamma  ".encode(),
        ])

    def test_header_line_and_statistics(self):
        status, out, err = self.run_vm(["-cl=4096", self.root])
        self.assertEqual(status, 0, err)
        lines = out.split(b"\n")
        self.assertRegex(lines[0], rb"^Volumar 5\.0 report, created at \S.*$")
        self.assertEqual(lines[1], b"")
        self.assertEqual(lines[2], b"Total + subs    Wstd   Files  Folder name   [Without subfolders]")
        self.assertEqual(lines[9:12], [RULE_ALL, lines[10], RULE_ALL])
        stats = lines[12:18]
        self.assertEqual(stats[0], b"")
        self.assertTrue(stats[1].startswith(b"Statistics for /"), stats[1])
        size = rb"(?=.{14}(?: |$)) *\d[\d,.]* (?:bytes|KB|MB|GB)"
        self.assertRegex(stats[2], rb"^   Cluster size: " + size + rb"$")
        self.assertRegex(stats[3], rb"^     Free space: " + size +
                         rb" \( {0,2}\d{1,3}% of capacity is free\)$")
        self.assertRegex(stats[4], rb"^     Used space: " + size + rb"$")
        self.assertRegex(stats[5], rb"^       Capacity: " + size + rb"$")
        self.assertEqual(lines[18:], [b"\x0c", b""])

    def test_names_cannot_move_the_cursor_or_break_lines(self):
        make_tree(self.root, {b"x\x1b[2Jy": {}, b"new\nline": {}})
        lines = self.report("-nototals", "-nowaste", "-nofiles", "-nosubs")
        names = [line[3:] for line in lines[3:9]]
        self.assertIn(b"new?line  ", names)
        self.assertIn(b"x?[2Jy  ", names)
        self.assertEqual(len(lines), 2 + 7 + 3)
        self.assertFalse(any(b"\x1b" in line for line in lines))


if __name__ == "__main__":
    unittest.main()
