"""Names of every script in volumar.exe under wine: listed through the wide calls and measured
whole, shown as themselves on the console, written in the ANSI code page (with a note for what
it lacks) or in UTF-8 (-utf8, dumps) when redirected."""

import json
import os
import shutil
import subprocess
import unittest

from wintest import (DRIVE_TOP_CASES, WinePty, WinTestCase, comma_rows, make_tree, page_rows,
                     page_trees, posix_build, win, wine, write_drive_top_dump)

GREEK = "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"
CJK = "\u65e5\u672c\u8a9e"
EMOJI = "emoji\U0001F600"
ACCENTED = "caf\u00e9 cr\u00e8me"
TREE = {GREEK: {"a": 5000, CJK: {"b": 9000}}, EMOJI: {"c": 100}, ACCENTED: {"d": 1},
        "plain": {"e": 70000}}
NOTE = (b"Characters that the code page of the report lacks are written as ?; -utf8 writes the "
        b"report in UTF-8.")


def below(rows, root):
    """Comma rows by path below root, with '/' for either separator."""
    return {path[len(root):].replace("\\", "/"): figures for path, figures in rows.items()}


def dump_entries(node, path=""):
    """{path below the dump's root ("" for the root): (asize, dsize)} of a dump's tree."""
    entry = node[0] if isinstance(node, list) else node
    found = {path: (entry.get("asize", 0), entry.get("dsize", 0))}
    for child in node[1:] if isinstance(node, list) else ():
        name = (child[0] if isinstance(child, list) else child)["name"]
        found.update(dump_entries(child, path + "/" + name))
    return found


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
        return below(comma_rows(out.decode("utf-8")), win(self.root))

    def run_posix(self, native, args):
        """The POSIX build's standard output (UTF-8) of a run that must succeed quietly."""
        p = subprocess.run([native] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL,
                           env={"PATH": "/usr/bin:/bin", "HOME": self.tmp, "LC_ALL": "C.UTF-8",
                                "XDG_CONFIG_HOME": self.tmp})
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        return p.stdout.decode("utf-8")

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
                posix = self.run_posix(native, ["-comma", "-noheader"] + args + [self.root])
                self.assertEqual(windows, below(comma_rows(posix, "\n"), self.root))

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
        page = below({path: tuple(figures) for *figures, path in page_rows(tree)},
                     win(self.root))
        self.assertEqual(page, self.utf8_rows("-cl=4096"))

    def test_a_dump_holds_the_names_in_utf8_under_a_name_of_any_script(self):
        dump = os.path.join(self.tmp, CJK + ".json")
        status, out, err = self.run_full(["-export=" + win(dump), "-comma", win(self.root)])
        self.assertEqual(status, 0, err)
        with open(dump, encoding="utf-8") as f:
            data = json.load(f)
        names = {path.split("/")[-1] for path in dump_entries(data[3])}
        self.assertTrue({GREEK, CJK, EMOJI, ACCENTED}.issubset(names))
        # On standard output too, whatever the report's code page.
        status, out, err = self.run_full(["-export=-", win(self.root)])
        self.assertEqual((status, err), (0, b""))
        self.assertIn("/" + GREEK, dump_entries(json.loads(out.decode("utf-8"))[3]))

    def test_a_dump_of_every_script_crosses_to_ncdu_and_the_posix_build_and_back(self):
        native = posix_build()
        if not native:
            self.skipTest("no POSIX build to compare with")
        wdump = os.path.join(self.tmp, "w.json")
        windows = self.utf8_rows("-cl=4096", "-export=" + win(wdump))
        # The POSIX build reads the Windows dump to the Windows report's figures.
        imported = self.run_posix(native, ["-import=" + wdump, "-comma", "-noheader"])
        self.assertEqual(below(comma_rows(imported, "\n"), win(self.root)), windows)
        # ncdu reads it and writes every name with the bytes it occupies again.
        ncdu = shutil.which("ncdu")
        if ncdu:
            again = os.path.join(self.tmp, "again.json")
            subprocess.run([ncdu, "--ignore-config", "-f", wdump, "-o", again], check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60,
                           env={"PATH": "/usr/bin:/bin", "HOME": self.tmp, "TERM": "dumb"})
            with open(wdump, encoding="utf-8") as w, open(again, encoding="utf-8") as a:
                self.assertEqual(dump_entries(json.load(a)[3]), dump_entries(json.load(w)[3]))
        # And the Windows build reads the POSIX dump of the same tree to the same figures.
        pdump = os.path.join(self.tmp, "p.json")
        self.run_posix(native, ["-cl=4096", "-export=" + pdump, self.root])
        status, out, err = self.run_full(["-import=" + win(pdump), "-comma", "-noheader",
                                          "-utf8"])
        self.assertEqual((status, err), (0, b""))
        self.assertEqual(below(comma_rows(out.decode("utf-8")), self.root), windows)

    def test_a_drive_top_counts_as_one_whatever_system_wrote_it(self):
        # The top of a drive has no entries of its own, in a Linux dump as in a Windows one.
        for top, expected in DRIVE_TOP_CASES:
            with self.subTest(top=top):
                dump = os.path.join(self.tmp, "top.json")
                write_drive_top_dump(dump, top)
                status, out, err = self.run_full(["-import=" + win(dump), "-comma", "-noheader"])
                self.assertEqual((status, err), (0, b""))
                rows = comma_rows(out.decode("utf-8"))
                self.assertEqual(sorted([r[0], r[2], r[3]] for r in rows.values()), expected)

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
