"""The program's start-up order and run as a user sees them: what reaches a redirected file,
what reaches the terminal, and how the program ends."""

import os
import re
import unittest

from vmtest import PtyProgram, VolumarTestCase, make_tree

HEADER_RE = re.compile(rb"^Volumar 5\.0 report, created at \S.*\n\n")


class RedirectedOutput(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "data")
        make_tree(self.root, {"a": {"f": 10}, "b": {}})

    def test_default_report_has_header_line_and_ends_with_form_feed(self):
        status, out, err = self.run_vm([self.root])
        self.assertEqual(status, 0)
        self.assertRegex(out, HEADER_RE)
        self.assertTrue(out.endswith(b"\x0c\n"), out[-20:])
        # Banner, progress and warnings go to the terminal only: never into the file.
        self.assertNotIn(b"Volumar v5.0", out)
        self.assertNotIn(b"Reading folder", out)
        self.assertEqual(err, b"")

    def test_noheader_drops_the_header_line_but_keeps_the_form_feed(self):
        status, out, _ = self.run_vm(["-noheader", self.root])
        self.assertEqual(status, 0)
        self.assertNotIn(b"report, created at", out)
        self.assertTrue(out.endswith(b"\x0c\n"))

    def test_html_has_no_header_line_and_no_form_feed(self):
        status, out, _ = self.run_vm(["-html", self.root])
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(b"<html><head>"), out[:80])
        self.assertTrue(out.endswith(b"</body></html>\n"), out[-40:])
        self.assertNotIn(b"\x0c", out)

    def test_a_root_that_cannot_be_measured_writes_nothing_to_the_output(self):
        make_tree(self.tmp, {"file.txt": b"x"})
        for root in (os.path.join(self.tmp, "nope"), os.path.join(self.tmp, "file.txt")):
            for args in ([], ["-noheader"], ["-html"], ["-comma"], ["-tab"], ["-longest"]):
                with self.subTest(root=root, args=args):
                    status, out, err = self.run_vm(args + [root])
                    self.assertEqual((status, out), (2, b""))
                    self.assertIn(b"Path was not found: " + root.encode() + b"/ (", err)

    def test_help_when_the_first_argument_holds_a_question_mark(self):
        status, out, _ = self.run_vm(["-?", self.root])
        self.assertEqual(status, 0)
        self.assertIn(b"Usage: volumar [options] [folder] [options]\n", out)
        self.assertNotIn(b"Folder name", out)
        # Not the first argument: "-?" is then only a folder name that does not exist.
        status, out, _ = self.run_vm(["-noheader", self.root, "-?"])
        self.assertEqual(status, 2)
        self.assertNotIn(b"Usage:", out)
        # The folder's report, then nothing for "-?".
        self.assertIn(b"Folder name", out)
        self.assertTrue(out.endswith(b"\n\x0c\n"), out)
        self.assertEqual(out.count(b"\x0c"), 1)

    def test_help_with_html_writes_the_opening_lines_first(self):
        status, out, _ = self.run_vm(["-?", "-html"])
        self.assertEqual(status, 0)
        lines = out.split(b"\n")
        self.assertTrue(lines[0].startswith(b"<html><head>"))
        self.assertTrue(lines[1].startswith(b"<link rel=\"stylesheet\""))
        self.assertEqual(lines[2], b"")
        self.assertEqual(lines[3], b"Usage: volumar [options] [folder] [options]")


class TerminalOutput(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "data")
        make_tree(self.root, {"a": {"f": 10}})

    def test_banner_first_then_report_without_header_or_form_feed(self):
        prog = PtyProgram(["-p", "-nostats", self.root], self.tmp, self.env())
        try:
            status = prog.wait()
        finally:
            prog.close()
        self.assertEqual(status, 0)
        self.assertTrue(prog.output.startswith(b"Volumar v5.0\r\n\r\n"), prog.output[:60])
        self.assertNotIn(b"report, created at", prog.output)
        self.assertNotIn(b"\x0c", prog.output)
        self.assertIn(b"Folder name", prog.output)

    def test_missing_root_message_on_the_terminal(self):
        missing = os.path.join(self.tmp, "nope")
        prog = PtyProgram(["-p", missing], self.tmp, self.env())
        try:
            status = prog.wait()
        finally:
            prog.close()
        self.assertEqual(status, 2)
        self.assertIn(b"Path was not found: " + missing.encode()
                      + b"/ (No such file or directory)\r\n", prog.output)
        self.assertNotIn(b"Folder name", prog.output)


if __name__ == "__main__":
    unittest.main()
