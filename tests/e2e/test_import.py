"""-import=FILE: dumps that ncdu and gdu write of a tree the test makes report the same figures as
Volumar's own scan of that tree, with every report option; malformed dumps get one message and
status 2 with nothing reported; standard input; round trips through -export once it exists.

What each kind of dump cannot reproduce, and so is left out of the comparison:
- gdu writes names that are not UTF-8 with U+FFFD in place of each bad byte, and a folder's
  entries in an order of its own: folders that tie under a sort may come in another order.
- ncdu without -e marks links and other non-regular files alike as "notreg": all are passed
  over, so a fifo (counted by a scan as a file of no bytes) is not. The tree here has none."""

import os
import unittest

from vmtest import (GDU, NCDU, PeerDumps, PtyProgram, VolumarTestCase, make_tree,
                    statistics_cut)


# Folder names that a report shows: quotes, backslash, newline, control bytes, bad UTF-8.
HOSTILE = [b'q"u\\o', b"new\nline", b"ctl\x01\x1f", b"bad\xff\xfe", "é😀".encode()]
GDU_NAMES = {b"bad\xff\xfe": "bad\ufffd\ufffd".encode()}


class ImportTestCase(PeerDumps, VolumarTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "tree")
        spec = {name: {"f": b"x" * (i * 3000 + 1)} for i, name in enumerate(HOSTILE)}
        spec["sub"] = {"big": 70000, "empty": {}, "one": 1, "deep": {"deeper": {"f": 4096}}}
        spec["a.txt"] = b"hello"
        spec["zero"] = 0
        spec["hole"] = 1 << 27  # all hole
        make_tree(self.root, spec)
        # Partly sparse: a block of data after a hole.
        with open(os.path.join(self.root, "sub", "partly"), "wb") as f:
            f.seek(1 << 20)
            f.write(b"y")
        os.link(os.path.join(self.root, "a.txt"), os.path.join(self.root, "sub", "hard"))
        os.link(os.path.join(self.root, "a.txt"), os.path.join(self.root, "sub", "deep", "hard2"))
        os.symlink("a.txt", os.path.join(self.root, "link"))
        os.symlink("sub", os.path.join(self.root, "sub", "dirlink"))

    def ok(self, args, **kw):
        status, out, err = self.run_vm(args, **kw)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, b"")
        return out


@unittest.skipUnless(NCDU and GDU, "ncdu and gdu are not installed (scripts/test installs them)")
class PeerDumpsTest(ImportTestCase):
    OPTION_SETS = [[], ["-2"], ["-1"], ["-size=8K"], ["-sort=total"], ["-sort=files"], ["-dir"],
                   ["-cl=512"], ["-cl=64K", "-nosubs"]]

    def check_same_as_scan(self, dump, names=None, order_kept=True):
        """order_kept: the dump keeps each folder's entries in the system's order, which a scan
        gives folders that tie under a sort."""
        for options in self.OPTION_SETS:
            with self.subTest(options=options):
                scan = self.ok(options + ["-comma", "-noheader", self.root])
                for old, new in (names or {}).items():
                    scan = scan.replace(old, new)
                imported = self.ok(["-import=" + dump, "-comma", "-noheader"] + options)
                if not order_kept and any(o.startswith("-sort=") for o in options):
                    scan, imported = sorted(scan.split(b"\n")), sorted(imported.split(b"\n"))
                self.assertEqual(imported, scan)
        scan = statistics_cut(self.ok([self.root]))
        for old, new in (names or {}).items():
            scan = scan.replace(old, new)
        self.assertEqual(statistics_cut(self.ok(["-import=" + dump])), scan)

    def test_extended_ncdu_dump_reports_as_the_scan(self):
        self.check_same_as_scan(self.ncdu_dump(extended=True))

    def test_plain_ncdu_dump_reports_as_the_scan(self):
        self.check_same_as_scan(self.ncdu_dump(extended=False))

    def test_gdu_dump_reports_as_the_scan(self):
        self.check_same_as_scan(self.gdu_dump(), names=GDU_NAMES, order_kept=False)

    def test_statistics_name_the_dump(self):
        dump = self.ncdu_dump(extended=True)
        out = self.ok(["-import=" + dump])
        stats = out.split(b"\n")[-7:]
        self.assertEqual(stats[0], b"Statistics for the dump " + os.fsencode(dump) + b":")
        self.assertEqual(stats[1], b"   Cluster size:           4 KB")
        self.assertRegex(stats[2], rb"^     Written by: ncdu \S+, format 1\.2$")
        self.assertRegex(stats[3], rb"^     Written at: \S")
        self.assertRegex(stats[4], rb"^      Dump size: +[\d,.]+ (bytes|KB)$")
        html = self.ok(["-import=" + dump, "-html"])
        self.assertIn(b"<h2>Statistics for the dump " + os.fsencode(dump) + b":</h2>", html)
        self.assertIn(b"<tr><td>Written by:</td><td>ncdu ", html)


class StandardInputTest(ImportTestCase):
    def test_dash_reads_standard_input(self):
        dump = os.path.join(self.tmp, "d.json")
        with open(dump, "wb") as f:
            f.write(b'[1,0,{"progname":"x"},[{"name":"/data"},{"name":"f","asize":5000,'
                    b'"dsize":8192},[{"name":"s"},{"name":"g","asize":1}]]]')
        from_file = self.ok(["-import=" + dump, "-comma", "-noheader"])
        with open(dump, "rb") as f:
            from_stdin = self.ok(["-IMPORT=-", "-comma", "-noheader"], stdin=f)
        self.assertEqual(from_stdin, from_file)
        # g gives no dsize: it occupies nothing, as a file of no blocks.
        self.assertEqual(from_file, b'16384,7160,12288,1,"/data/"\n4096,4000,4096,1,"/data/s"\n')
        with open(dump, "rb") as f:
            text = self.ok(["-import=-"], stdin=f)
        self.assertIn(b"\nStatistics for the dump read from standard input:\n", text)
        self.assertIn(b"\n     Written at: not given in the dump\n", text)


class MalformedDumpsTest(ImportTestCase):
    def test_each_gets_the_message_and_status_2_with_nothing_reported(self):
        good = b'[1,2,{"progname":"t"},[{"name":"/d"},{"name":"f","asize":1}]]'
        deep = b"[1,2,{}," + b'[{"name":"d"},' * 100000
        cases = [
            ("truncated", good[:30], b"Dump is not valid at byte 30: the dump ends"),
            ("empty", b"", b"Dump is not valid at byte 0: "),
            ("wrong version", b'[2,0,{},[{"name":"/d"}]]', b"Dump is not valid at byte 1: "),
            ("bad escape", b'[1,2,{},[{"name":"/d\\q"}]]', b"Dump is not valid at byte 20: the escape \\q is not valid"),
            ("100,000 levels, never closed", deep,
             b"Dump is not valid at byte %d: the dump ends" % len(deep)),
            ("name with NUL", b'[1,2,{},[{"name":"/d"},{"name":"a\\u0000b"}]]',
             b"Dump is not valid at byte "),
            ("trailing data", good + b"]", b"Dump is not valid at byte %d: " % len(good)),
        ]
        for label, data, message in cases:
            with self.subTest(label):
                path = os.path.join(self.tmp, "bad.json")
                with open(path, "wb") as f:
                    f.write(data)
                for fmt in ([], ["-comma"]):
                    status, out, err = self.run_vm(["-import=" + path] + fmt)
                    self.assertEqual(status, 2)
                    self.assertEqual(out, b"")
                    self.assertTrue(err.startswith(message), err)
                    self.assertEqual(err.count(b"\n"), 1, err)

    def test_a_dump_that_cannot_be_read(self):
        missing = os.path.join(self.tmp, "missing.json")
        for path, message in [(missing, b"Dump could not be read from %s: No such file or directory\n"
                               % os.fsencode(missing)),
                              (self.tmp, b"Dump could not be read at byte 0: Is a directory\n")]:
            with self.subTest(path=path):
                status, out, err = self.run_vm(["-import=" + path, "-comma"])
                self.assertEqual((status, out, err), (2, b"", message))
        status, _, err = self.run_vm(["-import="])
        self.assertEqual(status, 2)
        self.assertIn(b"-import= needs the dump's file name", err)

    def test_a_folder_the_dump_marks_unreadable_is_reported_and_left_out(self):
        dump = os.path.join(self.tmp, "d.json")
        with open(dump, "wb") as f:
            f.write(b'[1,2,{},[{"name":"/data"},[{"name":"bad","read_error":true},'
                    b'{"name":"x","asize":100000}],{"name":"f","asize":1}]]')
        status, out, err = self.run_vm(["-import=" + dump, "-comma", "-noheader"])
        self.assertEqual(status, 2)
        self.assertEqual(out, b'4096,3968,4096,1,"/data/"\n')
        self.assertIn(b"Folder could not be read: /data/bad/ (read error in the dump)\n", err)


class ViewerTest(ImportTestCase):
    def test_the_viewer_pages_an_imported_report(self):
        dump = os.path.join(self.tmp, "d.json")
        folders = b",".join(b'[{"name":"f%02d"},{"name":"x","asize":%d,"dsize":%d}]'
                            % (i, 100 * i, 4096 * i) for i in range(60))
        with open(dump, "wb") as f:
            f.write(b'[1,2,{"progname":"ncdu"},[{"name":"/data"},' + folders + b"]]")
        prog = PtyProgram(["-import=" + dump], self.tmp, self.env(), rows=25, cols=80)
        self.addCleanup(prog.close)
        prog.read_until(b"% Up,Down")
        self.assertIn(b"f18", prog.output)
        self.assertNotIn(b"f30", prog.output)
        prog.send_key(b"\x1b[6~")  # PgDn
        prog.read_until(b"f35")
        prog.send_key(b"\x1b[F")  # End
        prog.read_until(b"Written by: ncdu")
        prog.send_key(b"\x1b")
        self.assertEqual(prog.wait(), 0)


class RoundTripTest(ImportTestCase):
    def test_export_then_import_gives_the_same_reports(self):
        # A Volumar dump keeps the kind of what is no regular file: a FIFO still counts as a
        # file, where a link is passed over.
        os.mkfifo(os.path.join(self.root, "sub", "pipe"))
        # Names equal but for case tie by name; -sort=none keeps the listing's order.
        for name in ("Same", "same", "SAME"):
            os.makedirs(os.path.join(self.root, "sub", name, "x"))
        dump = os.path.join(self.tmp, "ours.json")
        for fmt in (["-comma", "-noheader"], ["-tab", "-noheader"], ["-2", "-comma", "-noheader"],
                    ["-sort=none", "-comma", "-noheader"], ["-threads=8", "-comma", "-noheader"]):
            with self.subTest(fmt=fmt):
                scanned = self.ok(["-export=" + dump] + fmt + [self.root])
                self.assertEqual(self.ok(["-import=" + dump] + fmt), scanned)
        scanned = self.ok(["-export=" + dump, self.root])
        self.assertEqual(statistics_cut(self.ok(["-import=" + dump])), statistics_cut(scanned))


if __name__ == "__main__":
    unittest.main()
