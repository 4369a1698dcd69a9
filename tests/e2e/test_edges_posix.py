"""Figures and failures at the edges of a POSIX system: mounts made while a scan runs, files
bind-mounted over files, reader threads the system will not start, and the volume the
statistics name."""

import csv
import io
import os
import shlex
import shutil
import unittest

from vmtest import VolumarTestCase, make_tree, private_mounts_refused, with_private_mounts

# A user of its own, whom a process limit binds (root passes it): other tests run as nobody at
# the same time, and their processes would count against a limit set for nobody.
AS_LIMITED_USER = ("setpriv", "--reuid=65533", "--regid=65533", "--clear-groups")

# Mounted in the program's own mount namespace, so that nothing outlives the test or shows
# outside it. The scan pauses on the FIFO $P once its root is open (and the mount table read);
# opening the FIFO for writing waits for that moment, closing it lets the scan go on.
MOUNTS = """R=%s O=%s P=%s
mount --bind "$O/big" "$R/hosts"
(exec 3>"$P"
 mount --bind "$O" "$R/bound"
 mount -t tmpfs -o size=4m tmpfs "$R/volume"
 mount --bind "$O/deeper/g" "$R/resolv") &"""


class MountsTest(VolumarTestCase):
    """Mount points are passed over whenever they were mounted: before the scan or during it."""

    def setUp(self):
        super().setUp()
        refused = private_mounts_refused()
        if refused:
            self.skipTest(refused)
        self.root = os.path.join(self.tmp, "t")
        self.out = os.path.join(self.tmp, "outside")
        make_tree(self.root, {"a": {"f": 10000}, "bound": {}, "volume": {},
                              "hosts": b"6 byte", "resolv": b"6 byte"})
        make_tree(self.out, {"big": 1 << 20, "deeper": {"g": 50000}})
        self.pause = os.path.join(self.tmp, "pause")
        os.mkfifo(self.pause)

    def tearDown(self):
        # A scan that ended without its pause still lets the mounting shell go.
        os.close(os.open(self.pause, os.O_RDONLY | os.O_NONBLOCK))
        super().tearDown()

    def scan_while_mounting(self, threads):
        setup = MOUNTS % (shlex.quote(self.root), shlex.quote(self.out), shlex.quote(self.pause))
        return self.run_vm(["-comma", "-noheader", "-cl=4096", threads, self.root],
                           prefix=with_private_mounts(setup),
                           env_extra={"VOLUMAR_TEST_PAUSE": self.pause})

    def test_mounts_made_during_the_scan_and_files_mounted_on_files_are_passed_over(self):
        for threads in ("-threads=1", "-threads=8"):
            with self.subTest(threads):
                status, report, messages = self.scan_while_mounting(threads)
                self.assertEqual((status, messages), (0, b""))
                rows = {r[-1]: [int(x) for x in r[:4]]
                        for r in csv.reader(io.StringIO(report.decode(), newline=""))}
                # The root's entries (seven names) and a's: nothing of the mounted volumes,
                # and the two files mounted over are neither counted nor sized.
                self.assertEqual(rows, {
                    self.root + "/": [4096 + 4096 + 12288, 4096 - 7 * 32, 4096, 0],
                    self.root + "/a": [4096 + 12288, 4096 - 3 * 32 + 12288 - 10000,
                                       4096 + 12288, 1],
                })


class ThreadStartFailureTest(VolumarTestCase):
    """Where the system starts fewer reader threads than asked, or none, the scan goes on with
    those it has, and the report is the one-thread walk's."""

    def test_a_process_limit_leaves_the_report_unchanged(self):
        os.chmod(self.tmp, 0o755)
        root = os.path.join(self.tmp, "t")
        make_tree(root, {"d%d" % i: {"e": {"f": 1000 * i}, "g": 77} for i in range(30)})
        args = ["-comma", "-noheader", "-nostats", root]
        status, alone, err = self.run_vm(["-threads=1"] + args, prefix=AS_LIMITED_USER)
        self.assertEqual((status, err), (0, b""))
        # One task allowed is the program alone, three let two readers start of the eight
        # asked for.
        for tasks in (1, 3):
            with self.subTest(tasks=tasks):
                prefix = ("prlimit", "--nproc=%d" % tasks) + AS_LIMITED_USER
                status, out, err = self.run_vm(["-threads=8"] + args, prefix=prefix,
                                               env_extra={"ASAN_OPTIONS": "detect_leaks=0"})
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, alone)


class StatisticsTest(VolumarTestCase):
    """The statistics name the mount point that holds the folder measured."""

    def statistics_line(self, args):
        status, out, err = self.run_vm(args)
        self.assertEqual(status, 0, err)
        return next(line for line in out.decode().splitlines() if "Statistics for" in line)

    def test_the_volume_is_named_by_its_mount_point(self):
        if not os.path.isdir("/dev/shm"):
            self.skipTest("no /dev/shm")
        shm = os.path.join("/dev/shm", os.path.basename(self.tmp))
        os.makedirs(os.path.join(shm, "sub"))
        self.addCleanup(shutil.rmtree, shm, True)
        self.assertEqual(self.statistics_line([shm]), "Statistics for /dev/shm: (tmpfs)")
        self.assertEqual(self.statistics_line(["-html", os.path.join(shm, "sub")]),
                         "<h2>Statistics for /dev/shm:<i> (tmpfs)</i></h2>")
        line = self.statistics_line([self.tmp])
        self.assertTrue(line.startswith("Statistics for /"), line)
        self.assertNotIn("Drive", line)


if __name__ == "__main__":
    unittest.main()
