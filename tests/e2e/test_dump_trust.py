"""Dumps every reader trusts: a dump of every one-byte name that ncdu and gdu accept whole, ncdu's
totals of this program's dump equal to ncdu's own scan, a round trip exact at any cluster size
without -cl= on import, a file's read error kept with the file, and an unreadable root that
still makes a whole dump."""

import json
import os
import subprocess
import unittest

from vmtest import (AS_NOBODY, DRIVE_TOP_CASES, GDU, NCDU, PeerDumps, VolumarTestCase, comma_rows,
                    make_tree, write_drive_top_dump)


def ncdu_totals(dump):
    """Apparent and disk bytes of every entry of a dump, folders included."""
    def walk(node):
        own = node[0] if isinstance(node, list) else node
        a, d = own.get("asize", 0), own.get("dsize", 0)
        if isinstance(node, list):
            for child in node[1:]:
                ca, cd = walk(child)
                a, d = a + ca, d + cd
        return a, d
    return walk(dump[3])


class DumpTrustCase(PeerDumps, VolumarTestCase):
    def ok(self, args, **kw):
        status, out, err = self.run_vm(args, **kw)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, b"")
        return out

    def ncdu_reread(self, dump):
        """What ncdu makes of a dump: its own dump of it, as JSON (names as surrogates)."""
        out = self.peer([NCDU, "--ignore-config", "-f", dump, "-o", "-"]).stdout
        return json.loads(out.decode("utf-8", "surrogateescape"))


@unittest.skipUnless(NCDU and GDU, "ncdu and gdu are not installed (scripts/test installs them)")
class PeersTest(DumpTrustCase):
    def test_every_one_byte_name_is_read_back_by_ncdu_and_gdu(self):
        root = os.path.join(self.tmp, "names")
        # Every byte but '/' names a file of one byte's name; '.' needs a second byte.
        table = [bytes([b]) if b != ord(".") else b".x" for b in range(1, 256) if b != ord("/")]
        make_tree(root, {name: b"x" for name in table})
        dump = os.path.join(self.tmp, "names.json")
        self.ok(["-export=" + dump, "-comma", root])
        again = self.ncdu_reread(dump)
        names = sorted(os.fsencode(e["name"]) for e in again[3][1:])
        self.assertEqual(names, sorted(table))
        out = subprocess.run([GDU, "-f", dump, "-n", "-p"], env=self.env(), check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60).stdout
        # gdu lists each entry on a line of its own; a newline in a name makes one more.
        self.assertEqual(len(out.rstrip(b"\n").split(b"\n")), 254 + 1)

    def test_ncdu_totals_of_our_dump_equal_its_own_scan(self):
        root = os.path.join(self.tmp, "tree")
        spec = {"f%03d" % i: {"x": b"y" * (i * 37), "sub": {"z": b"z" * 5000}} for i in range(40)}
        spec["big"] = os.urandom(200000)
        make_tree(root, spec)
        os.link(os.path.join(root, "big"), os.path.join(root, "f001", "big2"))
        ours = os.path.join(self.tmp, "ours.json")
        self.ok(["-export=" + ours, "-comma", root])
        theirs = self.ncdu_reread(self.ncdu_dump_of(root))
        self.assertEqual(ncdu_totals(self.ncdu_reread(ours)), ncdu_totals(theirs))
        # ncdu -e readers find the fields of an extended dump.
        with open(ours, "rb") as f:
            data = json.loads(f.read())
        st = os.stat(os.path.join(root, "big"))
        big = [e for e in data[3][1:] if isinstance(e, dict) and e["name"] == "big"][0]
        self.assertEqual((big["mode"], big["uid"], big["gid"], big["mtime"]),
                         (st.st_mode, st.st_uid, st.st_gid, int(st.st_mtime)))
        self.assertEqual(data[3][0]["asize"], os.stat(root).st_size)

    def ncdu_dump_of(self, root):
        self.root = root
        return self.ncdu_dump(extended=False)


class RoundTripTest(DumpTrustCase):
    def test_a_dump_keeps_the_cluster_size_it_was_counted_with(self):
        root = os.path.join(self.tmp, "tree")
        make_tree(root, {"a": {"f": b"x" * 100, "g": b"y" * 3000}, "h": b"z" * 10})
        dump = os.path.join(self.tmp, "d.json")
        for cluster in ("512", "1024", "64K"):
            with self.subTest(cluster=cluster):
                scanned = self.ok(["-cl=" + cluster, "-export=" + dump, "-comma", "-noheader",
                                   root])
                self.assertEqual(self.ok(["-import=" + dump, "-comma", "-noheader"]), scanned)
        # -cl= on import still rules.
        self.assertEqual(self.ok(["-import=" + dump, "-cl=4096", "-comma", "-noheader"]),
                         self.ok(["-cl=4096", "-comma", "-noheader", root]))

    def test_a_dump_written_again_from_its_import_is_the_same_dump(self):
        root = os.path.join(self.tmp, "tree")
        make_tree(root, {"a": {"f": b"x" * 100, "deep": {"g": b"y" * 3000}}, "h": b"z" * 10,
                         "left.gz": b"out", "dir.gz": {"in": b"side"}})
        os.link(os.path.join(root, "a", "f"), os.path.join(root, "twice"))
        os.symlink("a", os.path.join(root, "link"))
        os.mkfifo(os.path.join(root, "fifo"))
        os.mkfifo(os.path.join(root, "fifo.gz"))
        os.chmod(os.path.join(root, "h"), 0o640)
        os.chmod(os.path.join(root, "a", "deep"), 0o700)
        os.chown(os.path.join(root, "h"), 65534, 65534)
        os.utime(os.path.join(root, "a", "f"), (0, 1234567890))
        os.utime(os.path.join(root, "a"), (0, 2000000000))
        scanned, again, twice = (os.path.join(self.tmp, n) for n in ("s.json", "a.json", "t.json"))
        # What the excludes left out is written again with their word, not as odd files.
        self.ok(["-exclude=*.gz", "-export=" + scanned, root])
        self.assertEqual(open(scanned, "rb").read().count(b'"excluded":"pattern"'), 3)
        self.ok(["-import=" + scanned, "-export=" + again])
        self.ok(["-import=" + again, "-export=" + twice])
        for path in (again, twice):
            self.assertEqual(json.loads(open(path, "rb").read())[3],
                             json.loads(open(scanned, "rb").read())[3], path)
        # An extended dump of ncdu's keeps its fields too, each folder's own sizes included.
        ncdu_dump = os.path.join(self.tmp, "ncdu.json")
        self.peer([NCDU, "--ignore-config", "-e", "-o", ncdu_dump, root])
        self.ok(["-import=" + ncdu_dump, "-export=" + again])

        def fields(path):
            found = {}

            def walk(node, prefix):
                own = node[0] if isinstance(node, list) else node
                here = prefix + "/" + own["name"]
                found[here] = {k: own.get(k) for k in ("uid", "gid", "mode", "mtime")}
                if isinstance(node, list):
                    found[here].update(asize=own.get("asize"), dsize=own.get("dsize"))
                    for child in node[1:]:
                        walk(child, here)
            walk(json.loads(open(path, "rb").read())[3], "")
            return found
        self.assertEqual(fields(again), fields(ncdu_dump))
        # Without -e, ncdu still gives each folder's own sizes, and they are kept.
        self.peer([NCDU, "--ignore-config", "-o", ncdu_dump, root])
        self.ok(["-import=" + ncdu_dump, "-export=" + again])
        self.assertEqual(fields(again), fields(ncdu_dump))

    def test_entries_a_dump_left_out_keep_their_word_when_written_again(self):
        # Words a scan here cannot make (a kernel file system, a macOS firmlink), one this
        # program does not know (written as "pattern"), and a link left out.
        dump, again = os.path.join(self.tmp, "d.json"), os.path.join(self.tmp, "a.json")
        items = [{"name": "proc", "excluded": "kernfs"},
                 {"name": "System", "excluded": "frmlnk"},
                 {"name": "odd", "excluded": "elsewhere"},
                 {"name": "ln", "notreg": True, "excluded": "pattern", "mode": 0o120000},
                 {"name": "f", "asize": 3, "dsize": 4096}]
        with open(dump, "w") as f:
            json.dump([1, 2, {"progname": "ncdu", "progver": "1.18", "timestamp": 1},
                       [{"name": "/r", "asize": 4096, "dsize": 4096, "dev": 5}] + items], f)
        self.ok(["-import=" + dump, "-export=" + again])
        items[2]["excluded"] = "pattern"
        self.assertEqual(json.loads(open(again, "rb").read())[3][1:], items)

    def test_a_drive_top_counts_as_one_whatever_system_wrote_it(self):
        for top, expected in DRIVE_TOP_CASES:
            with self.subTest(top=top):
                dump = os.path.join(self.tmp, "top.json")
                write_drive_top_dump(dump, top)
                rows = comma_rows(self.ok(["-import=" + dump, "-comma", "-noheader"]))
                self.assertEqual(sorted([r[0], r[2], r[3]] for r in rows), expected)


class ReadErrorTest(DumpTrustCase):
    def test_a_file_read_error_keeps_its_folder(self):
        dump = os.path.join(self.tmp, "d.json")
        with open(dump, "wb") as f:
            f.write(b'[1,2,{"progname":"ncdu"},[{"name":"/data"},[{"name":"churn"},'
                    b'{"name":"huge","asize":1000000000,"dsize":1000001536},'
                    b'{"name":"gone","read_error":true},{"name":"gone2","asize":5,"read_error":true}'
                    b'],{"name":"f","asize":1}]]')
        status, out, err = self.run_vm(["-import=" + dump, "-comma", "-noheader"])
        self.assertEqual(status, 2)
        rows = comma_rows(out)
        self.assertEqual([r[3] for r in rows], [1, 1])  # files: the readable ones only
        self.assertEqual(rows[1][0], 1000001536 + 4096)  # huge and churn's own entries
        self.assertEqual(err, b"Item could not be read: /data/churn/gone\n"
                              b"Item could not be read: /data/churn/gone2\n"
                              b"2 items could not be read; the figures leave them out.\n")

    def test_an_unreadable_root_makes_a_whole_dump(self):
        root = os.path.join(self.tmp, "locked")
        os.makedirs(root)
        os.chmod(self.tmp, 0o755)
        os.chmod(root, 0)
        dump = os.path.join(self.tmp, "out", "d.json")
        os.makedirs(os.path.dirname(dump))
        os.chmod(os.path.dirname(dump), 0o777)
        status, out, err = self.run_vm(["-export=" + dump, "-comma", root], prefix=AS_NOBODY)
        self.assertEqual((status, out), (2, b""))
        self.assertIn(b"Folder could not be read: ", err)
        with open(dump) as f:
            data = json.load(f)
        self.assertEqual(data[3], [{"name": root, "read_error": True}])


if __name__ == "__main__":
    unittest.main()
