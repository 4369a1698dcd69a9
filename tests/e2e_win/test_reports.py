"""The four reports of volumar.exe under wine, redirected to a pipe: the same reports as the
POSIX build's on the same tree, in the Windows text conventions."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from wintest import (EXE, WINE, WinTestCase, comma_rows, make_tree, posix_build,
                     start_wineserver, text, win, wine_env)

TREE = {"a.bin": 5000, "Docs": {"d1": 3000, "Old": {"o1": 8192}}, "Pics": {"p1": 100},
        "Empty": {}}


def masked(report):
    """Lines that differ between the builds by design: the date, the program's path and the
    page encoding."""
    report = re.sub(r"created at .*", "created at DATE", report)
    return "\n".join(line for line in report.split("\n")
                     if "charset=" not in line and "stylesheet" not in line
                     and "Parameters:" not in line)


class WinReportTest(WinTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "t")
        make_tree(self.root, TREE)

    def report(self, *args):
        status, out = self.run_exe(list(args) + [win(self.root)])
        self.assertEqual(status, 0)
        return out

    def test_redirected_reports_use_windows_line_ends(self):
        for fmt in ("-tab", "-comma", "-p"):
            with self.subTest(format=fmt):
                out = self.report("-cl=4096", fmt)
                self.assertTrue(out.startswith(b"Volumar 5.0 report, created at "))
                # The text report closes with a form feed line; tab and comma files do not.
                end = b"\r\n\x0c\r\n" if fmt == "-p" else b'"\r\n'
                self.assertTrue(out.endswith(end), out[-20:])
                self.assertEqual(fmt == "-p", b"\x0c" in out)
                self.assertNotIn(b"\n", out.replace(b"\r\n", b""))
        out = self.report("-cl=4096", "-html")
        self.assertTrue(out.startswith(b'<html><head><meta http-equiv="Content-Type" '
                                       b'content="text/html; charset=iso-8859-1">\r\n'))
        self.assertIn(b'href="%s\\vm_style.css"' % win(os.path.dirname(os.environ["VOLUMAR_EXE"]))
                      .encode(), out)
        self.assertTrue(out.endswith(b"\r\n</body></html>\r\n"), out[-40:])
        self.assertNotIn(b"\n", out.replace(b"\r\n", b""))

    def test_a_comparison_with_a_posix_dump_gives_the_posix_builds_rows(self):
        # A dump of the folder made on another machine: matched below the roots, whatever their
        # forms (/tmp/... there, Z:\tmp\... here).
        native = posix_build()
        if not native:
            self.skipTest("no POSIX build to compare with")
        dump = os.path.join(self.tmp, "before.json")
        subprocess.run([native, "-export=" + dump, self.root], check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(self.root, "Docs", "d1"), "ab") as f:
            f.write(b"x" * 9000)
        shutil.rmtree(os.path.join(self.root, "Pics"))
        make_tree(os.path.join(self.root, "New"), {"n": 5000})

        def rows(out, root):
            found = []
            for line in out.replace("\r\n", "\n").split("\n"):
                if line and line[0].isdigit():
                    figures, path = line.split(',"', 1)
                    *numbers, state = figures.split(",")
                    found.append((tuple(int(n) for n in numbers), state,
                                  path[:-1][len(root):].replace("\\", "/").strip("/")))
            return found

        args = ["-cl=4096", "-comma", "-noheader"]
        status, out = self.run_exe(args + ["-compare=" + win(dump), win(self.root)])
        self.assertEqual(status, 0)
        windows = rows(text(out), win(self.root))
        posix = subprocess.run([native] + args + ["-compare=" + dump, self.root], check=True,
                               stdout=subprocess.PIPE).stdout.decode()
        self.assertEqual(windows, rows(posix, self.root))
        self.assertEqual([(r[1], r[2]) for r in windows if r[1]],
                         [("new", "New"), ("gone", "Pics")])

    def test_a_reader_that_leaves_ends_the_program_quietly(self):
        # More than a pipe holds, so that the program is still writing when the reader leaves.
        root = os.path.join(self.tmp, "wide")
        make_tree(root, {"folder-with-a-name-long-enough-to-fill-the-pipe-%04d" % i: {}
                         for i in range(2000)})
        start_wineserver()
        with tempfile.TemporaryFile() as err:
            p = subprocess.Popen([WINE, EXE, "-comma", win(root)], env=wine_env(),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
            first = p.stdout.readline()  # as "| head -1" does
            p.stdout.close()
            status = p.wait(timeout=120)
            err.seek(0)
            # Nothing from the program; wine may speak of its own devices.
            said = [l for l in err.read().splitlines() if not l.startswith(b"wine:")]
            self.assertTrue(first.startswith(b"Volumar 5.0 report"), first)
            self.assertEqual((status, said), (2, []))

    def test_text_report_names_the_drive_and_plain_tree(self):
        report = text(self.report("-cl=4096"))
        self.assertIn("%s   [12 KB]\r\n" % win(self.root), report)
        self.assertIn("+--Pics  \r\n", report)
        self.assertIn("\r\nStatistics for Drive Z: (", report)
        self.assertIn("   Cluster size:           4 KB\r\n", report)

    def test_each_report_matches_the_posix_build(self):
        native = posix_build()
        if not native:
            self.skipTest("no POSIX build to compare with")
        home = tempfile.mkdtemp(dir=self.tmp)
        for fmt in ("-p", "-tab", "-comma", "-html"):
            with self.subTest(format=fmt):
                args = ["-cl=4096", "-nostats", fmt]
                windows = text(self.report(*args)).replace("\r\n", "\n")
                # Root as the POSIX build prints it, then Windows separators to POSIX ones.
                windows = windows.replace(win(self.root), self.root).replace("\\", "/")
                p = subprocess.run([native] + args + [self.root], stdout=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env={"PATH": "/usr/bin:/bin", "HOME": home, "LC_ALL": "C.UTF-8",
                                        "XDG_CONFIG_HOME": home, "TZ": "UTC"})
                self.assertEqual(p.returncode, 0)
                self.assertEqual(masked(windows), masked(p.stdout.decode()))

    def test_figures_match_the_posix_build_in_dir_mode(self):
        native = posix_build()
        if not native:
            self.skipTest("no POSIX build to compare with")
        root = os.path.join(self.tmp, "big")
        make_tree(root, {
            "huge.iso": 5 * 2**30 + 123,  # sparse: above 4 GB, the high size word counts
            ".hidden": 777,
            "deep": {"l1": {"l2": {"l3": {"f": 1, "g": 4097}}, "h": 65536}},
            "many": {"f%03d" % i: i * 37 for i in range(150)},
            "zero": {"empty.txt": 0},
            "Caf\u00e9 Cr\u00e8me": {"x": 42},
        })
        # A folder link is a reparse point on both systems: never entered. (Wine shows a link
        # to a file as the file itself, so none is made here.)
        os.symlink(os.path.join(root, "many"), os.path.join(root, "link-to-many"))

        status, out = self.run_exe(["-dir", "-comma", "-noheader", win(root)])
        self.assertEqual(status, 0)
        prefix = win(root)
        windows = {path[len(prefix):].replace("\\", "/"): figures
                   for path, figures in comma_rows(text(out)).items()}
        p = subprocess.run([native, "-dir", "-comma", "-noheader", root], stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env={"PATH": "/usr/bin:/bin", "HOME": self.tmp, "LC_ALL": "C.UTF-8",
                                "XDG_CONFIG_HOME": self.tmp})
        self.assertEqual(p.returncode, 0)
        posix = {path[len(root):]: figures
                 for path, figures in comma_rows(p.stdout.decode(), "\n").items()}
        # Names in the ANSI code page read back as their Unicode letters.
        self.assertEqual(windows, posix)
        self.assertEqual(windows["/"][0], 5 * 2**30 + 123 + 777 + 1 + 4097 + 65536 + 42
                         + sum(i * 37 for i in range(150)))


if __name__ == "__main__":
    unittest.main()
