"""Figures and failures at the edges of a POSIX system: mounts made while a scan runs, files
bind-mounted over files, other volumes entered on request, reader threads the system will not
start, and the volume the statistics name."""

import csv
import io
import os
import shlex
import shutil
import unittest

from vmtest import (VolumarTestCase, make_small_block_image, make_tree, private_mounts_refused,
                    with_private_mounts)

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


# The tree for -mounts, on a tmpfs of its own (4 KiB clusters): an ext4 volume of 1 KiB blocks,
# /proc, two bind mounts of folders of another tmpfs holding two names of one file, and a tmpfs
# over which proc is mounted once the scan has read the mount table; a/loop shows the root again.
# du measures the ext4 volume in the same namespace, into $D.
OTHER_VOLUMES = """R=%s O=%s P=%s I=%s D=%s
mount -t tmpfs -o size=8m tmpfs "$R"
mkdir "$R/a" "$R/e" "$R/proc" "$R/bp" "$R/bq" "$R/late" "$R/a/loop"
head -c 10000 /dev/zero >"$R/a/f"
mount --bind "$R" "$R/a/loop"
mount -o loop "$I" "$R/e"
rm -rf "$R/e/lost+found" "$R/e/x" "$R/e/s"
head -c 100 /dev/zero >"$R/e/x"
mkdir "$R/e/s"
head -c 1500 /dev/zero >"$R/e/s/y"
mount -t proc proc "$R/proc"
mount -t tmpfs -o size=8m tmpfs "$O"
mkdir "$O/p" "$O/q"
head -c 5000 /dev/zero >"$O/p/f"
ln "$O/p/f" "$O/q/g"
mount --bind "$O/p" "$R/bp"
mount --bind "$O/q" "$R/bq"
mount -t tmpfs -o size=1m tmpfs "$R/late"
{ du -s -B1 "$R/e"; du -s -B1 "$R/e/s"; } >"$D"
(exec 3>"$P"
 mount -t proc proc "$R/late") &"""


class OtherVolumesTest(VolumarTestCase):
    """-mounts enters other volumes and bind mounts, each volume rounded to its own cluster
    size; kernel file systems never; without it the scan stays on the folder's volume."""

    def setUp(self):
        super().setUp()
        refused = private_mounts_refused() or make_small_block_image(
            os.path.join(self.tmp, "small.img"))
        if refused:
            self.skipTest(refused)
        self.root = os.path.join(self.tmp, "t")
        self.out = os.path.join(self.tmp, "outside")
        self.du = os.path.join(self.tmp, "du")
        os.makedirs(self.root)
        os.makedirs(self.out)
        self.pause = os.path.join(self.tmp, "pause")
        os.mkfifo(self.pause)

    def tearDown(self):
        os.close(os.open(self.pause, os.O_RDONLY | os.O_NONBLOCK))
        super().tearDown()

    def scan(self, *args):
        setup = OTHER_VOLUMES % tuple(shlex.quote(p) for p in (
            self.root, self.out, self.pause, os.path.join(self.tmp, "small.img"), self.du))
        status, report, messages = self.run_vm(
            ["-comma", "-noheader"] + list(args) + [self.root],
            prefix=with_private_mounts(setup), env_extra={"VOLUMAR_TEST_PAUSE": self.pause})
        self.assertEqual((status, messages), (0, b""))
        rows = {r[-1]: [int(x) for x in r[:4]]
                for r in csv.reader(io.StringIO(report.decode(), newline=""))}
        return report, rows

    def test_volumes_are_entered_on_request_and_rounded_by_their_own_clusters(self):
        r = self.root
        # Total, own waste, own bytes, files. The root lists eight names.
        alone = {r + "/": [4096 + 16384, 4096 - 8 * 32, 4096, 0],
                 r + "/a": [16384, 4096 - 4 * 32 + 12288 - 10000, 16384, 1]}
        reports = set()
        for threads in ("-threads=1", "-threads=8"):
            with self.subTest(threads):
                self.assertEqual(self.scan(threads)[1], alone)
                report, rows = self.scan("-mounts", threads)
                reports.add(report)
                with open(self.du) as f:
                    du = {line.split("\t")[1].strip(): int(line.split("\t")[0]) for line in f}
                # ext4 in 1 KiB blocks: its files and entries in its own clusters, as du has it.
                self.assertEqual(rows[r + "/e"], [2048 + 3072, 924 + 1024 - 4 * 32, 2048, 1])
                self.assertEqual(rows[r + "/e/s"], [3072, 548 + 1024 - 3 * 32, 3072, 1])
                self.assertEqual((du[r + "/e"], du[r + "/e/s"]), (5120, 3072))
                # The file met through both bind mounts counts once; each mount its entries.
                bound = sorted([rows.pop(r + "/bp"), rows.pop(r + "/bq")])
                self.assertEqual(bound, [[4096, 4096 - 3 * 32, 4096, 1],
                                         [8192 + 4096, 4096 - 3 * 32 + 8192 - 5000, 8192 + 4096,
                                          1]])
                # Neither /proc nor the proc mounted over "late" during the scan is entered, and
                # the root met again below itself is not measured twice.
                self.assertEqual(sorted(rows), [r + "/", r + "/a", r + "/e", r + "/e/s"])
                self.assertEqual(rows[r + "/"][0], 4096 + 16384 + 5120 + 16384)
        self.assertEqual(len(reports), 1)

    def test_a_dump_of_the_volumes_imports_as_the_scan_reported_them(self):
        dump = os.path.join(self.tmp, "d.json")
        for threads in ("-threads=1", "-threads=8"):
            with self.subTest(threads):
                scanned = self.scan("-mounts", "-nostats", "-export=" + dump, threads)[0]
                with open(dump) as f:
                    text = f.read()
                # Each file's dsize in its own volume's clusters, and the volume records them.
                self.assertIn('{"name":"x","asize":100,"dsize":1024', text)
                self.assertIn('"volumar_cluster_size":1024}', text)
                self.assertIn('"cluster_size":4096,"volumar_mounts":true', text)
                # Whole without -mounts, since the dump says it was written so; with it too.
                for again in ([], ["-mounts"]):
                    status, imported, messages = self.run_vm(
                        ["-comma", "-noheader", "-nostats", "-import=" + dump] + again)
                    self.assertEqual((status, messages), (0, b""))
                    self.assertEqual(imported, scanned)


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
