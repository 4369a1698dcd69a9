"""The Windows console under wine, which gives a program a console when its handles are a
terminal: the console service's own tests, progress and warnings on the console but never in
a redirected report, and the interactive viewer's keys."""

import os
import tempfile
import unittest

from wintest import BUILD_DIR, WinePty, WinTestCase, gtest_results, make_tree, text, win


class WinConsoleTest(WinTestCase):
    def on_console(self, args, **kw):
        p = WinePty(args, cwd=self.tmp, **kw)
        self.addCleanup(p.close)
        return p

    def test_console_service_tests_pass_on_a_console(self):
        exe = os.path.join(BUILD_DIR, "tests", "console_io_win32_test.exe")
        self.assertTrue(os.path.exists(exe), exe + " is not built")
        results = os.path.join(self.tmp, "results.json")
        p = self.on_console([exe, "--gtest_output=json:" + win(results)], rows=30, cols=100)
        self.assertEqual(p.wait(), 0, p.screen()[-3000:])
        got = gtest_results(results)
        self.assertTrue(got)
        # On a console nothing is skipped: every console call really ran.
        self.assertEqual([(name, result) for name, result, failures in got
                          if result != "COMPLETED" or failures], [])
        self.assertIn("Win32ConsoleTest.ReadKeyTakesKeyPressesAndSkipsTheRest",
                      [name for name, _, _ in got])

    def test_console_text_never_enters_the_redirected_report(self):
        root = os.path.join(self.tmp, "r")
        make_tree(root, {"f": 1})
        # A subfolder whose full path would have 253 characters is reported and skipped.
        long_name = "n" * (253 - len(win(root)) - 1)
        os.makedirs(os.path.join(root, long_name))
        missing = os.path.join(self.tmp, "missing")
        # The skipped folder leaves the run incomplete; a folder that cannot be measured writes
        # nothing into the report file.
        for folder, console_lines, reported in (
                (root, ["Maximum path length of 255 exceeded for folder %s\\%s"
                        % (win(root), long_name), "Path skipped",
                        "1 folder could not be read; the figures leave it out."], True),
                (missing, ["Path was not found: %s\\ (" % win(missing)], False)):
            with self.subTest(folder=folder), tempfile.TemporaryFile(dir=self.tmp) as report:
                # Wide enough that no console line wraps.
                p = self.on_console([os.environ["VOLUMAR_EXE"], "-comma", win(folder)],
                                    stdout_file=report, cols=400)
                self.assertEqual(p.wait(), 2)
                screen = p.screen()
                self.assertIn("Volumar v5.0", screen)
                self.assertIn("Reading folder, press [Ctrl+C] to cancel", screen)
                for line in console_lines:
                    self.assertIn(line, screen)
                report.seek(0)
                out = text(report.read())
                if reported:
                    self.assertTrue(out.startswith("Volumar 5.0 report, created at "), out[:100])
                else:
                    self.assertEqual(out, "")
                for line in console_lines + ["Volumar v5.0", "Reading folder"]:
                    self.assertNotIn(line, out)

    def test_viewer_pages_on_the_console_and_quits(self):
        root = os.path.join(self.tmp, "r")
        make_tree(root, {"folder%02d" % i: {"f": i} for i in range(40)})
        p = self.on_console([os.environ["VOLUMAR_EXE"], win(root)], rows=25, cols=80)
        p.read_until("folder10")
        # The first screen holds what fits in 25 rows: later folders wait for a key.
        self.assertNotIn("folder35", p.screen())
        p.send(b" ")
        p.read_until("folder35")
        p.send(b"q")
        self.assertEqual(p.wait(), 0)

    def test_esc_ends_the_viewer_and_the_help_pager(self):
        # Wine's console gives Esc as its virtual key alone, without the character.
        root = os.path.join(self.tmp, "r")
        make_tree(root, {"folder%02d" % i: {"f": i} for i in range(40)})
        for args, shown in (([win(root)], "folder10"), (["-?"], "-- [Enter] & [Space]=page")):
            with self.subTest(args=args):
                p = self.on_console([os.environ["VOLUMAR_EXE"]] + args, rows=25, cols=80)
                p.read_until(shown)
                p.send(b"\x1b")
                self.assertEqual(p.wait(), 0)


if __name__ == "__main__":
    unittest.main()
