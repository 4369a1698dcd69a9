"""Scans with several reader threads give the one-thread walk's reports byte for byte, and
stay sound while the tree changes under them."""

import csv
import io
import os
import random
import re
import subprocess
import sys
import time
import unittest

from vmtest import AS_NOBODY, VolumarTestCase, chain, make_tree, makedirs_deep

FORMATS = [[], ["-tab"], ["-comma"], ["-html"]]
TREE_OPTIONS = [[], ["-2"], ["-size=20K"], ["-dir"]] + [
    ["-sort=" + w] for w in ("name", "local", "total", "waste", "files", "none")]
DATE = re.compile(rb"\d\d/\d\d/\d\d \d\d:\d\d:\d\d")


THREADS = re.compile(rb"-threads=\d+")


def without_date(report):
    """The report without what differs by design: its time, and the command line (HTML)."""
    return THREADS.sub(b"-threads=N", DATE.sub(b"<date>", report))


class ThreadEqualityTest(VolumarTestCase):
    """Every report format and every option that shapes the tree, at one and eight threads."""

    def setUp(self):
        super().setUp()
        os.chmod(self.tmp, 0o755)
        self.root = os.path.join(self.tmp, "t")
        rng = random.Random(7)
        # Wide: one folder of many subfolders, sizes repeating so that sorts meet ties.
        make_tree(self.root, {"wide": {"w%04d" % i: {"f": rng.choice([0, 10, 5000, 9000])}
                                       for i in range(1500)}})
        # Deep: a chain with a side folder at every level.
        deep = os.path.join(self.root, "deep")
        path = deep
        for i in range(300):
            path = os.path.join(path, "d")
            make_tree(os.path.join(path, "..", "side%d" % (i % 3)), {"f": i * 37})
        make_tree(path, {"bottom": 123})
        # Hard links across folders: the bytes go to the name the walk meets first.
        make_tree(self.root, {"links": {"a": {"big": 70000}, "b": {}, "c": {"x": {}}}})
        links = os.path.join(self.root, "links")
        os.link(os.path.join(links, "a", "big"), os.path.join(links, "b", "big2"))
        os.link(os.path.join(links, "a", "big"), os.path.join(links, "c", "x", "big3"))
        os.symlink("a", os.path.join(links, "sym"))
        # Unreadable: no permission at all, and names listed but not examinable.
        make_tree(self.root, {"locked": {"inner": {"f": 100}}, "blind": {"g": 200, "h": {}},
                              "open": {"f": 300}})
        os.chmod(os.path.join(self.root, "locked"), 0)
        os.chmod(os.path.join(self.root, "blind"), 0o444)
        # Paths at the system's limit (PATH_MAX, 4096 bytes) and past it, side by side and one
        # below another: the readers open them relative to their parent as the walk does.
        for length in (4094, 4095, 4096, 4097, 4400):
            makedirs_deep(chain(self.root, length, "e%d" % length))
        makedirs_deep(os.path.join(chain(self.root, 4095, "n"), "m"))

    def scan(self, threads, args, root):
        status, out, err = self.run_vm(["-threads=%d" % threads, "-nostats"] + args + [root],
                                       prefix=AS_NOBODY)
        return status, without_date(out), err.splitlines()

    def assert_same(self, args, root):
        one = self.scan(1, args, root)
        eight = self.scan(8, args, root)
        self.assertEqual(one[0], eight[0], args)
        self.assertEqual(one[2], eight[2], args)
        self.assertEqual(one[1], eight[1], args)
        return one

    def test_reports_are_identical_at_one_and_eight_threads(self):
        for fmt in FORMATS:
            for opts in TREE_OPTIONS:
                with self.subTest(format=fmt, options=opts):
                    status, out, err = self.assert_same(fmt + opts, self.root)
                    self.assertEqual(status, 2)  # the unreadable folders
                    self.assertIn(b"Folder could not be read: " + self.root.encode() +
                                  b"/locked/ (Permission denied)", err)
                    self.assertFalse(any(b"Maximum path length" in line for line in err))

    def test_dumps_are_identical_at_every_thread_count(self):
        # Written by a thread of its own whatever the readers: the same bytes but the time.
        out_dir = os.path.join(self.tmp, "dumps")
        os.makedirs(out_dir)
        os.chmod(self.tmp, 0o755)
        os.chmod(out_dir, 0o777)
        dumps = []
        for threads in (1, 8, 64):
            path = os.path.join(out_dir, "t%d.json" % threads)
            self.scan(threads, ["-export=" + path, "-comma"], self.root)
            with open(path, "rb") as f:
                dumps.append(re.sub(rb'"timestamp":\d+', b"", f.read()))
        self.assertGreater(len(dumps[0]), 10000)
        self.assertEqual(dumps[1], dumps[0])
        self.assertEqual(dumps[2], dumps[0])

    def test_a_system_folder_is_reported_identically(self):
        system = "/usr/share" if os.path.isdir("/usr/share") else "/usr"
        for args in (["-comma"], ["-3", "-sort=total"], ["-tab", "-sort=none"], ["-html", "-dir"]):
            with self.subTest(args=args):
                self.assert_same(args, system)


MUTATOR = r"""
import os, random, sys, time
root, seconds = sys.argv[1], float(sys.argv[2])
rng = random.Random(1)
end = time.time() + seconds
names = ["m%d" % i for i in range(40)]
while time.time() < end:
    a = os.path.join(root, rng.choice(names))
    b = os.path.join(root, rng.choice(names), rng.choice(names))
    try:
        op = rng.randrange(4)
        if op == 0:
            os.makedirs(os.path.join(b, "x", "y"), exist_ok=True)
            with open(os.path.join(b, "x", "f"), "wb") as f:
                f.write(b"z" * rng.randrange(20000))
        elif op == 1:
            os.rename(a, os.path.join(root, rng.choice(names) + "r"))
        elif op == 2:
            for dirpath, dirs, files in os.walk(b, topdown=False):
                for n in files:
                    os.unlink(os.path.join(dirpath, n))
                for n in dirs:
                    os.rmdir(os.path.join(dirpath, n))
            os.rmdir(b)
        else:
            os.makedirs(a, exist_ok=True)
    except OSError:
        pass
"""


class ThreadStressTest(VolumarTestCase):
    """Scans with sixteen threads while another process makes, removes and renames folders."""

    def test_scans_of_a_changing_tree_stay_consistent(self):
        root = os.path.join(self.tmp, "s")
        make_tree(root, {"m%d" % i: {"m%d" % j: {"f": 1000 * j} for j in range(5)}
                         for i in range(40)})
        # Sanitizer builds run several times slower: fewer rounds keep the test within a minute.
        rounds = int(os.environ.get("VOLUMAR_STRESS_ROUNDS", "200"))
        mutator = subprocess.Popen([sys.executable, "-c", MUTATOR, root, "600"])
        try:
            started = time.time()
            for i in range(rounds):
                status, out, err = self.run_vm(
                    ["-threads=16", "-comma", "-noheader", "-nostats", "-sort=none", root])
                self.assertIn(status, (0, 2), err)
                self.assertNotIn(b"Sanitizer", err)
                rows = list(csv.reader(io.StringIO(out.decode())))
                self.assertTrue(rows, err)
                total = int(rows[0][0])
                self.assertEqual(total, sum(int(r[2]) for r in rows), (i, out[:400]))
                if time.time() - started > 60:
                    break
        finally:
            mutator.kill()
            mutator.wait()


if __name__ == "__main__":
    unittest.main()
