"""Names of every script in volumar.exe under wine: listed through the wide calls and measured
whole, shown as themselves on the console, written in the ANSI code page (with a note for what
it lacks) or in UTF-8 (-utf8, dumps) when redirected."""

import json
import os
import subprocess
import unittest

from wintest import (WinePty, WinTestCase, comma_rows, make_tree, page_rows, page_trees,
                     posix_build, win, wine)

GREEK = "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"
CJK = "\u65e5\u672c\u8a9e"
EMOJI = "emoji\U0001F600"
ACCENTED = "caf\u00e9 cr\u00e8me"
TREE = {GREEK: {"a": 5000, CJK: {"b": 9000}}, EMOJI: {"c": 100}, ACCENTED: {"d": 1},
        "plain": {"e": 70000}}
NOTE = (b"Characters that the code page of the report lacks are written as ?; -utf8 writes the "
        b"report in UTF-8.")


class WinNamesTest(WinTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, TREE)

    def run_full(self, args):
        """(status, stdout, stderr) with wine's own words about its devices left out."""
        status, out, err = wine([os.environ["VOLUMAR_EXE"]] + args, cwd=self.tmp)
        said = b"\n".join(l for l in err.splitlines() if not l.startswith(b"wine:"))
        return status, out, said

    def utf8_rows(self, *args):
        status, out, err = self.run_full(["-comma", "-noheader", "-utf8"] + list(args)
                                         + [win(self.root)])
        self.assertEqual((status, err), (0, b""))
        prefix = win(self.root)
        return {path[len(prefix):].replace("\\", "/"): figures
                for path, figures in comma_rows(out.decode("utf-8")).items()}

    def test_every_name_is_measured_with_the_figures_of_the_posix_build(self):
        native = posix_build()
        for args in (["-cl=4096"], ["-dir"]):
            with self.subTest(args=args):
                windows = self.utf8_rows(*args)
                self.assertEqual(sorted(windows), sorted(
                    ["/", "/" + GREEK, "/" + GREEK + "/" + CJK, "/" + EMOJI, "/" + ACCENTED,
                     "/plain"]))
                self.assertEqual(sum(figures[-1] for figures in windows.values()), 5,
                                 "every file counted")
                if not native:
                    continue
                p = subprocess.run([native, "-comma", "-noheader"] + args + [self.root],
                                   stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL,
                                   env={"PATH": "/usr/bin:/bin", "HOME": self.tmp,
                                        "LC_ALL": "C.UTF-8", "XDG_CONFIG_HOME": self.tmp})
                self.assertEqual(p.returncode, 0)
                posix = {path[len(self.root):]: figures
                         for path, figures in comma_rows(p.stdout.decode(), "\n").items()}
                self.assertEqual(windows, posix)

    def test_a_code_page_report_writes_what_it_lacks_as_question_marks_and_says_so_once(self):
        status, out, err = self.run_full(["-comma", "-noheader", win(self.root)])
        self.assertEqual(status, 0)
        self.assertEqual(err, NOTE)
        paths = list(comma_rows(out.decode("cp1252")))
        base = win(self.root) + "\\"
        self.assertEqual(sorted(paths), sorted(
            [base, base + "?" * len(GREEK), base + "?" * len(GREEK) + "\\???",
             base + ACCENTED, base + "plain", base + "emoji?"]))  # one ? for the pair
        # Nothing to note when the code page holds every name.
        status, out, err = self.run_full(["-comma", win(os.path.join(self.root, ACCENTED))])
        self.assertEqual((status, err), (0, b""))
        self.assertIn(("\\" + ACCENTED + "\\").encode("cp1252"), out)

    def test_the_page_declares_the_encoding_it_is_written_in(self):
        for args, charset, name in ((["-html"], b"iso-8859-1", ACCENTED.encode("cp1252")),
                                    (["-html", "-utf8"], b"utf-8", GREEK.encode())):
            with self.subTest(args=args):
                status, out, _ = self.run_full(args + [win(self.root)])
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith(b'<html><head><meta http-equiv="Content-Type" '
                                               b'content="text/html; charset=' + charset + b'">'),
                                out[:120])
                self.assertIn(name, out)

    def test_the_page_holds_every_name_in_utf8_with_the_comma_figures(self):
        # The page declares UTF-8 whatever the code page: no name turns into ?, and no note.
        status, out, err = self.run_full(["-page", "-cl=4096", win(self.root)])
        self.assertEqual((status, err), (0, b""))
        tree = page_trees(out)[0]
        self.assertEqual(tree["path"], win(self.root) + "\\")
        prefix = win(self.root)
        page = {path[len(prefix):].replace("\\", "/"): tuple(figures)
                for *figures, path in page_rows(tree)}
        self.assertEqual(page, self.utf8_rows("-cl=4096"))

    def test_a_dump_holds_the_names_in_utf8_under_a_name_of_any_script(self):
        dump = os.path.join(self.tmp, CJK + ".json")
        status, out, err = self.run_full(["-export=" + win(dump), "-comma", win(self.root)])
        self.assertEqual(status, 0, err)
        with open(dump, encoding="utf-8") as f:
            data = json.load(f)

        def names(node):
            if isinstance(node, list):
                yield node[0]["name"]
                for child in node[1:]:
                    yield from names(child)
            else:
                yield node["name"]

        self.assertTrue({GREEK, CJK, EMOJI, ACCENTED}.issubset(set(names(data[3]))))
        # On standard output too, whatever the report's code page.
        status, out, err = self.run_full(["-export=-", win(self.root)])
        self.assertEqual((status, err), (0, b""))
        self.assertIn(GREEK, set(names(json.loads(out.decode("utf-8"))[3])))

    def console_screen(self):
        p = WinePty([os.environ["VOLUMAR_EXE"], "-p", win(self.root)], cwd=self.tmp, cols=120)
        self.addCleanup(p.close)
        self.assertEqual(p.wait(), 0)
        return p.screen()

    def test_the_console_shows_every_name_as_itself(self):
        screen = self.console_screen()
        for name in (GREEK, CJK, ACCENTED):
            self.assertIn(name, screen)

    def test_the_console_shows_a_character_beyond_the_first_plane(self):
        screen = self.console_screen()
        if "emoji\ufffd\ufffd" in screen:
            self.skipTest("wine's terminal console writes each half of a pair alone")
        self.assertIn(EMOJI, screen)

if __name__ == "__main__":
    unittest.main()
