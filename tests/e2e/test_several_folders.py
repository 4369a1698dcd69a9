"""Several folders on one command line: each measured in turn, one whole report after the
other, the exit status the worst of the runs; on a terminal, one viewer after the other."""

import os
import re
import unittest

from vmtest import PtyProgram, VolumarTestCase, chain, make_tree, makedirs_deep

STATUS_TAIL = b"% Up,Down,PgUp,PgDn,Home,End W)aste:D)isplay F)iles S)ub T)otals A)scii Esc"


def masked(out):
    """The output with what differs between runs hidden: the creation time of the headers and
    the command line an HTML report shows."""
    out = re.sub(rb"report, created at [^\n<]*", b"report, created at DATE", out)
    return re.sub(rb"<p>Parameters: <tt>[^\n]*</tt></p>", b"<p>Parameters: ARGS</p>", out)


class SeveralFolders(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.a = os.path.join(self.tmp, "a")
        self.b = os.path.join(self.tmp, "b")
        make_tree(self.a, {"x": {"f": 5000}, "y": {"g": 10}})
        make_tree(self.b, {"z": {"h": 70000}, "i": 1})

    def alone(self, args, folder):
        status, out, err = self.run_vm(args + [folder])
        self.assertEqual(status, 0, err)
        return out

    def test_reports_follow_each_other_whole_in_every_format(self):
        # The text report ends with its form feed and the delimited ones without; each has its
        # own header.
        for fmt in ([], ["-tab"], ["-comma"], ["-noheader"], ["-3", "-nofiles"]):
            with self.subTest(fmt):
                args = ["-cl=4096", "-nostats"] + fmt
                status, out, err = self.run_vm(args + [self.a, self.b])
                self.assertEqual(status, 0, err)
                self.assertEqual(err, b"")
                expected = self.alone(args, self.a) + self.alone(args, self.b)
                self.assertEqual(masked(out), masked(expected))
                self.assertEqual(out.count(b"Volumar 5.0 report, created at "),
                                 0 if "-noheader" in fmt else 2)

    def test_options_apply_to_every_folder_wherever_they_stand(self):
        status, out, _ = self.run_vm([self.a, "-comma", self.b, "-noheader"])
        self.assertEqual(status, 0)
        self.assertEqual(out, self.alone(["-comma", "-noheader"], self.a) +
                         self.alone(["-comma", "-noheader"], self.b))

    def test_html_is_one_document_with_one_report_after_the_other(self):
        args = ["-html", "-cl=4096", "-nostats"]
        status, out, err = self.run_vm(args + [self.a, self.b])
        self.assertEqual(status, 0, err)
        one, two = self.alone(args, self.a), self.alone(args, self.b)
        closing = b"</body></html>\n"
        self.assertTrue(one.endswith(closing))
        opening = b"".join(one.splitlines(keepends=True)[:2])
        self.assertTrue(two.startswith(opening))
        self.assertEqual(masked(out), masked(one[:-len(closing)] + two[len(opening):]))
        self.assertEqual(out.count(b"<html>"), 1)
        self.assertEqual(out.count(b"</body></html>"), 1)
        self.assertEqual(out.count(b"<table class=\"report\">"), 2)

    def test_longest_lists_each_folder(self):
        # A path of 4096 bytes in the first folder: listed, with its subfolder.
        long_path = chain(self.a, 4096, "e")
        makedirs_deep(os.path.join(long_path, "g"))
        status, out, _ = self.run_vm(["-longest", self.a, self.b])
        self.assertEqual(status, 0)
        expected = self.alone(["-longest"], self.a) + self.alone(["-longest"], self.b)
        self.assertEqual(masked(out), masked(expected))
        self.assertIn(long_path.encode() + b"/\n" + long_path.encode() + b"/g/\n", out)
        self.assertEqual(out.count(b"Volumar 5.0 report, created at "), 2)

    def test_a_missing_folder_makes_two_and_leaves_the_other_report_whole(self):
        missing = os.path.join(self.tmp, "gone")
        message = b"Path was not found: " + missing.encode() + b"/ (No such file or directory)\n"
        args = ["-comma", "-noheader"]
        report = self.alone(args, self.b)
        for folders in ([missing, self.b], [self.b, missing]):
            with self.subTest(folders):
                status, out, err = self.run_vm(args + folders)
                self.assertEqual(status, 2)
                self.assertEqual(out, report)
                self.assertEqual(err, message)
        # Nothing at all of the folder with no report, not even a form feed.
        status, out, _ = self.run_vm(["-noheader", "-nostats", missing, self.b])
        self.assertEqual(status, 2)
        self.assertEqual(out, self.alone(["-noheader", "-nostats"], self.b))


class SeveralFoldersOnATerminal(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.a = os.path.join(self.tmp, "first")
        self.b = os.path.join(self.tmp, "second")
        make_tree(self.a, {"fa": {"x": 1}})
        make_tree(self.b, {"fb": {"y": 1}})

    def start(self):
        prog = PtyProgram(["-nostats", self.a, self.b], self.tmp, self.env(), rows=25, cols=80)
        self.addCleanup(prog.close)
        return prog

    def test_leaving_the_end_of_a_report_moves_on_to_the_next_folder(self):
        prog = self.start()
        prog.read_until(STATUS_TAIL)
        self.assertIn(b"fa", prog.output)
        self.assertNotIn(b"fb", prog.output)
        mark = len(prog.output)
        prog.send_key(b" ")
        prog.read_until(STATUS_TAIL, start=mark)
        self.assertIn(b"fb", prog.output[mark:])
        prog.send_key(b" ")
        self.assertEqual(prog.wait(), 0)

    def test_quit_ends_the_program_before_the_next_folder(self):
        for key in (b"q", b"\x1b"):
            with self.subTest(key):
                prog = self.start()
                prog.read_until(STATUS_TAIL)
                prog.send_key(key)
                self.assertEqual(prog.wait(), 0)
                self.assertNotIn(b"fb", prog.output)


if __name__ == "__main__":
    unittest.main()
