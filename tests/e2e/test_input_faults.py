"""Small input faults that must never measure another folder than the one meant: an empty
argument, a byte-order mark before the default parameters, a current folder without a name."""

import os
import subprocess
import unittest

from vmtest import BIN, PtyProgram, VolumarTestCase, make_tree


class InputFaults(VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "data")
        make_tree(self.root, {"inside": {"f": 100}})
        self.elsewhere = os.path.join(self.tmp, "elsewhere")
        make_tree(self.elsewhere, {"decoy": {"g": 100}})

    def test_empty_arguments_are_ignored(self):
        for args in ([self.root, ""], ["", self.root], ["", "-comma", "", self.root, ""]):
            status, out, _ = self.run_vm(["-comma"] + args, cwd=self.elsewhere)
            self.assertEqual(status, 0, args)
            self.assertIn(b"/data/inside\"", out, args)
            self.assertNotIn(b"decoy", out, args)

    def test_byte_order_mark_before_the_default_parameters_is_skipped(self):
        folder = os.path.join(self.home, ".config", "volumar")
        os.makedirs(folder)
        with open(os.path.join(folder, "DefaultParams"), "wb") as f:
            f.write(b"\xef\xbb\xbf-comma -nostats\r\n")
        status, out, _ = self.run_vm([self.root], cwd=self.elsewhere)
        self.assertEqual(status, 0)
        # Read as a folder, the first option would have left a text report of nothing.
        self.assertIn(b'"' + self.root.encode() + b'/inside"', out)

    def test_removed_current_folder_measures_nothing(self):
        gone = os.path.join(self.tmp, "gone")
        os.makedirs(gone)
        # The shell enters the folder, removes it, then becomes the program in it.
        script = 'cd "$1" && rmdir "$1" && shift && exec "$@"'
        for args in ([], ["."], ["sub"], [".."]):
            prog = PtyProgram(args, self.tmp, self.env(),
                              command=["sh", "-c", script, "sh", gone, BIN, "-p"] + args)
            self.addCleanup(prog.close)
            self.assertEqual(prog.wait(), 2, args)
            self.assertIn(b"The current folder cannot be named", prog.output, args)
            self.assertNotIn(b"Total + subs", prog.output, args)
            # Redirected, the report is empty as well.
            p = subprocess.run(["sh", "-c", script, "sh", gone, BIN, "-comma"] + args,
                               env=self.env(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            os.makedirs(gone)
            self.assertEqual(p.returncode, 2, args)
            self.assertNotIn(b'"/', p.stdout, args)


    def test_latin1_thousands_separator_becomes_utf8(self):
        # fr_FR.ISO-8859-1 groups digits with the byte 0xA0, its no-break space.
        probe = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True).stdout
        if "fr_FR.iso88591" not in probe.split():
            self.skipTest("the locale fr_FR.ISO-8859-1 is not made (scripts/test makes it)")
        make_tree(self.root, {"big": {"f": 1040000}})  # 1,016 KB
        status, out, _ = self.run_vm(["-nostats", self.root],
                                     env_extra={"LANG": "fr_FR.ISO-8859-1",
                                                "LC_ALL": "fr_FR.ISO-8859-1"})
        self.assertEqual(status, 0)
        self.assertRegex(out, "1\u00a00\\d\\d KB".encode())
        out.decode("utf-8")  # no byte that is not UTF-8 anywhere


if __name__ == "__main__":
    unittest.main()
