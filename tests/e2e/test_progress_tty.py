"""The progress line of a scan on a pseudo-terminal: the figures read so far while the scan
runs, kept to one row, and gone before the report starts."""

import os
import re
import signal
import unittest

from vmtest import PtyProgram, TerminalScreen, VolumarTestCase, make_tree, resize_terminal

PROGRESS = re.compile(r"[|/\\-]  Reading [\d,]+ folders?, [\d,]+ files?, "
                      r"[\d,.]+ (bytes|KB|MB|GB), \d+:\d\d - \[Ctrl\+C\] to cancel")


def drawn_lines(raw):
    """Each drawing of the progress line: the text between a carriage return and the next,
    without the erasing that follows it."""
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", raw.decode("utf-8", "replace"))
    return [part for part in text.split("\r") if "Reading " in part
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
                rows = TerminalScreen.of(prog, cols).lines()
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
        rows = TerminalScreen.of(prog, 80).lines()
        self.assertFalse([r for r in rows if "Reading" in r or "cancel" in r], rows)
        heading = [r for r in rows if "Folder name" in r]
        self.assertEqual(len(heading), 1, rows)
        self.assertTrue(heading[0].startswith("Total + subs"), heading)
        self.assertIn("d59", "\n".join(rows))

    def test_no_progress_on_a_redirected_error_handle(self):
        status, out, err = self.run_vm(["-nostats", self.root])
        self.assertEqual(status, 0)
        self.assertEqual(err, b"")


# A scan long enough to be resized and interrupted while it runs: /usr read with one thread,
# five times over (each folder given is a run of its own, with its own progress line).
LONG_SCAN = ["-comma", "-threads=1"] + ["/usr"] * 5


class ProgressFits(VolumarTestCase):
    """On any width, through a resize and on every way out, the terminal keeps nothing of the
    line: played as a terminal plays it (wrapping at the last column), only the banner stays."""

    def start(self, args, cols):
        report = open(os.path.join(self.tmp, "report.out"), "wb")
        self.addCleanup(report.close)
        prog = PtyProgram(args, self.tmp, self.env(), cols=cols, stdout_file=report)
        self.addCleanup(prog.close)
        return prog

    def assertOnlyBanner(self, prog, cols):
        rows = [r for r in TerminalScreen.of(prog, cols).lines() if r]
        self.assertEqual(len(rows), 1, rows)
        self.assertTrue(rows[0].startswith("Volumar v"), rows)

    def wait_for_drawing(self, prog, start=0):
        prog.read_until(b" folders, ", start=start)

    def test_no_stale_line_at_any_width(self):
        root = os.path.join(self.tmp, "t")
        make_tree(root, {"d%02d" % i: {"e%03d" % j: {"f": 10} for j in range(60)}
                         for i in range(40)})
        for cols in (30, 100):
            with self.subTest(cols=cols):
                prog = self.start(["-comma", "-threads=1", root], cols)
                self.assertEqual(prog.wait(timeout=120), 0)
                for line in drawn_lines(prog.output):
                    self.assertLessEqual(len(line.rstrip()), cols - 1)
                self.assertOnlyBanner(prog, cols)

    def test_a_resize_mid_scan_leaves_no_stale_line(self):
        prog = self.start(LONG_SCAN, 100)
        self.wait_for_drawing(prog)
        resize_terminal(prog, 25, 50)
        after = len(prog.output)
        self.wait_for_drawing(prog, start=after)
        self.assertEqual(prog.wait(timeout=120), 0)
        for line in drawn_lines(prog.output[after:])[1:]:
            self.assertLessEqual(len(line.rstrip()), 49, line)
        self.assertOnlyBanner(prog, 100)

    def test_interrupted_scan_leaves_no_line(self):
        for how in ("ctrl+c", "sigterm"):
            with self.subTest(how=how):
                prog = self.start(LONG_SCAN, 60)
                self.wait_for_drawing(prog)
                if how == "ctrl+c":
                    prog.send(b"\x03")
                else:
                    prog.proc.send_signal(signal.SIGTERM)
                status = prog.wait(timeout=60)
                self.assertEqual(status, -signal.SIGINT if how == "ctrl+c" else -signal.SIGTERM)
                self.assertOnlyBanner(prog, 60)


if __name__ == "__main__":
    unittest.main()
