"""How a run ends for scripts: the exit status, the messages on a redirected standard error,
a report that stays the report alone, and a report that cannot be written."""

import os
import subprocess
import unittest

from vmtest import (AS_NOBODY, BIN, VolumarTestCase, make_tree, private_mounts_refused,
                    with_private_mounts)


def many_folders(count, name_length=60):
    """A tree whose report runs to well over 64 KB: count folders of long names."""
    return {("f%05d" % i).ljust(name_length, "x"): {} for i in range(count)}


class ExitStatuses(VolumarTestCase):
    def setUp(self):
        super().setUp()
        # The unprivileged user must reach the trees below the test folder.
        os.chmod(self.tmp, 0o755)
        self.root = os.path.join(self.tmp, "data")
        make_tree(self.root, {"a": {"f": 10}, "b": {"g": 20}, "c": {}})

    def run_unprivileged(self, args):
        """As nobody, whom folder permissions stop (root passes them all)."""
        return self.run_vm(args, prefix=AS_NOBODY)

    def test_each_way_a_run_ends(self):
        missing = os.path.join(self.tmp, "nope")
        misspelt = os.path.join(self.tmp, "-nowaist")
        root = self.root.encode()
        cases = [
            # (label, arguments, folder modes to set, status, report written, error lines)
            ("whole report", [self.root], {}, 0, True, []),
            ("missing root", [missing], {}, 2, False,
             [b"Path was not found: " + missing.encode() + b"/ (No such file or directory)"]),
            # An option mistyped after the folder is taken for a second folder.
            ("misspelt option", [self.root, "-nowaist"], {}, 2, True,
             [b"Path was not found: " + misspelt.encode() + b"/ (No such file or directory)"]),
            ("missing first of two", [missing, self.root], {}, 2, True,
             [b"Path was not found: " + missing.encode() + b"/ (No such file or directory)"]),
            # The closing line counts the first folder's run alone, once.
            ("unreadable subfolder in the first of two", [self.root, os.path.join(self.root, "b")],
             {"a": 0o000}, 2, True,
             [b"Folder could not be read: " + root + b"/a/ (Permission denied)",
              b"1 folder could not be read; the figures leave it out."]),
            ("unreadable root", [self.root], {"": 0o000}, 2, False,
             [b"Folder could not be read: " + root + b"/ (Permission denied)"]),
            # No r; r without x: both are left out of a report that is still written.
            ("unreadable subfolders", [self.root], {"a": 0o000, "b": 0o444}, 2, True,
             [b"Folder could not be read: " + root + b"/a/ (Permission denied)",
              b"Folder could not be read: " + root + b"/b/ (Permission denied)",
              b"2 folders could not be read; the figures leave them out."]),
            ("one unreadable subfolder", [self.root], {"a": 0o300}, 2, True,
             [b"Folder could not be read: " + root + b"/a/ (Permission denied)",
              b"1 folder could not be read; the figures leave it out."]),
        ]
        for label, args, modes, status, reported, err_lines in cases:
            with self.subTest(label):
                for sub, mode in modes.items():
                    os.chmod(os.path.join(self.root, sub), mode)
                try:
                    got, out, err = self.run_unprivileged(["-comma", "-noheader"] + args)
                finally:
                    for sub in modes:
                        os.chmod(os.path.join(self.root, sub), 0o755)
                self.assertEqual(got, status, err)
                # Standard error is a pipe here: the messages arrive all the same, and no
                # progress text comes with them.
                self.assertEqual(err.splitlines(), err_lines)
                if reported:
                    self.assertIn(b'"' + root + b'/"', out)
                else:
                    self.assertEqual(out, b"")

    def test_option_messages_stay_out_of_a_redirected_report(self):
        _, clean, _ = self.run_vm(["-comma", self.root])
        cases = [
            (["-sort=size"], [b"Invalid sorting method specified - SIZE",
                              b"(Valid methods are: name,local,total,waste,files,none)"]),
            (["-cl=100K"], [b"Invalid cluster size > 64K - using 64K instead."]),
            (["-size=1T"], [b"Invalid size 1T - using 0 instead."]),
        ]
        for extra, err_lines in cases:
            with self.subTest(extra):
                report = os.path.join(self.tmp, "x.csv")
                with open(report, "wb") as f:
                    p = subprocess.run([BIN, "-comma"] + extra + [self.root], cwd=self.tmp,
                                       env=self.env(), stdin=subprocess.DEVNULL, stdout=f,
                                       stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(p.returncode, 0)
                self.assertEqual(p.stderr.splitlines(), err_lines)
                with open(report, "rb") as f:
                    out = f.read()
                self.assertTrue(out.startswith(b"Volumar 5.0 report"), out[:100])
                self.assertNotIn(b"Invalid", out)
                if extra != ["-cl=100K"]:  # the cluster size changes the figures
                    self.assertEqual(out.split(b"\n")[1:], clean.split(b"\n")[1:])


class WriteFailures(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "data")
        make_tree(self.root, many_folders(3000))

    def run_to(self, stdout, preexec_fn=None):
        return subprocess.run([BIN, "-p", self.root], cwd=self.tmp, env=self.env(),
                              stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                              preexec_fn=preexec_fn, timeout=120)

    def test_a_report_that_cannot_be_written_says_why_and_ends_with_two(self):
        cases = [
            ("/dev/full", lambda: open("/dev/full", "wb"), None,
             b"No space left on device"),
            ("closed standard output", lambda: subprocess.DEVNULL, lambda: os.close(1),
             b"Bad file descriptor"),
        ]
        for label, target, preexec_fn, reason in cases:
            with self.subTest(label):
                out = target()
                try:
                    p = self.run_to(out, preexec_fn)
                finally:
                    if hasattr(out, "close"):
                        out.close()
                self.assertEqual(p.returncode, 2)
                self.assertEqual(p.stderr, b"Report could not be written: " + reason + b"\n")

    def test_a_full_disk_stops_the_report_with_one_message(self):
        refused = private_mounts_refused()
        if refused:
            self.skipTest(refused)
        disk = os.path.join(self.tmp, "disk")
        os.mkdir(disk)
        # The report goes to a file on a volume of 16 KB.
        setup = 'mount -t tmpfs -o size=16k tmpfs "%s"\nexec > "%s/report.txt"' % (disk, disk)
        p = subprocess.run(list(with_private_mounts(setup)) + [BIN, "-p", self.root],
                           cwd=self.tmp, env=self.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(p.returncode, 2)
        self.assertEqual(p.stderr, b"Report could not be written: No space left on device\n")

    def test_a_reader_that_stops_early_ends_the_program_quietly(self):
        # As `volumar ... | head -1`: the report is far larger than the pipe holds.
        p = subprocess.Popen([BIN, "-p", self.root], cwd=self.tmp, env=self.env(),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        first = p.stdout.readline()
        p.stdout.close()
        err = p.stderr.read()
        status = p.wait(timeout=120)
        self.assertTrue(first.startswith(b"Volumar 5.0 report"), first)
        self.assertEqual(err, b"")
        # Not the whole report, but no error either: the status a script can tell apart from
        # a success, with no signal death.
        self.assertEqual(status, 2)

    def test_head_in_a_shell_pipeline(self):
        # The pipeline's own status is head's: the shell gives the program's through PIPESTATUS.
        p = subprocess.run(["bash", "-c", '"$0" -p "$1" | head -1; exit "${PIPESTATUS[0]}"',
                            BIN, self.root], cwd=self.tmp,
                           env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        self.assertEqual(p.returncode, 2)  # not the whole report, and no death by SIGPIPE
        self.assertEqual(p.stdout.count(b"\n"), 1)
        self.assertEqual(p.stderr, b"")


if __name__ == "__main__":
    unittest.main()
