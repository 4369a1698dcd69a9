"""The scanner on real POSIX folders: messages for roots that cannot be measured, paths past
the system's limit, the long-path list, and the figures of a measured tree."""

import csv
import io
import os
import unittest

from vmtest import AS_NOBODY, VolumarTestCase, chain, make_tree, makedirs_deep, write_deep

NOT_FOUND = b"Path was not found: "
UNREADABLE = b"Folder could not be read: "
LIMIT = 4096  # PATH_MAX: a path this long or longer cannot be named in a call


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

    def test_paths_at_and_past_the_systems_limit_are_measured(self):
        # 4,094 and 4,095 bytes: names a call takes; 4,096 and more: none does.
        paths = [chain(self.tmp, LIMIT + d, "s%d" % d) for d in (-2, -1, 0, 300)]
        for path in paths:
            makedirs_deep(path)
            write_deep(os.path.join(path, "f"), b"x" * 5000)
        status, stdout, stderr = self.run_vm(["-comma", "-noheader", "-cl=4096", self.tmp])
        self.assertEqual((status, stderr), (0, b""))
        rows = {r[-1]: r for r in csv.reader(io.StringIO(stdout.decode(), newline=""))}
        for path in paths:
            # Its entries and its file, each in one or two clusters; its full path shown.
            self.assertEqual(rows[path][:4], ["12288", str(4096 - 96 + 8192 - 5000), "12288", "1"])


class LongestModeTest(VolumarTestCase):
    def listed(self, root, status=0):
        got, stdout, err = self.run_vm(["-longest", "-noheader", root])
        self.assertEqual(got, status, err)
        if status:
            self.assertEqual(stdout, b"")
            return err.decode()
        self.assertTrue(stdout.endswith(b"\x0c\n"), stdout[-20:])  # a text report
        return stdout[: -2].decode().splitlines()

    def test_folders_no_call_can_name_are_listed_and_entered(self):
        named = chain(self.tmp, LIMIT - 1, "e")  # 4,095 bytes: not listed
        unnamed = chain(self.tmp, LIMIT, "f")  # 4,096 bytes: listed, and entered
        makedirs_deep(os.path.join(named, "child", "grandchild"))
        makedirs_deep(os.path.join(unnamed, "child"))
        os.symlink(named, os.path.join(self.tmp, "link"))
        self.assertEqual(
            sorted(self.listed(self.tmp)),
            sorted([os.path.join(named, "child") + "/",
                    os.path.join(named, "child", "grandchild") + "/",
                    unnamed + "/", os.path.join(unnamed, "child") + "/"]))

    def test_a_root_that_cannot_be_read_is_reported_as_a_scan_reports_it(self):
        root = os.path.join(self.tmp, "nope")
        self.assertEqual(self.listed(root, 2),
                         "Path was not found: %s/ (No such file or directory)\n" % root)
        locked = os.path.join(self.tmp, "locked")
        os.makedirs(os.path.join(locked, "in"))
        os.chmod(locked, 0)
        os.chmod(self.tmp, 0o755)
        status, stdout, err = self.run_vm(["-longest", locked], prefix=AS_NOBODY)
        self.assertEqual((status, stdout), (2, b""))
        self.assertEqual(err, b"Folder could not be read: %s/ (Permission denied)\n"
                         % locked.encode())
        # Below the root: reported, counted in the closing line, and the list stands.
        status, stdout, err = self.run_vm(["-longest", "-noheader", self.tmp], prefix=AS_NOBODY)
        self.assertEqual((status, stdout), (2, b"\x0c\n"))
        self.assertEqual(err.decode().splitlines(), [
            "Folder could not be read: %s/ (Permission denied)" % locked,
            "1 folder could not be read; the figures leave it out."])

    def test_listed_names_cannot_drive_the_terminal_or_become_markup(self):
        odd = os.path.join(self.tmp, "<b>\x1b[2J")
        os.makedirs(odd)
        long_path = chain(odd, LIMIT, "n")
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
