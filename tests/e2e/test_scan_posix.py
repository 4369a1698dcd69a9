"""The scanner on real POSIX folders: messages for roots that cannot be measured, the
path-limit lines, the long-path list, and the figures of a measured tree."""

import csv
import io
import os
import unittest

from vmtest import AS_NOBODY, VolumarTestCase, make_tree, makedirs_deep

NOT_FOUND = b"Path was not found: "
UNREADABLE = b"Folder could not be read: "
LIMIT = 4096  # the system's path limit


def chain(base, total_length, last="d"):
    """A folder path below base of exactly total_length characters, made of steps of at most
    200 characters and ending in the step last."""
    path = base
    while len(path) + 1 + 200 + 1 + len(last) < total_length:
        path = os.path.join(path, "p" * 200)
    fill = total_length - len(path) - 2 - len(last)
    if fill > 0:
        path = os.path.join(path, "q" * fill)
    path = os.path.join(path, last)
    assert len(path) == total_length, (len(path), total_length)
    return path


class ScanMessagesTest(VolumarTestCase):
    def run_pty(self, args, prefix=()):
        """The status and what the terminal showed; the report is left out."""
        status, messages, _ = self.run_with_messages_on_terminal(args, prefix)
        return status, messages

    def test_roots_that_cannot_be_measured_give_one_message_and_no_report(self):
        make_tree(self.tmp, {"file": b"x"})
        os.mkfifo(os.path.join(self.tmp, "fifo"))
        cases = [
            ("a FIFO, never opened for reading", os.path.join(self.tmp, "fifo"), NOT_FOUND),
            ("missing", os.path.join(self.tmp, "nope"), NOT_FOUND),
            ("a file", os.path.join(self.tmp, "file"), NOT_FOUND),
            ("missing below a file", os.path.join(self.tmp, "file", "x"), NOT_FOUND),
        ]
        for label, root, message in cases:
            with self.subTest(label):
                status, out = self.run_pty([root])
                self.assertEqual(status, 2)
                self.assertIn(message + root.encode() + b"/ (", out)
                self.assertNotIn(b"Invalid drive", out)
                # Nothing of a report on standard output either.
                status, stdout, _ = self.run_vm(["-comma", "-noheader", root])
                self.assertEqual(status, 2)
                self.assertEqual(stdout, b"")

    def test_unreadable_root_is_reported(self):
        root = os.path.join(self.tmp, "locked")
        make_tree(root, {"f": 10})
        os.chmod(root, 0)
        os.chmod(self.tmp, 0o755)
        status, out = self.run_pty([root], prefix=AS_NOBODY)
        self.assertEqual(status, 2)
        self.assertIn(UNREADABLE + root.encode() + b"/ (Permission denied)", out)
        status, stdout, _ = self.run_vm(["-comma", "-noheader", root], prefix=AS_NOBODY)
        self.assertEqual(stdout, b"")

    def test_subfolder_paths_above_the_limit_are_reported_and_skipped(self):
        ok = chain(self.tmp, LIMIT - 3, "s")
        too_long = chain(self.tmp, LIMIT - 2, "t")
        os.makedirs(ok)
        os.makedirs(too_long)
        status, out = self.run_pty([self.tmp])
        self.assertEqual(status, 0)
        self.assertIn(b"Maximum path length of 4096 exceeded for folder " + too_long.encode(), out)
        self.assertIn(b"Path skipped", out)
        self.assertNotIn(b"exceeded for folder " + ok.encode(), out)
        self.assertEqual(out.count(b"Maximum path length"), 1)


class LongestModeTest(VolumarTestCase):
    def listed(self, root):
        status, stdout, _ = self.run_vm(["-longest", "-noheader", root])
        self.assertEqual(status, 0)
        self.assertTrue(stdout.endswith(b"\x0c\n"), stdout[-20:])  # a text report
        return stdout[: -2].decode().splitlines()

    def test_folders_reaching_the_limit_are_listed_and_not_entered(self):
        entered = chain(self.tmp, LIMIT - 2, "e")  # one short of the limit with its separator
        printed = chain(self.tmp, LIMIT - 1, "f")  # the limit with its separator: listed
        makedirs_deep(os.path.join(entered, "child", "grandchild"))
        makedirs_deep(os.path.join(printed, "child"))
        os.symlink(entered, os.path.join(self.tmp, "link"))
        self.assertEqual(
            sorted(self.listed(self.tmp)),
            sorted([os.path.join(entered, "child") + "/", printed + "/"]))

    def test_missing_root_is_listed(self):
        root = os.path.join(self.tmp, "nope")
        self.assertEqual(self.listed(root), [root + "/"])

    def test_listed_names_cannot_drive_the_terminal_or_become_markup(self):
        odd = os.path.join(self.tmp, "<b>\x1b[2J")
        os.makedirs(odd)
        long_path = chain(odd, LIMIT - 1, "n")
        makedirs_deep(long_path)
        shown = long_path.replace("\x1b", "?") + "/"
        self.assertEqual(self.listed(self.tmp), [shown])
        status, stdout, _ = self.run_vm(["-longest", "-html", self.tmp])
        self.assertEqual(status, 0)
        self.assertEqual(stdout.decode().splitlines()[2],
                         shown.replace("<", "&lt;").replace(">", "&gt;"))


class ScanFiguresTest(VolumarTestCase):
    """Figures through the comma report with clusters of 4096 bytes."""

    def rows(self, root, *extra):
        status, stdout, stderr = self.run_vm(["-comma", "-cl=4096", "-noheader", *extra, root])
        self.assertEqual(status, 0, stderr)
        self.assertNotIn(b"\x0c", stdout)
        body = stdout.decode("latin-1")
        self.assertTrue(body, "the comma report holds no rows")
        rows = {}
        for fields in csv.reader(io.StringIO(body, newline="")):
            total, waste, local, files, path = fields
            rows[path.encode("latin-1")] = (int(total), int(waste), int(local), int(files))
        return rows

    def test_files_of_every_kind(self):
        root = os.path.join(self.tmp, "t")
        make_tree(root, {"a": 5000, "b": 3000, "c": 8192, "big": (5 << 30) + 1, "sub": {}})
        os.mkfifo(os.path.join(root, "fifo"))
        os.symlink("a", os.path.join(root, "link"))
        os.symlink("sub", os.path.join(root, "dirlink"))
        rows = self.rows(root)
        # Root: 10 entries with "." and "..": 320 bytes of entries in one cluster; the FIFO
        # is a file of 0 bytes; the links are neither entered nor counted.
        # big is a hole: it occupies nothing.
        local = 8192 + 4096 + 8192 + 4096
        waste = 3192 + 1096 + (4096 - 320)
        self.assertEqual(rows[root.encode() + b"/"],
                         (local + 4096, waste, local, 5))
        self.assertEqual(rows[os.path.join(root, "sub").encode()], (4096, 4032, 4096, 0))
        self.assertEqual(len(rows), 2)

    def test_any_name_is_measured(self):
        root = os.path.join(self.tmp, "t")
        names = [b"quote\"d", b"com,ma", b"ctl\x01\x1b[2J", b"line\nend", b"latin\xe9\xff",
                 "ünï".encode()]
        make_tree(root, {n: {b"f": 1} for n in names})
        rows = self.rows(root)
        self.assertEqual(rows[root.encode() + b"/"][3], 0)
        for n in names:
            with self.subTest(n):
                self.assertEqual(rows[os.path.join(root.encode(), n)], (8192, 4095 + 4000, 8192, 1))

if __name__ == "__main__":
    unittest.main()
