"""Folder texts under wine: relative to the current directory, to a drive's own current
directory and to the drive's root; and the 255-character path limit."""

import os
import unittest

from wintest import WinTestCase, comma_rows, make_tree, text, win


class WinFolderTextTest(WinTestCase):
    def measured(self, out):
        """The root row of a comma report: the folder measured, as the report names it."""
        rows = list(comma_rows(text(out)))
        self.assertTrue(rows, text(out)[:300])
        return rows[0]

    def test_folder_relative_to_the_current_directory(self):
        make_tree(self.tmp, {"work": {"sub": {"x": {}}, "x": {}}})
        cwd = os.path.join(self.tmp, "work", "sub")
        sub, work = win(cwd), win(os.path.join(self.tmp, "work"))
        cases = [
            (".", sub + "\\"),
            (".\\", sub + "\\"),
            ("x", sub + "\\x\\"),
            (".\\x", sub + "\\x\\"),
            ("..", work + "\\"),
            ("..\\x", work + "\\x\\"),
            ("x\\..\\x", sub + "\\x\\..\\x\\"),  # only a leading ".." steps up
            (win(self.tmp)[2:] + "\\work", work + "\\"),  # the current drive's root
            (sub.lower(), sub.lower() + "\\"),  # a full path stays as given
        ]
        for folder, expected in cases:
            with self.subTest(folder=folder):
                status, out = self.run_exe(["-comma", "-noheader", "-nostats", folder], cwd=cwd)
                self.assertEqual(status, 0)
                self.assertEqual(self.measured(out), expected)

    def test_folder_relative_to_a_drives_own_current_directory(self):
        make_tree(self.tmp, {"data": {"x": {}}})
        data = win(os.path.join(self.tmp, "data"))
        # cmd.exe keeps Z:'s current directory while the process stands on C:.
        for folder, expected in (("Z:", data + "\\"), ("Z:x", data + "\\x\\"),
                                 ("z:..\\data\\x", win(self.tmp) + "\\data\\x\\")):
            with self.subTest(folder=folder):
                status, out = self.run_line("cd /d %s" % data, "cd /d C:\\",
                                            "{exe} -comma -noheader %s" % folder)
                self.assertEqual(status, 0)
                self.assertEqual(self.measured(out), expected)


class WinPathLimitTest(WinTestCase):
    def deep_tree(self, length, letter="d"):
        """A folder tree whose deepest folder's full Windows path has length characters."""
        root = os.path.join(self.tmp, "r")
        path = root
        while len(win(path)) < length:
            step = min(60, length - len(win(path)) - 1)
            if step < 1:
                break
            path = os.path.join(path, letter * step)
        self.assertEqual(len(win(path)), length)
        os.makedirs(path)
        with open(os.path.join(path, "f"), "wb") as f:
            f.write(b"x" * 100)
        return root, path

    def test_folder_of_252_characters_is_measured_and_253_skipped(self):
        # Characters of the wide path are counted: Greek letters take two bytes each in UTF-8.
        for length, measured, letter in ((252, True, "d"), (253, False, "d"),
                                         (252, True, "\u03b4"), (253, False, "\u03b4")):
            with self.subTest(length=length, letter=letter):
                root, deepest = self.deep_tree(length, letter)
                status, out = self.run_exe(["-comma", "-noheader", "-dir", "-utf8", win(root)])
                # A skipped folder is one the figures leave out: the run is incomplete.
                self.assertEqual(status, 0 if measured else 2, self.last_err)
                rows = comma_rows(out.decode("utf-8"))
                # Present either way; a skipped folder keeps zero counters.
                self.assertIn(win(deepest), rows)
                self.assertEqual(rows[win(deepest)], (100, 100, 1) if measured else (0, 0, 0))
                self.assertEqual(rows[win(root) + "\\"][0], 100 if measured else 0)
                os.rename(root, root + "-done-%d-%d" % (length, ord(letter)))

    def test_longest_lists_paths_from_255_characters(self):
        root, _ = self.deep_tree(300)
        status, out = self.run_exe(["-longest", win(root)])
        self.assertEqual(status, 0)
        lines = [l for l in text(out).split("\r\n") if l.startswith("Z:")]
        # The first folder whose path with its backslash reaches 255 characters, and only it.
        self.assertEqual(len(lines), 1, lines)
        self.assertGreaterEqual(len(lines[0]), 255)
        self.assertLess(len(os.path.dirname(lines[0].rstrip("\\")) + "\\"), 255)


if __name__ == "__main__":
    unittest.main()
