"""The progress line of a scan on a pseudo-terminal: the figures read so far while the scan
runs, kept to one row, and gone before the report starts."""

import os
import re
import unittest

from vmtest import PtyProgram, VolumarTestCase, make_tree

PROGRESS = re.compile(r"[|/\\-]  Reading [\d,]+ folders?, [\d,]+ files?, "
                      r"[\d,.]+ (bytes|KB|MB|GB), \d+:\d\d - \[Ctrl\+C\] to cancel")


def screen(raw):
    """The rows a terminal shows of raw output, for the controls the program uses on them:
    carriage return, backspace and line feed (no line wraps: the program never relies on
    them)."""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", raw.decode("utf-8", "replace"))
    rows, row, col = [[]], 0, 0
    for ch in text:
        if ch == "\n":
            row += 1
            rows.append([]) if row == len(rows) else None
        elif ch == "\r":
            col = 0
        elif ch == "\b":
            col = max(col - 1, 0)
        else:
            line = rows[row]
            line.extend(" " * (col + 1 - len(line)))
            line[col] = ch
            col += 1
    return ["".join(r).rstrip() for r in rows]


def drawn_lines(raw):
    """Each drawing of the progress line: the text between a carriage return and the next."""
    return [part for part in raw.decode("utf-8", "replace").split("\r") if "Reading " in part
            and "folder" in part and "press" not in part]


class ProgressLine(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        # A few thousand folders: enough for the line to be drawn more than once.
        make_tree(self.root, {"d%02d" % i: {"e%03d" % j: {"f": 10} for j in range(60)}
                              for i in range(60)})

    def test_the_line_shows_the_figures_on_one_row_and_is_erased_before_the_report(self):
        for cols in (80, 40):
            with self.subTest(cols=cols):
                report = open(os.path.join(self.tmp, "report.txt"), "w+b")
                self.addCleanup(report.close)
                prog = PtyProgram(["-nostats", self.root], self.tmp, self.env(), cols=cols,
                                  stdout_file=report)
                self.addCleanup(prog.close)
                self.assertEqual(prog.wait(timeout=120), 0)
                drawings = drawn_lines(prog.output)
                self.assertTrue(drawings, prog.output[-2000:])
                for line in drawings:
                    # Cut to the width less one, so the row never wraps.
                    self.assertLessEqual(len(line.rstrip()), cols - 1, line)
                if cols == 80:
                    self.assertTrue(any(PROGRESS.fullmatch(line.rstrip()) for line in drawings),
                                    drawings[:3])
                    # The figures grow up to the whole tree's 3,661 folders.
                    last = drawings[-1]
                    self.assertRegex(last, r"Reading [\d,]+ folders")
                # Nothing of the line is left on the terminal.
                rows = screen(prog.output)
                self.assertFalse([r for r in rows if "Reading" in r or "cancel" in r], rows)
                report.seek(0)
                out = report.read()
                self.assertNotIn(b"Reading", out)
                self.assertNotIn(b"\r", out)

    def test_report_on_the_terminal_starts_on_a_clean_row(self):
        prog = PtyProgram(["-p", "-nostats", "-2", self.root], self.tmp, self.env())
        self.addCleanup(prog.close)
        self.assertEqual(prog.wait(timeout=120), 0)
        self.assertTrue(drawn_lines(prog.output))
        rows = screen(prog.output)
        self.assertFalse([r for r in rows if "Reading" in r or "cancel" in r], rows)
        heading = [r for r in rows if "Folder name" in r]
        self.assertEqual(len(heading), 1, rows)
        self.assertTrue(heading[0].startswith("Total + subs"), heading)
        self.assertIn("d59", "\n".join(rows))

    def test_no_progress_on_a_redirected_error_handle(self):
        status, out, err = self.run_vm(["-nostats", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(err, b"")


if __name__ == "__main__":
    unittest.main()
