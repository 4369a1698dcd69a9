"""Option sources of volumar.exe under wine: the registry value DefaultParams, the environment
variable and the process command line, cut by the program's own rule."""

import os
import unittest

from wintest import WinTestCase, comma_rows, make_tree, text, win


class WinOptionSourcesTest(WinTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, {"f": 10, "sub": {"g": 20}})

    def kind(self, out):
        """Which report the output is."""
        out = text(out)
        if out.startswith("<html>"):
            return "html"
        if '"Folder name"\r\n' in out:
            return "tab" if "\t" in out else "comma"
        if "Folder name   [Without subfolders]" in out:
            return "text"
        return out[:200]

    def test_later_sources_win(self):
        cases = [
            # registry, environment, command line -> report
            ("-comma", None, [], "comma"),
            ("-comma", "-tab", [], "tab"),
            ("-comma", "-tab", ["-html"], "html"),
            (None, "-tab", ["-comma"], "comma"),
            ("-tab -html", None, [], "html"),
        ]
        for registry, environment, args, expected in cases:
            with self.subTest(registry=registry, environment=environment, args=args):
                if registry is not None:
                    self.set_default_params(registry)
                else:
                    self.set_default_params("")
                env = {"VOLUMAR": environment} if environment is not None else None
                status, out = self.run_exe(args + [win(self.root)], env_extra=env)
                self.assertEqual(status, 0)
                self.assertEqual(self.kind(out), expected)

    def test_registry_text_is_split_with_quotes_and_ends_at_welcome(self):
        spaced = os.path.join(self.tmp, "a b")
        make_tree(spaced, {"x": 1})
        self.set_default_params('"%s" -comma -noheader' % win(spaced))
        status, out = self.run_exe([])
        self.assertEqual(status, 0)
        self.assertEqual(list(comma_rows(text(out))), [win(spaced) + "\\"])

        # "-w" ends the program before the environment and the command line are read.
        self.set_default_params("-w -html")
        status, out = self.run_exe(["-comma", win(self.root)], env_extra={"VOLUMAR": "-tab"})
        self.assertEqual(status, 0)
        self.assertTrue(text(out).startswith("Volumar is a great utility"), out[:80])
        self.assertNotIn(b"<html>", out)
        self.assertNotIn(b"Folder name", out)

    def test_registry_value_of_another_type_is_ignored(self):
        self.set_default_params("1", kind="REG_DWORD")
        status, out = self.run_exe(["-comma", win(self.root)])
        self.assertEqual(status, 0)
        self.assertEqual(self.kind(out), "comma")

    def test_environment_text_in_the_ansi_code_page(self):
        accented = os.path.join(self.tmp, "caf\u00e9 cr\u00e8me")
        make_tree(accented, {"x": 1})
        status, out = self.run_exe([], env_extra={"VOLUMAR": '-comma "%s"' % win(accented)})
        self.assertEqual(status, 0)
        self.assertEqual(list(comma_rows(text(out))), [win(accented) + "\\"])

    def test_environment_takes_a_colon_in_place_of_every_equals_sign(self):
        make_tree(self.root, {"a": {"mid": 5000}, "b": {"big": 100000}})
        status, out = self.run_exe([win(self.root)],
                                   env_extra={"VOLUMAR": "-comma -noheader -sort:total -threads:2"})
        self.assertEqual(status, 0, out[:300])
        base = win(self.root) + "\\"
        # By total, the big folder first; a colon word taken as a folder would measure nothing.
        self.assertEqual(list(comma_rows(text(out))),
                         [base, base + "b", base + "a", base + "sub"])

    def test_command_line_cut_by_the_programs_rule(self):
        spaced = os.path.join(self.tmp, "my dir")
        make_tree(spaced, {"x": 1})
        w = win(spaced)
        cases = [
            # A backslash before the closing quote is an ordinary character.
            '{exe} "%s\\" -comma' % w,
            # Quotes may stand anywhere in a word, and an empty pair is skipped.
            '{exe} "" -co"mma" %s\\"my dir"' % win(self.tmp),
            # Tabs and other control characters separate like blanks.
            '{exe}\t-comma\t"%s"' % w,
        ]
        for line in cases:
            with self.subTest(line=line):
                status, out = self.run_line(line)
                self.assertEqual(status, 0)
                rows = comma_rows(text(out))
                self.assertEqual(list(rows), [w + "\\"], text(out)[:300])
                self.assertEqual(rows[w + "\\"][-1], 1)

    def test_help_when_the_first_argument_holds_a_question_mark(self):
        status, out = self.run_line("{exe} /? -html")
        self.assertEqual(status, 0)
        report = text(out)
        self.assertTrue(report.startswith("<html>"), report[:100])
        self.assertIn("\r\nUsage: volumar [options] [folder] [options]\r\n", report)
        self.assertNotIn("Folder name", report)


if __name__ == "__main__":
    unittest.main()
