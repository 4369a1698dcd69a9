"""Names are data in every report: the bidi marks and the line and paragraph separators show
as '?' as other controls do, the HTML report holds UTF-8 alone, and the tab and comma reports
keep a name's bytes as they are."""

import os
import unittest

from vmtest import PtyProgram, VolumarTestCase, make_tree

# The name on disk; as the text report and a terminal show it; as the HTML report has it.
NAMES = [
    (b"ltr\xe2\x80\x8emark", b"ltr?mark", b"ltr?mark"),
    (b"rtl\xe2\x80\x8fmark", b"rtl?mark", b"rtl?mark"),
    (b"alm\xd8\x9cmark", b"alm?mark", b"alm?mark"),
    (b"line\xe2\x80\xa8sep", b"line?sep", b"line?sep"),
    (b"para\xe2\x80\xa9sep", b"para?sep", b"para?sep"),
    (b"latin\xe9", b"latin\xe9", b"latin&#xFFFD;"),
    (b"c1\x9b2J", b"c1?2J", b"c1&#xFFFD;2J"),
    (b"cut\xe2\x80", b"cut\xe2?", b"cut&#xFFFD;&#xFFFD;"),
]


class NamesAreData(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, {name: {} for name, _, _ in NAMES})

    def report(self, *args):
        status, out, err = self.run_vm(list(args) + ["-nostats", self.root])
        self.assertEqual(status, 0, err)
        return out

    def test_every_report(self):
        text = self.report()
        html = self.report("-html")
        html.decode("utf-8")  # strict: the page is UTF-8, as it declares
        delimited = {fmt: self.report(fmt) for fmt in ("-tab", "-comma")}
        for name, shown, in_html in NAMES:
            with self.subTest(name=name):
                self.assertIn(b"--" + shown + b"  ", text)
                self.assertIn(b"--" + in_html + b"</td>", html)
                for fmt, out in delimited.items():
                    self.assertIn(os.fsencode(self.root) + b"/" + name + b"\"\n", out, fmt)
        for raw in (b"\xe2\x80\x8e", b"\xe2\x80\x8f", b"\xd8\x9c", b"\xe2\x80\xa8", b"\xe2\x80\xa9"):
            self.assertNotIn(raw, text)
            self.assertNotIn(raw, html)

    def test_terminal(self):
        prog = PtyProgram(["-p", "-nostats", self.root], self.tmp, self.env(), cols=120)
        self.addCleanup(prog.close)
        self.assertEqual(prog.wait(timeout=60), 0)
        for _, shown, _ in NAMES:
            self.assertIn(shown, prog.output)
        for raw in (b"\xe2\x80\x8e", b"\xe2\x80\x8f", b"\xd8\x9c", b"\xe2\x80\xa8", b"\xe2\x80\xa9",
                    b"\x9b"):
            self.assertNotIn(raw, prog.output)


if __name__ == "__main__":
    unittest.main()
