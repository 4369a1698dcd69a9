"""Several dumps as one report: a scan split by -shard=K/N into dumps made in parallel and
imported together reports what the scan does; dumps of several machines stand side by side with
their figures exact; ncdu's and Volumar's dumps mix; one bad dump among good ones reports nothing.

What a split scan cannot give back, and so is not in the tree here: a file with names in top
folders of two shards counts once in each of them, and top folders that tie under a sort come in
the order of their shards rather than the root's listing."""

import json
import os
import socket
import subprocess
import unittest

from vmtest import (BIN, NCDU, PeerDumps, VolumarTestCase, comma_rows, make_tree, page_trees,
                    statistics_cut)

SHARDS = 4
REPORTS = [["-p"], ["-tab"], ["-comma"], ["-html"], ["-p", "-2"], ["-p", "-size=40K"],
           ["-p", "-sort=total"], ["-comma", "-sort=files"], ["-p", "-asval", "-files=25"],
           ["-p", "-dir"], ["-p", "-cl=512"], ["-p", "-exclude=*.log"]]


def spread_tree(root):
    """A few thousand files and folders: top folders of distinct sizes and file counts, so that
    no two tie under any sort, with depth, hard links inside one top folder and the root's own
    files."""
    spec = {"readme.txt": 700, "notes.log": 3000}
    for t in range(24):
        # Its own files: as many as its number and one, the largest a megabyte more than the
        # one before, which no file below it makes up.
        top = {"own%d" % i: (t * (1 << 20) + 1 if i == 0 else i * 10) for i in range(t + 1)}
        for s in range(6):
            top["sub%d" % s] = {"f%d" % f: (t * 7919 + s * 613 + f * 97) % 5000 + t
                                for f in range(t % 5 + 10)}
            top["sub%d" % s]["deep"] = {"d%d" % d: {"x.log": d * 100 + t} for d in range(3)}
        spec["top%02d" % t] = top
    make_tree(root, spec)
    os.link(os.path.join(root, "top03", "sub1", "f2"), os.path.join(root, "top03", "sub4", "again"))


def dump_tree(path):
    """A dump's tree as data to compare: each folder its own fields and its entries, in no
    order."""
    def node(item):
        if isinstance(item, list):
            return (tuple(sorted(item[0].items())), tuple(sorted(node(i) for i in item[1:])))
        return (tuple(sorted(item.items())), ())
    with open(path, "rb") as f:
        return node(json.loads(f.read().decode("utf-8", "surrogateescape"))[3])


class FleetTestCase(PeerDumps, VolumarTestCase):
    def ok(self, args):
        status, out, err = self.run_vm(args)
        self.assertEqual((status, err), (0, b""), args)
        return out

    def fails(self, args):
        """The run refuses: one message, nothing reported, status 2."""
        status, out, err = self.run_vm(args)
        self.assertEqual((status, out), (2, b""), args)
        self.assertEqual(err.count(b"\n"), 1, err)
        return err.decode()

    def export(self, folder, name, extra=()):
        path = os.path.join(self.tmp, name)
        self.ok(list(extra) + ["-export=" + path, folder])
        return path

    def with_host(self, dump, host):
        """The dump as another machine would have written it."""
        with open(dump, "rb") as f:
            text = f.read()
        mine = ('"host":"%s"' % socket.gethostname()).encode()
        self.assertIn(mine, text)
        path = dump + "." + host
        with open(path, "wb") as f:
            f.write(text.replace(mine, ('"host":"%s"' % host).encode(), 1))
        return path


class ShardTest(FleetTestCase):
    def setUp(self):
        super().setUp()
        self.root = os.path.join(self.tmp, "tree")
        spread_tree(self.root)
        # The shards are made at once, as a scheduler runs them.
        self.dumps = [os.path.join(self.tmp, "shard%d.json" % k) for k in range(1, SHARDS + 1)]
        runs = [subprocess.Popen([BIN, "-shard=%d/%d" % (k, SHARDS), "-export=" + d, self.root],
                                 env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                for k, d in enumerate(self.dumps, 1)]
        for r in runs:
            self.assertEqual(r.wait(timeout=120), 0, r.stderr.read())
            r.stderr.close()

    def test_the_shards_imported_together_report_the_scan(self):
        imports = ["-import=" + d for d in self.dumps]
        for args in REPORTS:
            with self.subTest(args=args):
                scan = statistics_cut(self.ok(args + [self.root]))
                self.assertEqual(statistics_cut(self.ok(args + imports)), scan)
        # The page's data: every folder's figures; only its statistics say where they came from
        # (and its time when it was made).
        scan, merged = (page_trees(self.ok(["-page"] + args)) for args in ([self.root], imports))
        for tree in scan + merged:
            del tree["statistics"], tree["made"]
        self.assertEqual(merged, scan)
        # The order of the dumps given does not matter, nor a list read from a file.
        listing = os.path.join(self.tmp, "dumps.txt")
        with open(listing, "w") as f:
            f.write("# tonight's shards\n" + "\n".join(reversed(self.dumps)) + "\n")
        self.assertEqual(statistics_cut(self.ok(["-p", "-import-from=" + listing])),
                         statistics_cut(self.ok(["-p", self.root])))

    def test_the_export_of_the_shards_is_the_dump_of_the_scan(self):
        merged = os.path.join(self.tmp, "merged.json")
        self.ok(["-export=" + merged] + ["-import=" + d for d in reversed(self.dumps)])
        # As the whole scan's dump is written again by an import: what a dump read back gives.
        whole = self.export(self.root, "whole.json")
        again = os.path.join(self.tmp, "again.json")
        self.ok(["-import=" + whole, "-export=" + again])
        self.assertEqual(dump_tree(merged), dump_tree(again))
        # Written again, a dump loses nothing: owners, modes and times stay, and each folder's
        # own sizes.
        self.assertEqual(dump_tree(again), dump_tree(whole))
        for args in REPORTS[:4]:
            with self.subTest(args=args):
                self.assertEqual(statistics_cut(self.ok(args + ["-import=" + merged])),
                                 statistics_cut(self.ok(args + [self.root])))

    def test_the_shards_imported_together_compare_as_the_scan(self):
        # The earlier state lacks two top folders and the log files: rows new and grown.
        earlier = self.export(self.root, "earlier.json",
                              ["-exclude=top07", "-exclude=/top19", "-exclude=*.log"])
        imports = ["-import=" + d for d in self.dumps]
        for args in (["-comma"], ["-p"], ["-comma", "-2", "-sort=change"],
                     ["-tab", "-changed=20K"], ["-p", "-size=100K"]):
            with self.subTest(args=args):
                args = args + ["-compare=" + earlier]
                scan = statistics_cut(self.ok(args + [self.root]))
                self.assertIn(b"(new)" if "-p" in args else b"new", scan)
                self.assertEqual(statistics_cut(self.ok(args + imports)), scan)

    def test_each_shard_holds_its_own_top_folders(self):
        seen = []
        for k, d in enumerate(self.dumps, 1):
            rows = comma_rows(self.ok(["-comma", "-noheader", "-import=" + d]))
            tops = [r[-1] for r in rows[1:] if os.path.dirname(r[-1]) == self.root]
            self.assertTrue(tops, "shard %d is empty: the names are not spread" % k)
            seen += tops
            # The root's own files are measured by the first shard alone.
            self.assertEqual(rows[0][3] > 0, k == 1, rows[0])
        self.assertEqual(sorted(seen), sorted(
            os.path.join(self.root, n) for n in os.listdir(self.root)
            if os.path.isdir(os.path.join(self.root, n))))

    def test_the_statistics_list_every_dump(self):
        out = self.ok(["-p"] + ["-import=" + d for d in self.dumps]).decode()
        stats = out[out.index("Statistics for"):].splitlines()
        self.assertEqual(stats[0], "Statistics for the %d dumps of %s:" % (SHARDS, self.root))
        for k, d in enumerate(self.dumps, 1):
            self.assertTrue(stats[1 + k].startswith("  %s (%s): volumar " % (d, socket.gethostname())),
                            stats[1 + k])
        self.assertTrue(stats[2 + SHARDS].startswith("      Dump size:"), stats)

    def test_incomplete_or_doubled_shards_are_refused(self):
        never = os.path.join(self.tmp, "never.json")
        message = self.fails(["-import=" + d for d in self.dumps[:-1]] + ["-export=" + never])
        self.assertIn("Shard 4/4 of %s of %s is missing" % (self.root, socket.gethostname()),
                      message)
        self.assertFalse(os.path.exists(never))
        message = self.fails(["-import=" + d for d in self.dumps + self.dumps[:1]])
        self.assertIn("Shard 1/4 of %s of %s is given twice" % (self.root, socket.gethostname()),
                      message)
        whole = self.export(self.root, "whole.json")
        message = self.fails(["-import=" + whole] + ["-import=" + d for d in self.dumps])
        self.assertIn("are both of %s" % self.root, message)


class SideBySideTest(FleetTestCase):
    def setUp(self):
        super().setUp()
        self.one = os.path.join(self.tmp, "east", "one")
        self.two = os.path.join(self.tmp, "west", "two")
        make_tree(self.one, {"a": {"f": 5000, "g": 1}, "b": {"h": 70000}, "top": 10})
        make_tree(self.two, {"c": {"d": {"e": 123456}}, "x": 4097})

    def rows(self, args):
        return comma_rows(self.ok(["-comma", "-noheader"] + args))

    def rows_below(self, top, args):
        """The rows of a report as they stand below the row top of a merged report: the root's
        path without its separator, as a row below another has it."""
        rows = self.rows(args)
        rows[0][-1] = rows[0][-1].rstrip("/")
        return [r[:-1] + [top + r[-1]] for r in rows]

    def test_machines_stand_side_by_side_with_exact_figures(self):
        one = self.with_host(self.export(self.one, "one.json"), "web1")
        two = self.with_host(self.export(self.two, "two.json"), "web2")
        merged = self.rows(["-name=Fleet", "-import=" + one, "-import=" + two])
        expected = []
        for host, folder in (("web1", self.one), ("web2", self.two)):
            expected += self.rows_below("Fleet/%s:" % host, [folder])
        self.assertEqual(merged[1:], expected)
        top = merged[0]
        self.assertEqual(top[-1], "Fleet/")
        self.assertEqual(top[0], sum(r[0] for r in self.rows(["-1", self.one])[:1] +
                                     self.rows(["-1", self.two])[:1]))
        # A dump holds one machine's folder: the merge cannot be written as one.
        self.assertIn("stand side by side", self.fails(["-import=" + one, "-import=" + two,
                                                        "-export=-"]))

    def test_folders_of_one_machine_merge_by_path(self):
        one = self.export(self.one, "one.json")
        two = self.export(self.two, "two.json")
        merged = self.rows(["-import=" + one, "-import=" + two])
        paths = [r[-1] for r in merged]
        self.assertEqual(paths[:2], [self.tmp + "/", self.tmp + "/east"])
        self.assertIn(self.tmp + "/west/two/c/d", paths)
        # The folders between the roots and the one they share hold nothing of their own.
        self.assertEqual([r[2] for r in merged if r[-1] in (self.tmp + "/", self.tmp + "/east")],
                         [0, 0])
        for folder in (self.one, self.two):
            for r in self.rows_below("", [folder]):
                self.assertIn(r, merged)
        # Same folder, same machine: a report would count it twice.
        self.assertIn("are both of", self.fails(["-import=" + one, "-import=" + one]))
        inner = self.export(os.path.join(self.one, "a"), "inner.json")
        self.assertIn("lies inside", self.fails(["-import=" + one, "-import=" + inner]))

    @unittest.skipUnless(NCDU, "ncdu is not installed (scripts/test installs it)")
    def test_an_ncdu_dump_and_a_volumar_dump_merge(self):
        self.root = self.one
        ncdu = self.ncdu_dump(extended=False)
        mine = self.export(self.two, "two.json")
        merged = self.rows(["-import=" + ncdu, "-import=" + mine])
        # ncdu names no machine: its tree stands beside this machine's.
        host = socket.gethostname()
        expected = self.rows_below("Dumps/", ["-import=" + ncdu])
        expected += self.rows_below("Dumps/%s:" % host, [self.two])
        self.assertEqual(merged[1:], expected)

    def test_a_bad_dump_among_good_ones_reports_nothing(self):
        good = self.export(self.one, "one.json")
        other = self.export(self.two, "two.json")
        cut = os.path.join(self.tmp, "cut.json")
        with open(good, "rb") as f, open(cut, "wb") as out:
            out.write(f.read()[:-20])
        for bad, said in ((cut, "Dump is not valid"), (os.path.join(self.tmp, "none.json"),
                                                       "Dump could not be read")):
            with self.subTest(bad=bad):
                self.assertIn(said, self.fails(["-import=" + good, "-import=" + bad,
                                                "-import=" + other]))
        self.assertIn("Dump list could not be read",
                      self.fails(["-import-from=" + os.path.join(self.tmp, "no-list")]))
        # A list of none would measure the current folder in place of the dumps.
        empty = os.path.join(self.tmp, "empty-list")
        with open(empty, "w") as f:
            f.write("# no host wrote tonight\n\n")
        self.assertIn("names no dump", self.fails(["-import-from=" + empty]))


if __name__ == "__main__":
    unittest.main()
