"""The man page: it renders without a warning, it names every option the program knows, and
`cmake --install` puts it (gzipped) where man looks, next to the program and its shipped files."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from test_launch import MAN, LaunchTestCase
from vmtest import BIN, SOURCE_DIR, PtyProgram

PAGE = os.path.join(SOURCE_DIR, "doc", "volumar.1")
MANUAL = os.path.join(SOURCE_DIR, "data", "volumar.html")


def render(page):
    """(plain text, warnings) of the page as groff makes it for a terminal, every warning on:
    no hyphenation and wide lines, so that every option stands whole on its line."""
    p = subprocess.run(["groff", "-ww", "-man", "-Tutf8", "-rHY=0", "-rLL=200n", "-P-cbou", page],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace")


@unittest.skipUnless(shutil.which("groff") and shutil.which("man"),
                     "groff and man are not installed (scripts/test installs them)")
class ManPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        text, warnings = render(PAGE)
        self.assertEqual(warnings, "")
        self.assertIn("EXIT STATUS", text)
        # man itself, as a reader runs it, with groff's warnings on.
        env = dict(os.environ, MANPAGER="cat", MANWIDTH="80", LC_ALL="C.UTF-8")
        p = subprocess.run(["man", "--warnings=w", "-l", PAGE], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertIn(b"show where the space of a folder tree goes", p.stdout)

    @unittest.skipUnless(BIN, "VOLUMAR_BIN is not set")
    def test_page_and_html_manual_name_every_option_of_the_help(self):
        p = subprocess.run([BIN, "-?"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=60)
        words = set(re.findall(rb"^  (-[^\s=\[]+=?)", p.stdout, re.M))
        self.assertGreater(len(words), 25)
        words |= {b"-threads=", b"-export=", b"-import=", b"--help", b"-h", b"--version"}
        text, _ = render(PAGE)
        with open(MANUAL, "rb") as f:
            html = f.read()
        for word in sorted(words):
            with self.subTest(word=word):
                self.assertTrue(re.search(r"(?<![\w-])" + re.escape(word.decode()), text),
                                "not in the man page")
                self.assertTrue(b"<code>" + word in html, "not in volumar.html")
        for section in ("OPTION SOURCES", "REPORTS", "VIEWER KEYS", "EXIT STATUS", "FILES"):
            self.assertIn("\n" + section + "\n", text)


@unittest.skipUnless(BIN and os.path.exists(os.path.join(os.path.dirname(BIN), "CMakeCache.txt")),
                     "the program does not lie in its build folder")
class Install(LaunchTestCase):
    def test_install_puts_program_files_and_man_page_in_place(self):
        prefix = os.path.join(self.tmp, "prefix")
        p = subprocess.run(["cmake", "--install", os.path.dirname(BIN), "--prefix", prefix],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        self.assertEqual(p.returncode, 0, p.stdout)
        installed = []
        for folder, _, files in os.walk(prefix):
            installed += [os.path.relpath(os.path.join(folder, f), prefix) for f in files]
        self.assertEqual(sorted(installed), sorted(
            ["bin/volumar", "share/man/man1/volumar.1.gz",
             "share/bash-completion/completions/volumar", "share/zsh/vendor-completions/_volumar",
             "share/doc/volumar/README.md", "share/doc/volumar/copyright",
             "share/doc/volumar/changelog.gz"] +
            ["share/volumar/" + f for f in os.listdir(os.path.join(SOURCE_DIR, "data"))]))
        self.assertTrue(os.stat(os.path.join(prefix, "bin/volumar")).st_mode & stat.S_IXUSR)

        # The installed program reads the installed page.
        self.add_tool("man", MAN)
        prog = PtyProgram(["-help", "-p", self.root], self.tmp,
                          self.env({"PATH": self.bin, "FAKE_LOG_DIR": self.logs}),
                          binary=os.path.join(prefix, "bin", "volumar"))
        self.addCleanup(prog.close)
        self.assertEqual(prog.wait(), 0)
        page = os.path.join(prefix, "share", "man", "man1", "volumar.1.gz")
        self.assertEqual(self.opened("man"), [[b"-l", page.encode()]])


if __name__ == "__main__":
    unittest.main()
