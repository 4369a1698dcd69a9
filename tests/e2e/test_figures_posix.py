"""Figures a user can trust on real POSIX trees: what files occupy, hard links, deep chains,
bind mounts, sizes at the top of the 64-bit range, folders swapped for links during a scan,
unreadable folders, and the agreement with du."""

import csv
import io
import multiprocessing
import os
import shutil
import subprocess
import tempfile
import unittest

from vmtest import (AS_NOBODY, VolumarTestCase, make_tree, makedirs_deep, private_mounts_refused,
                    remove_chain, with_private_mounts, write_deep)

INT64_MAX = (1 << 63) - 1


def swap_loop(folder, outside, stop):
    """Swaps folder for a link to outside and back until stop is set."""
    real = folder + ".real"
    while not stop.is_set():
        try:
            os.rename(folder, real)
            os.symlink(outside, folder)
            os.unlink(folder)
            os.rename(real, folder)
        except OSError:
            pass


class FiguresTest(VolumarTestCase):
    def rows(self, root, *extra, prefix=()):
        """The comma report with clusters of 4096 bytes: path to (total, waste, local, files)."""
        status, stdout, stderr = self.run_vm(["-comma", "-cl=4096", "-noheader", *extra, root],
                                             prefix=prefix)
        self.assertEqual(status, 0, stderr)
        rows = {}
        for f in csv.reader(io.StringIO(stdout.decode("latin-1"), newline="")):
            # -dir reports no waste column.
            waste = int(f[1]) if len(f) == 5 else 0
            rows[f[-1]] = (int(f[0]), waste, int(f[-3]), int(f[-2]))
        return rows

    def run_pty(self, args, prefix=()):
        """Messages (the error stream on a terminal) and the report (into a file)."""
        status, messages, report = self.run_with_messages_on_terminal(args, prefix)
        return status, messages, report.decode("latin-1")

    def test_a_sparse_file_counts_what_it_occupies(self):
        root = os.path.join(self.tmp, "t")
        make_tree(root, {"data": 5000})
        with open(os.path.join(root, "hole"), "wb") as f:
            f.truncate(1 << 30)
            f.seek(1 << 20)
            f.write(b"x" * 100)  # one block of data in a gigabyte of hole
        local = self.rows(root)[root + "/"][2]
        self.assertEqual(local, 4096 + 8192 + 4096)
        # -dir shows the sizes a listing shows.
        self.assertEqual(self.rows(root, "-dir")[root + "/"][2], 5000 + (1 << 30))

    def test_files_of_two_and_three_names_count_once(self):
        root = os.path.join(self.tmp, "t")
        make_tree(root, {"a": {"f": 10000, "p": 5000}, "b": {}, "c": {}})
        os.link(os.path.join(root, "a", "f"), os.path.join(root, "b", "g"))
        os.link(os.path.join(root, "a", "f"), os.path.join(root, "c", "h"))
        os.link(os.path.join(root, "a", "p"), os.path.join(root, "b", "q"))
        rows = self.rows(root)
        top = rows[root + "/"]
        self.assertEqual(top[0], 4 * 4096 + 12288 + 8192)
        self.assertEqual(sum(r[3] for r in rows.values()), 5)
        # Each file at one of its names, whichever the walk met first.
        own = {n: rows[root + "/" + n][2] - 4096 for n in "abc"}
        self.assertIn(own["c"], (0, 12288))
        self.assertEqual(sum(own.values()), 12288 + 8192)
        dir_rows = self.rows(root, "-dir")
        self.assertEqual(dir_rows[root + "/"][0], 3 * 10000 + 2 * 5000)

    def test_a_chain_of_5000_folders_is_measured_whole_as_du_measures_it(self):
        fs_type = subprocess.run(["stat", "-f", "-c", "%T", self.tmp], capture_output=True,
                                 text=True).stdout.strip()
        if fs_type not in ("ext2/ext3", "xfs"):
            # Elsewhere a folder's own size differs from what its entries occupy.
            self.skipTest("du counts folders as we do on ext4 and XFS only, not " + fs_type)
        root = os.path.join(self.tmp, "deep")
        os.mkdir(root)
        try:
            # Paths of 10,000 bytes at the bottom, a file every 1,000 levels.
            makedirs_deep(root + "/a" * 5000)
            for level in range(1000, 5001, 1000):
                write_deep(root + "/a" * level + "/f", b"x" * 5000)
            du = int(subprocess.run(["du", "-s", "-B1", root], capture_output=True,
                                    check=True).stdout.split()[0])
            for threads in ("-threads=1", "-threads=8"):
                with self.subTest(threads):
                    status, stdout, stderr = self.run_vm(
                        ["-comma", "-cl=4096", "-noheader", "-1", threads, root])
                    self.assertEqual((status, stderr), (0, b""))
                    first = next(csv.reader(io.StringIO(stdout.decode(), newline="")))
                    self.assertEqual(int(first[0]), du)
        finally:
            remove_chain(root, "a")

    def test_a_volume_mounted_inside_the_tree_is_neither_entered_nor_counted(self):
        refused = private_mounts_refused()
        if refused:
            self.skipTest(refused)
        root = os.path.join(self.tmp, "t")
        make_tree(root, {"src": {"f": 100000}, "m": {}})
        cases = [
            # A bind mount shows no change of device: only the mount table tells it.
            ("bind mount", 'mount --bind "$R/src" "$R/m"'),
            # Another volume: another device.
            ("tmpfs", 'mount -t tmpfs -o size=1m tmpfs "$R/m"\n'
                      'mkdir "$R/m/sub"\nhead -c 50000 /dev/zero > "$R/m/sub/g"'),
        ]
        for label, mount in cases:
            with self.subTest(label):
                setup = 'R="%s"\n%s' % (root, mount)
                status, stdout, stderr = self.run_vm(["-comma", "-cl=4096", "-noheader", root],
                                                     prefix=with_private_mounts(setup))
                self.assertEqual(status, 0, stderr)
                rows = {f[-1]: int(f[2]) for f in csv.reader(io.StringIO(stdout.decode(),
                                                                          newline=""))}
                self.assertEqual(rows, {root + "/": 4096, root + "/src": 4096 + 102400})
                self.assertEqual(stderr, b"")

    def test_a_file_of_the_largest_size_saturates_the_sums(self):
        # tmpfs holds a file of that size: a volume of its own where this machine lets us
        # mount one, else the one at /dev/shm.
        prefix = ()
        if private_mounts_refused():
            volume = tempfile.mkdtemp(prefix="vm-e2e-", dir="/dev/shm")
            self.addCleanup(shutil.rmtree, volume, True)
            make_tree(volume, {"big": {"small": b"x"}, "other": {"g": b"y"}})
            with open(os.path.join(volume, "big", "huge"), "wb") as f:
                f.truncate(INT64_MAX)
        else:
            volume = os.path.join(self.tmp, "volume")
            os.mkdir(volume)
            prefix = with_private_mounts(
                'V="%s"\nmount -t tmpfs -o size=1m tmpfs "$V"\nmkdir "$V/big" "$V/other"\n'
                'printf x > "$V/big/small"\nprintf y > "$V/other/g"\n'
                'truncate -s %d "$V/big/huge"' % (volume, INT64_MAX))
        for options in ((), ("-dir",), ("-size=1",)):
            with self.subTest(options=options):
                rows = self.rows(volume, *options, prefix=prefix)
                big = rows[volume + "/big"]
                self.assertGreater(big[0], 0)
                self.assertGreater(rows[volume + "/"][0], 0)
                if options == ("-dir",):
                    self.assertEqual(big[0], INT64_MAX)
                    self.assertEqual(rows[volume + "/"][0], INT64_MAX)
                self.assertIn(volume + "/other", rows)

    def test_a_folder_swapped_for_a_link_is_never_followed(self):
        root = os.path.join(self.tmp, "t")
        outside = os.path.join(self.tmp, "outside")
        make_tree(outside, {"PRIVATE": {"secret": 10}})
        make_tree(root, {"x": {"deeper": {"f": 10}}, "y": {}})
        stop = multiprocessing.Event()
        swapper = multiprocessing.Process(target=swap_loop,
                                          args=(os.path.join(root, "x"), outside, stop))
        swapper.start()
        try:
            for _ in range(100):
                status, stdout, _ = self.run_vm(["-comma", "-noheader", root])
                self.assertNotIn(b"PRIVATE", stdout)
        finally:
            stop.set()
            swapper.join(10)

    def test_unreadable_folders_are_reported_and_left_out(self):
        root = os.path.join(self.tmp, "t")
        make_tree(root, {"locked": {"f": 10}, "unsearchable": {"f": 10}, "open": {"f": 10}})
        os.chmod(os.path.join(root, "locked"), 0)
        os.chmod(os.path.join(root, "unsearchable"), 0o444)  # readable, entries not examinable
        for path in (self.tmp, root):
            os.chmod(path, 0o755)
        status, messages, report = self.run_pty(["-comma", "-noheader", root], prefix=AS_NOBODY)
        for name in ("locked", "unsearchable"):
            line = ("Folder could not be read: %s/%s/ (Permission denied)" % (root, name)).encode()
            self.assertEqual(messages.count(line), 1, messages)
        paths = [rec[-1] for rec in csv.reader(io.StringIO(report, newline=""))]
        self.assertEqual(sorted(paths), [root + "/", root + "/open"])

    def test_the_total_of_usr_agrees_with_du(self):
        if not os.path.isdir("/usr"):
            self.skipTest("no /usr")
        status, stdout, stderr = self.run_vm(["-comma", "-noheader", "/usr"], timeout=300)
        self.assertEqual(status, 0, stderr)
        first = next(csv.reader(io.StringIO(stdout.decode("latin-1"), newline="")))
        ours = int(first[0])
        du = int(subprocess.run(["du", "-s", "-B1", "/usr"], capture_output=True,
                                check=True).stdout.split()[0])
        self.assertLess(abs(ours - du), du / 100, (ours, du))


if __name__ == "__main__":
    unittest.main()
